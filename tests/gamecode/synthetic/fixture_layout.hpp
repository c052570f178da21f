// The synthetic game's layout as its linked program says it: symbols (`nm -S`) and the sections
// that take guest memory (`objdump -h`), with guest addresses as 32-bit words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace synthetic_layout {

// Guest addresses [start, end).
struct Range {
    uint32_t start = 0;
    uint32_t end = 0;
    bool overlaps(const Range& other) const { return start < other.end && other.start < end; }
};

inline std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        pclose(pipe);
    }
    return output;
}

// The low 32 bits of a hexadecimal number (nm prints addresses sign-extended to 64 bits).
inline uint32_t low_word(const std::string& text) {
    return static_cast<uint32_t>(std::stoull(text.size() > 8 ? text.substr(text.size() - 8) : text, nullptr, 16));
}

// Every symbol by name; symbols without a size (those the linker script defines) have an empty
// range at their address.
inline std::map<std::string, Range> symbols() {
    std::map<std::string, Range> found;
    std::istringstream lines(command_output(std::string(MIPS_NM) + " -S " + SYNTHETIC_ELF));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (words.size() == 4) {
            const uint32_t address = low_word(words[0]);
            found[words[3]] = {address, address + low_word(words[1])};
        } else if (words.size() == 3) {
            found[words[2]] = {low_word(words[0]), low_word(words[0])};
        }
    }
    return found;
}

// The sections that take guest memory, loaded from the ROM or not, by name.
inline std::map<std::string, Range> sections() {
    std::map<std::string, Range> found;
    std::istringstream lines(command_output(std::string(MIPS_OBJDUMP) + " -h -w " + SYNTHETIC_ELF));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ALLOC") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string index, name, size, vma;
        if (fields >> index >> name >> size >> vma) {
            const uint32_t start = low_word(vma);
            found[name] = {start, start + low_word(size)};
        }
    }
    return found;
}

// The threads' stacks: the objects named "..._stack".
inline std::map<std::string, Range> stacks(const std::map<std::string, Range>& all) {
    std::map<std::string, Range> found;
    for (const auto& [name, range] : all) {
        if (name.size() > 6 && name.compare(name.size() - 6, 6, "_stack") == 0 && range.end > range.start) {
            found[name] = range;
        }
    }
    return found;
}

// Each stack begins with its guard: 16 doublewords the entry point fills with this pattern.
inline constexpr uint32_t guard_size = 0x80;
inline constexpr uint32_t guard_word = 0x57AC6A5D;

} // namespace synthetic_layout
