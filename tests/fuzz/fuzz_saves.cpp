// Moving the save to another file and loading it, with the ".bak" fallback. The input lays out
// the new file and its backup (missing, a folder, or bytes of some length), names the subfolder
// and the file, and makes a few changes afterwards. A refused name leaves the current file and
// the save unchanged. An accepted one lies inside the saves folder, and the save then holds the
// file when it holds the whole save, else the backup when that does, else whichever of the two
// opens, cleared after its end. Changes made then are written by the next move, keep the file they
// replace as the backup when it held the whole save, and read back when the save moves back.
//
// Everything happens inside a temporary folder: the application folder lies a few levels inside
// it, so that names which climb out of the saves folder still land inside it, and a name that
// would reach outside it is not tried. A leading '@' in a name stands for the temporary folder's
// absolute path. The saving thread is started once (a second start ends the process) and stopped
// at exit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "hostos/game_status.hpp"
#include "kiln/memory.hpp"
#include "kiln/saves.hpp"
#include "kiln/start.hpp"

namespace fs = std::filesystem;

namespace {

constexpr kiln::SaveType save_type = kiln::SaveType::Eep4k;
constexpr uint32_t save_size = 512;
constexpr uint32_t guest_address = 0x80000000;
constexpr size_t max_name_size = 24;

struct Folders {
    fs::path root;  // the temporary folder
    fs::path saves; // <application folder>/saves
};

std::vector<uint8_t>& rdram() {
    static std::vector<uint8_t> memory(2 * save_size);
    return memory;
}

const Folders& folders() {
    static const Folders paths = [] {
        std::string pattern = (fs::temp_directory_path() / "sv-fuzz-saves-XXXXXX").string();
        SV_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        const fs::path root = pattern;
        const fs::path application = root / "1" / "2" / "3" / "4" / "5" / "6" / "7" / "8" / "application";
        kiln::register_config_path(application);
        kiln::start_game(u8"fuzz.saves");
        kiln::set_save_type(save_type);
        hostos::init_saving(rdram().data());
        std::atexit([] {
            hostos::quit();
            hostos::join_saving_thread();
            std::error_code ec;
            fs::remove_all(folders().root, ec);
        });
        return Folders{root, application / "saves"};
    }();
    return paths;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint32_t byte() { return at < size ? data[at++] : 0; }
    uint32_t half() { return byte() << 8 | byte(); }
};

// What the input puts at a path before the save moves there.
struct Layout {
    enum Kind { Missing, Folder, File } kind = Missing;
    std::vector<uint8_t> bytes;
};

Layout read_layout(Reader& in) {
    Layout layout;
    const uint32_t kind = in.byte() % 4;
    if (kind == 0) {
        return layout;
    }
    if (kind == 1) {
        layout.kind = Layout::Folder;
        return layout;
    }
    layout.kind = Layout::File;
    // Lengths around the save's size are the interesting ones.
    const uint32_t length = kind == 2 ? in.half() % (2 * save_size + 1) : save_size - 2 + in.byte() % 5;
    const uint32_t seed = in.byte();
    layout.bytes.resize(length);
    for (uint32_t i = 0; i < length; i++) {
        layout.bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 8));
    }
    return layout;
}

std::u8string read_name(Reader& in) {
    std::u8string name;
    const uint32_t length = in.byte() % (max_name_size + 1);
    for (uint32_t i = 0; i < length && !in.done(); i++) {
        name.push_back(static_cast<char8_t>(in.byte()));
    }
    if (name.starts_with(u8'@')) {
        name = folders().root.u8string() + name.substr(1);
    }
    return name;
}

// The rule the header promises: one relative component without separators, NUL or "..".
bool is_plain(const std::u8string& text) {
    return text.find_first_of(u8"/\\") == std::u8string::npos && text.find(u8'\0') == std::u8string::npos &&
           text.find(u8"..") == std::u8string::npos;
}

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Whether the operating system, given the path, touches nothing outside the temporary folder:
// it sees the path up to its first NUL, and every folder on the way must lie inside too.
bool stays_inside_root(const fs::path& path) {
    std::string text = path.string();
    text.resize(std::strlen(text.c_str()));
    const fs::path& root = folders().root;
    fs::path prefix;
    for (const fs::path& part : fs::path(text)) {
        prefix /= part;
        if (prefix.string().size() > root.string().size() && !inside(prefix, root)) {
            return false;
        }
    }
    return inside(prefix, root);
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    SV_FUZZ_CHECK(out.good());
}

