// Reader and writer of the mod symbol file. Mod packages come from anywhere, so the reader
// checks every count against the bytes that remain before it sizes anything, and every range in
// a form that cannot wrap.
#include "crucible/mod_symbols.hpp"

#include <cstdio>
#include <cstring>
#include <optional>

namespace Crucible {

namespace {

// Exactly eight characters with no terminating zero, so sizeof(magic) serves both as the length to
// compare when reading and as the number of bytes to write.
constexpr char magic[8] = {'C', 'R', 'B', 'L', 'S', 'Y', 'M', 'S'};
constexpr uint32_t version_1 = 1;

// Record sizes of version 1.
constexpr size_t section_record_size = 28;
constexpr size_t function_record_size = 8;
constexpr size_t reloc_record_size = 16;
constexpr size_t dependency_record_size = 12;
constexpr size_t import_record_size = 12;
constexpr size_t dependency_event_record_size = 12;
constexpr size_t base_function_record_size = 16; // replacements and hooks
constexpr size_t export_record_size = 12;
constexpr size_t callback_record_size = 8;
constexpr size_t event_record_size = 8;

// Target section encoding of relocation records.
constexpr uint32_t target_import = 0xFFFFFFFE;
constexpr uint32_t target_event = 0xFFFFFFFD;
// The two markers above have this top bit set as well, so a reader must compare with them before
// it tests the flag. With the flag, the low 16 bits number a section of this same file: 0x80000002
// is local section 2. Without it, the whole value is the rom address of a base section.
constexpr uint32_t target_local_flag = 0x80000000;

// Builds the value from single bytes, lowest first, so it works at any alignment and on a host of
// either byte order: the bytes 78 56 34 12 give 0x12345678. Each byte is widened to uint32_t
// before its shift, which keeps the arithmetic unsigned.
uint32_t load_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One version 1 file being read into a context.
class SymbolReader {
public:
    // The data, the section map and the context are held by reference and must outlive the reader.
    // The context has to start out empty, because section s and function i of the file are later
    // looked up as entries s and i of the context.
    SymbolReader(std::span<const uint8_t> data,
                 const std::unordered_map<uint32_t, uint16_t>& base_sections_by_vrom, Context& ctx)
        : data_(data), base_sections_by_vrom_(base_sections_by_vrom), ctx_(ctx) {}

    // The size in bytes of each function, in function index order, for the code copy.
    std::vector<uint32_t> function_sizes;

    // The arrays are read in file order, and the later ones check their indices against what the
    // earlier ones stored: imports against dependencies, callbacks against dependency events and
    // functions. The chain stops at the first failure and leaves the context partly filled, for
    // the caller to discard. The last comparison refuses a file with bytes left over after the
    // hooks.
    bool read() {
        if (data_.size() < sizeof(FileHeader)) {
            return false;
        }
        std::memcpy(&header_, data_.data(), sizeof(FileHeader));
        if (header_.string_data_size % 4 != 0) {
            std::printf("String data size of %zu is not a multiple of 4\n",
                        size_t{header_.string_data_size});
            return false;
        }
        // The subtraction cannot wrap, because the file was found to hold a whole header above.
        if (header_.string_data_size > data_.size() - sizeof(FileHeader)) {
            return false;
        }
        // Names are looked up in this view, so a name's start counts from the string area and not
        // from the start of the file. The first section record follows directly behind it.
        strings_ = data_.subspan(sizeof(FileHeader), header_.string_data_size);
        cursor_ = sizeof(FileHeader) + header_.string_data_size;

        return read_sections() && read_dependencies() && read_imports() &&
               read_dependency_events() && read_replacements() && read_exports() &&
               read_callbacks() && read_events() && read_hooks() && cursor_ == data_.size();
    }

private:
    // Whether `count` records of `record_size` bytes follow the cursor.
    bool fits(uint64_t count, size_t record_size) const {
        // Dividing the remaining bytes, rather than multiplying the count, keeps a huge count from
        // overflowing. With 30 bytes left and 12-byte records the quotient is 2, so a count of 3
        // is refused. The subtraction relies on the cursor never passing the end, which holds as
        // long as take() is called only for a range that passed this test.
        return count <= (data_.size() - cursor_) / record_size;
    }

