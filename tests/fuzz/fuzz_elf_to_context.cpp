// The ELF-to-context tool, run whole on any file: it either refuses the file with a message and
// status 1 or writes a context whose text is valid TOML (names escaped) that the recompiler reads
// without crashing. Nothing escapes as an exception.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "crucible/context.hpp"
#include "fuzz_check.hpp"
#include "scratch_folder.hpp"

// The tool's own main, compiled into this program under another name.
int sv_elf_to_context_main(int argc, char** argv);

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    static const fs::path folder = fuzz_support::make_scratch_folder("sv_fuzz_elf_");
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path input = scratch() / "input.elf";
    const fs::path output = scratch() / "context.toml";
    std::error_code ec;
    fs::remove(output, ec);
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    std::string arguments[] = {"sv_elf_to_context", input.string(), output.string(), "--rom-offset", "0x1000"};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(), arguments[4].data(), nullptr};
    std::fflush(stderr);
    const int status = sv_elf_to_context_main(5, argv);
    SV_FUZZ_CHECK(status == 0 || status == 1);
    SV_FUZZ_CHECK((status == 0) == fs::exists(output));
    if (status != 0) {
        return 0;
    }

    std::ifstream in(output, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    toml::table parsed;
    try {
        parsed = toml::parse(text);
    } catch (const toml::parse_error& error) {
        std::fprintf(stderr, "the written context is not TOML: %s\n", std::string(error.description()).c_str());
        std::abort();
    }
    // The recompiler reads it over a ROM that covers every section it can (16 MiB at most).
    uint64_t rom_size = 0;
    if (const toml::array* sections = parsed["section"].as_array()) {
        for (const toml::node& node : *sections) {
            const toml::table* section = node.as_table();
            SV_FUZZ_CHECK(section != nullptr);
            const int64_t rom = (*section)["rom"].value_or<int64_t>(0);
            const int64_t length = (*section)["size"].value_or<int64_t>(0);
            rom_size = std::max<uint64_t>(rom_size, uint64_t(rom) + uint64_t(length));
        }
    }
    if (rom_size <= (16u << 20)) {
        Crucible::Context context;
        Crucible::Context::from_symbol_file(output, std::vector<uint8_t>(rom_size), context, false);
    }
    return 0;
}
