// Signal-processing commands: ADPCM decoding and the pole filter against plain references, and
// the resampler and envelope mixer carrying their state from one task to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

#include "asp_fixture.hpp"

using namespace asp_test;

namespace {

// DMEM address that the buffer commands count from. The tests name absolute DMEM addresses, and
// the helpers below subtract this base, so 0x700 goes into a command as 0x140.
constexpr uint32_t buffers = 0x5C0;

// Packs the input offset into the first word's 16-bit field and the output offset and byte count
// into the halves of the second word. For in 0x700, out 0x800 and count 0x200 the fields are 0x140
// and 0x02400200.
Command set_buffers(uint32_t in, uint32_t out, uint16_t count) {
    return command(op_set_buffers, 0, static_cast<uint16_t>(in - buffers),
                   (static_cast<uint32_t>(out - buffers) << 16) | count);
}

// Uses the same opcode as set_buffers, but flag 0x08 makes the three fields addresses and leaves
// no room for a count. The byte count therefore comes from set_buffers, and a list for the
// envelope mixer needs both commands.
Command set_aux_buffers(uint32_t a, uint32_t b, uint32_t c) {
    return command(op_set_buffers, 0x08, static_cast<uint16_t>(a - buffers),
                   (static_cast<uint32_t>(b - buffers) << 16) | static_cast<uint16_t>(c - buffers));
}

// Takes 64 bits so that callers can form the exact sum first and saturate once at the end.
// Narrowing earlier would wrap where the references need a clamp.
int16_t clamp16(int64_t x) {
    return static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767));
}

// Draws values from -range to range inclusive, so range must not exceed 32767. Each call advances
// the shared generator, so adding or reordering calls in a test changes the data that follows.
std::vector<int16_t> random_samples(std::mt19937& rng, int count, int range = 0x7000) {
    std::vector<int16_t> out(count);
    for (auto& s : out) {
        // The remainder is unsigned, so it is converted to int before the subtraction to give
        // negative samples.
        s = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
    }
    return out;
}

// ---- ADPCM --------------------------------------------------------------------------------

using Codebook = std::array<std::array<int16_t, 16>, 16>; // per predictor: row 0, then row 1

// Coefficients run from -0xC00 to 0xBFF, in 16 predictors of two rows with eight entries each.
Codebook random_codebook(std::mt19937& rng) {
    Codebook book{};
    for (auto& predictor : book) {
        for (auto& c : predictor) {
            c = static_cast<int16_t>(static_cast<int>(rng() % 0x1800) - 0xC00);
        }
    }
    return book;
}

// The predictor of both the decoder and the pole filter, written out plainly:
// y_j = clamp(((row0[j] p6 + row1[j] p7 + sum_{k<j} shifted[j-1-k] x_k + gain x_j) * scale) >> 16).
std::array<int16_t, 8> predict(const int16_t* row0, const int16_t* row1, const int16_t* shifted, int16_t p6,
                               int16_t p7, const std::array<int16_t, 8>& x, int16_t gain, int16_t scale) {
    std::array<int16_t, 8> y{};
    for (int j = 0; j < 8; j++) {
        // The two previous outputs and the current input are summed in 64 bits, so nothing
        // saturates before the final clamp.
        int64_t sum = int64_t{row0[j]} * p6 + int64_t{row1[j]} * p7 + int64_t{gain} * x[j];
        // Earlier inputs of the same group feed in, not earlier outputs. For j = 2 this adds
        // shifted[1] * x[0] + shifted[0] * x[1], and for j = 0 it adds nothing.
        for (int k = 0; k < j; k++) {
            sum += int64_t{shifted[j - 1 - k]} * x[k];
        }
        y[j] = clamp16((sum * scale) >> 16);
    }
    return y;
}

// Decodes frames of 9 bytes after a 16-sample history (the last two groups of output).
std::vector<int16_t> reference_adpcm(const std::vector<uint8_t>& frames, int frame_count, const Codebook& book,
                                     std::vector<int16_t> history) {
    // The history stays at the front of the result, so out[n - 2] and out[n - 1] exist for the
    // first group and the result has 16 + 16 * frame_count samples. With no frames the result is
    // the history itself.
    std::vector<int16_t> out = history;
    for (int f = 0; f < frame_count; f++) {
        const uint8_t* frame = &frames[9 * f];
        // The header byte holds the scale in its high half and the predictor index in its low
        // half. The other eight bytes hold 16 nibbles, one per output sample.
        const int scale = frame[0] >> 4;
        const int16_t* row0 = book[frame[0] & 15].data();
        const int16_t* row1 = row0 + 8;
        for (int group = 0; group < 2; group++) {
            std::array<int16_t, 8> x{};
            for (int j = 0; j < 8; j++) {
                const int nibble_index = 8 * group + j;
                const uint8_t byte = frame[1 + nibble_index / 2];
                // The high nibble comes first: sample 0 is the top half of frame[1] and sample 15
                // the low half of frame[8].
                const int nibble = (nibble_index % 2) ? (byte & 15) : (byte >> 4);
                // Moving the nibble to the top of 16 bits lets the cast supply the sign: 9 becomes
                // 0x9000, which is -28672.
                int32_t value = static_cast<int16_t>(nibble << 12);
                // Below 12 the result is the signed nibble times 2^scale. Nibble 7 gives 0x7000 *
                // 16 >> 16 = 7 at scale 0 and 0x7000 * 0x8000 >> 16 = 0x3800 at scale 11. From 12
                // up the shift count would be negative, and the value stays at nibble * 4096.
                if (scale < 12) {
                    value = (value * int32_t{0x8000 >> (11 - scale)}) >> 16;
                }
                x[j] = static_cast<int16_t>(value);
            }
            // Read again for every group, because the second group of a frame predicts from the
            // first group's output and the next frame from the second's.
            const size_t n = out.size();
            // The second row serves twice here, as the weights of the last output and as the
            // weights of the earlier inputs. The pole filter passes a scaled copy for the latter.
            const auto y = predict(row0, row1, row1, out[n - 2], out[n - 1], x, k_vector[5], k_vector[4]);
            out.insert(out.end(), y.begin(), y.end());
        }
    }
    return out;
}

