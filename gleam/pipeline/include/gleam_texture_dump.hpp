// The JSON form of the load records in texture dumps, kept with the records in the renderer core.
#pragma once

#include "gleam_load_records.hpp"
