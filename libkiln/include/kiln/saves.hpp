// The game's save memory, its saving thread and the backup-file helpers.
//
// The save memory is one buffer, big-endian as the console's save chips hold it. Guest accesses
// change it under a mutex and signal the saving thread, which writes the buffer to the save file
// once the changes have settled: 10 ms after the last change of a burst, or after 129 changes in
// a row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kiln/game.hpp"

namespace kiln {

// Backup-file helpers. For a file F, the backup is F + ".bak" and the temporary file F + ".temp";
// readers take F through the one reader of files by name (hostos::InputFile), and its backup when
// F cannot be read.
//
// A stream on F + ".temp". The caller writes it, closes it and then finalizes.
std::ofstream open_output_file_with_backup(const std::filesystem::path& path,
                                           std::ios_base::openmode mode = std::ios_base::out);
// Flushes the temporary file to disk, keeps the current F as the backup (without copying it, so
// its size does not matter) and renames the temporary file over F. A current F shorter than
// min_backup_size bytes, or one that is not a regular file, is not kept: the backup stays as it
// is. A backup that cannot be kept (a ".bak" that is a folder or cannot be replaced) does not stop
// the write: one line on stderr says so, the first time for each file. False when the temporary
// file cannot be flushed or renamed over F; the temporary file is then removed.
bool finalize_output_file_with_backup(const std::filesystem::path& path, uintmax_t min_backup_size = 0);
// Removes F + ".temp" (when it is a file) after a write that failed before it was finalized.
void discard_output_file_with_backup(const std::filesystem::path& path);
// The whole write: the bytes into F + ".temp", then finalized. False when the temporary file
// cannot be opened, written, closed or finalized; whatever of it was made is then removed, and
// one line on stderr names the file and the reason (once, until a write of the file succeeds).
// Two writers of one file, in one process or two, take turns.
bool write_output_file_with_backup(const std::filesystem::path& path, std::string_view bytes,
                                   uintmax_t min_backup_size = 0);

// Save memory size of a save type; 0 for None and unknown types.
uint32_t get_save_size(SaveType type);
// The running game's save type, set at boot.
void set_save_type(SaveType type);
SaveType get_save_type();
bool eeprom_allowed();
bool sram_allowed();
bool flashram_allowed();

// Guarded changes of the save buffer. Offsets and counts beyond the buffer are clipped: bytes
// read from beyond its end are 0 and bytes written beyond it are dropped, with a warning. A read
// writes at most as many guest bytes as the save holds; no copy reaches past the end of usable
// guest memory. Every write signals the saving thread once.
void save_write(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t count);
void save_read(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t count);
void save_write_ptr(const void* source, uint32_t offset, uint32_t count);
void save_clear(uint32_t offset, uint32_t count, uint8_t value);

} // namespace kiln

namespace hostos {

// Boot: points the save file at "saves/<game id>.bin" in the application folder, loads it and
// starts the saving thread.
void init_saving(uint8_t* rdram);
// Writes pending changes (and those of a write that failed) to the current file, then moves the
// save to "saves/[subfolder/]name.bin" and loads it into a cleared buffer. A subfolder or name
// that is absolute or holds "/", "\", NUL or "..", or an empty name, is refused: the current file
// is kept and false returned. An empty subfolder means none. False at once, with a warning, when the
// saving thread has not been started or has ended.
bool change_save_file(const std::u8string& subfolder, const std::u8string& name);
std::filesystem::path get_save_file_path();
// Joins the saving thread (which ends after the quit) and writes the changes made since its last
// batch, or left unwritten by a write that failed.
void join_saving_thread();

} // namespace hostos