// Shared setup for the signal commands. GoogleTest builds a new fixture for each test, so guest
// memory starts afresh, while DMEM is reached through free functions and has to be cleared
// explicitly.
class AspSignal : public testing::Test {
protected:
    void SetUp() override { clear_dmem(); }

    // Stores each predictor as 32 consecutive bytes, row 0 in the first 16 and row 1 in the next
    // 16. Row 1 of predictor 3 thus starts at 3 * 32 + 16 = 0x70, and the whole book takes 512
    // bytes, the size the ADPCM test loads.
    void write_codebook(const Codebook& book, uint32_t address) {
        for (int p = 0; p < 16; p++) {
            for (int i = 0; i < 16; i++) {
                memory.set_u16(address + 32 * p + 2 * i, static_cast<uint16_t>(book[p][i]));
            }
        }
    }

    GuestMemory memory;
};

// One ADPCM run: the command flags, the byte count sent to the task and the number of frames the
// reference decodes for it. A frame yields 32 bytes of output.
struct AdpcmCase {
    const char* name;
    uint8_t flags;
    int frames;
    uint16_t count;
};

TEST_F(AspSignal, AdpcmDecodingMatchesTheReference) {
    constexpr uint32_t codebook = 0x10000, state = 0x12000, loop = 0x13000;
    constexpr uint32_t in = 0x700, out = 0x800;
    // The second case asks for 5 * 32 - 31 = 129 bytes and still expects five frames, so a partial
    // frame counts as a whole one. The last case decodes nothing but still expects the history to
    // be copied to the output and stored back.
    const AdpcmCase cases[] = {
        {"start", 0x01, 16, 16 * 32},
        {"history from the state", 0x00, 5, 5 * 32 - 31},
        {"history from the loop address", 0x02, 3, 3 * 32},
        {"no frames", 0x00, 0, 0},
    };
    std::mt19937 rng(1234);
    for (const AdpcmCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_dmem();
        const Codebook book = random_codebook(rng);
        write_codebook(book, codebook);
        std::vector<uint8_t> frames(9 * 16);
        // Sixteen frames are filled for every case, but the decoder reads just as many as the
        // count asks for. Only the first case therefore reaches all the scales; the five-frame
        // case covers 0 to 4.
        for (int f = 0; f < 16; f++) {
            frames[9 * f] = static_cast<uint8_t>((f << 4) | (rng() % 16)); // every scale once
            for (int i = 1; i < 9; i++) {
                frames[9 * f + i] = static_cast<uint8_t>(rng());
            }
        }
        // The two histories hold different random samples, so a decoder that loads from the wrong
        // address produces a mismatch.
        const std::vector<int16_t> state_history = random_samples(rng, 16);
        const std::vector<int16_t> loop_history = random_samples(rng, 16);
        memory.set_samples(state, state_history);
        memory.set_samples(loop, loop_history);
        dmem_write(in, frames);

        // The codebook, loop address and buffers must be set before the decode command, which
        // depends on all three.
        std::vector<Command> list = {
            command(op_codebook, 0, 16 * 32, codebook),
            command(op_set_loop, 0, 0, loop),
            set_buffers(in, out, c.count),
            command(op_adpcm, c.flags, 0, state),
        };
        ASSERT_EQ(run_task(memory, list), 1);

        // Mirrors the choice of history: zeros with the start flag, else the loop address with
        // flag 0x02, else the state.
        std::vector<int16_t> history(16, 0);
        if (!(c.flags & 0x01)) {
            history = (c.flags & 0x02) ? loop_history : state_history;
        }
        const std::vector<int16_t> expected = reference_adpcm(frames, c.frames, book, history);
        // The comparison begins at the output address itself, so it also covers the 16 history
        // samples that precede the decoded ones.
        EXPECT_EQ(dmem_samples(out, static_cast<int>(expected.size())), expected);
        // The state is the last 32 bytes written, stored at the state address even after a loop.
        const std::vector<int16_t> tail(expected.end() - 16, expected.end());
        EXPECT_EQ(memory.samples(state, 16), tail);
        EXPECT_EQ(memory.samples(loop, 16), loop_history);
    }
}

// ---- Pole filter --------------------------------------------------------------------------