std::optional<std::vector<uint8_t>> file_bytes(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void lay_out(const fs::path& path, const Layout& layout) {
    if (layout.kind == Layout::Folder) {
        fs::create_directories(path);
    } else if (layout.kind == Layout::File) {
        write_bytes(path, layout.bytes);
    }
}

std::vector<uint8_t> save_contents() {
    kiln::save_read(rdram().data(), guest_address, 0, save_size);
    std::vector<uint8_t> bytes(save_size);
    kiln::copy_from_guest(rdram().data(), guest_address, bytes.data(), save_size);
    return bytes;
}

// The first save_size bytes of a file, cleared after its end.
std::vector<uint8_t> padded(std::vector<uint8_t> bytes) {
    bytes.resize(save_size, 0);
    return bytes;
}

// What the save holds after moving to a file laid out as main with backup.
std::vector<uint8_t> expected_load(const Layout& main, const Layout& backup) {
    const auto whole = [](const Layout& layout) {
        return layout.kind == Layout::File && layout.bytes.size() >= save_size;
    };
    if (whole(main)) {
        return padded(main.bytes);
    }
    if (whole(backup)) {
        return padded(backup.bytes);
    }
    if (main.kind == Layout::File) {
        return padded(main.bytes);
    }
    if (backup.kind == Layout::File) {
        return padded(backup.bytes);
    }
    return std::vector<uint8_t>(save_size, 0);
}

// Applies up to four changes of the input to the save, and to expected as the clipping rule says.
// Returns how many it made.
int change_save(Reader& in, std::vector<uint8_t>& expected) {
    int i = 0;
    for (; i < 4 && !in.done(); i++) {
        const uint32_t how = in.byte();
        const uint32_t offset = in.half() % (save_size + 64);
        const uint32_t count = in.half() % (save_size + 64);
        const uint8_t value = static_cast<uint8_t>(in.byte());
        const uint32_t inside_count = offset < save_size ? std::min(count, save_size - offset) : 0;
        std::vector<uint8_t> source(count);
        for (uint32_t j = 0; j < count; j++) {
            source[j] = static_cast<uint8_t>(value + j);
        }
        switch (how % 3) {
        case 0:
            kiln::save_clear(offset, count, value);
            std::fill_n(expected.begin() + offset, inside_count, value);
            continue;
        case 1:
            kiln::save_write_ptr(source.data(), offset, count);
            break;
        default: // from guest memory, as the game's save calls do
            kiln::copy_to_guest(rdram().data(), guest_address, source.data(), std::min(count, 2 * save_size));
            kiln::save_write(rdram().data(), guest_address, offset, std::min(count, 2 * save_size));
            break;
        }
        std::copy_n(source.begin(), inside_count, expected.begin() + offset);
    }
    return i;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Folders& paths = folders();
    Reader in{data, size};
    const Layout main = read_layout(in);
    const Layout backup = read_layout(in);
    const std::u8string subfolder = read_name(in);
    const std::u8string name = read_name(in);

    const fs::path target = (subfolder.empty() ? paths.saves : paths.saves / subfolder) / (name + u8".bin");
    if (!stays_inside_root(target)) {
        return 0;
    }
    // Nothing is left from the previous input: its last step moved the save, which wrote what
    // was pending, and no change has been made since.
    for (const fs::directory_entry& entry : fs::directory_iterator(paths.root)) {
        fs::remove_all(entry.path());
    }

    const fs::path before_path = hostos::get_save_file_path();
    const std::vector<uint8_t> before = save_contents();
    const bool plain = !name.empty() && is_plain(name) && (subfolder.empty() || is_plain(subfolder));
    const fs::path target_backup = target.string() + ".bak";
    if (plain) {
        fs::create_directories(target.parent_path());
        lay_out(target, main);
        lay_out(target_backup, backup);
    }

    const bool moved = hostos::change_save_file(subfolder, name);
    SV_FUZZ_CHECK(moved == plain);
    if (!moved) {
        SV_FUZZ_CHECK(hostos::get_save_file_path() == before_path);
        SV_FUZZ_CHECK(save_contents() == before);
        return 0;
    }
    SV_FUZZ_CHECK(hostos::get_save_file_path() == target);
    SV_FUZZ_CHECK(inside(target, paths.saves));
    std::vector<uint8_t> expected = expected_load(main, backup);
    SV_FUZZ_CHECK(save_contents() == expected);

    // A file that is a folder cannot be replaced, and a backup that is one cannot be written:
    // the saving thread reports that, and the changes stay in memory.
    if (in.done() || main.kind == Layout::Folder || backup.kind == Layout::Folder) {
        return 0;
    }
    const int changes = change_save(in, expected);
    SV_FUZZ_CHECK(save_contents() == expected);
    SV_FUZZ_CHECK(hostos::change_save_file(u8"", u8"fuzz-other"));
    SV_FUZZ_CHECK(file_bytes(target) == expected);
    SV_FUZZ_CHECK(!fs::exists(target.string() + ".temp"));
    // The file the write replaced is kept as the backup when it held the whole save. Changes far
    // enough apart in time are written one after another, each keeping the one before it.
    const std::optional<std::vector<uint8_t>> kept = file_bytes(target_backup);
    const bool kept_between = changes > 1 && kept && kept->size() == save_size;
    if (main.kind == Layout::File && main.bytes.size() >= save_size) {
        SV_FUZZ_CHECK(kept == main.bytes || kept_between);
    } else if (backup.kind == Layout::File) {
        SV_FUZZ_CHECK(kept == backup.bytes || kept_between);
    } else {
        SV_FUZZ_CHECK(!kept || kept_between);
    }
    SV_FUZZ_CHECK(hostos::change_save_file(subfolder, name));
    SV_FUZZ_CHECK(save_contents() == expected);
    return 0;
}
