#include "crucible/analysis.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace Crucible {

namespace {

constexpr uint32_t reg_gp = 28;
constexpr uint32_t reg_sp = 29;
constexpr uint32_t reg_ra = 31;

// The big-endian word of the ROM image at an offset, or nothing past the image's end.
std::optional<uint32_t> rom_word(const std::vector<uint8_t>& rom, uint64_t offset) {
    if (offset + 4 > rom.size()) {
        return std::nullopt;
    }
    const uint8_t* p = rom.data() + offset;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The slot of an `sp`-relative `lw` or `sw`, or nothing (after the message) for an offset the
// analysis cannot model.
std::optional<size_t> stack_slot(const Instruction& instr, std::vector<RegState>& stack_slots,
                                 const char* access) {
    int16_t offset = static_cast<int16_t>(instr.immediate());
    if (offset % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", access, offset);
        return std::nullopt;
    }
    if (offset < 0) {
        fmt::print(stderr, "Negative offset for {}: {}\n", access, offset);
        return std::nullopt;
    }
    size_t slot = static_cast<size_t>(offset) / 4;
    if (stack_slots.size() <= slot) {
        stack_slots.resize(slot + 1, RegState{});
    }
    return slot;
}

void analyze_addu(const Instruction& instr, RegisterStates& regs) {
    const RegState a = regs[instr.rs()];
    const RegState b = regs[instr.rt()];
    RegState& out = regs[instr.rd()];
    // The register that carries the state and the register added to it as an index.
    auto take_with_index = [&](bool from_rs) {
        out = from_rs ? a : b;
        out.add_site = instr.vram();
        out.index_reg = static_cast<uint8_t>(from_rs ? instr.rt() : instr.rs());
        out.has_index = true;
    };
    if (a.from_got != b.from_got) {
        take_with_index(a.from_got);
    } else if ((instr.rs() == reg_gp || instr.rt() == reg_gp) && a.is_got_table_entry != b.is_got_table_entry) {
        // Adding gp to a GOT-relative entry keeps it an entry.
        out = a.is_got_table_entry ? a : b;
    } else if (a.has_upper != b.has_upper) {
        take_with_index(a.has_upper);
    } else {
        out = RegState{};
    }
}

void analyze_table_load(const Instruction& instr, RegisterStates& regs, bool section_has_got) {
    const RegState base = regs[instr.rs()];
    RegState& out = regs[instr.rt()];
    int16_t simm = static_cast<int16_t>(instr.immediate());
    uint32_t uimm = instr.immediate();
    if (base.has_upper && base.has_index) {
        uint32_t table_address;
        if (simm == 0) {
            table_address = base.upper + base.lower;
        } else if (base.has_lower) {
            out = RegState{};
            return;
        } else {
            table_address = base.upper + static_cast<uint32_t>(simm);
        }
        out = RegState{};
        out.load_site = instr.vram();
        out.load_add_site = base.add_site;
        out.table_address = table_address;
        out.load_index_reg = base.index_reg;
        out.is_table_entry = true;
    } else if (base.from_got && base.has_index) {
        out = RegState{};
        out.load_site = instr.vram();
        out.load_add_site = base.add_site;
        out.table_address = uimm;
        out.load_index_reg = base.index_reg;
        out.got_slot = base.got_slot;
        out.is_got_table_entry = true;
    } else {
        out = RegState{};
        if (instr.rs() == reg_gp && section_has_got) {
            out.from_got = true;
            out.got_slot = uimm;
        }
    }
}

void record_table(const Instruction& instr, const RegState& entry, FunctionStats& stats) {
    JumpTable table{};
    table.address = entry.table_address;
    table.index_reg = entry.load_index_reg;
    table.load_site = entry.load_site;
    table.add_site = entry.load_add_site;
    table.jump_site = instr.vram();
    if (entry.is_got_table_entry) {
        table.got_slot = entry.got_slot;
    }
    stats.tables.push_back(std::move(table));
}

} // namespace

bool analyze_instruction(const Instruction& instr, FunctionStats& stats, RegisterStates& regs,
                         std::vector<RegState>& stack_slots, bool section_has_got) {
    int16_t simm = static_cast<int16_t>(instr.immediate());
    switch (instr.id()) {
    case InstrId::lui:
        regs[instr.rt()] = RegState{};
        regs[instr.rt()].upper = static_cast<uint32_t>(simm) << 16;
        regs[instr.rt()].has_upper = true;
        break;
    case InstrId::addiu: {
        RegState state = regs[instr.rs()];
        if (state.has_lower) {
            state = RegState{};
        } else {
            state.lower = static_cast<uint32_t>(simm);
            state.has_lower = true;
        }
        regs[instr.rt()] = state;
        break;
    }
    case InstrId::addu:
        analyze_addu(instr, regs);
        break;
    case InstrId::or_:
    case InstrId::daddu:
        if (instr.rs() == 0) {
            regs[instr.rd()] = regs[instr.rt()];
        } else if (instr.rt() == 0) {
            regs[instr.rd()] = regs[instr.rs()];
        } else {
            regs[instr.rd()] = RegState{};
        }
        break;
    case InstrId::lw:
        if (instr.rs() == reg_sp) {
            auto slot = stack_slot(instr, stack_slots, "lw from stack");
            if (!slot) {
                return false;
            }
            regs[instr.rt()] = stack_slots[*slot];
        } else {
            analyze_table_load(instr, regs, section_has_got);
        }
        break;
    case InstrId::sw:
        if (instr.rs() == reg_sp) {
            auto slot = stack_slot(instr, stack_slots, "sw to stack");
            if (!slot) {
                return false;
            }
            stack_slots[*slot] = regs[instr.rt()];
        }
        break;
    case InstrId::jr:
        if (instr.rs() != reg_ra) {
            const RegState& state = regs[instr.rs()];
            if (state.is_table_entry || state.is_got_table_entry) {
                record_table(instr, state, stats);
            }
        }
        break;
    default:
        if (instr.writes_rd()) {
            regs[instr.rd()] = RegState{};
        }
        if (instr.writes_rt()) {
            regs[instr.rt()] = RegState{};
        }
        break;
    }
    return true;
}

bool analyze_function(const Context& context, const Function& function,
                      std::span<const Instruction> instructions, FunctionStats& stats) {
    const Section& func_section = context.sections[function.section_index];
    bool has_got = func_section.got_address.has_value();

    RegisterStates regs{};
    std::vector<RegState> stack_slots;
    for (const Instruction& instr : instructions) {
        if (!analyze_instruction(instr, stats, regs, stack_slots, has_got)) {
            return false;
        }
    }
    std::vector<JumpTable>& tables = stats.tables;

    // A GOT-relative table's address is the section's base plus its low offset plus its GOT entry.
    uint32_t got = has_got ? *func_section.got_address : 0;
    if (has_got) {
        for (JumpTable& table : tables) {
            if (!table.got_slot) {
                continue;
            }
            uint32_t offset = function.rom + got + *table.got_slot - function.vram;
            auto entry = rom_word(context.rom, offset);
            if (!entry) {
                fmt::print("GOT entry at 0x{:08X} for jump table at instruction 0x{:08X} lies outside the ROM image\n",
                           got + *table.got_slot, table.jump_site);
                return false;
            }
            table.address = func_section.vram + table.address + *entry;
        }
    }
    if (tables.empty()) {
        return true;
    }

    std::sort(tables.begin(), tables.end(),
              [](const JumpTable& a, const JumpTable& b) { return a.address < b.address; });

    uint64_t func_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    for (size_t i = 0; i < tables.size(); i++) {
        JumpTable& table = tables[i];
        uint64_t limit = i + 1 < tables.size() ? tables[i + 1].address : 0xFFFFFFFF;

        auto section = std::find_if(context.sections.begin(), context.sections.end(), [&](const Section& s) {
            return s.vram <= table.address && table.address < uint64_t{s.vram} + s.size;
        });
        size_t section_index = static_cast<size_t>(section - context.sections.begin());
        if (section == context.sections.end() || section_index >= 0xFFFF) {
            fmt::print("Failed to find section for jump table at 0x{:08X}\n", table.address);
            return false;
        }
        table.section_index = static_cast<uint16_t>(section_index);
        table.rom_address = table.address - section->vram + section->rom;

        // The table ends at the first word that is not an address inside the function, at the
        // next table, or at the end of the ROM image.
        for (uint64_t cursor = table.address; cursor < limit; cursor += 4) {
            auto word = rom_word(context.rom, uint32_t(cursor - section->vram + section->rom));
            if (!word) {
                break;
            }
            uint32_t target = *word + (table.got_slot && has_got ? got : 0);
            if (target < function.vram || target >= func_end) {
                break;
            }
            table.targets.push_back(target);
        }
        if (table.targets.empty()) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                       table.address, table.jump_site);
            return false;
        }
    }
    return true;
}

} // namespace Crucible