std::vector<int16_t> reference_pole(const std::vector<int16_t>& input, const int16_t* h0, const int16_t* h1,
                                    uint16_t gain, std::array<int16_t, 4> history) {
    // The shifted gain is cut to 16 bits, so bits 14 and 15 of the gain are lost. Gain 0x1234
    // gives 0x48D0, and a coefficient of 1000 becomes 1000 * 0x48D0 >> 16 = 284.
    const auto q = static_cast<uint16_t>(gain << 2);
    int16_t g[8];
    for (int j = 0; j < 8; j++) {
        g[j] = static_cast<int16_t>((int32_t{h1[j]} * q) >> 16);
    }
    std::vector<int16_t> out;
    // Of the four stored samples only the last two enter the filter.
    int16_t p6 = history[2], p7 = history[3];
    for (size_t group = 0; group < input.size() / 8; group++) {
        std::array<int16_t, 8> x{};
        std::copy_n(input.begin() + 8 * group, 8, x.begin());
        // The unscaled second row weights the previous output, while the scaled copy weights the
        // earlier inputs. Scale 4 followed by the shift of 16 amounts to a shift right by 14.
        const auto y = predict(h0, h1, g, p6, p7, x, static_cast<int16_t>(gain), 4);
        out.insert(out.end(), y.begin(), y.end());
        // The clamped outputs are what feeds the next group, so saturation in one group influences
        // the following ones.
        p6 = y[6];
        p7 = y[7];
    }
    return out;
}

// Runs the filter once from zeros and once from a stored state, and compares the output, the saved
// state and the codebook row that the command rewrites.
TEST_F(AspSignal, PoleFilterMatchesTheReference) {
    constexpr uint32_t codebook = 0x10000, state = 0x12000;
    constexpr uint32_t in = 0x700, out = 0x900;
    std::mt19937 rng(77);
    for (uint8_t flags : {uint8_t{0x01}, uint8_t{0x00}}) {
        SCOPED_TRACE(flags);
        clear_dmem();
        const Codebook book = random_codebook(rng);
        write_codebook(book, codebook);
        const std::vector<int16_t> input = random_samples(rng, 48);
        const std::array<int16_t, 4> stored = {1000, -2000, 3000, -4000};
        for (int i = 0; i < 4; i++) {
            memory.set_u16(state + 2 * i, static_cast<uint16_t>(stored[i]));
        }
        dmem_set_samples(in, input);
        const uint16_t gain = 0x1234;
        // The input is 48 samples, or 96 bytes, but the count is 81. All 96 bytes are expected, so
        // the count must round up to groups of 16 bytes. Loading 32 bytes brings in predictor 0
        // alone.
        ASSERT_EQ(run_task(memory, {command(op_codebook, 0, 32, codebook), set_buffers(in, out, 96 - 15),
                                    command(op_pole, flags, gain, state)}),
                  1);
        const std::array<int16_t, 4> history = (flags & 1) ? std::array<int16_t, 4>{} : stored;
        const std::vector<int16_t> expected = reference_pole(input, book[0].data(), book[0].data() + 8, gain, history);
        EXPECT_EQ(dmem_samples(out, 48), expected);
        // The saved state is the last four outputs, in the layout the next task would read as its
        // history.
        EXPECT_EQ(memory.samples(state, 4), std::vector<int16_t>(expected.end() - 4, expected.end()));
        // The scaled second row stays in the codebook.
        EXPECT_EQ(dmem_u16(0x4D0 + 2), static_cast<uint16_t>((int32_t{book[0][9]} * uint16_t(gain << 2)) >> 16));
    }
}

// ---- Resampler ----------------------------------------------------------------------------

constexpr uint32_t resample_in = 0x700;
// Guest address of the 32-byte record through which one resample task hands its position to the
// next.
constexpr uint32_t resample_state = 0x14000;

// Runs one resample task over the given input; returns its output.
std::vector<int16_t> run_resample(GuestMemory& memory, const std::vector<int16_t>& input, int groups, uint8_t flags,
                                  uint16_t pitch, uint32_t out) {
    // The whole input is written even if the task uses less. It must stay under 512 samples or so:
    // from 0x700 on, 0x400 bytes reach the output at 0xB00 that the tests use.
    dmem_set_samples(resample_in, input);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(run_task(memory, {set_buffers(resample_in, out, static_cast<uint16_t>(16 * groups)),
                                command(op_resample, flags, pitch, resample_state)}),
              1);
    return dmem_samples(out, 8 * groups);
}

// Input samples the task consumed: the next output's first tap lies 4 samples before its position.
int consumed_samples() {
    // 0xFB0 holds the DMEM address of that first tap, and the stream's history starts 8 bytes
    // before the input. A value of 0x720 gives (0x720 - 0x6F8) / 2 = 20 samples. It has to be read
    // before another task replaces it.
    return (dmem_u16(0xFB0) - (resample_in - 8)) / 2;
}

// Splits ten groups into four and six and expects the same samples as one run, which holds only if
// the fraction and the four taps survive in the state record.
TEST_F(AspSignal, ResamplingInTwoTasksEqualsOneTask) {
    std::mt19937 rng(5);
    const std::vector<int16_t> stream = random_samples(rng, 400);
    for (uint16_t pitch : {uint16_t{0x6000}, uint16_t{0x8000}, uint16_t{0xB3A1}}) {
        SCOPED_TRACE(pitch);
        clear_dmem();
        const std::vector<int16_t> whole = run_resample(memory, stream, 10, 0x01, pitch, 0xB00);
        // Guards against comparing silence with silence: more than 70 of the 80 outputs must be
        // nonzero.
        ASSERT_GT(std::count_if(whole.begin(), whole.end(), [](int16_t s) { return s != 0; }), 70);

        clear_dmem();
        std::vector<int16_t> parts = run_resample(memory, stream, 4, 0x01, pitch, 0xB00);
        const int consumed = consumed_samples();
        ASSERT_GT(consumed, 0);
        // The four samples before this point come from the state record as history, so the second
        // input starts right after them.
        const std::vector<int16_t> rest(stream.begin() + consumed, stream.end());
        const std::vector<int16_t> second = run_resample(memory, rest, 6, 0x00, pitch, 0xB00);
        parts.insert(parts.end(), second.begin(), second.end());
        EXPECT_EQ(parts, whole);

        // The start flag ignores the stored state.
        EXPECT_EQ(run_resample(memory, stream, 10, 0x01, pitch, 0xB00), whole);
    }
}

