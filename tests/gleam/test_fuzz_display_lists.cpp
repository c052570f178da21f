// The display-list fuzz entry as a seeded loop of fixed length: commands made mostly of the RDP's
// own opcodes, so that the walks reach the recorder.
#include <gtest/gtest.h>

#include <cstring>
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

TEST(FuzzDisplayLists, SeededListsOfThe3DTablesAndTheExtendedSet) {
    // Opcodes of the first-generation tables, the RDP's, the magic no-op and the extended opcode
    // (0x64); segment 1 points at the list so that addresses land on data.
    const std::vector<uint8_t> opcodes = {0x00, 0x01, 0x03, 0x04, 0x06, 0x07, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
                                          0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xE4, 0xE7, 0xED, 0xEF, 0xF6, 0xFF, 0x64, 0x64, 0x64};
    std::mt19937 random(29);
    for (int run = 0; run < 400; run++) {
        std::vector<uint8_t> input(4 + 8 * (1 + random() % 96));
        for (size_t i = 0; i < input.size(); i++) {
            input[i] = uint8_t(random());
        }
        input[0] = uint8_t((input[0] & 0x46) | ((1 + random() % 4) << 3));
        input[1] = 0x64;
        for (size_t c = 4; c + 8 <= input.size(); c += 8) {
            uint32_t w0, w1;
            std::memcpy(&w0, &input[c], 4);
            std::memcpy(&w1, &input[c + 4], 4);
            const uint8_t op = opcodes[random() % opcodes.size()];
            w0 = (w0 & 0x00FFFFFF) | (uint32_t(op) << 24);
            if (op == 0x00 && random() % 2 == 0) {
                w0 = 0x00474C6D;
                w1 = (uint32_t(random() % 6) << 28) | 0x01000000 | (w1 & 0xFFF8);
            } else if (op == 0x64) {
                w0 = 0x64000000 | uint32_t(random() % 48);
            } else if (random() % 2 == 0) {
                w1 = 0x01000000 | (w1 & 0xFFF8);
            }
            if (c == 4) {
                w0 = 0xBC000406;
                w1 = 0x00400000;
            }
            std::memcpy(&input[c], &w0, 4);
            std::memcpy(&input[c + 4], &w1, 4);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}

TEST(FuzzDisplayLists, SeededListsOfTheExtendedAnd2DTablesWithTextureLoads) {
    // Tables 8 to 15 of the mode byte (bits 3-5 and 7); opcodes of their command sets, the RDP's
    // tile, image and load commands, and full syncs that replay the loads and key the textures.
    const std::vector<uint8_t> opcodes = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5,
                                          0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBF, 0xC1, 0xC2, 0xC3, 0xC4, 0xD5, 0xD7, 0xD8, 0xD9, 0xDA,
                                          0xDB, 0xDC, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xEF, 0xF0, 0xF2, 0xF3, 0xF4, 0xF4, 0xF5, 0xF5, 0xFD,
                                          0xFD, 0xF6, 0xFF};
    std::mt19937 random(41);
    for (int run = 0; run < 300; run++) {
        std::vector<uint8_t> input(4 + 8 * (2 + random() % 64));
        for (size_t i = 0; i < input.size(); i++) {
            input[i] = uint8_t(random());
        }
        const uint32_t table = 8 + random() % 8;
        input[0] = uint8_t((input[0] & 0x42) | 4 | ((table & 7) << 3) | ((table & 8) << 4));
        input[1] = 0x64;
        // Tables 9, 10, 12, 13 and 15 are of the second generation, with their own segment command.
        const bool second = table == 9 || table == 10 || table == 12 || table == 13 || table == 15;
        for (size_t c = 4; c + 8 <= input.size(); c += 8) {
            uint32_t w0, w1;
            std::memcpy(&w0, &input[c], 4);
            std::memcpy(&w1, &input[c + 4], 4);
            const uint8_t op = opcodes[random() % opcodes.size()];
            w0 = (w0 & 0x00FFFFFF) | (uint32_t(op) << 24);
            if (random() % 2 == 0) {
                w1 = 0x01000000 | (w1 & 0xFFF8);
            }
            if (c == 4) {
                w0 = second ? 0xDB060004 : 0xBC000406;
                w1 = 0x00400000;
            }
            std::memcpy(&input[c], &w0, 4);
            std::memcpy(&input[c + 4], &w1, 4);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}