    // Takes `count` records of `record_size` bytes after a successful fits().
    const uint8_t* take(size_t count, size_t record_size) {
        const uint8_t* records = data_.data() + cursor_;
        cursor_ += count * record_size;
        return records;
    }

    // The records of an array at the cursor, or nullptr (after the message) when they do not fit.
    const uint8_t* take_array(const char* what, uint32_t count, size_t record_size) {
        // A count of 0 always fits and yields the cursor position, so an empty array is not
        // mistaken for a failure: callers may read nullptr as "did not fit" and nothing else.
        if (!fits(count, record_size)) {
            std::printf("Failed to read %s (count: %zu)\n", what, size_t{count});
            return nullptr;
        }
        return take(count, record_size);
    }

    // The end of the range is computed in 64 bits. A start of 0xFFFFFFFF with a size of 2 ends at
    // 0x100000001 and is refused, while a 32-bit sum would wrap to 1 and pass. An empty name whose
    // start lies right at the end of the area is accepted.
    std::optional<std::string> string_at(uint32_t start, uint32_t size) const {
        if (uint64_t{start} + size > strings_.size()) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(strings_.data()) + start, size);
    }

    // The name of a record whose (start, size) pair lies at `fields`; prints the kind's message
    // when the range leaves the string area.
    std::optional<std::string> record_name(const char* kind, size_t index, const uint8_t* fields) const {
        // Callers pass the address of the pair itself, since its place differs by record kind: at
        // byte 0 for imports, dependency events and events, at byte 4 for dependencies and
        // exports.
        uint32_t start = load_u32(fields);
        uint32_t size = load_u32(fields + 4);
        auto name = string_at(start, size);
        if (!name) {
            std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the "
                        "string data's total size of %zu\n",
                        kind, index, start, size, strings_.size());
        }
        return name;
    }

    // The index counts the functions of all sections together, so the test means something only
    // once read_sections has finished.
    bool function_index_valid(const char* kind, size_t index, uint32_t func_index) const {
        if (func_index >= ctx_.functions.size()) {
            std::printf("%s %zu has a function index of %u, but the symbol file only has %zu functions\n",
                        kind, index, func_index, ctx_.functions.size());
            return false;
        }
        return true;
    }

    // Sections are not a flat array: each section record is followed at once by its own function
    // records and then its relocation records. A section with 2 functions and 3 relocations takes
    // 28 + 16 + 48 = 92 bytes. The next section can be found only after the counts of the current
    // one are known, which is why the space is tested one section at a time.
    bool read_sections() {
        for (size_t s = 0; s < header_.num_sections; s++) {
            if (!fits(1, section_record_size)) {
                return false;
            }
            // From section_event up an index names events, imports and absolute symbols.
            if (s == section_event) {
                std::printf("The symbol file has %u sections, but only %u can be told apart\n",
                            header_.num_sections, unsigned{section_event});
                return false;
            }
            const uint8_t* record = take(1, section_record_size);
            Section& section = ctx_.sections.emplace_back();
            // The first word of the record is skipped; the writer stores zero there.
            section.rom = load_u32(record + 4);
            section.vram = load_u32(record + 8);
            section.size = load_u32(record + 12);
            section.bss_size = load_u32(record + 16);
            // The file carries no section names, so one is made up from the section's position.
            section.name = "mod_section_" + std::to_string(s);
            section.relocatable = true;
            uint32_t num_funcs = load_u32(record + 20);
            uint32_t num_relocs = load_u32(record + 24);
            if (!fits(num_funcs, function_record_size)) {
                std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
                return false;
            }
            const uint8_t* funcs = take(num_funcs, function_record_size);
            if (!fits(num_relocs, reloc_record_size)) {
                std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
                return false;
            }
            const uint8_t* relocs = take(num_relocs, reloc_record_size);
            if (!read_functions(s, funcs, num_funcs) || !read_relocs(s, relocs, num_relocs)) {
                return false;
            }
        }
        return true;
    }