// The stored record carries the stream over with the tail flag too: the next input starts with the
// tail's last `alignment` bytes (the input not yet taken), then the stream after them.
TEST_F(AspSignal, ResamplingInTwoTasksWithTheTailEqualsOneTask) {
    std::mt19937 rng(7);
    const std::vector<int16_t> stream = random_samples(rng, 400);
    // Collects the alignments met, so that the final check can tell whether the chosen pitches and
    // splits exercise different ones.
    std::set<uint16_t> alignments;
    for (uint16_t pitch : {uint16_t{0x6000}, uint16_t{0x8000}, uint16_t{0xB3A1}, uint16_t{0xC000}}) {
        for (int first_groups : {3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", " << first_groups << " groups first");
            clear_dmem();
            const std::vector<int16_t> whole = run_resample(memory, stream, 10, 0x01, pitch, 0xB00);

            clear_dmem();
            std::vector<int16_t> parts = run_resample(memory, stream, first_groups, 0x01, pitch, 0xB00);
            const uint16_t alignment = memory.u16(resample_state + 10);
            ASSERT_EQ(alignment % 2, 0) << "whole samples";
            ASSERT_LE(alignment, 16);
            alignments.insert(alignment);
            // The stored tail is 16 bytes long and its unread part lies at the end. With alignment
            // 6 the first 10 bytes are skipped and three samples are read from offset 26 of the
            // record.
            std::vector<int16_t> next = memory.samples(resample_state + 16 + (16 - alignment), alignment / 2);
            // The samples taken from the tail are skipped in the stream; otherwise they would
            // appear twice in the second input.
            const size_t after_tail = consumed_samples() + alignment / 2;
            next.insert(next.end(), stream.begin() + after_tail, stream.end());
            const std::vector<int16_t> second = run_resample(memory, next, 10 - first_groups, 0x02, pitch, 0xB00);
            parts.insert(parts.end(), second.begin(), second.end());
            EXPECT_EQ(parts, whole);
        }
    }
    EXPECT_GE(alignments.size(), 3u) << "the cases cover several alignments";
}

TEST_F(AspSignal, ResamplerWritesOnlyItsOutputAndTheBytesBeforeItsInput) {
    std::mt19937 rng(6);
    for (uint8_t flags : {uint8_t{0x01}, uint8_t{0x03}}) {
        SCOPED_TRACE(flags);
        clear_dmem();
        // Random contents make a stray write visible, which it might not be over zeroed memory.
        for (uint32_t a = buffers; a < 0xFB0; a++) {
            dmem_u8(a) = static_cast<uint8_t>(rng()); // buffers, and the stored tail at 0xFA0
        }
        const std::vector<uint8_t> before = dmem_read(0, 0x1000);
        constexpr uint32_t out = 0xB00;
        const int groups = 3;
        ASSERT_EQ(run_task(memory, {set_buffers(resample_in, out, 16 * groups),
                                    command(op_resample, flags, 0x9000, resample_state)}),
                  1);
        // Four history samples take 8 bytes before the input, and the tail flag adds 8 more in
        // front of them.
        const uint32_t before_input = (flags & 0x02) ? 16 : 8;
        // The check ends at 0xF90 because the task keeps values of its own above it, such as the
        // fraction at 0xF98 and the tap address at 0xFB0.
        for (uint32_t a = buffers; a < 0xF90; a++) {
            const bool output = a >= out && a < out + 16 * groups;
            const bool history = a >= resample_in - before_input && a < resample_in;
            if (!output && !history) {
                EXPECT_EQ(dmem_u8(a), before[a]) << std::hex << a;
            }
        }
        // With the tail flag the 16 bytes before the input are the stored tail, then the history.
        if (flags & 0x02) {
            // Just the first 8 of the tail's 16 bytes can be compared, as the history occupies the
            // other 8.
            EXPECT_EQ(dmem_read(resample_in - 16, 8), std::vector<uint8_t>(before.begin() + 0xFA0, before.begin() + 0xFA8));
        }
    }
}

TEST_F(AspSignal, ResamplerStateRecordLayout) {
    std::mt19937 rng(8);
    const std::vector<int16_t> input = random_samples(rng, 64);
    run_resample(memory, input, 2, 0x01, 0x7000, 0xB00);
    const uint16_t first_tap = dmem_u16(0xFB0);
    const int tap_sample = (first_tap - resample_in) / 2;
    // Bytes 0-7: the next four input samples; 8-9: the fraction; 10-11: the tail alignment.
    std::vector<int16_t> next(4);
    for (int i = 0; i < 4; i++) {
        next[i] = tap_sample + i < 0 ? 0 : input[tap_sample + i];
    }
    EXPECT_EQ(memory.samples(resample_state, 4), next);
    EXPECT_EQ(memory.u16(resample_state + 8), dmem_u16(0xF98));
    // Offset of the first sample after the four taps within its 16-byte block, counted from the
    // input start. With first_tap at 0x714 that sample is at 0x71C, the misalignment is 12 and the
    // stored alignment 4. The tail then starts at 0x710 and its last 4 bytes are the input not yet
    // taken.
    const uint32_t misalignment = (first_tap + 8 - resample_in) & 15;
    EXPECT_EQ(memory.u16(resample_state + 10), misalignment ? 16 - misalignment : 0);
    // Bytes 16-31: the 16 input bytes from the aligned block after the taps.
    const uint32_t tail = first_tap + 8 - misalignment;
    EXPECT_EQ(memory.read(resample_state + 16, 16), dmem_read(tail, 16));
}

