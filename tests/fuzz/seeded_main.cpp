// The seeded, bounded form of a fuzz target: runs LLVMFuzzerTestOneInput over the seed corpus,
// then over a fixed number of inputs made from the seeds by a deterministic sequence of
// mutations, so every run of the test sees the same inputs.
//
//   <target>_seeded [--runs N] <seed file or directory>...
//
// When an input crashes the entry (a signal, a sanitizer report), it is written to
// "crash-<target>-<run>" in the working directory so it can be run again alone:
//   <target>_seeded --runs 0 crash-<target>-<run>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads the seeds named on the command line into memory, runs the entry on each as it stands, then
// on mutated copies taken from the seeds in turn. A single Random object feeds the mutations, so
// the seeds, their order and the sequence of draws together decide what runs. Around each call
// current_input and current_run tell the crash path what to save. That path is reached from a
// signal handler or, in sanitizer builds, from the death callback.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target need not define it: without a definition its address is null, which main tests
// before calling. The sanitizer hook below works the same way.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

using Input = std::vector<uint8_t>;

std::string program_name = "fuzz";
// Points at the running input without owning it, so the vector must outlive the call. It is null
// before the first run, and a failure while seeds are being read writes no file.
const Input* current_input = nullptr;
size_t current_run = 0;

void save_current_input() {
    if (current_input == nullptr) {
        return;
    }
    const Input* input = current_input;
    // Cleared before writing, so a second entry returns at once, for example when a sanitizer's
    // callback has saved the input and an abort signal follows.
    current_input = nullptr;
    std::string path = "crash-" + program_name + "-" + std::to_string(current_run);
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(input->data(), 1, input->size(), file);
        std::fclose(file);
        std::fprintf(stderr, "The failing input (run %zu) is in %s\n", current_run, path.c_str());
    }
}

void on_signal(int signal) {
    save_current_input();
    // With the default action back in place, the raised signal ends the process and the parent
    // sees the real cause, instead of this handler being entered again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

Input read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// xorshift64*: a fixed stream, the same on every machine.
struct Random {
    // The state must not be zero: shifts and exclusive ors of zero give zero, and the stream would
    // stay there.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // Gives 0 to n - 1. For n of zero it returns 0 without drawing, which avoids a division by
    // zero.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// Tested before an insertion, not after, so an input one byte short of the limit can still grow
// past it by up to 63 bytes. Seeds that are already larger are not cut.
constexpr size_t max_input_size = 1 << 20;

// Applies one to four edits in place. An edit that cannot work on the current input, such as
// flipping a bit of an empty one, is skipped but still counts. Adding, removing or reordering a
// draw changes the inputs that follow it.
void mutate(Input& input, const std::vector<Input>& seeds, Random& random) {
    static constexpr uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x20, 0x0A, 0x22, 0x5B, 0x3D};
    const size_t count = 1 + random.below(4);
    for (size_t i = 0; i < count; i++) {
        switch (random.below(8)) {
        case 0: // flip a bit
            if (!input.empty()) {
                // The right side of an assignment is evaluated first since C++17, so the bit is
                // drawn before the position.
                input[random.below(input.size())] ^= static_cast<uint8_t>(1u << random.below(8));
            }
            break;
        case 1: // a random byte
            if (!input.empty()) {
                input[random.below(input.size())] = static_cast<uint8_t>(random.next());
            }
            break;
        case 2: // a byte that often matters to parsers
            if (!input.empty()) {
                input[random.below(input.size())] = interesting[random.below(std::size(interesting))];
            }
            break;
        case 3: // insert bytes
            if (input.size() < max_input_size) {
                // The extra one lets the new bytes land after the last byte, and gives position 0
                // for an empty input.
                const size_t at = random.below(input.size() + 1);
                const size_t n = 1 + random.below(8);
                Input bytes(n);
                for (auto& b : bytes) {
                    b = static_cast<uint8_t>(random.next());
                }
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
            }
            break;
        case 4: // erase a range
            if (!input.empty()) {
                const size_t at = random.below(input.size());
                // Bounded by the bytes left: with 10 bytes and a start at 7, one to three are
                // erased.
                const size_t n = 1 + random.below(std::min<size_t>(16, input.size() - at));
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            break;
        case 5: // copy a chunk over another place
            if (input.size() > 1) {
                const size_t from = random.below(input.size());
                const size_t to = random.below(input.size());
                // The length fits both places, so the size stays the same: with 10 bytes, from 2
                // and to 7, at most three are copied. The ranges may overlap, hence memmove.
                const size_t n = 1 + random.below(std::min(input.size() - from, input.size() - to));
                std::memmove(input.data() + to, input.data() + from, n);
            }
            break;
        case 6: // splice in a piece of another seed
            if (!seeds.empty() && input.size() < max_input_size) {
                const Input& other = seeds[random.below(seeds.size())];
                // Needed because the length below is at least 1, which would read past the end of
                // an empty seed.
                if (!other.empty()) {
                    const size_t from = random.below(other.size());
                    const size_t n = 1 + random.below(std::min<size_t>(64, other.size() - from));
                    const size_t at = random.below(input.size() + 1);
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                                 other.begin() + static_cast<std::ptrdiff_t>(from),
                                 other.begin() + static_cast<std::ptrdiff_t>(from + n));
                }
            }
            break;
        default: // truncate
            if (!input.empty()) {
                // The new length is below the old one, so this edit shortens the input, possibly
                // to nothing.
                input.resize(random.below(input.size()));
            }
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    program_name = std::filesystem::path(argv[0]).filename().string();
    if (program_name.ends_with("_seeded")) {
        // Seven is the length of "_seeded": "fuzz_version_seeded" becomes "fuzz_version", the name
        // used in the crash file.
        program_name.resize(program_name.size() - 7);
    }
    if (LLVMFuzzerInitialize != nullptr) {
        // Runs before the arguments are read, since it receives pointers to them and may change
        // them.
        LLVMFuzzerInitialize(&argc, &argv);
    }

    size_t runs = 0;
    std::vector<Input> seeds;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // As the last argument, "--runs" has no number after it, so it is treated as a path.
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::strtoull(argv[++i], nullptr, 10);
            continue;
        }
        std::filesystem::path path(arg);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end()); // a fixed order, whatever the file system's
            for (const auto& file : files) {
                seeds.push_back(read_file(file));
            }
        } else if (std::filesystem::is_regular_file(path)) {
            seeds.push_back(read_file(path));
        } else {
            std::fprintf(stderr, "%s: no seed file or directory %s\n", argv[0], arg.c_str());
            return 2;
        }
    }

    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(save_current_input);
    }
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) {
        std::signal(signal, on_signal);
    }

    // Seeds take the first run numbers and mutated inputs follow: with three seeds, a crash file
    // ending in 5 holds the third mutated input.
    for (const Input& seed : seeds) {
        current_input = &seed;
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        current_run++;
    }
    Random random;
    Input input;
    for (size_t i = 0; i < runs; i++) {
        // Each run starts again from an unchanged seed, so mutations do not pile up from run to
        // run. Without seeds it starts from an empty input.
        input = seeds.empty() ? Input{} : seeds[i % seeds.size()];
        mutate(input, seeds, random);
        current_input = &input;
        LLVMFuzzerTestOneInput(input.data(), input.size());
        current_run++;
    }
    // The input is no longer running, so a failure during exit is not blamed on it.
    current_input = nullptr;
    std::printf("%zu seeds and %zu mutated inputs ran\n", seeds.size(), runs);
    return 0;
}
