// The decoder against the GNU disassembler (objdump -m mips:4300 -M no-aliases) on about 100,000
// words covering every opcode, function and format with random fields. The listing is written
// at build time; here each word's decoded text must equal objdump's, read under the decoder's
// pseudo-instruction rules.

#include "crucible/decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> read_corpus() {
    std::ifstream in(DECODER_CORPUS, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back(uint32_t{static_cast<uint8_t>(bytes[i])} << 24 | uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 16 |
                        uint32_t{static_cast<uint8_t>(bytes[i + 2])} << 8 | uint32_t{static_cast<uint8_t>(bytes[i + 3])});
    }
    return words;
}

struct ListingLine {
    uint32_t address;
    uint32_t word;
    std::string mnemonic;
    std::string operands;
};

// Lines of the form "    80000400:\t27bdffe8 \taddiu\tsp,sp,-24".
std::vector<ListingLine> read_listing() {
    std::ifstream in(DECODER_LISTING);
    std::vector<ListingLine> lines;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, word;
        if (!(fields >> address >> word) || address.size() != 9 || address.back() != ':' ||
            address.find_first_not_of("0123456789abcdef") != 8) {
            continue;
        }
        ListingLine parsed{static_cast<uint32_t>(std::stoul(address, nullptr, 16)),
                           static_cast<uint32_t>(std::stoul(word, nullptr, 16)), "", ""};
        fields >> parsed.mnemonic >> parsed.operands;
        lines.push_back(std::move(parsed));
    }
    return lines;
}

std::vector<std::string> split_operands(const std::string& operands) {
    std::vector<std::string> parts;
    std::istringstream in(operands);
    for (std::string part; std::getline(in, part, ',');) {
        parts.push_back(part);
    }
    return parts;
}

// objdump's text for a word, read as this decoder spells it: generic coprocessor operations
// and encodings outside the VR4300 are invalid; the aliases objdump prints even with
// no-aliases are written out; `beq zero,zero` is `b` and the zero word is `nop`.
std::string expected_text(const ListingLine& line) {
    const std::string& m = line.mnemonic;
    if (m == ".word" || m == "c0" || m == "c1" || m == "c2" || m == "jalx" || m == "wait") {
        return "invalid";
    }
    const auto ops = split_operands(line.operands);
    if (line.word == 0) {
        return "nop";
    }
    if (m == "beq" && ops.size() == 3 && ops[0] == "zero" && ops[1] == "zero") {
        return "b " + ops[2];
    }
    if ((m == "neg" || m == "dneg" || m == "dnegu") && ops.size() == 2) {
        const std::string canonical = m == "neg" ? "sub" : m == "dneg" ? "dsub" : "dsubu";
        return canonical + " " + ops[0] + ",zero," + ops[1];
    }
    if (m == "dli" && ops.size() == 2) {
        return "ori " + ops[0] + ",zero," + ops[1];
    }
    return line.operands.empty() ? m : m + " " + line.operands;
}

TEST(DecoderOracle, MatchesTheGnuDisassemblerOnTheCorpus) {
    const auto words = read_corpus();
    const auto listing = read_listing();
    ASSERT_GT(words.size(), 90000u);
    ASSERT_EQ(listing.size(), words.size());

    std::set<Crucible::InstrId> seen;
    int mismatches = 0;
    for (size_t i = 0; i < words.size(); i++) {
        const uint32_t vram = DECODER_CORPUS_VRAM + 4 * static_cast<uint32_t>(i);
        ASSERT_EQ(listing[i].address, vram);
        ASSERT_EQ(listing[i].word, words[i]);
        const Crucible::Instruction instruction(words[i], vram);
        seen.insert(instruction.id());
        const std::string expected = expected_text(listing[i]);
        const std::string actual = instruction.valid() ? instruction.disassemble() : "invalid";
        if (actual != expected && ++mismatches <= 30) {
            ADD_FAILURE() << std::hex << "word 0x" << words[i] << ": objdump \"" << expected << "\", decoder \""
                          << actual << "\"";
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Every id occurs, so the comparison covered them all.
    for (size_t id = 0; id < Crucible::instruction_id_count; id++) {
        EXPECT_TRUE(seen.count(static_cast<Crucible::InstrId>(id)))
            << Crucible::instruction_name(static_cast<Crucible::InstrId>(id)) << " never occurs in the corpus";
    }
}

} // namespace