// With the fixture's constants (C50 = 1, C60: two bytes a sample and eight bytes a coefficient
// row, C70-CA0 gathering pair a into outputs a and a + 4) the resampler reads plainly: output k
// of a group lies at the 16.16 position base + D[k] x pitch, counted in samples from the first
// history sample (four before the input); base is the state fraction for the first group and the
// position of the previous group's last output after it. Its four taps are the samples from the
// position's integer part on, weighted by the coefficient row of the fraction's top six bits.
struct ResampleReference {
    std::vector<int16_t> output;
    uint32_t next_position; // of the output after the last
};

ResampleReference reference_resample(const std::vector<int16_t>& history_and_input, uint16_t fraction, uint16_t pitch,
                                     int groups) {
    // Fractional product with rounding: 0x4000 times 0x4000 gives 0x2000. The clamp matters for
    // -32768 times -32768, which would come to 32768.
    const auto vmulf = [](int16_t a, int16_t b) { return clamp16((2 * int64_t{a} * b + 0x8000) >> 16); };
    ResampleReference result;
    uint32_t base = fraction;
    for (int g = 0; g < groups; g++) {
        uint32_t position = base;
        for (int k = 0; k < 8; k++) {
            position = base + static_cast<uint32_t>(c40[k] - 2 * c50[k]) * pitch;
            // The upper half picks the samples and the top six bits of the lower half one of 64
            // rows. Position 0x0002C400 starts at sample 2 and uses row 0xC400 >> 10 = 49.
            const uint32_t first = position >> 16;
            const int row = (position & 0xFFFF) >> 10;
            int16_t m[4];
            for (int j = 0; j < 4; j++) {
                // at() throws if the position runs past the supplied samples, so a test with too
                // little input fails instead of reading beyond the vector.
                m[j] = vmulf(history_and_input.at(first + j), resample_coefficient(row, j));
            }
            // Each pair saturates before the two are added, and the order matters: 30000, 30000,
            // -20000 and 0 give 32767 - 20000 = 12767, whereas one clamp at the end would give
            // 32767.
            result.output.push_back(clamp16(int64_t{clamp16(m[0] + m[1])} + clamp16(m[2] + m[3])));
        }
        base = position;
    }
    // Same formula as the first output of a further group, which makes it the position the state
    // record must describe.
    result.next_position = base + static_cast<uint32_t>(c40[0] - 2 * c50[0]) * pitch;
    return result;
}

