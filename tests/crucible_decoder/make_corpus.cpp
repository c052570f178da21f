// Writes a corpus of MIPS instruction words (big-endian) that covers every main opcode, every
// SPECIAL function, every REGIMM and coprocessor sub-opcode and every COP1 format and function,
// each with random fields. Each 5-bit field is zero half of the time, so that instructions
// with fields that must be zero appear in both their valid and invalid forms.
//
//   make_corpus <output.bin>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kWordsPerEncoding = 150;

class CorpusWriter {
public:
    explicit CorpusWriter(std::vector<uint32_t>& words) : words_(words) {}

    // Adds random words with the bits of `fixed_mask` set to `fixed`.
    void add(uint32_t fixed_mask, uint32_t fixed) {
        for (int i = 0; i < kWordsPerEncoding; i++) {
            uint32_t word = static_cast<uint32_t>(random_());
            for (int shift = 6; shift <= 21; shift += 5) {
                if (random_() & 1) {
                    word &= ~(0x1Fu << shift);
                }
            }
            if (random_() & 1) {
                word &= ~0x3Fu;
            }
            words_.push_back((word & ~fixed_mask) | fixed);
        }
    }

private:
    std::vector<uint32_t>& words_;
    std::mt19937 random_{0x5EED1234};
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus <output.bin>\n");
        return 2;
    }
    constexpr uint32_t kOpcode = 0xFC000000, kRs = 0x03E00000, kRt = 0x001F0000, kFunct = 0x3F;
    std::vector<uint32_t> words = {0x00000000};
    CorpusWriter corpus(words);
    for (uint32_t op = 0; op < 64; op++) {
        corpus.add(kOpcode, op << 26);
    }
    for (uint32_t funct = 0; funct < 64; funct++) {
        corpus.add(kOpcode | kFunct, funct);
    }
    for (uint32_t rt = 0; rt < 32; rt++) {
        corpus.add(kOpcode | kRt, 1u << 26 | rt << 16);
    }
    for (uint32_t cop = 16; cop <= 19; cop++) {
        for (uint32_t rs = 0; rs < 32; rs++) {
            corpus.add(kOpcode | kRs, cop << 26 | rs << 21);
        }
        for (uint32_t rt = 0; rt < 32; rt++) {
            corpus.add(kOpcode | kRs | kRt, cop << 26 | 8u << 21 | rt << 16);
        }
        for (uint32_t funct = 0; funct < 64; funct++) {
            const uint32_t fmts[] = {16, 17, 20, 21};
            for (uint32_t fmt : fmts) {
                corpus.add(kOpcode | kRs | kFunct, cop << 26 | fmt << 21 | funct);
            }
        }
    }

    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    for (uint32_t word : words) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                                        static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
        std::fwrite(bytes, 1, 4, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