    // Functions are numbered through all sections in file order, and exports, callbacks,
    // replacements and hooks use these numbers. If section 0 has 3 functions, the first function
    // of section 1 is number 3.
    bool read_functions(size_t s, const uint8_t* records, size_t count) {
        const Section& section = ctx_.sections[s];
        for (size_t j = 0; j < count; j++) {
            uint32_t offset = load_u32(records + j * function_record_size);
            uint32_t size = load_u32(records + j * function_record_size + 4);
            // The sum is taken in 64 bits: a rom of 0xFFFFFFF0 and an offset of 0x20 give
            // 0x100000010, which is refused, where a 32-bit sum would wrap to 0x10 and name
            // unrelated code. Whether the function lies inside the binary is checked later, in
            // parse_mod_symbols.
            uint64_t file_offset = uint64_t{section.rom} + offset;
            if (file_offset > UINT32_MAX) {
                std::printf("Function %zu in section %zu has a file offset beyond 32 bits\n", j, s);
                return false;
            }
            if (file_offset % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", j, s);
                return false;
            }
            // The code copy in parse_mod_symbols depends on this: it makes room for size / 4 words
            // but copies size bytes. A size of 6 would get one word of room and have six bytes
            // written into it.
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", j, s);
                return false;
            }
            size_t index = ctx_.functions.size();
            Function& func = ctx_.functions.emplace_back();
            func.vram = section.vram + offset;
            func.rom = static_cast<uint32_t>(file_offset);
            func.section_index = static_cast<uint16_t>(s);
            // Pushed in step with ctx_.functions, so entry i of both belongs to the same function.
            // The address map holds a list for each address, because functions of different
            // sections may share one.
            function_sizes.push_back(size);
            ctx_.functions_by_vram[func.vram].push_back(index);
        }
        return true;
    }

    bool read_relocs(size_t s, const uint8_t* records, size_t count) {
        Section& section = ctx_.sections[s];
        // The caller has already taken this many records from the file, so the allocation is
        // bounded by the size of the file.
        section.relocs.resize(count);
        for (size_t j = 0; j < count; j++) {
            const uint8_t* record = records + j * reloc_record_size;
            Reloc& reloc = section.relocs[j];
            reloc.address = section.vram + load_u32(record);
            // Only the low byte of the type field is used; the upper 24 bits are dropped.
            reloc.type = static_cast<RelocType>(load_u32(record + 4) & 0xFF);
            uint32_t target = load_u32(record + 8);
            uint32_t target_section = load_u32(record + 12);
            reloc.target_section_offset = target;
            reloc.symbol_index = 0;
            // For imports and events the target field is a symbol index instead of an offset, so
            // it moves to symbol_index and the offset becomes 0. This test has to come before the
            // local flag, which both markers contain.
            if (target_section == target_import || target_section == target_event) {
                reloc.target_section = target_section == target_import ? section_import : section_event;
                reloc.reference_symbol = true;
                reloc.target_section_offset = 0;
                reloc.symbol_index = target;
            } else if (target_section & target_local_flag) {
                uint16_t index = static_cast<uint16_t>(target_section);
                // Compared with the count in the header and not with ctx_.sections, because a
                // relocation may point into a section further on in the file that has not been
                // read yet.
                if (index >= header_.num_sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n",
                                j, s, unsigned{index}, size_t{header_.num_sections});
                    return false;
                }
                reloc.target_section = index;
                reloc.reference_symbol = false;
            } else {
                // A base section is named by its rom address, which the caller's map turns into a
                // section index. An address missing from the map fails the whole file.
                auto base = base_sections_by_vrom_.find(target_section);
                if (base == base_sections_by_vrom_.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that "
                                "doesn't match any original section\n",
                                j, s, target_section);
                    return false;
                }
                reloc.target_section = base->second;
                reloc.reference_symbol = true;
            }
        }
        return true;
    }

    bool read_dependencies() {
        const uint8_t* records = take_array("dependencies", header_.num_dependencies, dependency_record_size);
        if (records == nullptr) {
            return false;
        }
        // A new dependency gets the size of the map before the insertion as its index. As repeated
        // ids are refused, that index equals the record's position, which is what import and
        // dependency event records refer to.
        for (size_t i = 0; i < header_.num_dependencies; i++) {
            auto name = record_name("Dependency", i, records + i * dependency_record_size + 4);
            if (!name) {
                return false;
            }
            // A repeated id would leave dependency indices in the file without their tables.
            if (!ctx_.dependencies_by_name.try_emplace(*name, ctx_.dependencies_by_name.size()).second) {
                std::printf("Dependency %zu repeats the mod id %s\n", i, name->c_str());
                return false;
            }
        }
        // One entry for each dependency, sized before the imports and dependency events are added
        // to the context.
        ctx_.dependency_event_indices.resize(ctx_.dependencies_by_name.size());
        ctx_.import_symbol_indices.resize(ctx_.dependencies_by_name.size());
        return true;
    }

    bool read_imports() {
        const uint8_t* records = take_array("imports", header_.num_imports, import_record_size);
        if (records == nullptr) {
            return false;
        }
        for (size_t i = 0; i < header_.num_imports; i++) {
            const uint8_t* record = records + i * import_record_size;
            auto name = record_name("Import", i, record);
            if (!name) {
                return false;
            }
            uint32_t dependency = load_u32(record + 8);
            if (dependency >= ctx_.dependencies_by_name.size()) {
                std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n",
                            i, dependency, ctx_.dependencies_by_name.size());
                return false;
            }
            ctx_.add_import_symbol(*name, dependency);
        }
        return true;
    }

    bool read_dependency_events() {
        const uint8_t* records = take_array("dependency events", header_.num_dependency_events, dependency_event_record_size);
        if (records == nullptr) {
            return false;
        }
        for (size_t i = 0; i < header_.num_dependency_events; i++) {
            const uint8_t* record = records + i * dependency_event_record_size;
            auto name = record_name("Dependency event", i, record);
            if (!name) {
                return false;
            }
            uint32_t dependency = load_u32(record + 8);
            size_t index;
            // Here the range check on the dependency is made by the context, and a false return is
            // reported as an index out of range. On success `index` is the event's place in the
            // context, which need not equal the record number i.
            if (!ctx_.add_dependency_event(*name, dependency, index)) {
                std::printf("Dependency event %zu belongs to dependency %u, but only %zu dependencies were specified\n",
                            i, dependency, ctx_.dependencies_by_name.size());
                return false;
            }
            dependency_event_of_record_.push_back(index);
        }
        return true;
    }

    // Replacements and hooks share one record layout.
    template <typename Record>
    bool read_base_function_records(const char* kind, const char* array_name, uint32_t count,
                                    std::vector<Record>& out) {
        const uint8_t* records = take_array(array_name, count, base_function_record_size);
        if (records == nullptr) {
            return false;
        }
        out.resize(count);
        for (size_t i = 0; i < count; i++) {
            const uint8_t* record = records + i * base_function_record_size;
            // The fields are filled by position, so the members of both record types must be
            // declared in the file's order: function index, base section vrom, base vram, flags.
            // put_base_function_record writes the same order.
            out[i] = Record{load_u32(record), load_u32(record + 4), load_u32(record + 8), load_u32(record + 12)};
            if (!function_index_valid(kind, i, out[i].func_index)) {
                return false;
            }
        }
        return true;
    }

    bool read_replacements() {
        return read_base_function_records("Replacement", "replacements", header_.num_replacements,
                                          ctx_.replacements);
    }

    bool read_hooks() {
        return read_base_function_records("Hook", "hooks", header_.num_hooks, ctx_.hooks);
    }

    bool read_exports() {
        const uint8_t* records = take_array("exports", header_.num_exports, export_record_size);
        if (records == nullptr) {
            return false;
        }
        ctx_.exported_functions.resize(header_.num_exports);
        for (size_t i = 0; i < header_.num_exports; i++) {
            const uint8_t* record = records + i * export_record_size;
            uint32_t func_index = load_u32(record);
            if (!function_index_valid("Export", i, func_index)) {
                return false;
            }
            auto name = record_name("Export", i, record + 4);
            if (!name) {
                return false;
            }
            // An export is known by its name, and the name marks its function as exported.
            if (name->empty()) {
                std::printf("Export %zu has an empty name\n", i);
                return false;
            }
            Function& func = ctx_.functions[func_index];
            // No function has a name until an export gives it one, so a name found here comes from
            // an earlier export record. A function can therefore be exported under one name only.
            if (!func.name.empty()) {
                std::printf("Function %u is exported twice (%s and %s)\n", func_index,
                            func.name.c_str(), name->c_str());
                return false;
            }
            ctx_.exported_functions[i] = func_index;
            // The name is moved out last, after the messages above have had their use of it.
            func.name = std::move(*name);
        }
        return true;
    }

    bool read_callbacks() {
        const uint8_t* records = take_array("callbacks", header_.num_callbacks, callback_record_size);
        if (records == nullptr) {
            return false;
        }
        for (size_t i = 0; i < header_.num_callbacks; i++) {
            const uint8_t* record = records + i * callback_record_size;
            uint32_t event_index = load_u32(record);
            uint32_t func_index = load_u32(record + 4);
            // The index is the event record's place in the file; a repeated record shares an
            // earlier one's entry in the context.
            if (event_index >= dependency_event_of_record_.size()) {
                std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were specified\n",
                            i, event_index, dependency_event_of_record_.size());
                return false;
            }
            if (func_index >= ctx_.functions.size()) {
                std::printf("Callback %zu uses function %u, but only %zu functions were specified\n",
                            i, func_index, ctx_.functions.size());
                return false;
            }
            if (!ctx_.add_callback(dependency_event_of_record_[event_index], func_index)) {
                std::printf("Failed to add callback %zu\n", i);
                return false;
            }
        }
        return true;
    }

    bool read_events() {
        const uint8_t* records = take_array("events", header_.num_events, event_record_size);
        if (records == nullptr) {
            return false;
        }
        for (size_t i = 0; i < header_.num_events; i++) {
            auto name = record_name("Event", i, records + i * event_record_size);
            if (!name) {
                return false;
            }
            ctx_.add_event_symbol(*name);
        }
        return true;
    }

    std::span<const uint8_t> data_;
    const std::unordered_map<uint32_t, uint16_t>& base_sections_by_vrom_;
    Context& ctx_;
    FileHeader header_{};
    std::span<const uint8_t> strings_;
    // Offset in the file of the next unread byte. It only moves forward, and at the end of a good
    // file it equals the file size.
    size_t cursor_ = 0;
    // The context's dependency event of each dependency event record, in file order.
    std::vector<size_t> dependency_event_of_record_;
};

