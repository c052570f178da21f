#include "kiln/saves.hpp"

#include <blockingconcurrentqueue.h> // also brings its lightweight semaphore

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "file_io.hpp"
#include "save_batches.hpp"
#include "hostos/error_handling.hpp"
#include "hostos/game_status.hpp"
#include "hostos/input_file.hpp"
#include "kiln/bounds.hpp"
#include "kiln/memory.hpp"
#include "kiln/start.hpp"

namespace fs = std::filesystem;

// Backup files --------------------------------------------------------------------------------

std::ofstream kiln::open_output_file_with_backup(const fs::path& path, std::ios_base::openmode mode) {
    return std::ofstream(with_suffix(path, ".temp"), mode);
}

namespace {

// Files named in a report, kept for the rest of the process: never destroyed, since the mod
// configuration's last batch is written while the program's objects are being destroyed.
struct ReportedFiles {
    std::mutex mutex;
    std::set<fs::path> files;
};

// One line per file whose backup could not be kept, the first time only: the file itself is
// written all the same, and a save thread would otherwise repeat it at every save.
void report_backup_failure(const fs::path& path, const fs::path& backup, const std::error_code& error) {
    static ReportedFiles& reported = *new ReportedFiles();
    std::lock_guard lock(reported.mutex);
    if (reported.files.insert(path).second) {
        std::fprintf(stderr, "[WARN] Could not keep the previous \"%s\" as \"%s\" (%s); it is replaced without a backup\n",
                     path.c_str(), backup.c_str(), error.message().c_str());
    }
}

// Makes the current file the backup without copying it: a second name for it is made and renamed
// over the backup, so the file stays in place, whatever its size, until the new one replaces it.
// Where the file system has no hard links, the file is moved aside instead (for a moment there is
// no file, and readers take the backup).
bool keep_as_backup(const fs::path& path, const fs::path& backup, std::error_code& error) {
    const fs::path second_name = kiln::with_suffix(backup, ".new");
    fs::remove(second_name, error);
    fs::create_hard_link(path, second_name, error);
    if (!error) {
        fs::rename(second_name, backup, error);
        if (error) {
            std::error_code ignored;
            fs::remove(second_name, ignored);
        }
        return !error;
    }
    fs::rename(path, backup, error);
    return !error;
}

// Whether a regular file at path can be opened for reading; the reason in error when not.
bool can_be_read(const fs::path& path, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    ::close(fd);
    return true;
}

// The finalization of a temporary file already flushed to disk; the reason in error when it
// cannot be renamed over F. A file there that cannot be read (left by a run with other rights)
// was never loaded: replacing it, or rotating it into the backup, would lose it for good, so it
// stays and the write fails.
bool replace_with_temp(const fs::path& path, uintmax_t min_backup_size, std::error_code& error) {
    const fs::path temp = kiln::with_suffix(path, ".temp");
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_regular_file(status) && !can_be_read(path, error)) {
        fs::remove(temp, ec);
        return false;
    }
    const uintmax_t current_size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
    if (fs::is_regular_file(status) && !ec && current_size >= min_backup_size) {
        const fs::path backup = kiln::with_suffix(path, ".bak");
        if (!keep_as_backup(path, backup, ec)) {
            report_backup_failure(path, backup, ec);
        }
    }
    return kiln::rename_temp_over(temp, path, error);
}

} // namespace

bool kiln::finalize_output_file_with_backup(const fs::path& path, uintmax_t min_backup_size) {
    if (!sync_file(with_suffix(path, ".temp"))) {
        discard_output_file_with_backup(path);
        return false;
    }
    std::error_code ignored;
    return replace_with_temp(path, min_backup_size, ignored);
}

void kiln::discard_output_file_with_backup(const fs::path& path) {
    const fs::path temp = with_suffix(path, ".temp");
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(temp, ec))) {
        fs::remove(temp, ec);
    }
}

bool kiln::write_output_file_with_backup(const fs::path& path, std::string_view bytes, uintmax_t min_backup_size) {
    std::error_code error;
    const bool written = write_through_temp(
        with_suffix(path, ".temp"), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
        [&](std::error_code& replace_error) { return replace_with_temp(path, min_backup_size, replace_error); }, error);
    // Once per file until a write of it succeeds again: a save thread would repeat it at every save.
    static ReportedFiles& failing = *new ReportedFiles();
    std::lock_guard lock(failing.mutex);
    if (written) {
        failing.files.erase(path);
    } else if (failing.files.insert(path).second) {
        report_write_failure(path, error);
    }
    return written;
}

// Save types ----------------------------------------------------------------------------------

namespace {

kiln::SaveType save_type = kiln::SaveType::None;

} // namespace

