/*
 * Translates the game's MIPS code to native code while the program runs and fills the structures
 * through which guest calls find it. run_live_build_once runs a build a single time on a thread
 * with a large stack; build_live_gamecode picks the ROM image and passes it with the symbol
 * context to build. That parses the context from a private temporary file, settles how functions
 * are treated, translates them and fills the section tables and the lookup map. live_state is
 * assigned only after these steps have succeeded, so a failed build leaves it unchanged.
 */
#include "gamecode/live_build.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_set>

#include <crucible/context.hpp>
#include <crucible/decoder.hpp>
#include <crucible/live_generator.hpp>
#include <crucible/symbol_lists.hpp>
#include <hostos/input_file.hpp>
#include <hostos/threads.hpp>
#include <kiln/game.hpp>
#include <kiln/traps.hpp>

#include "gamecode/native_helpers.hpp"
#include "hybrid_library.hpp"
#include "live_state.hpp"

namespace gamecode::detail {

// Never destroyed, as the code it leads to: guest threads are not joined when the program ends and
// may still call into the game's code while the process exits.
LiveState& live_state() {
    static LiveState& state = *new LiveState();
    return state;
}

} // namespace gamecode::detail

namespace {

using gamecode::AddressBinding;
using gamecode::SectionTable;
using gamecode::detail::live_state;

// 32 MiB, used unless SV_LIVE_STACK_KB gives another size.
constexpr size_t default_stack_size = 0x2000000;
constexpr const char* context_file_name = "sv_dump_context.toml";

// Functions that return at once instead of running their MIPS code.
constexpr const char* stubbed_names[] = {
    "tlbRandomGetNext",
    "resolve_TLBaddress_for_InvalidHit",
    "initTLBPrepareContext",
};

// Everything the build produced, kept until the process has ended: never destroyed (see
// live_state).
struct BuildProducts {
    std::unique_ptr<Crucible::LiveGeneratorOutput> output;
    std::vector<int32_t> section_addresses; // the code reads them while it runs
};

BuildProducts& build_products() {
    static BuildProducts& products = *new BuildProducts();
    return products;
}

// The generator reads the status register as the 32-bit word it is.
uint32_t status_read_word(kiln_context* ctx) {
    return static_cast<uint32_t>(cop0_status_read(ctx));
}

// The symbol context in a file of its own inside a private folder, removed with both when the
// build ends, however it ends.
class PrivateContextFile {
public:
    PrivateContextFile() = default;
    PrivateContextFile(const PrivateContextFile&) = delete;
    PrivateContextFile& operator=(const PrivateContextFile&) = delete;
    // The file goes first, as rmdir removes only an empty folder. Each path is set only after its
    // creation succeeded, so nothing that existed before is deleted.
    ~PrivateContextFile() {
        if (!file_.empty()) {
            ::unlink(file_.c_str());
        }
        if (!folder_.empty()) {
            ::rmdir(folder_.c_str());
        }
    }