// The inverse of load_u32: 0x12345678 is appended as 78 56 34 12, whatever the byte order of the
// host.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A replacement or hook record; only bit 0 of the flags is meaningful.
template <typename Record>
void put_base_function_record(std::vector<uint8_t>& out, const Record& record) {
    // This order must match the positional initialization in read_base_function_records. The
    // reader keeps all flag bits while the mask here drops all but the lowest, so other bits do
    // not survive a write.
    for (uint32_t value : {record.func_index, record.base_section_vrom, record.base_vram, record.flags & 1u}) {
        put_u32(out, value);
    }
}

// A name's place in the string area.
struct StringRef {
    uint32_t start;
    uint32_t size;
};

// Names are stored back to back, without a terminator and without merging equal ones. Adding "abc"
// to an empty area gives start 0 and size 3, and the next name starts at 3.
StringRef add_string(std::vector<uint8_t>& strings, const std::string& str) {
    StringRef ref{static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(str.size())};
    vec_put(strings, str);
    return ref;
}

void put_name(std::vector<uint8_t>& out, StringRef ref) {
    put_u32(out, ref.start);
    put_u32(out, ref.size);
}

// The target and target-section fields of a relocation record; nullopt when the relocation
// cannot be encoded (after the internal-error message).
std::optional<std::pair<uint32_t, uint32_t>> encode_reloc_target(const Context& ctx, const Reloc& reloc,
                                                                 size_t reloc_index, size_t section_index) {
    // The absolute, import and event values are reserved section numbers and not positions in a
    // table, so they are tested before the section is used as an index below.
    if (reloc.target_section == section_absolute) {
        std::printf("Internal error: reloc %zu in section %zu references an absolute symbol and should "
                    "have been relocated already. Please report this issue.\n",
                    reloc_index, section_index);
        return std::nullopt;
    }
    if (reloc.target_section == section_import) {
        // The symbol index takes the place of the offset, which is not written; read_relocs sets
        // the offset to 0 in return.
        return std::pair{reloc.symbol_index, target_import};
    }
    if (reloc.target_section == section_event) {
        return std::pair{reloc.symbol_index, target_event};
    }
    if (reloc.reference_symbol) {
        if (reloc.target_section >= ctx.reference_sections.size()) {
            std::printf("Internal error: reloc %zu in section %zu references reference section %u, but "
                        "only %zu exist. Please report this issue.\n",
                        reloc_index, section_index, unsigned{reloc.target_section},
                        ctx.reference_sections.size());
            return std::nullopt;
        }
        // The position in reference_sections means nothing outside this context, so the section's
        // rom address is stored and the reader maps it back to an index.
        return std::pair{reloc.target_section_offset, ctx.reference_sections[reloc.target_section].rom};
    }
    if (reloc.target_section >= ctx.sections.size()) {
        std::printf("Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                    "Please report this issue.\n",
                    reloc_index, section_index, unsigned{reloc.target_section}, ctx.sections.size());
        return std::nullopt;
    }
    // Local section 3 becomes 0x80000003.
    return std::pair{reloc.target_section_offset, target_local_flag + reloc.target_section};
}

} // namespace