uint32_t kiln::get_save_size(SaveType type) {
    switch (type) {
    case SaveType::Eep4k:
        return 512;
    case SaveType::Eep16k:
        return 2048;
    case SaveType::Sram:
        return 32768;
    case SaveType::Flashram:
    case SaveType::AllowAll:
        return 0x20000;
    case SaveType::None:
        break;
    }
    return 0;
}

void kiln::set_save_type(SaveType type) {
    save_type = type;
}

kiln::SaveType kiln::get_save_type() {
    return save_type;
}

bool kiln::eeprom_allowed() {
    return save_type == SaveType::Eep4k || save_type == SaveType::Eep16k || save_type == SaveType::AllowAll;
}

bool kiln::sram_allowed() {
    return save_type == SaveType::Sram || save_type == SaveType::AllowAll;
}

bool kiln::flashram_allowed() {
    return save_type == SaveType::Flashram || save_type == SaveType::AllowAll;
}

// The save buffer and its thread --------------------------------------------------------------

namespace {

constexpr int semaphore_spins = 10000;

struct SaveContext {
    std::mutex mutex; // guards buffer and file_path
    std::vector<uint8_t> buffer;
    fs::path file_path;
    std::thread thread;
    moodycamel::LightweightSemaphore write_signal{0, semaphore_spins};
    moodycamel::LightweightSemaphore swap_request{0, semaphore_spins};
    moodycamel::LightweightSemaphore swap_done{0, semaphore_spins};
    // Whether the saving thread answers swap requests: set before it starts, cleared when it
    // ends. Swap requests are posted under swap_mutex, and the thread answers the ones left
    // when it clears the flag, so that no request waits for ever.
    std::mutex swap_mutex;
    bool thread_running = false;
    // The last write of the buffer failed: its changes are in no file yet. They are written with
    // the next change, before the save moves to another file and at the end.
    std::atomic<bool> unwritten{false};
};

// Never destroyed: guest threads are not joined when the program ends, and a game still saving
// reaches the save memory while the process exits.
SaveContext& save_context = *new SaveContext();

fs::path make_save_file_path(const std::u8string& subfolder, const std::u8string& name) {
    fs::path path = kiln::get_config_path() / "saves";
    if (!subfolder.empty()) {
        path /= subfolder;
    }
    return path / (name + u8".bin");
}

// A path component a mod may choose: one relative component with no way out of the folder
// (refusing separators also refuses absolute paths).
bool is_plain_component(const std::u8string& text) {
    return text.find_first_of(u8"/\\") == std::u8string::npos && text.find(u8'\0') == std::u8string::npos &&
           text.find(u8"..") == std::u8string::npos;
}

// Whether path is a file that holds at least the whole save buffer.
bool holds_whole_save(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) >= save_context.buffer.size() && !ec;
}

// Reads the start of the file, up to the save's size, into the buffer; false, with one line unless
// the file is missing, when it is not a regular file or cannot be read.
bool read_save_from(const fs::path& path) {
    hostos::InputFile file(path);
    std::vector<uint8_t> bytes;
    if (!file.read(save_context.buffer.size(), bytes)) {
        if (!file.missing()) {
            std::fprintf(stderr, "[WARN] The save cannot be read: %s\n", file.error().c_str());
        }
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), save_context.buffer.begin());
    return true;
}

// Reads the save file (or its backup) into a cleared buffer. A file that cannot give the whole
// save counts as unreadable when its backup can.
void load_save_file() {
    std::lock_guard lock(save_context.mutex);
    const fs::path& path = save_context.file_path;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        // Writing the save will fail too: say why here, where the reason is known.
        std::fprintf(stderr, "[WARN] The save folder \"%s\" cannot be made: %s\n", path.parent_path().c_str(), ec.message().c_str());
    }
    std::fill(save_context.buffer.begin(), save_context.buffer.end(), 0);
    save_context.unwritten = false;
    const fs::path backup = kiln::with_suffix(path, ".bak");
    if (!holds_whole_save(path) && holds_whole_save(backup)) {
        read_save_from(backup);
    } else if (!read_save_from(path)) {
        read_save_from(backup);
    }
}

void report_save_failure() {
    hostos::error_handling::message_box(
        "Failed to write to the save file. Check your file permissions and whether the save folder has been moved "
        "to Dropbox or similar, as this can cause issues.");
}

void update_save_file() {
    fs::path path;
    uintmax_t save_size;
    std::string bytes;
    {
        std::lock_guard lock(save_context.mutex);
        path = save_context.file_path;
        save_size = save_context.buffer.size();
        bytes.assign(reinterpret_cast<const char*>(save_context.buffer.data()), save_context.buffer.size());
    }
    // A short file was not loaded (its backup was): it must not replace that backup.
    const bool written = kiln::write_output_file_with_backup(path, bytes, save_size);
    save_context.unwritten = !written;
    if (!written) {
        report_save_failure();
    }
}

bool save_unwritten() {
    return save_context.unwritten.load();
}