    bool write(std::string_view text) {
        std::error_code error;
        std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        if (error) {
            std::fprintf(stderr, "live_gamecode: no temporary folder: %s\n", error.message().c_str());
            return false;
        }
        std::string pattern = (temp / "sv_live_XXXXXX").string();
        // mkdtemp replaces the six X characters in place with a unique ending and creates the
        // folder for this user alone, so pattern holds the real name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "live_gamecode: cannot create a folder in %s: %s\n", temp.c_str(),
                         std::strerror(errno));
            return false;
        }
        folder_ = pattern;
        std::filesystem::path path = folder_ / context_file_name;
        // O_EXCL with O_CREAT fails if the name already exists, and O_NOFOLLOW refuses a symbolic
        // link, so the text goes only into a file newly made here. Mode 0600 limits access to the
        // owner.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "live_gamecode: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        // Recorded before writing starts, so the destructor also removes a file that was only
        // partly written.
        file_ = path;
        const char* data = text.data();
        size_t left = text.size();
        while (left > 0) {
            // write may take fewer bytes than asked, so the loop moves on by what was taken. An
            // interrupted call is repeated; any other error, or no progress at all, ends the
            // attempt.
            ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                std::fprintf(stderr, "live_gamecode: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
                ::close(fd);
                return false;
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        // Some file systems report a failed write only at close, so its result counts too.
        if (::close(fd) != 0) {
            std::fprintf(stderr, "live_gamecode: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }

    const std::filesystem::path& path() const { return file_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

// Renames a function and keeps the by-name index consistent.
void rename_function(Crucible::Context& context, size_t index, std::string new_name) {
    Crucible::Function& function = context.functions[index];
    // The old entry must go while function.name still holds the old name. The index stays the
    // same, so loops over context.functions can rename as they go.
    context.functions_by_name.erase(function.name);
    function.name = std::move(new_name);
    context.functions_by_name[function.name] = index;
}

// The file's bytes, or nullopt after one line naming the file and why it cannot be read.
std::optional<std::vector<uint8_t>> read_rom_file(const char* path) {
    hostos::FileBytes file = hostos::read_whole_file(path, kiln::max_rom_size);
    if (!file.ok()) {
        std::fprintf(stderr, "live_gamecode: the ROM %s (SV_LIVE_ROM) cannot be read: %s\n", path, file.reason.c_str());
        return std::nullopt;
    }
    return std::move(file.bytes);
}

// The bytes of ROM the context's sections lie in; 0 when the context does not parse (its own
// parse reports why).
uint64_t rom_extent(const std::filesystem::path& context_file) {
    Crucible::Context probe;
    if (!Crucible::Context::from_symbol_file(context_file, {}, probe, false)) {
        return 0;
    }
    uint64_t extent = 0;
    for (const Crucible::Section& section : probe.sections) {
        // The furthest section end, not the sum of sizes: a section at 0x1000 of 0x200 bytes needs
        // 0x1200 bytes of ROM. The addition is done in 64 bits so that it cannot wrap.
        extent = std::max<uint64_t>(extent, uint64_t{section.rom} + section.size);
    }
    return extent;
}

// Returns the fallback only when the variable is unset. The text is read as hexadecimal with or
// without 0x, and text that does not start with a hexadecimal number gives 0.
uint32_t hex_env(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 16)) : fallback;
}

// Routes translated functions in [SV_HYB_LO, SV_HYB_HI) to a library's symbols of their names.
void add_hybrid_routes(const Crucible::Context& context, const char* library,
                       std::unordered_map<uint32_t, kiln_func_t>& map) {
    const uint32_t lo = hex_env("SV_HYB_LO", 0);
    const uint32_t hi = hex_env("SV_HYB_HI", 0xFFFFFFFF);
    static gamecode::detail::HybridLibrary hybrid; // kept open: its code may run at any time
    // A library that does not open leaves the map as it is, and the build goes on with the
    // translated code.
    if (!hybrid.open(library)) {
        return;
    }
    size_t routed = 0;
    for (const Crucible::Function& function : context.functions) {
        if (function.ignored || function.words.empty() || function.vram < lo || function.vram >= hi) {
            continue;
        }
        // Names are looked up as they stand after build has renamed functions, so one that was
        // renamed but is still translated is sought with its _kiln ending. A name the library does
        // not define keeps its translated code.
        if (kiln_func_t symbol = hybrid.find(function.name)) {
            map[function.vram] = symbol;
            routed++;
        }
    }
    std::fprintf(stderr, "hybrid: routed %zu functions [%08X..%08X) to static code\n", routed, lo, hi);
}

// The steady clock is not moved by changes to the system time, so a phase cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its input by value because the ROM bytes are moved on into the context. On failure it
// reports the reason and returns false before anything is published. The order matters: names and
// flags are settled before translation, and the tables need the finished output.
bool build(gamecode::LiveBuildInput input) {
    gamecode::LiveBuildTimings unused;
    gamecode::LiveBuildTimings& timings = input.timings ? *input.timings : unused;
    auto phase_start = std::chrono::steady_clock::now();
    if (input.rom.empty()) {
        std::fprintf(stderr, "live_gamecode: no ROM loaded\n");
        return false;
    }
    // Lives until build returns, so the file is there for both parses below and is removed on
    // every way out.
    PrivateContextFile context_file;
    if (!context_file.write(input.context_text)) {
        return false;
    }
    // A short image would fail the parse below as if the context were damaged.
    if (const uint64_t extent = rom_extent(context_file.path()); extent > input.rom.size()) {
        std::fprintf(stderr, "live_gamecode: %s is %zu bytes, shorter than the %llu bytes the game's code lies in\n",
                     input.rom_name.c_str(), input.rom.size(), static_cast<unsigned long long>(extent));
        return false;
    }
    Crucible::Context context;
    // The ROM is moved away here, so its size has to be checked earlier and input.rom must not be
    // used later.
    if (!Crucible::Context::from_symbol_file(context_file.path(), std::move(input.rom), context, true)) {
        std::fprintf(stderr, "live_gamecode: failed to parse symbol context\n");
        return false;
    }

    timings.parse = seconds_since(phase_start);
    phase_start = std::chrono::steady_clock::now();

    // Addresses with a runtime shim, gathered first so that the loop below can tell which left-out
    // functions still need a helper or a stub.
    std::unordered_set<uint32_t> shim_addresses;
    for (const AddressBinding& shim : gamecode::live_shim_list()) {
        if (shim.func != nullptr) {
            shim_addresses.insert(shim.vram);
        }
    }

    // Which functions are translated, renamed, bound to native code or left out.
    std::unordered_map<uint32_t, std::string> libultra_names;
    libultra_names.max_load_factor(1.0f);
    std::vector<uint32_t> no_shim;
    for (size_t i = 0; i < context.functions.size(); i++) {
        // A copy, since rename_function overwrites the name in the context while the plain name is
        // still needed.
        const std::string name = context.functions[i].name;
        const bool reimplemented = Crucible::reimplemented_funcs.contains(name);
        if (reimplemented || Crucible::ignored_funcs.contains(name)) {
            const uint32_t vram = context.functions[i].vram;
            // Left-out functions take the _kiln ending. If a shim covers the address, only the
            // reimplemented flag is carried over; otherwise the address goes to no_shim, and its
            // name without the ending is kept for the helper lookup and for reports.
            rename_function(context, i, name + "_kiln");
            if (shim_addresses.contains(vram)) {
                context.functions[i].reimplemented = reimplemented;
            } else {
                libultra_names[vram] = name;
                no_shim.push_back(vram);
            }
            context.functions[i].ignored = true;
        } else if (Crucible::renamed_funcs.contains(name)) {
            rename_function(context, i, name + "_kiln");
            // This group is renamed too but stays translated, unlike the one above.
            context.functions[i].ignored = false;
        }
    }
    // functions_by_name already holds the new names, so an entry here matches only a function that
    // was not renamed. Names the context lacks are passed over.
    for (const char* name : stubbed_names) {
        if (auto found = context.functions_by_name.find(name); found != context.functions_by_name.end()) {
            context.functions[found->second].stubbed = true;
        }
    }
    for (std::string_view name : gamecode::config_ignored) {
        if (auto found = context.functions_by_name.find(std::string(name)); found != context.functions_by_name.end()) {
            // Nothing is added to no_shim here, so being listed brings no helper or stub; code for
            // such an address has to come from another entry in the lookup map.
            context.functions[found->second].ignored = true;
        }
    }
    context.lookup_all_calls = true;
    Crucible::live_recompiler_init();

    BuildProducts products;
    // Sized and filled before the generator gets a raw pointer to the elements. Moving products
    // later hands over the same buffer, so the pointer stays good, but growing the vector after
    // this point could break it.
    products.section_addresses.resize(context.sections.size());
    for (size_t i = 0; i < context.sections.size(); i++) {
        products.section_addresses[i] = static_cast<int32_t>(context.sections[i].vram);
    }

    Crucible::LiveGeneratorInputs inputs{};
    inputs.base_event_index = 0;
    inputs.cop0_status_write = cop0_status_write;
    inputs.cop0_status_read = status_read_word;
    inputs.switch_error = switch_error;
    inputs.do_break = do_break;
    // live_resolver looks in lookup_map before the section tables, which is how an override or a
    // hybrid route takes precedence over translated code at the same address.
    inputs.get_function = live_resolver;
    inputs.pause_self = pause_self;
    inputs.local_section_addresses = products.section_addresses.data();
    Crucible::LiveGenerator generator(context.functions.size(), inputs);

    // One list per section for functions that translation finds but the context does not declare.
    // They are expected to stay empty and are checked after the loop.
    std::vector<std::vector<uint32_t>> static_functions(context.sections.size());
    const bool debug = std::getenv("SV_LIVE_DEBUG") != nullptr;
    size_t translated = 0;
    for (size_t k = 0; k < context.functions.size(); k++) {
        const Crucible::Function& function = context.functions[k];
        if (function.ignored || function.words.empty()) {
            continue;
        }
        if (debug) {
            std::fprintf(stderr, "[live] %zu %s @%08X size %zu\n", k, function.name.c_str(), function.vram,
                         function.words.size() * 4);
            std::fflush(stderr);
        }
        // The translator wants a text stream; what it writes there is not used.
        std::ostringstream discarded;
        // One function that cannot be translated fails the whole build, so no partial set of
        // functions is published.
        if (!Crucible::recompile_function_live(generator, context, k, discarded, static_functions, false)) {
            std::fprintf(stderr, "live_gamecode: failed to recompile %s\n", function.name.c_str());
            return false;
        }
        translated++;
        // Each word is one four-byte MIPS instruction.
        timings.instructions += function.words.size();
    }
    // An undeclared function has no entry in context.functions and so would get no slot in the
    // tables below; the build stops instead.
    for (const std::vector<uint32_t>& found : static_functions) {
        if (!found.empty()) {
            std::fprintf(stderr, "live_gamecode: unexpected undeclared static functions found\n");
            return false;
        }
    }
    products.output = std::make_unique<Crucible::LiveGeneratorOutput>(generator.finish());
    if (!products.output->good) {
        std::fprintf(stderr, "live_gamecode: code generation failed\n");
        return false;
    }

    timings.translation = seconds_since(phase_start);
    phase_start = std::chrono::steady_clock::now();

    std::vector<SectionTable> tables(context.sections.size());
    for (size_t i = 0; i < context.sections.size(); i++) {
        const Crucible::Section& section = context.sections[i];
        tables[i].vram = section.vram;
        tables[i].size = section.size;
        // One slot for every four bytes, rounded up: a size of 10 gives 3 slots. Slots where no
        // function starts stay null, which find_generated treats as not found.
        tables[i].functions.assign(static_cast<uint32_t>(section.size + 3) / 4, nullptr);
    }
    for (size_t k = 0; k < context.functions.size(); k++) {
        const Crucible::Function& function = context.functions[k];
        // The output is indexed like context.functions, so k names the same function in both. This
        // is why skipped functions must still count in the numbering.
        kiln_func_t native = products.output->functions[k];
        if (function.ignored || function.words.empty() || native == nullptr) {
            continue;
        }
        // A function outside its section would land outside the section's table.
        if (function.section_index >= tables.size() ||
            (function.vram - tables[function.section_index].vram) / 4 >= tables[function.section_index].functions.size()) {
            // An address below the section start ends up here as well: the unsigned subtraction
            // wraps to a huge value, and the slot number falls past the table's end.
            std::fprintf(stderr, "live_gamecode: function %s at 0x%08X lies outside its section\n",
                         function.name.c_str(), function.vram);
            return false;
        }
        SectionTable& table = tables[function.section_index];
        // Must match the division in find_generated: a function at 0x80000410 in a section at
        // 0x80000400 takes slot 4.
        table.functions[(function.vram - table.vram) / 4] = native;
    }

    std::unordered_map<uint32_t, kiln_func_t> map;
    map.max_load_factor(1.0f);
    // Later entries replace earlier ones, so the order sets the priority: shims first, then hybrid
    // routes, then the caller's overrides. Helpers and stubs come after these and fill only
    // addresses that are still free.
    for (const AddressBinding& shim : gamecode::live_shim_list()) {
        if (shim.func != nullptr) {
            map[shim.vram] = shim.func;
        }
    }
    if (const char* library = std::getenv("SV_LIVE_HYBRID")) {
        add_hybrid_routes(context, library, map);
    }
    for (const AddressBinding& override_entry : input.overrides) {
        if (override_entry.func != nullptr) {
            map[override_entry.vram] = override_entry.func;
        }
    }
    size_t implemented = 0;
    const auto& helpers = gamecode::native_helper_map();
    for (uint32_t vram : no_shim) {
        // A hybrid route or an override may have supplied this address since no_shim was filled;
        // it must not be replaced by a stub.
        if (map.contains(vram)) {
            continue;
        }
        auto name = libultra_names.find(vram);
        const std::string libultra_name = name == libultra_names.end() ? std::string() : name->second;
        if (auto helper = helpers.find(libultra_name); helper != helpers.end()) {
            map[vram] = helper->second;
            implemented++;
        } else if (libultra_name == "osDpGetCounters") {
            map[vram] = osDpGetCounters_stub;
            implemented++;
        } else {
            // The stub only sets v0 to 0. live_resolver compares against this very function to
            // report its use once per address, so another stub put here would go unreported.
            map[vram] = unimplemented_libultra_stub;
        }
    }
    std::printf("live_gamecode: %zu libultra addresses without a runtime shim (%zu implemented here, %zu inert stubs)\n",
                no_shim.size(), implemented, no_shim.size() - implemented);
    // Set last and without a check, so it replaces any earlier entry for this address. The shim
    // adds half pi to the argument and runs the translated sinf, as cos x = sin(x + pi/2): for 0
    // it computes sin(1.5707964), about 1.
    map[gamecode::detail::cosf_vram] = cosf_fallthrough_shim;

    // Everything succeeded: publish the new code and the structures that lead to it.
    build_products() = std::move(products);
    // These assignments take no lock. Callers that come through run_live_build_once wait until the
    // build has ended and then see all of it. A further successful build would free the code
    // published before, so it must not run while guest code does.
    auto& state = live_state();
    state.section_tables = std::move(tables);
    state.lookup_map = std::move(map);
    state.libultra_names = std::move(libultra_names);
    timings.tables = seconds_since(phase_start);
    std::printf("live_gamecode: recompiled %zu functions from ROM at runtime\n", translated);
    std::fflush(stdout);
    return true;
}

// Runs the build on a thread with a large stack; on the calling thread when none can be made.
struct BigStackBuild {
    // Points to the caller's function object, which outlives the thread because the caller joins
    // it.
    const std::function<bool()>* build;
    bool result = false;
};

void* build_live_gamecode_thread(void* argument) {
    auto* job = static_cast<BigStackBuild*>(argument);
    // An exception that left a thread's start function would end the program, so the build passed
    // in has to catch its own, as build_live_gamecode does for those derived from std::exception.
    job->result = (*job->build)();
    return nullptr;
}

bool build_live_gamecode_big_stack(const std::function<bool()>& build) {
    size_t stack_size = default_stack_size;
    if (const char* kib = std::getenv("SV_LIVE_STACK_KB")) {
        // The variable counts in KiB: 65536 asks for 64 MiB. Text that is no number gives 0, which
        // pthread_attr_setstacksize refuses, and the default stack remains.
        stack_size = std::strtoul(kib, nullptr, 10) * 1024;
    }
    BigStackBuild job{&build};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return build();
    }
    (void)pthread_attr_setstacksize(&attributes, stack_size); // refused: the default stack
    pthread_t thread;
    if (pthread_create(&thread, &attributes, build_live_gamecode_thread, &job) != 0) {
        pthread_attr_destroy(&attributes);
        // No thread was started, so the build runs here on the stack at hand.
        return build();
    }
    // job lies on this function's stack and the thread writes its result there, so the join must
    // come before both the read and the return.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job.result;
}

} // namespace

namespace gamecode {

// Turns exceptions such as a failed allocation into a false result with a message, so callers have
// a single way of failing to handle.
bool build_live_gamecode(LiveBuildInput input) {
    try {
        return build(std::move(input));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "live_gamecode: build failed: %s\n", error.what());
        return false;
    }
}

bool build_live_gamecode() {
    if (sv_dump_toml_size == 0) {
        std::fprintf(stderr, "live_gamecode: the game's symbol context is game data to be supplied; "
                             "this program was built without one\n");
        return false;
    }
    // The ROM starts out empty and is filled from one of the two sources below.
    LiveBuildInput input{std::string_view(reinterpret_cast<const char*>(sv_dump_toml), sv_dump_toml_size), {},
                         live_override_list()};
    // SV_LIVE_ROM takes precedence over the ROM the runtime has loaded. If it is set but the file
    // is unreadable or empty, the build fails and does not fall back to the loaded one.
    if (const char* path = std::getenv("SV_LIVE_ROM")) {
        std::optional<std::vector<uint8_t>> rom = read_rom_file(path);
        if (!rom) {
            return false;
        }
        if (rom->empty()) {
            std::fprintf(stderr, "live_gamecode: the ROM %s (SV_LIVE_ROM) is empty\n", path);
            return false;
        }
        input.rom = std::move(*rom);
        input.rom_name = std::string("the ROM ") + path + " (SV_LIVE_ROM)";
    } else {
        std::span<const uint8_t> loaded = kiln::get_rom();
        // A copy, because build moves its input away while the runtime keeps its own image. With
        // nothing loaded the copy is empty, and build reports that.
        input.rom.assign(loaded.begin(), loaded.end());
    }
    return build_live_gamecode(std::move(input));
}

// Threads that arrive during the build wait in call_once for its end. The outcome is final: after
// a failure each later call returns false without another try, and the function passed by a later
// caller is not run.
bool run_live_build_once(const std::function<bool()>& build) {
    static std::once_flag once;
    static bool built = false;
    std::call_once(once, [&] { built = build_live_gamecode_big_stack(build); });
    return built;
}

// Empty until a build has succeeded. The span refers to the live tables and would dangle if
// another build replaced them.
std::span<const SectionTable> live_section_tables() {
    return detail::live_state().section_tables;
}

size_t live_lookup_map_size() {
    return detail::live_state().lookup_map.size();
}

} // namespace gamecode

// Shares the single build with live_call: whichever comes first runs it, and the other gets the
// stored result.
extern "C" bool live_gamecode_selftest() {
    return gamecode::run_live_build_once([] { return gamecode::build_live_gamecode(); });
}