bool check_magic(const FileHeader* header) {
    return std::memcmp(header->magic, magic, sizeof(magic)) == 0;
}

void vec_put(std::vector<uint8_t>& vec, const std::string& str) {
    vec.insert(vec.end(), str.begin(), str.end());
}

// Checks run from the cheapest to the deepest: magic, version, record structure, then the code
// ranges in the binary. The output is cleared at the start and again on failure, so a caller sees
// either a complete context or an empty one.
ModSymbolsStatus parse_mod_symbols(std::span<const uint8_t> symbol_data,
                                   std::span<const uint8_t> binary,
                                   const std::unordered_map<uint32_t, uint16_t>& base_sections_by_vrom,
                                   Context& out) {
    out = Context{};
    // Twelve bytes cover the magic and the version. Testing only these first lets a file of
    // another version be reported as such, before its layout is read as version 1.
    if (symbol_data.data() == nullptr || symbol_data.size() < 12 ||
        std::memcmp(symbol_data.data(), magic, sizeof(magic)) != 0) {
        return ModSymbolsStatus::BadMagic;
    }
    if (load_u32(symbol_data.data() + 8) != version_1) {
        return ModSymbolsStatus::BadVersion;
    }

    SymbolReader reader(symbol_data, base_sections_by_vrom, out);
    if (!reader.read()) {
        out = Context{};
        return ModSymbolsStatus::Malformed;
    }

    for (size_t i = 0; i < out.functions.size(); i++) {
        Function& func = out.functions[i];
        uint32_t size = reader.function_sizes[i];
        // A function's rom is an offset into `binary`. The end is computed in 64 bits so that a
        // rom near the 32-bit limit cannot wrap back into range.
        if (uint64_t{func.rom} + size > binary.size()) {
            out = Context{};
            return ModSymbolsStatus::CodeOutOfRange;
        }
        // A function of size 0 keeps an empty word list, and memcpy is not called for it with
        // pointers that could be null.
        if (size != 0) {
            func.words.resize(size / 4);
            // The bytes are copied as they stand, so each word keeps the big-endian order of the
            // image; recompile_function_impl swaps them when it decodes.
            std::memcpy(func.words.data(), binary.data() + func.rom, size);
        }
    }
    return ModSymbolsStatus::Ok;
}