// Takes every change signalled so far; true when they, or those of a failed write, are to be
// written.
bool take_changes() {
    bool pending = save_unwritten();
    while (save_context.write_signal.tryWait()) {
        pending = true;
    }
    return pending;
}

// The exit flag is read before each batch, so the batch that follows it also takes every change
// signalled before the program quit: no change is left unwritten.
void saving_thread_func() {
    for (;;) {
        bool exiting = hostos::has_exited();
        kiln::run_save_round(save_context.write_signal, save_context.swap_request, save_context.swap_done,
                             update_save_file, save_unwritten);
        if (exiting) {
            break;
        }
    }
    std::lock_guard lock(save_context.swap_mutex);
    save_context.thread_running = false;
    while (save_context.swap_request.tryWait()) {
        if (take_changes()) {
            update_save_file();
        }
        save_context.swap_done.signal();
    }
}

// Copies between guest memory and the save buffer, clipped to the buffer and to guest memory.
void copy_guest_to_save(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t count) {
    std::lock_guard lock(save_context.mutex);
    uint32_t inside = kiln::clip_to_buffer("save memory", offset, count, save_context.buffer.size());
    inside = kiln::clip_to_guest_memory(guest_address, inside);
    for (uint32_t i = 0; i < inside; i++) {
        save_context.buffer[offset + i] = kiln::guest_u8(rdram, guest_address + i);
    }
}

} // namespace

void kiln::save_write(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t count) {
    copy_guest_to_save(rdram, guest_address, offset, count);
    save_context.write_signal.signal();
}

void kiln::save_read(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t count) {
    std::lock_guard lock(save_context.mutex);
    uint32_t inside = clip_to_buffer("save memory", offset, count, save_context.buffer.size());
    // Bytes past the end of the save read as 0, but a read writes no more bytes than the save
    // holds, and none past the end of guest memory.
    uint32_t written = kiln::clip_to_guest_memory(
        guest_address, std::min(count, static_cast<uint32_t>(save_context.buffer.size())));
    for (uint32_t i = 0; i < written; i++) {
        guest_u8(rdram, guest_address + i) = i < inside ? save_context.buffer[offset + i] : 0;
    }
}

void kiln::save_write_ptr(const void* source, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(save_context.mutex);
        uint32_t inside = clip_to_buffer("save memory", offset, count, save_context.buffer.size());
        std::copy_n(static_cast<const uint8_t*>(source), inside, save_context.buffer.begin() + offset);
    }
    save_context.write_signal.signal();
}

void kiln::save_clear(uint32_t offset, uint32_t count, uint8_t value) {
    {
        std::lock_guard lock(save_context.mutex);
        uint32_t inside = clip_to_buffer("save memory", offset, count, save_context.buffer.size());
        std::fill_n(save_context.buffer.begin() + offset, inside, value);
    }
    save_context.write_signal.signal();
}

void hostos::init_saving(uint8_t* rdram) {
    if (save_context.thread.joinable()) {
        error_handling::fatal_error("The saving thread was started twice\n");
    }
    {
        std::lock_guard lock(save_context.mutex);
        save_context.file_path = make_save_file_path(u8"", kiln::current_game_id());
        save_context.buffer.assign(kiln::get_save_size(kiln::get_save_type()), 0);
    }
    load_save_file();
    {
        std::lock_guard lock(save_context.swap_mutex);
        save_context.thread_running = true;
    }
    save_context.thread = std::thread(saving_thread_func);
}

bool hostos::change_save_file(const std::u8string& subfolder, const std::u8string& name) {
    if (name.empty() || !is_plain_component(name) || (!subfolder.empty() && !is_plain_component(subfolder))) {
        std::fprintf(stderr, "[WARN] Refused to move the save to \"%s\" / \"%s\": not a plain file name\n",
                     reinterpret_cast<const char*>(subfolder.c_str()), reinterpret_cast<const char*>(name.c_str()));
        return false;
    }
    {
        std::lock_guard lock(save_context.swap_mutex);
        if (!save_context.thread_running) {
            std::fprintf(stderr, "[WARN] The save cannot move to another file: the saving thread is not running\n");
            return false;
        }
        save_context.swap_request.signal();
    }
    save_context.swap_done.wait();
    {
        std::lock_guard lock(save_context.mutex);
        save_context.file_path = make_save_file_path(subfolder, name);
    }
    load_save_file();
    return true;
}

fs::path hostos::get_save_file_path() {
    std::lock_guard lock(save_context.mutex);
    return save_context.file_path;
}

void hostos::join_saving_thread() {
    if (!save_context.thread.joinable()) {
        return;
    }
    save_context.thread.join();
    // Guest threads run until the process ends: what they changed after the thread's last batch,
    // and what a failed write left unwritten, is written here, the last moment before the end.
    if (take_changes()) {
        update_save_file();
    }
}
