// The display-list fuzz entry as a seeded loop of fixed length: commands made mostly of the RDP's
// own opcodes, so that the walks reach the recorder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzDisplayLists, SeededRandomListsAndStreams) {
    std::mt19937 random(17);
    for (int run = 0; run < 400; run++) {
        std::vector<uint8_t> input(4 + 8 * (random() % 96));
        for (size_t i = 0; i < input.size(); i++) {
            input[i] = uint8_t(random());
        }
        // Most commands take an opcode the table knows (0x08-0x0F and 0x24-0x3F raw, 0xE4-0xFF
        // in lists); guest words lie in host order, so the opcode is the word's last byte.
        for (size_t c = 4; c + 8 <= input.size(); c += 8) {
            if (random() % 4 != 0) {
                const uint8_t op = (input[0] & 1) != 0 && random() % 3 == 0 ? uint8_t(0x08 + random() % 8) : uint8_t(0xE4 + random() % 28);
                input[c + 3] = op;
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}