TEST_F(AspSignal, ResamplingMatchesTheReference) {
    std::mt19937 rng(9);
    const std::vector<int16_t> input = random_samples(rng, 200);
    const std::vector<int16_t> stored_history = {1111, -2222, 3333, -4444};
    struct Case {
        const char* name;
        uint8_t flags;
        uint16_t fraction;
        uint16_t pitch;
    };
    const Case cases[] = {
        {"start, pitch 1", 0x01, 0, 0x8000},
        {"start, pitch 0.6", 0x01, 0, 0x4CCD},
        {"from the state, pitch 1.4", 0x00, 0xC321, 0xB3A1},
        {"from the state, pitch 0.5", 0x00, 0x0400, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_dmem();
        // The record is filled even for the start cases, so their zero history shows that the
        // stored samples were ignored.
        memory.set_samples(resample_state, stored_history);
        memory.set_u16(resample_state + 8, c.fraction);
        const int groups = 5;
        const std::vector<int16_t> output = run_resample(memory, input, groups, c.flags, c.pitch, 0xB00);

        // The history goes in front of the input because the reference counts positions from the
        // first history sample.
        std::vector<int16_t> samples = (c.flags & 0x01) ? std::vector<int16_t>(4, 0) : stored_history;
        samples.insert(samples.end(), input.begin(), input.end());
        const ResampleReference expected = reference_resample(samples, c.fraction, c.pitch, groups);
        EXPECT_EQ(output, expected.output);
        // The state continues at the next output: its fraction and its four taps.
        EXPECT_EQ(memory.u16(resample_state + 8), expected.next_position & 0xFFFF);
        const auto next = samples.begin() + (expected.next_position >> 16);
        EXPECT_EQ(memory.samples(resample_state, 4), std::vector<int16_t>(next, next + 4));
    }
}

// ---- Envelope mixer -----------------------------------------------------------------------

constexpr uint32_t env_in = 0x600, env_dry_left = 0x800, env_dry_right = 0x900, env_wet_left = 0xA00,
                   env_wet_right = 0xB00;
constexpr uint32_t env_state = 0x15000;

// Five equally long sample buffers, used both for what a task is given and for what it leaves. The
// brace initialisers below depend on this member order.
struct EnvelopeSetup {
    std::vector<int16_t> input, dry_left, dry_right, wet_left, wet_right;
};

EnvelopeSetup random_envelope_buffers(std::mt19937& rng, int samples) {
    // Braced initialisers are evaluated from left to right, so each buffer gets the same random
    // data on every run.
    return {random_samples(rng, samples), random_samples(rng, samples), random_samples(rng, samples),
            random_samples(rng, samples), random_samples(rng, samples)};
}

// The rates are signed 16.16 values: 0x04001234 adds a little over 1024 and 0xFBFF8000 is -1025 +
// 0.5 = -1024.5. The reference test repeats these numbers by hand, so the two must change
// together.
std::vector<Command> envelope_parameters() {
    return {
        command(op_set_volume, 0x06, 0x1000, 0),           // left volume
        command(op_set_volume, 0x04, 0x6000, 0),           // right volume
        command(op_set_volume, 0x02, 0x5000, 0x04001234),  // left: rising to 0x5000
        command(op_set_volume, 0x00, 0x2000, 0xFBFF8000),  // right: falling to 0x2000
        command(op_set_volume, 0x08, 0x7000, 0x3000),      // dry and wet gain
    };
}

// Runs the envelope mixer over groups of the buffers starting at sample `first`.
void run_envelope(GuestMemory& memory, const EnvelopeSetup& b, int first, int groups, uint8_t flags) {
    // The output buffers lie 0x100 bytes apart, so up to 16 groups fit without overlap. The tests
    // that compare samples use at most 12.
    const int n = 8 * groups;
    const auto part = [&](const std::vector<int16_t>& v) { return std::vector<int16_t>(v.begin() + first, v.begin() + first + n); };
    dmem_set_samples(env_in, part(b.input));
    dmem_set_samples(env_dry_left, part(b.dry_left));
    dmem_set_samples(env_dry_right, part(b.dry_right));
    dmem_set_samples(env_wet_left, part(b.wet_left));
    dmem_set_samples(env_wet_right, part(b.wet_right));
    // The parameters are sent on every run, also when resuming. A task that continues from the
    // state must ignore them, or the split and resumed tests would differ.
    std::vector<Command> list = envelope_parameters();
    list.push_back(set_buffers(env_in, env_dry_left, static_cast<uint16_t>(16 * groups)));
    list.push_back(set_aux_buffers(env_dry_right, env_wet_left, env_wet_right));
    list.push_back(command(op_envmix, flags, 0, env_state));
    // A fatal failure here leaves only this helper; the calling test carries on.
    ASSERT_EQ(run_task(memory, list), 1);
}

// Copies the buffers out of DMEM. This must happen before the next run_envelope call, which reuses
// the same addresses.
EnvelopeSetup envelope_outputs(int groups) {
    const int n = 8 * groups;
    return {dmem_samples(env_in, n), dmem_samples(env_dry_left, n), dmem_samples(env_dry_right, n),
            dmem_samples(env_wet_left, n), dmem_samples(env_wet_right, n)};
}

void append(EnvelopeSetup& to, const EnvelopeSetup& from) {
    // The input is left out because only the four outputs are compared.
    for (auto member : {&EnvelopeSetup::dry_left, &EnvelopeSetup::dry_right, &EnvelopeSetup::wet_left,
                        &EnvelopeSetup::wet_right}) {
        (to.*member).insert((to.*member).end(), (from.*member).begin(), (from.*member).end());
    }
}

// The envelope mixer written out per sample, with the fixture's C50 = 1: each side's volumes are
// 16.16 values that ramp by the 32-bit rate (the first group after a start by CB0[k] times the
// rate, later groups by the whole rate per group), stop at the target and weight the input into
// that side's dry and wet outputs.
struct EnvelopeSide {
    // One volume per sample of a group. Before a start only element 7 matters, as the ramp begins
    // from it.
    std::array<int16_t, 8> volume{};
    std::array<uint16_t, 8> fraction{};
    int16_t target = 0;
    uint32_t rate = 0;
};

// Advances one side by a group, then applies the target. A ramp derives all eight volumes from the
// previous element 7, while later groups step each element from its own value.
void reference_envelope_group(EnvelopeSide& side, bool ramp) {
    const auto rate_high = static_cast<int16_t>(side.rate >> 16);
    const auto rate_low = static_cast<uint16_t>(side.rate);
    // Taken before the loop, which overwrites element 7.
    const int64_t previous = int64_t{side.volume[7]} * 65536 + side.fraction[7];
    for (int k = 0; k < 8; k++) {
        if (ramp) {
            // The low and high halves of the rate are multiplied separately, and CB0 acts as a
            // fraction of 65536. An entry of 0x2000, one eighth, turns rate 0x04001234 into a step
            // of 0x00800246.
            const int64_t acc = previous + ((uint32_t{static_cast<uint16_t>(cb0[k])} * rate_low) >> 16) +
                                int64_t{cb0[k]} * rate_high;
            const bool fits = (acc >> 16) >= -32768 && (acc >> 16) <= 32767;
            side.volume[k] = clamp16(acc >> 16);
            // When the volume saturates, the fraction goes to the same end, 0xFFFF at the top and
            // 0 at the bottom, so the pair stays at the limit of the range.
            side.fraction[k] = fits ? static_cast<uint16_t>(acc) : (acc < 0 ? 0 : 0xFFFF);
        } else {
            // The sum is 32 bits wide to keep the carry: 0xF000 + 0x1234 = 0x10234 stores 0x0234
            // and adds 1 to the volume.
            const uint32_t fraction = uint32_t{side.fraction[k]} + rate_low;
            side.fraction[k] = static_cast<uint16_t>(fraction);
            side.volume[k] = clamp16(int64_t{side.volume[k]} + rate_high + (fraction >> 16));
        }
        // A rising side compares without sign, so a negative volume counts as above the target and
        // is replaced by it: -1 is 0xFFFF and becomes 0x5000 with that target.
        if (rate_high > 0) {
            side.volume[k] = static_cast<uint16_t>(side.volume[k]) <= static_cast<uint16_t>(side.target)
                                 ? side.volume[k]
                                 : side.target;
        } else {
            // Covers a high half of zero as well as falling rates. The larger value wins, so a
            // small positive rate lifts a volume below the target straight to it.
            side.volume[k] = std::max(side.volume[k], side.target);
        }
    }
}

int16_t reference_weighted(int16_t out, int16_t in, int16_t volume, int16_t gain) {
    // The weight is rounded to 16 bits before it meets the input: volume 0x4000 with gain 0x7000
    // gives 0x3800. Keeping full precision here would change low bits of the result.
    const int16_t weight = clamp16((2 * int64_t{volume} * gain + 0x8000) >> 16);
    // The existing output, scaled by a constant, and the new input are added exactly, with one
    // rounding and one clamp at the end.
    return clamp16((2 * int64_t{out} * k_vector[6] + 0x8000 + 2 * int64_t{in} * weight) >> 16);
}

// Mixes into b in place and leaves the final volumes and fractions in left and right, which the
// test then compares with the stored record. Volumes advance before they are applied, so the first
// group already uses stepped values.
void reference_envelope(EnvelopeSetup& b, EnvelopeSide& left, EnvelopeSide& right, int16_t dry_gain,
                        int16_t wet_gain, int groups, bool start) {
    for (int g = 0; g < groups; g++) {
        reference_envelope_group(left, start && g == 0);
        reference_envelope_group(right, start && g == 0);
        for (int k = 0; k < 8; k++) {
            const int i = 8 * g + k;
            b.dry_left[i] = reference_weighted(b.dry_left[i], b.input[i], left.volume[k], dry_gain);
            b.wet_left[i] = reference_weighted(b.wet_left[i], b.input[i], left.volume[k], wet_gain);
            b.dry_right[i] = reference_weighted(b.dry_right[i], b.input[i], right.volume[k], dry_gain);
            b.wet_right[i] = reference_weighted(b.wet_right[i], b.input[i], right.volume[k], wet_gain);
        }
    }
}

// Compares samples and final state with the reference, once from the parameter block and once from
// a hand-built record.
TEST_F(AspSignal, EnvelopeMixingMatchesTheReference) {
    std::mt19937 rng(15);
    constexpr int groups = 12;
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start ? "start" : "from the state");
        clear_dmem();
        EnvelopeSide left, right;
        int16_t dry_gain = 0x7000, wet_gain = 0x3000; // envelope_parameters()
        if (start) {
            left.volume[7] = 0x1000;
            right.volume[7] = 0x6000;
            left.target = 0x5000;
            left.rate = 0x04001234;
            right.target = 0x2000;
            right.rate = 0xFBFF8000;
        } else {
            // A record of another stream: the parameter block is not read.
            for (EnvelopeSide* side : {&left, &right}) {
                // Resuming steps each element separately, so all eight need a value and a
                // fraction, unlike a start.
                for (int k = 0; k < 8; k++) {
                    side->volume[k] = static_cast<int16_t>(rng() % 0x4000);
                    side->fraction[k] = static_cast<uint16_t>(rng());
                }
            }
            left.target = 0x3000;
            left.rate = 0x00C08000;
            right.target = -0x1000;
            right.rate = 0xFF7F4000;
            dry_gain = 0x5000;
            wet_gain = -0x2000;
            // The record's last row: target, rate high and rate low for the left, the same for the
            // right, then the dry and wet gains.
            const int16_t v[8] = {left.target, static_cast<int16_t>(left.rate >> 16), static_cast<int16_t>(left.rate),
                                  right.target, static_cast<int16_t>(right.rate >> 16), static_cast<int16_t>(right.rate),
                                  dry_gain, wet_gain};
            // The record is five rows of 16 bytes: left volumes, left fractions, right volumes,
            // right fractions and the parameters, 80 bytes in all.
            for (int k = 0; k < 8; k++) {
                memory.set_u16(env_state + 2 * k, static_cast<uint16_t>(left.volume[k]));
                memory.set_u16(env_state + 0x10 + 2 * k, left.fraction[k]);
                memory.set_u16(env_state + 0x20 + 2 * k, static_cast<uint16_t>(right.volume[k]));
                memory.set_u16(env_state + 0x30 + 2 * k, right.fraction[k]);
                memory.set_u16(env_state + 0x40 + 2 * k, static_cast<uint16_t>(v[k]));
            }
        }
        const EnvelopeSetup b = random_envelope_buffers(rng, 8 * groups);
        // Flag 0x01 starts from the parameter block and 0x08 enables the wet outputs, which stay
        // on in both cases.
        run_envelope(memory, b, 0, groups, start ? 0x09 : 0x08);

        EnvelopeSetup expected = b;
        reference_envelope(expected, left, right, dry_gain, wet_gain, groups, start);
        const EnvelopeSetup result = envelope_outputs(groups);
        EXPECT_EQ(result.dry_left, expected.dry_left);
        EXPECT_EQ(result.wet_left, expected.wet_left);
        EXPECT_EQ(result.dry_right, expected.dry_right);
        EXPECT_EQ(result.wet_right, expected.wet_right);
        for (int k = 0; k < 8; k++) {
            // Fractions are checked along with volumes, since an error there could stay below what
            // the mixed samples show and surface in a later task.
            EXPECT_EQ(static_cast<int16_t>(memory.u16(env_state + 2 * k)), left.volume[k]) << k;
            EXPECT_EQ(memory.u16(env_state + 0x10 + 2 * k), left.fraction[k]) << k;
            EXPECT_EQ(static_cast<int16_t>(memory.u16(env_state + 0x20 + 2 * k)), right.volume[k]) << k;
            EXPECT_EQ(memory.u16(env_state + 0x30 + 2 * k), right.fraction[k]) << k;
        }
    }
}

