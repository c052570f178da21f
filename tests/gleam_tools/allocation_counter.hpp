// Counts the allocations through operator new that a piece of code makes. The test program's
// operator new is replaced for this (allocation_counter.cpp).
#pragma once

#include <cstddef>
#include <functional>

size_t allocationsDuring(const std::function<void()> &code);
