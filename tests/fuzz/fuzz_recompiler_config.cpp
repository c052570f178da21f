// The recompiler's configuration reader and the data reference symbol reader, on the input as
// the file (the first byte chooses the reader). The readers also resolve paths relative to the
// file: the input lives in an anonymous in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "crucible/config.hpp"
#include "crucible/context.hpp"
#include "fuzz_check.hpp"

namespace {

std::string write_to_memory_file(const uint8_t* data, size_t size) {
    static int fd = memfd_create("recompiler_config", 0);
    SV_FUZZ_CHECK(fd >= 0);
    SV_FUZZ_CHECK(ftruncate(fd, 0) == 0);
    SV_FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string path = write_to_memory_file(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        Crucible::Config config(path.c_str());
        if (!config.bad) {
            SV_FUZZ_CHECK(config.functions_per_output_file > 0 || config.single_file_output);
        }
    } else {
        Crucible::Context context;
        Crucible::ReferenceSection section{0x1000, 0x80000400, 0x100000, false};
        context.reference_sections.push_back(section);
        if (context.read_data_reference_syms(path)) {
            for (const Crucible::ReferenceSymbol& symbol : context.reference_symbols) {
                SV_FUZZ_CHECK(context.reference_symbols_by_name.contains(symbol.name));
            }
        }
    }
    return 0;
}