TEST_F(AspSignal, EnvelopeMixingInTwoTasksEqualsOneTask) {
    std::mt19937 rng(11);
    const EnvelopeSetup buffers_in = random_envelope_buffers(rng, 8 * 12);

    run_envelope(memory, buffers_in, 0, 12, 0x09);
    const EnvelopeSetup whole = envelope_outputs(12);

    run_envelope(memory, buffers_in, 0, 5, 0x09);
    // Saved before the second run writes over the buffers.
    EnvelopeSetup parts = envelope_outputs(5);
    // Five groups are 40 samples, so the second task starts at sample 40 and its seven groups
    // complete the twelve.
    run_envelope(memory, buffers_in, 40, 7, 0x08);
    append(parts, envelope_outputs(7));
    EXPECT_EQ(parts.dry_left, whole.dry_left);
    EXPECT_EQ(parts.dry_right, whole.dry_right);
    EXPECT_EQ(parts.wet_left, whole.wet_left);
    EXPECT_EQ(parts.wet_right, whole.wet_right);

    // The start flag begins again from the parameter block.
    run_envelope(memory, buffers_in, 0, 12, 0x09);
    EXPECT_EQ(envelope_outputs(12).dry_left, whole.dry_left);
}

TEST_F(AspSignal, EnvelopeVolumesStopAtTheirTargets) {
    std::mt19937 rng(12);
    const EnvelopeSetup b = random_envelope_buffers(rng, 8 * 40);
    // Each side has 0x4000 to cover at about 0x400 a group, so 40 groups are ample. The 640-byte
    // buffers run into one another here, which does not matter because only volumes and parameters
    // are checked, and those do not depend on the samples.
    run_envelope(memory, b, 0, 40, 0x09);
    // The state holds the last group's volumes: left rose to its target, right fell to its own.
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(memory.u16(env_state + 2 * k), 0x5000) << k;
        EXPECT_EQ(memory.u16(env_state + 0x20 + 2 * k), 0x2000) << k;
    }
    // The parameter vector travels with the state.
    EXPECT_EQ(memory.u16(env_state + 0x40), 0x5000);
    EXPECT_EQ(memory.u16(env_state + 0x4E), 0x3000);
}

