// Builds "SVP1" patches for the converter's tests, fuzz seeds and benchmark.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace shell_test {

class PatchBuilder {
public:
    // The header takes 12 bytes: the tag, then both sizes. Records aren't checked against
    // target_size, so callers add up the copy and insert lengths themselves.
    PatchBuilder(uint32_t source_size, uint32_t target_size) {
        bytes_ = {'S', 'V', 'P', '1'};
        u32(source_size);
        u32(target_size);
    }

    PatchBuilder& copy(uint32_t offset, uint32_t length) {
        bytes_.push_back(0x00);
        u32(offset);
        u32(length);
        return *this;
    }
    PatchBuilder& insert(std::span<const uint8_t> literal) {
        bytes_.push_back(0x01);
        u32(static_cast<uint32_t>(literal.size()));
        bytes_.insert(bytes_.end(), literal.begin(), literal.end());
        return *this;
    }
    PatchBuilder& end() {
        bytes_.push_back(0xFF);
        return *this;
    }
    // Adds no tag or length, so a caller can write byte sequences that the record methods can't
    // form.
    PatchBuilder& raw(std::span<const uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Writes the low byte first whatever the host's byte order: 0x00C00000 (12 MiB) becomes 00 00
    // C0 00.
    PatchBuilder& u32(uint32_t value) {
        for (int i = 0; i < 4; i++) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reproducible bytes (xorshift).
inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // The + 1 makes seed 0 start at 1, since xorshift never leaves a zero state.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

} // namespace shell_test
