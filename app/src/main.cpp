#include "kiln/mod_context.hpp"
#include "vale/program.hpp"

namespace {
// The mod context exists before main, with its configuration writer running until exit.
kiln::mods::ModContext& mod_context = kiln::mods::install_mod_context();
} // namespace

int main(int argc, char** argv) { return vale::run_program(vale::program_version, argc, argv); }