TEST_F(AspSignal, EnvelopeRateWithZeroHighHalfJumpsToAHigherTarget) {
    std::mt19937 rng(13);
    const EnvelopeSetup b = random_envelope_buffers(rng, 8);
    dmem_set_samples(env_in, b.input);
    std::vector<Command> list = envelope_parameters();
    // Comes after the shared parameters and so replaces their left target and rate. The step is a
    // mere 1/256, yet the volume must go from 0x1000 to 0x4000 within the single group.
    list.push_back(command(op_set_volume, 0x02, 0x4000, 0x00000100)); // high half 0: the maximum rule
    list.push_back(set_buffers(env_in, env_dry_left, 16));
    list.push_back(set_aux_buffers(env_dry_right, env_wet_left, env_wet_right));
    list.push_back(command(op_envmix, 0x09, 0, env_state));
    ASSERT_EQ(run_task(memory, list), 1);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(memory.u16(env_state + 2 * k), 0x4000) << k;
    }
}

TEST_F(AspSignal, EnvelopeWithoutAuxiliaryOutputsKeepsWetResultsInItsSink) {
    std::mt19937 rng(14);
    for (uint32_t a = buffers; a < 0xF90; a++) {
        dmem_u8(a) = static_cast<uint8_t>(rng());
    }
    const std::vector<uint8_t> before = dmem_read(0, 0x1000);
    std::vector<Command> list = envelope_parameters();
    list.push_back(set_buffers(env_in, env_dry_left, 48));
    list.push_back(set_aux_buffers(env_dry_right, env_wet_left, env_wet_right));
    // Without flag 0x08 the wet buffers must stay untouched, although the list still sets their
    // addresses.
    list.push_back(command(op_envmix, 0x01, 0, env_state));
    ASSERT_EQ(run_task(memory, list), 1);
    for (uint32_t a = buffers; a < 0xF90; a++) {
        const bool dry = (a >= env_dry_left && a < env_dry_left + 48) || (a >= env_dry_right && a < env_dry_right + 48);
        if (!dry) {
            EXPECT_EQ(dmem_u8(a), before[a]) << std::hex << a;
        }
    }
    // Without this check, a task that wrote nothing at all would pass the comparison above.
    EXPECT_NE(dmem_read(env_dry_left, 48), std::vector<uint8_t>(before.begin() + env_dry_left, before.begin() + env_dry_left + 48));
}

} // namespace
