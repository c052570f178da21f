// Writes seed inputs for the recompiler's fuzz targets from a MIPS fixture (its symbol context
// and flat image), at build time:
//   fuzz_make_seeds <fixture.toml> <fixture.bin> <symbol context seed> <mod symbols seed> <instructions seed>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/mod_symbols.hpp"

namespace {

// Reads both fixture files whole, builds three byte buffers in memory and writes them only at the
// end, so a fixture that cannot be parsed or serialized leaves no new seed behind. The first
// buffer joins the raw inputs, the second passes through the library's own reader and mod symbol
// writer, and the third is a bounded prefix of the image. Exit status 2 means a wrong argument
// count, 1 a failed step.
std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <fixture.toml> <fixture.bin> <symbol context seed> "
                             "<mod symbols seed> <instructions seed>\n");
        return 2;
    }
    const std::vector<uint8_t> text = read_file(argv[1]);
    const std::vector<uint8_t> image = read_file(argv[2]);
    // A file that cannot be opened reads as an empty vector, so this one test covers both missing
    // and empty files.
    if (text.empty() || image.empty()) {
        std::fprintf(stderr, "fuzz_make_seeds: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }

    std::vector<uint8_t> symbol_context = text;
    // The zero byte is where the symbol-context target splits its input. It takes the first zero
    // it finds, so the text itself must not contain one.
    symbol_context.push_back(0);
    symbol_context.insert(symbol_context.end(), image.begin(), image.end());

    Crucible::Context context;
    // The reader gets its own copy because the image is needed again for the other two seeds.
    if (!Crucible::Context::from_symbol_file(argv[1], std::vector<uint8_t>(image), context, true)) {
        return 1;
    }
    // A mod that exports its first function and depends on another mod.
    if (!context.functions.empty()) {
        context.exported_functions.push_back(0);
    }
    context.dependencies_by_name["other_mod"] = 0;
    // Both lists get one entry, so index 0, given to the dependency above, exists in them before
    // the import is added.
    context.import_symbol_indices.resize(1);
    context.dependency_event_indices.resize(1);
    context.add_import_symbol("imported", 0);
    std::vector<uint8_t> symbols = Crucible::symbols_to_bin_v1(context);
    if (symbols.empty()) {
        std::fprintf(stderr, "fuzz_make_seeds: the fixture's context cannot be written as mod symbols\n");
        return 1;
    }
    std::vector<uint8_t> mod_symbols;
    // The length of the symbols goes first as four bytes, lowest first, to mark where the image
    // begins: 0x1234 becomes 34 12 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        mod_symbols.push_back(static_cast<uint8_t>(symbols.size() >> shift));
    }
    mod_symbols.insert(mod_symbols.end(), symbols.begin(), symbols.end());
    mod_symbols.insert(mod_symbols.end(), image.begin(), image.end());

    std::vector<uint8_t> instructions{2}; // three functions
    // At most 8192 bytes, or 2048 four-byte instructions; the minimum keeps the end iterator
    // inside a shorter image.
    instructions.insert(instructions.end(), image.begin(), image.begin() + std::min<size_t>(image.size(), 4 * 2048));

    return write_file(argv[3], symbol_context) && write_file(argv[4], mod_symbols) && write_file(argv[5], instructions)
               ? 0
               : 1;
}
