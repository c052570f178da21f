// Scanning speed: opens a mods folder of generated packages and reports packages opened per
// second, next to reading the same files whole as the reference.
//
//   build/tests/mods/mods_benchmark [packages]
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/mod_context.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times the package scan and load order against a plain read of the same files, on a throwaway
// folder under the system's temporary directory. The packages are generated before either clock
// starts, so only reading and scanning are measured. Both passes cover the same files, which makes
// the printed scan/read ratio comparable. Results go to stderr because stdout is redirected during
// the scan, and the exit code reports whether the scan opened the packages without errors and
// closing released them.
void write_package(const fs::path& path, int n) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::string manifest = R"({"game_id": "game1", "id": "mod_)" + std::to_string(n) +
                           R"(", "display_name": "Mod", "version": "1.0.0", "authors": ["bench"],
        "minimum_kiln_version": "0.0.0", "dependencies": ["base"],
        "config_schema": {"options": [{"id": "o", "name": "O", "type": "Enum", "options": ["a", "b"]}]}})";
    std::string* texts[] = {new std::string(manifest), new std::string(std::string(4096, 'p')),
                            new std::string(std::string(256, 's'))};
    const char* names[] = {"mod.json", "thumb.png", "mod_syms.bin"};
    for (int i = 0; i < 3; i++) {
        // The last argument 0 leaves ownership with the caller: libzip keeps only the pointer and
        // reads the bytes in zip_close, so the texts may be deleted only after that call.
        zip_source_t* source = zip_source_buffer(archive, texts[i]->data(), texts[i]->size(), 0);
        zip_file_add(archive, names[i], source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    for (std::string* text : texts) {
        delete text;
    }
}

} // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 500;
    fs::path root = fs::temp_directory_path() / ("mods-benchmark-" + std::to_string(getpid()));
    fs::create_directories(root / "mods");
    fs::create_directories(root / "mod_config");
    for (int i = 0; i < count; i++) {
        write_package(root / "mods" / ("mod_" + std::to_string(i) + ".kpk"), i);
    }

    kiln::mods::ModContext context;
    context.register_game("game1");
    context.set_mod_config_directory(root / "mod_config");
    context.set_mods_config_path(root / "mods.json");

    // Reference: every package read whole.
    auto start = Clock::now();
    size_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(root / "mods")) {
        std::ifstream stream(entry.path(), std::ios::binary);
        std::string contents((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        bytes += contents.size();
    }
    double read_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The scan prints a line per package: keep it off the terminal.
    std::fflush(stdout);
    int saved_stdout = dup(1);
    // Stdout is flushed first because text still in its buffer would otherwise follow the
    // descriptor to /dev/null.
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    start = Clock::now();
    auto errors = context.scan_mod_folder(root / "mods");
    context.load_mods_config();
    double scan_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The scan's buffered lines must leave while descriptor 1 still points to /dev/null, or they
    // would appear on the terminal once it is restored. The clock has already been read, so this
    // flush is not timed.
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(null_fd);
    close(saved_stdout);

    std::fprintf(stderr, "packages: %d (%zu bytes), opened %zu, failed %zu\n", count, bytes,
                 context.num_opened_mods(), errors.size());
    std::fprintf(stderr, "scan + load order: %.4f s = %.0f packages/s (target >= 500)\n", scan_seconds,
                 count / scan_seconds);
    std::fprintf(stderr, "reference, reading each package whole: %.4f s = %.0f packages/s; scan/read = %.1fx\n",
                 read_seconds, count / read_seconds, scan_seconds / read_seconds);
    context.close_mods();
    fs::remove_all(root);
    // Here num_opened_mods() is read after close_mods(), so it checks that closing left nothing
    // open, while the count printed above is the one from the scan.
    return errors.empty() && context.num_opened_mods() == 0 ? 0 : 1;
}