// The string area is built first, because its size belongs in the header and each record needs its
// name's place. Functions are written section by section, and a reader numbers them in that order.
// The indices stored for exports, callbacks, replacements and hooks therefore fit only if
// section_functions, read section after section, lists the functions in index order.
std::vector<uint8_t> symbols_to_bin_v1(const Context& ctx) {
    // The string area and each name's place in it.
    std::vector<uint8_t> strings;
    // The map iterates in its own order, so the names are first put at their dependency index. The
    // indices must run from 0 to n - 1 with each used once: at() throws on one that is too large,
    // and an unused slot would keep a null pointer that the loop below dereferences.
    std::vector<const std::string*> dependency_names(ctx.dependencies_by_name.size());
    for (const auto& [name, index] : ctx.dependencies_by_name) {
        dependency_names.at(index) = &name;
    }
    std::vector<StringRef> dependency_refs, import_refs, dependency_event_refs, export_refs, event_refs;
    for (const std::string* name : dependency_names) {
        dependency_refs.push_back(add_string(strings, *name));
    }
    for (const ImportSymbol& import : ctx.import_symbols) {
        import_refs.push_back(add_string(strings, import.base.name));
    }
    for (const DependencyEvent& event : ctx.dependency_events) {
        dependency_event_refs.push_back(add_string(strings, event.event_name));
    }
    for (size_t func_index : ctx.exported_functions) {
        export_refs.push_back(add_string(strings, ctx.functions[func_index].name));
    }
    for (const EventSymbol& event : ctx.event_symbols) {
        event_refs.push_back(add_string(strings, event.base.name));
    }
    // Pads with zeros to the next multiple of 4, which the reader demands: 5 bytes become 8, and 8
    // stay 8. The references taken above stay valid because the padding comes after the last name.
    strings.resize((strings.size() + 3) & ~size_t{3}, 0);

    std::vector<uint8_t> out(magic, magic + sizeof(magic));
    // The version, nine counts and the string size, in header order. With the magic that makes 8 +
    // 11 * 4 = 52 bytes in front of the string area.
    for (size_t count : {size_t{version_1}, ctx.sections.size(), ctx.dependencies_by_name.size(),
                         ctx.import_symbols.size(), ctx.dependency_events.size(), ctx.replacements.size(),
                         ctx.exported_functions.size(), ctx.callbacks.size(), ctx.event_symbols.size(),
                         ctx.hooks.size(), strings.size()}) {
        put_u32(out, static_cast<uint32_t>(count));
    }
    out.insert(out.end(), strings.begin(), strings.end());

    static const std::vector<size_t> no_functions;
    for (size_t s = 0; s < ctx.sections.size(); s++) {
        const Section& section = ctx.sections[s];
        // section_functions may be shorter than the section list; a section without an entry is
        // written with no functions.
        const std::vector<size_t>& funcs = s < ctx.section_functions.size() ? ctx.section_functions[s] : no_functions;
        for (uint32_t value : {0u, section.rom, section.vram, section.size, section.bss_size,
                               static_cast<uint32_t>(funcs.size()), static_cast<uint32_t>(section.relocs.size())}) {
            put_u32(out, value);
        }
        for (size_t func_index : funcs) {
            const Function& func = ctx.functions[func_index];
            put_u32(out, func.vram - section.vram);
            put_u32(out, static_cast<uint32_t>(func.words.size() * 4));
        }
        for (size_t r = 0; r < section.relocs.size(); r++) {
            const Reloc& reloc = section.relocs[r];
            auto target = encode_reloc_target(ctx, reloc, r, s);
            // An empty vector is the sign of failure. It cannot be confused with a result, since
            // even an empty context yields the magic and the counts.
            if (!target) {
                return {};
            }
            // Addresses are stored as offsets from the section start, which the reader adds to the
            // section's vram again. Function records above use the same form.
            put_u32(out, reloc.address - section.vram);
            put_u32(out, static_cast<uint32_t>(reloc.type));
            put_u32(out, target->first);
            put_u32(out, target->second);
        }
    }

    for (StringRef ref : dependency_refs) {
        put_u32(out, 0); // reserved byte and padding
        put_name(out, ref);
    }
    for (size_t i = 0; i < ctx.import_symbols.size(); i++) {
        put_name(out, import_refs[i]);
        put_u32(out, static_cast<uint32_t>(ctx.import_symbols[i].dependency_index));
    }
    for (size_t i = 0; i < ctx.dependency_events.size(); i++) {
        put_name(out, dependency_event_refs[i]);
        put_u32(out, static_cast<uint32_t>(ctx.dependency_events[i].dependency_index));
    }
    for (const FunctionReplacement& replacement : ctx.replacements) {
        put_base_function_record(out, replacement);
    }
    for (size_t i = 0; i < ctx.exported_functions.size(); i++) {
        put_u32(out, static_cast<uint32_t>(ctx.exported_functions[i]));
        put_name(out, export_refs[i]);
    }
    for (const Callback& callback : ctx.callbacks) {
        put_u32(out, static_cast<uint32_t>(callback.dependency_event_index));
        put_u32(out, static_cast<uint32_t>(callback.function_index));
    }
    for (StringRef ref : event_refs) {
        put_name(out, ref);
    }
    for (const FunctionHook& hook : ctx.hooks) {
        put_base_function_record(out, hook);
    }
    return out;
}

} // namespace Crucible
