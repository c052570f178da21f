// The game's audio microcode as native code.
//
// The code keeps the shape of the microcode it replaces: the RSP's scalar registers, its vector
// unit and DMEM, and the code addresses (IMEM 0x1000-0x1FFF) it jumps between. Every handler
// returns the code address to continue at; the dispatch loop in run() maps the known addresses to
// their code, and a computed jump that lands anywhere else ends the task with a register dump.
#include "rsp/asp_main.hpp"

#include <algorithm>
#include <cstdio>

#include "rsp/vector_unit.hpp"

namespace kiln::rsp {
namespace {

using r128 = RSP::r128;

// Code addresses the microcode's jumps may reach.
enum Code : uint32_t {
    code_start = 0x10C0,
    code_next_command = 0x1118, // also the handler of the empty command
    code_command_loop = 0x1130,
    code_refill_return = 0x1178,
    code_clear = 0x11DC,
    code_load_buffer = 0x1214,
    code_load_buffer_return = 0x1240,
    code_save_buffer = 0x1254,
    code_save_buffer_return = 0x1280,
    code_load_codebook = 0x1294,
    code_load_codebook_return = 0x12BC,
    code_set_segment = 0x12D0,
    code_set_buffers = 0x12EC,
    code_set_volume = 0x1328,
    code_interleave = 0x138C,
    code_move = 0x140C,
    code_set_loop = 0x144C,
    code_adpcm = 0x1470,
    code_adpcm_decode = 0x14FC,
    code_adpcm_return = 0x16F8,
    code_pole = 0x170C,
    code_pole_filter = 0x1790,
    code_pole_return = 0x1868,
    code_resample = 0x187C,
    code_resample_run = 0x18C8,
    code_resample_return = 0x1B24,
    code_envmix = 0x1B38,
    code_envmix_run = 0x1B8C,
    code_envmix_return = 0x1DB4,
    code_mix = 0x1DC8,
    // Not code addresses: the command list is exhausted; a command was to be fetched past its end.
    code_task_done = 0xFFFFFFFF,
    code_list_overrun = 0xFFFFFFFE,
};

// DMEM layout.
constexpr uint32_t dmem_constants = 0x000;
constexpr uint32_t dmem_jump_table = 0x010;
constexpr uint32_t dmem_nibble_masks = 0x030;
constexpr uint32_t dmem_nibble_multipliers = 0x038;
constexpr uint32_t dmem_segments = 0x320;
constexpr uint32_t dmem_parameters = 0x360;
constexpr uint32_t dmem_command_buffer = 0x380;
constexpr int32_t command_buffer_size = 320;
constexpr uint32_t dmem_codebook = 0x4C0;
constexpr uint32_t dmem_buffers = 0x5C0;
constexpr uint32_t dmem_scratch = 0xF90;
constexpr uint32_t dmem_wet_sink = 0xFE0;
constexpr uint32_t dmem_task_data = 0xFF0;
constexpr uint32_t dmem_task_data_size = 0xFF4;

// The parameter block.
constexpr uint32_t param_in = 0x360;
constexpr uint32_t param_out = 0x362;
constexpr uint32_t param_count = 0x364;
constexpr uint32_t param_volume_left = 0x366;
constexpr uint32_t param_volume_right = 0x368;
constexpr uint32_t param_aux1 = 0x36A;
constexpr uint32_t param_aux2 = 0x36C;
constexpr uint32_t param_aux3 = 0x36E;
constexpr uint32_t param_left_target = 0x370; // shares bytes with the loop address
constexpr uint32_t param_loop = 0x370;
constexpr uint32_t param_left_rate = 0x372;
constexpr uint32_t param_right_target = 0x376;
constexpr uint32_t param_right_rate = 0x378;
constexpr uint32_t param_dry_gain = 0x37C;
constexpr uint32_t param_wet_gain = 0x37E;

// Resampler scratch: the filter history, its fraction and alignment, the tail, the tap and
// coefficient addresses and the state address.
constexpr uint32_t resample_fraction = 0xF98;
constexpr uint32_t resample_alignment = 0xF9A;
constexpr uint32_t resample_tail = 0xFA0;
constexpr uint32_t resample_taps = 0xFB0;
constexpr uint32_t resample_coefficients = 0xFC0;
constexpr uint32_t resample_state_address = 0xFD0;
constexpr uint32_t resample_coefficient_table = 0x0C0;

// Command flags.
constexpr uint32_t flag_start = 0x01;
constexpr uint32_t flag_loop = 0x02; // ADPCM; the resampler reads it as "restore the tail"
constexpr uint32_t flag_left = 0x02;
constexpr uint32_t flag_volume = 0x04;
constexpr uint32_t flag_aux = 0x08;

// Element selectors: broadcast of element k, and the pair and half patterns.
constexpr int sel_whole = 0;
constexpr int sel_1q = 3;
constexpr int sel_0h = 4;
constexpr int sel_2h = 6;
constexpr int broadcast(int k) {
    return 8 + k;
}

// Vector registers, named by what each command keeps in them. Commands share the numbers; none
// relies on another command's values.
enum VectorRegister {
    v_k = 1,  // the constant vector at DMEM 0x000
    v_zero,   // cleared with VXOR
    v_temp,   // accumulator-only results
    v_param,  // gains and parameters placed with MTC2
    // ADPCM decoder and pole filter.
    v_masks = 5,
    v_multipliers,
    v_data,
    v_raw,
    v_previous,
    v_row0,
    v_row1,
    v_high,
    v_middle,
    v_shifted, // seven rows: shifted row m is v_shifted + m - 1
    // Resampler.
    v_c40 = 5,
    v_c50,
    v_c60,
    v_c70,
    v_c80,
    v_c90,
    v_ca0,
    v_step,
    v_fraction,
    v_position,
    v_tap_address,
    v_coefficient_address,
    v_pair, // four pair sums: v_pair .. v_pair + 3
    v_samples = v_pair + 4,
    v_coefficients,
    // Envelope mixer.
    v_cb0 = v_c60,
    v_left_volume,
    v_left_fraction,
    v_right_volume,
    v_right_fraction,
    v_envelope,
    v_dry_gain,
    v_wet_gain,
    // Envelope mixer, mix and interleave.
    v_input,
    v_dry_left,
    v_dry_right,
    v_wet_left,
    v_wet_right,
    // The resampler's tail keeps its bytes from task start to task end.
    v_tail = 31,
};
static_assert(v_shifted + 6 < v_tail && v_coefficients < v_tail && v_wet_right < v_tail);

class AspMain {
public:
    explicit AspMain(uint8_t* rdram) : rdram_(rdram) {}

    int run();

private:
    uint32_t enter();
    uint32_t start();
    uint32_t next_command();
    uint32_t refill();
    uint32_t command_loop();
    uint32_t after_state_dma();

    uint32_t clear();
    uint32_t load_buffer();
    uint32_t save_buffer();
    uint32_t load_codebook();
    uint32_t set_segment();
    uint32_t set_buffers();
    uint32_t set_volume();
    uint32_t interleave();
    uint32_t move();
    uint32_t set_loop();
    uint32_t mix();

    uint32_t adpcm();
    uint32_t adpcm_decode();
    void adpcm_frame(uint32_t frame, uint32_t out);
    uint32_t pole();
    uint32_t pole_filter();
    void predict(const r128& raw, const r128& scale, int scale_selector);
    uint32_t resample();
    uint32_t resample_run();
    void resample_positions(bool first);
    void resample_group(uint32_t out);
    uint32_t envmix();
    uint32_t envmix_run();
    void envelope_ramp(r128& volume, r128& fraction, int rate_high, int rate_low);
    void envelope_step(r128& volume, r128& fraction, int rate_high, int rate_low);
    void envelope_limit(r128& volume, int target, int rate_high);

    // A jump through a register: records where it came from for the failure report.
    uint32_t jump_register(uint32_t address, int line) {
        jump_line_ = line;
        return 0x1000 | (address & 0xFFF);
    }
    // A call of the DMA subroutine, which returns through r31.
    uint32_t dma_in_and_return(uint32_t dmem_address, uint32_t guest_address, int32_t length, uint32_t ret);
    uint32_t dma_out_and_return(uint32_t dmem_address, uint32_t guest_address, int32_t length, uint32_t ret);
    void dma_in(uint32_t dmem_address, uint32_t guest_address, int32_t length);
    void dma_out(uint32_t dmem_address, uint32_t guest_address, int32_t length);
    int unhandled_jump(uint32_t target) const;
    int list_overrun() const;
    void dump_registers() const;

    uint32_t w0() const { return r_[26]; }
    uint32_t w1() const { return r_[25]; }
    uint32_t flags() const { return (w0() >> 16) & 0xFF; }
    uint32_t segmented_address(uint32_t address) const {
        return dmem_u32(dmem_segments + 4 * (address >> 24)) + (address & 0x00FFFFFF);
    }
    r128& v(int index) { return vu_.vr[index]; }

    uint8_t* rdram_;
    uint32_t r_[32] = {};
    RSP vu_{};
    int jump_line_ = 0;
};

int AspMain::run() {
    uint32_t target = enter();
    for (;;) {
        switch (target) {
        case code_start: target = start(); break;
        case code_command_loop: target = command_loop(); break;
        case code_refill_return:
            r_[29] = dmem_command_buffer;
            target = jump_register(r_[5], __LINE__);
            break;
        case code_next_command:
        case code_load_buffer_return:
        case code_save_buffer_return:
        case code_load_codebook_return: target = next_command(); break;
        case code_adpcm_return:
        case code_pole_return:
        case code_resample_return:
        case code_envmix_return: target = after_state_dma(); break;
        case code_clear: target = clear(); break;
        case code_load_buffer: target = load_buffer(); break;
        case code_save_buffer: target = save_buffer(); break;
        case code_load_codebook: target = load_codebook(); break;
        case code_set_segment: target = set_segment(); break;
        case code_set_buffers: target = set_buffers(); break;
        case code_set_volume: target = set_volume(); break;
        case code_interleave: target = interleave(); break;
        case code_move: target = move(); break;
        case code_set_loop: target = set_loop(); break;
        case code_adpcm: target = adpcm(); break;
        case code_adpcm_decode: target = adpcm_decode(); break;
        case code_pole: target = pole(); break;
        case code_pole_filter: target = pole_filter(); break;
        case code_resample: target = resample(); break;
        case code_resample_run: target = resample_run(); break;
        case code_envmix: target = envmix(); break;
        case code_envmix_run: target = envmix_run(); break;
        case code_mix: target = mix(); break;
        case code_task_done: return exit_reason_done;
        case code_list_overrun: return list_overrun();
        default: return unhandled_jump(target);
        }
    }
}

int AspMain::unhandled_jump(uint32_t target) const {
    std::printf("Unhandled jump target 0x%04X in microcode aspMain, coming from [%s:%d]\n", target,
                "rsp/aspMain", jump_line_);
    dump_registers();
    return exit_reason_unhandled_jump;
}

int AspMain::list_overrun() const {
    std::printf("Command list overrun in microcode aspMain, coming from [%s:%d]\n", "rsp/aspMain", jump_line_);
    dump_registers();
    return exit_reason_unhandled_jump;
}

void AspMain::dump_registers() const {
    const uint32_t* r = r_;
    std::printf("Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X "
                "r6  = %08X r7  = %08X\n"
                "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X "
                "r14 = %08X r15 = %08X\n"
                "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X "
                "r22 = %08X r23 = %08X\n"
                "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X "
                "r30 = %08X r31 = %08X\n",
                r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14],
                r[15], r[16], r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27],
                r[28], r[29], r[30], r[31]);
    std::fflush(stdout);
}

// ---- DMA ----------------------------------------------------------------------------------

// Guest bytes as the RSP's DMA sees them: physical addresses limited to 24 bits and rounded down
// to 8 bytes; the length is exact. A transfer that runs past the top of the 24 bits goes on at 0:
// nothing above 16 MiB is in its reach.
void AspMain::dma_in(uint32_t dmem_address, uint32_t guest_address, int32_t length) {
    const uint32_t base = guest_address & 0xFFFFF8;
    for (int32_t i = 0; i < length; i++) {
        dmem_u8(dmem_address + i) = rdram_[((base + i) & 0xFFFFFF) ^ 3];
    }
}

void AspMain::dma_out(uint32_t dmem_address, uint32_t guest_address, int32_t length) {
    const uint32_t base = guest_address & 0xFFFFF8;
    for (int32_t i = 0; i < length; i++) {
        rdram_[((base + i) & 0xFFFFFF) ^ 3] = dmem_u8(dmem_address + i);
    }
}

uint32_t AspMain::dma_in_and_return(uint32_t dmem_address, uint32_t guest_address, int32_t length,
                                    uint32_t ret) {
    r_[31] = ret;
    dma_in(dmem_address, guest_address, length);
    return jump_register(r_[31], __LINE__);
}

uint32_t AspMain::dma_out_and_return(uint32_t dmem_address, uint32_t guest_address, int32_t length,
                                     uint32_t ret) {
    r_[31] = ret;
    dma_out(dmem_address, guest_address, length);
    return jump_register(r_[31], __LINE__);
}

// ---- The command loop ---------------------------------------------------------------------

uint32_t AspMain::enter() {
    r_[28] = dmem_u32(dmem_task_data);
    r_[27] = dmem_u32(dmem_task_data_size);
    r_[5] = code_start;
    return refill();
}

uint32_t AspMain::start() {
    dmem_set_u32(dmem_segments, 0);
    r_[23] = dmem_scratch;
    r_[24] = dmem_parameters;
    return code_command_loop;
}

// Tested after every command: fetch the next block of the list once the buffer is used up.
uint32_t AspMain::next_command() {
    if (static_cast<int32_t>(r_[30]) > 0) {
        return code_command_loop;
    }
    r_[5] = code_command_loop;
    if (static_cast<int32_t>(r_[27]) < 1) {
        return code_task_done;
    }
    return refill();
}

uint32_t AspMain::refill() {
    const int32_t length = std::min(static_cast<int32_t>(r_[27]), command_buffer_size);
    r_[30] = static_cast<uint32_t>(length);
    return dma_in_and_return(dmem_command_buffer, r_[28], length, code_refill_return);
}

uint32_t AspMain::command_loop() {
    r_[26] = dmem_u32(r_[29]);
    r_[25] = dmem_u32(r_[29] + 4);
    r_[29] += 8;
    r_[28] += 8;
    r_[27] -= 8;
    r_[30] -= 8;
    const uint32_t index = (w0() >> 24) & 0x7F;
    const uint32_t handler = jump_register(dmem_u16(dmem_jump_table + 2 * index), __LINE__);
    // Handlers end in next_command, which tests what is left of the list. A table entry that
    // leads straight back to a fetch skips that test, so it is made here: without it a list that
    // writes such an entry would be read for ever.
    if ((handler == code_command_loop || handler == code_start || handler == code_refill_return) &&
        static_cast<int32_t>(r_[27]) < 1) {
        return code_list_overrun;
    }
    return handler;
}

uint32_t AspMain::after_state_dma() {
    r_[5] = 0;
    return code_next_command;
}

// ---- Parameter, buffer and mixing commands ------------------------------------------------

uint32_t AspMain::set_segment() {
    dmem_set_u32(dmem_segments + 4 * (w1() >> 24), w1() & 0x00FFFFFF);
    return code_next_command;
}

uint32_t AspMain::set_buffers() {
    const auto first = static_cast<uint16_t>(w0() + dmem_buffers);
    const auto second = static_cast<uint16_t>((w1() >> 16) + dmem_buffers);
    if (flags() & flag_aux) {
        dmem_set_u16(param_aux1, first);
        dmem_set_u16(param_aux2, second);
        dmem_set_u16(param_aux3, static_cast<uint16_t>(w1() + dmem_buffers));
    } else {
        dmem_set_u16(param_in, first);
        dmem_set_u16(param_out, second);
        dmem_set_u16(param_count, static_cast<uint16_t>(w1()));
    }
    return code_next_command;
}

uint32_t AspMain::set_volume() {
    const uint32_t f = flags();
    const auto value = static_cast<uint16_t>(w0());
    if (f & flag_aux) {
        dmem_set_u16(param_dry_gain, value);
        dmem_set_u16(param_wet_gain, static_cast<uint16_t>(w1()));
    } else if (f & flag_volume) {
        dmem_set_u16((f & flag_left) ? param_volume_left : param_volume_right, value);
    } else if (f & flag_left) {
        dmem_set_u16(param_left_target, value);
        dmem_set_u32(param_left_rate, w1());
    } else {
        dmem_set_u16(param_right_target, value);
        dmem_set_u32(param_right_rate, w1());
    }
    return code_next_command;
}

uint32_t AspMain::set_loop() {
    dmem_set_u32(param_loop, segmented_address(w1()));
    return code_next_command;
}

uint32_t AspMain::load_buffer() {
    const uint16_t count = dmem_u16(param_count);
    if (count == 0) {
        return code_next_command;
    }
    return dma_in_and_return(dmem_u16(param_in), segmented_address(w1()), count, code_load_buffer_return);
}

uint32_t AspMain::save_buffer() {
    const uint16_t count = dmem_u16(param_count);
    if (count == 0) {
        return code_next_command;
    }
    return dma_out_and_return(dmem_u16(param_out), segmented_address(w1()), count, code_save_buffer_return);
}

uint32_t AspMain::load_codebook() {
    const auto count = static_cast<uint16_t>(w0());
    if (count == 0) {
        return code_next_command;
    }
    return dma_in_and_return(dmem_codebook, segmented_address(w1()), count, code_load_codebook_return);
}

uint32_t AspMain::clear() {
    int32_t remaining = static_cast<uint16_t>(w1());
    if (remaining == 0) {
        return code_next_command;
    }
    r128& zero = v(v_zero);
    vu_.vxor(zero, zero, zero, sel_whole);
    for (uint32_t address = static_cast<uint16_t>(w0()) + dmem_buffers; remaining > 0; remaining -= 16, address += 16) {
        RSP::sdv(zero, 0, address);
        RSP::sdv(zero, 8, address + 8);
    }
    return code_next_command;
}

uint32_t AspMain::move() {
    int32_t remaining = static_cast<uint16_t>(w1());
    if (remaining == 0) {
        return code_next_command;
    }
    r128& block = v(v_temp);
    uint32_t source = static_cast<uint16_t>(w0()) + dmem_buffers;
    uint32_t destination = (w1() >> 16) + dmem_buffers;
    for (; remaining > 0; remaining -= 16, source += 16, destination += 16) {
        RSP::ldv(block, 0, source);
        RSP::ldv(block, 8, source + 8);
        RSP::sdv(block, 0, destination);
        RSP::sdv(block, 8, destination + 8);
    }
    return code_next_command;
}

uint32_t AspMain::interleave() {
    int32_t remaining = dmem_u16(param_count);
    if (remaining == 0) {
        return code_next_command;
    }
    r128& l = v(v_dry_left);
    r128& r = v(v_dry_right);
    uint32_t left_in = (w1() >> 16) + dmem_buffers;
    uint32_t right_in = static_cast<uint16_t>(w1()) + dmem_buffers;
    uint32_t out = dmem_u16(param_out);
    for (; remaining > 0; remaining -= 16, left_in += 16, right_in += 16, out += 32) {
        RSP::lqv(l, left_in);
        RSP::lqv(r, right_in);
        for (int k = 0; k < 8; k++) {
            RSP::ssv(l, 2 * k, out + 4 * k);
            RSP::ssv(r, 2 * k, out + 4 * k + 2);
        }
    }
    return code_next_command;
}

uint32_t AspMain::mix() {
    int32_t remaining = dmem_u16(param_count);
    if (remaining == 0) {
        return code_next_command;
    }
    r128& k = v(v_k);
    r128& gain = v(v_param);
    r128* out_v = &v(v_dry_left);  // two output vectors
    r128* in_v = &v(v_wet_left);   // two input vectors
    RSP::lqv(k, dmem_constants);
    RSP::mtc2(gain, 0, w0());
    uint32_t in = (w1() >> 16) + dmem_buffers;
    uint32_t out = static_cast<uint16_t>(w1()) + dmem_buffers;
    for (; remaining > 0; remaining -= 32, in += 32, out += 32) {
        for (int half = 0; half < 2; half++) {
            RSP::lqv(out_v[half], out + 16 * half);
            RSP::lqv(in_v[half], in + 16 * half);
        }
        for (int half = 0; half < 2; half++) {
            vu_.vmulf(out_v[half], out_v[half], k, broadcast(6));
            vu_.vmacf(out_v[half], in_v[half], gain, broadcast(0));
            RSP::sqv(out_v[half], out + 16 * half);
        }
    }
    return code_next_command;
}

// ---- ADPCM decoder ------------------------------------------------------------------------

uint32_t AspMain::adpcm() {
    const uint32_t out = dmem_u16(param_out);
    RSP::lqv(v(v_k), dmem_constants);
    for (int reg : {int{v_zero}, int{v_raw}, int{v_previous}, int{v_row0}, int{v_row1}}) {
        vu_.vxor(v(reg), v(reg), v(reg), sel_whole);
    }
    for (int m = 0; m < 7; m++) {
        vu_.vxor(v(v_shifted + m), v(v_shifted + m), v(v_shifted + m), sel_whole);
    }
    RSP::sqv(v(v_zero), out);
    RSP::sqv(v(v_zero), out + 16);
    if (flags() & flag_start) {
        return code_adpcm_decode;
    }
    const uint32_t history = (flags() & flag_loop) ? dmem_u32(param_loop) : segmented_address(w1());
    return dma_in_and_return(out, history, 32, code_adpcm_decode);
}

uint32_t AspMain::adpcm_decode() {
    const uint32_t out = dmem_u16(param_out);
    // Masks and multipliers for the four nibbles of a word, twice (two words per group).
    for (int half : {0, 8}) {
        RSP::ldv(v(v_masks), half, dmem_nibble_masks);
        RSP::ldv(v(v_multipliers), half, dmem_nibble_multipliers);
    }
    RSP::lqv(v(v_previous), out + 16);

    // The last 32 bytes written become the state: the history until a frame is decoded.
    uint32_t last = out;
    int32_t remaining = dmem_u16(param_count);
    if (remaining > 0) {
        for (uint32_t frame = dmem_u16(param_in), frame_out = out + 32;; frame += 9, frame_out += 32) {
            adpcm_frame(frame, frame_out);
            last = frame_out;
            remaining -= 32;
            if (remaining <= 0) {
                break;
            }
        }
    }
    return dma_out_and_return(last, segmented_address(w1()), 32, code_adpcm_return);
}

void AspMain::adpcm_frame(uint32_t frame, uint32_t out) {
    const uint8_t header = dmem_u8(frame);
    const uint32_t scale = header >> 4;
    const uint32_t block = dmem_codebook + 32 * (header & 15);
    RSP::lqv(v(v_row0), block);
    RSP::lqv(v(v_row1), block + 16);
    // Shifted row m: element j is row 1's element j - m; the elements below m stay 0.
    for (int m = 1; m <= 7; m++) {
        RSP::lrv(v(v_shifted + m - 1), block + 32 - 2 * m);
    }
    RSP::mtc2(v(v_param), 0, 0x8000u >> ((11 - scale) & 31));

    for (int group = 0; group < 2; group++) {
        // The group's two words: word 2g in elements 0-3, word 2g + 1 in elements 4-7.
        r128& data = v(v_data);
        RSP::lsv(data, 0, frame + 1 + 4 * group);
        RSP::lsv(data, 8, frame + 3 + 4 * group);
        r128& raw = v(v_raw);
        vu_.vand(raw, v(v_masks), data, sel_0h);
        vu_.vmudn(raw, raw, v(v_multipliers), sel_whole);
        if (scale < 12) {
            vu_.vmudm(raw, raw, v(v_param), broadcast(0));
        }
        predict(raw, v(v_k), broadcast(4));
        RSP::sqv(v(v_previous), out + 16 * group);
    }
}

// The predictor shared by the ADPCM decoder and the pole filter, from the rows in v_row0, v_row1
// and the shifted rows, the previous group in v_previous and K5 (or the gain in its place):
//   sum_j = row0[j] p6 + row1[j] p7 + sum_k shifted(k+1)[j] x_k + K5 x_j,
// exact in the accumulator (each product shifted left by 16), then
//   y_j = clamp((sum_j x scale) >> 16)
// from the accumulator's high and middle slices. y becomes the new v_previous.
void AspMain::predict(const r128& raw, const r128& scale, int scale_selector) {
    r128& acc = v(v_temp);
    r128& previous = v(v_previous);
    vu_.vmudh(acc, v(v_row0), previous, broadcast(6));
    vu_.vmadh(acc, v(v_row1), previous, broadcast(7));
    for (int k = 0; k < 7; k++) {
        vu_.vmadh(acc, v(v_shifted + k), raw, broadcast(k));
    }
    vu_.vmadh(acc, raw, v(v_k), broadcast(5));
    vu_.vsar(v(v_high), RSP::Slice::high);
    vu_.vsar(v(v_middle), RSP::Slice::middle);
    vu_.vmudn(acc, v(v_middle), scale, scale_selector);
    vu_.vmadh(previous, v(v_high), scale, scale_selector);
}

// ---- Pole filter --------------------------------------------------------------------------

uint32_t AspMain::pole() {
    RSP::lqv(v(v_k), dmem_constants);
    for (int reg : {int{v_zero}, int{v_raw}, int{v_previous}}) {
        vu_.vxor(v(reg), v(reg), v(reg), sel_whole);
    }
    for (int m = 0; m < 7; m++) {
        vu_.vxor(v(v_shifted + m), v(v_shifted + m), v(v_shifted + m), sel_whole);
    }
    if (dmem_u16(param_count) == 0) {
        return code_next_command;
    }
    // The gain takes the place of K5 in the register copy; q scales the second row.
    RSP::mtc2(v(v_k), 5, w0());
    RSP::mtc2(v(v_param), 0, w0() << 2);
    if (flags() & flag_start) {
        RSP::sdv(v(v_zero), 0, dmem_scratch);
        return code_pole_filter;
    }
    return dma_in_and_return(dmem_scratch, segmented_address(w1()), 8, code_pole_filter);
}

uint32_t AspMain::pole_filter() {
    constexpr uint32_t row0 = dmem_codebook;
    constexpr uint32_t row1 = dmem_codebook + 16;
    RSP::lqv(v(v_row0), row0);
    RSP::lqv(v(v_row1), row1);
    r128& scaled = v(v_temp);
    vu_.vmudm(scaled, v(v_row1), v(v_param), broadcast(0));
    RSP::sqv(scaled, row1);
    for (int m = 1; m <= 7; m++) {
        RSP::lrv(v(v_shifted + m - 1), row1 + 16 - 2 * m);
    }
    RSP::ldv(v(v_previous), 8, dmem_scratch);
    r128& four = v(v_param);
    RSP::mtc2(four, 0, 4);

    int32_t remaining = dmem_u16(param_count);
    uint32_t in = dmem_u16(param_in);
    uint32_t out = dmem_u16(param_out);
    for (; remaining > 0; remaining -= 16, in += 16, out += 16) {
        RSP::lqv(v(v_raw), in);
        predict(v(v_raw), four, broadcast(0));
        RSP::sqv(v(v_previous), out);
    }
    return dma_out_and_return(out - 8, segmented_address(w1()), 8, code_pole_return);
}

// ---- Resampler ----------------------------------------------------------------------------

uint32_t AspMain::resample() {
    const uint32_t state = segmented_address(w1());
    dmem_set_u32(resample_state_address, state);
    if (flags() & flag_start) {
        r128& zero = v(v_zero);
        vu_.vxor(zero, zero, zero, sel_whole);
        RSP::sdv(zero, 0, dmem_scratch);
        RSP::ssv(zero, 0, resample_fraction);
        return code_resample_run;
    }
    return dma_in_and_return(dmem_scratch, state, 32, code_resample_run);
}

uint32_t AspMain::resample_run() {
    const uint32_t in = dmem_u16(param_in);
    r128& copy = v(v_temp);
    if (flags() & flag_loop) {
        for (int half : {0, 8}) {
            RSP::ldv(copy, half, resample_tail + half);
            RSP::sdv(copy, half, in - 16 + half);
        }
    }
    RSP::ldv(copy, 0, dmem_scratch);
    RSP::sdv(copy, 0, in - 8);

    r128& q = v(v_param);
    RSP::mtc2(q, 2, in - 8);
    RSP::mtc2(q, 3, resample_coefficient_table);
    RSP::mtc2(q, 4, w0());
    RSP::mtc2(q, 5, 0x0040);
    for (int i = 0; i < 7; i++) {
        RSP::lqv(v(v_c40 + i), 0x040 + 16 * i);
    }
    vu_.vsub(v(v_step), v(v_c40), v(v_c50), sel_whole);
    vu_.vsub(v(v_step), v(v_step), v(v_c50), sel_whole);
    RSP::lsv(v(v_fraction), 14, resample_fraction);

    int32_t remaining = dmem_u16(param_count);
    uint32_t out = dmem_u16(param_out);
    resample_positions(true);
    for (;;) {
        resample_group(out);
        out += 16;
        resample_positions(false);
        remaining -= 16;
        if (remaining <= 0) {
            break;
        }
    }

    // State: the next output's fraction, its four taps, the tail alignment and the tail.
    RSP::ssv(v(v_fraction), 0, resample_fraction);
    const uint32_t first_tap = dmem_u16(resample_taps);
    RSP::ldv(copy, 0, first_tap);
    RSP::sdv(copy, 0, dmem_scratch);
    const uint32_t misalignment = (first_tap + 8 - in) & 15;
    dmem_set_u16(resample_alignment, static_cast<uint16_t>(misalignment ? 16 - misalignment : 0));
    RSP::lqv(v(v_tail), first_tap + 8 - misalignment);
    RSP::sqv(v(v_tail), resample_tail);
    return dma_out_and_return(dmem_scratch, dmem_u32(resample_state_address), 32, code_resample_return);
}

// Positions of eight outputs: integer parts, fractions, tap and coefficient addresses.
void AspMain::resample_positions(bool first) {
    r128& c50 = v(v_c50);
    r128& c60 = v(v_c60);
    r128& q = v(v_param);
    r128& acc = v(v_temp);
    vu_.vmudm(acc, c50, v(v_fraction), broadcast(7));
    if (!first) {
        vu_.vmadh(acc, c50, v(v_position), broadcast(7));
    }
    vu_.vmadm(v(v_position), v(v_step), q, broadcast(4));
    vu_.vmadn(v(v_fraction), c50, c60, broadcast(0));

    vu_.vmudn(acc, c50, q, broadcast(2));
    vu_.vmadn(v(v_tap_address), v(v_position), c60, broadcast(2));

    vu_.vmudl(acc, v(v_fraction), q, broadcast(5));
    vu_.vmudn(acc, acc, c60, broadcast(4));
    vu_.vmadn(v(v_coefficient_address), c50, q, broadcast(3));

    RSP::sqv(v(v_tap_address), resample_taps);
    RSP::sqv(v(v_coefficient_address), resample_coefficients);
}

// Filters one group of eight outputs: four taps each, two outputs per vector.
void AspMain::resample_group(uint32_t out) {
    r128& samples = v(v_samples);
    r128& coefficients = v(v_coefficients);
    for (int a = 0; a < 4; a++) {
        const int b = a + 4;
        RSP::ldv(samples, 0, dmem_u16(resample_taps + 2 * a));
        RSP::ldv(samples, 8, dmem_u16(resample_taps + 2 * b));
        RSP::ldv(coefficients, 0, dmem_u16(resample_coefficients + 2 * a));
        RSP::ldv(coefficients, 8, dmem_u16(resample_coefficients + 2 * b));
        vu_.vmulf(samples, samples, coefficients, sel_whole);
        vu_.vadd(samples, samples, samples, sel_1q);
        vu_.vadd(v(v_pair + a), samples, samples, sel_2h);
    }
    r128& acc = v(v_temp);
    r128& result = v(v_samples);
    vu_.vmudn(acc, v(v_c70), v(v_pair + 0), sel_0h);
    vu_.vmadn(acc, v(v_c80), v(v_pair + 1), sel_0h);
    vu_.vmadn(acc, v(v_c90), v(v_pair + 2), sel_0h);
    vu_.vmadn(result, v(v_ca0), v(v_pair + 3), sel_0h);
    RSP::sqv(result, out);
}

// ---- Envelope mixer -----------------------------------------------------------------------

// Elements of the envelope's parameter vector (DMEM 0x370-0x37F).
enum EnvelopeElement {
    env_left_target,
    env_left_rate_high,
    env_left_rate_low,
    env_right_target,
    env_right_rate_high,
    env_right_rate_low,
    env_dry_gain,
    env_wet_gain,
};

uint32_t AspMain::envmix() {
    RSP::lqv(v(v_k), dmem_constants);
    RSP::lqv(v(v_c50), 0x050);
    RSP::lqv(v(v_cb0), 0x0B0);
    r128& zero = v(v_zero);
    vu_.vxor(zero, zero, zero, sel_whole);
    if (flags() & flag_start) {
        RSP::lqv(v(v_envelope), param_left_target);
        vu_.vxor(v(v_left_fraction), zero, zero, sel_whole);
        vu_.vxor(v(v_right_fraction), zero, zero, sel_whole);
        RSP::lsv(v(v_left_volume), 14, param_volume_left);
        RSP::lsv(v(v_right_volume), 14, param_volume_right);
        return code_envmix_run;
    }
    return dma_in_and_return(dmem_scratch, segmented_address(w1()), 80, code_envmix_run);
}

uint32_t AspMain::envmix_run() {
    if (!(flags() & flag_start)) {
        for (int i = 0; i < 5; i++) {
            RSP::lqv(v(v_left_volume + i), dmem_scratch + 16 * i);
        }
    }
    const bool aux = flags() & flag_aux;
    uint32_t in = dmem_u16(param_in);
    uint32_t dry_left = dmem_u16(param_out);
    uint32_t dry_right = dmem_u16(param_aux1);
    uint32_t wet_left = aux ? dmem_u16(param_aux2) : dmem_wet_sink;
    uint32_t wet_right = aux ? dmem_u16(param_aux3) : dmem_wet_sink;
    const uint32_t wet_advance = aux ? 16 : 0;

    r128& k = v(v_k);
    int32_t remaining = dmem_u16(param_count);
    for (bool first = true;; first = false) {
        if (first && (flags() & flag_start)) {
            envelope_ramp(v(v_left_volume), v(v_left_fraction), env_left_rate_high, env_left_rate_low);
            envelope_ramp(v(v_right_volume), v(v_right_fraction), env_right_rate_high, env_right_rate_low);
        } else {
            envelope_step(v(v_left_volume), v(v_left_fraction), env_left_rate_high, env_left_rate_low);
            envelope_step(v(v_right_volume), v(v_right_fraction), env_right_rate_high, env_right_rate_low);
        }
        envelope_limit(v(v_left_volume), env_left_target, env_left_rate_high);
        envelope_limit(v(v_right_volume), env_right_target, env_right_rate_high);

        RSP::lqv(v(v_input), in);
        RSP::lqv(v(v_dry_left), dry_left);
        RSP::lqv(v(v_wet_left), wet_left);
        RSP::lqv(v(v_dry_right), dry_right);
        RSP::lqv(v(v_wet_right), wet_right);
        const struct {
            int volume, dry, wet;
            uint32_t dry_address, wet_address;
        } sides[2] = {{v_left_volume, v_dry_left, v_wet_left, dry_left, wet_left},
                      {v_right_volume, v_dry_right, v_wet_right, dry_right, wet_right}};
        for (const auto& side : sides) {
            vu_.vmulf(v(v_dry_gain), v(side.volume), v(v_envelope), broadcast(env_dry_gain));
            vu_.vmulf(v(v_wet_gain), v(side.volume), v(v_envelope), broadcast(env_wet_gain));
            vu_.vmulf(v(side.dry), v(side.dry), k, broadcast(6));
            vu_.vmacf(v(side.dry), v(v_input), v(v_dry_gain), sel_whole);
            vu_.vmulf(v(side.wet), v(side.wet), k, broadcast(6));
            vu_.vmacf(v(side.wet), v(v_input), v(v_wet_gain), sel_whole);
            RSP::sqv(v(side.dry), side.dry_address);
            RSP::sqv(v(side.wet), side.wet_address);
        }
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_advance;
        wet_right += wet_advance;
        remaining -= 16;
        if (remaining <= 0) {
            break;
        }
    }

    for (int i = 0; i < 5; i++) {
        RSP::sqv(v(v_left_volume + i), dmem_scratch + 16 * i);
    }
    return dma_out_and_return(dmem_scratch, segmented_address(w1()), 80, code_envmix_return);
}

// The first group after a start: volume_k = volume + ramp_k x rate, from the previous volume and
// fraction in element 7.
void AspMain::envelope_ramp(r128& volume, r128& fraction, int rate_high, int rate_low) {
    r128& acc = v(v_temp);
    r128& cb0 = v(v_cb0);
    r128& c50 = v(v_c50);
    r128& params = v(v_envelope);
    vu_.vmudl(acc, cb0, params, broadcast(rate_low));
    vu_.vmadn(acc, cb0, params, broadcast(rate_high));
    vu_.vmadm(acc, c50, fraction, broadcast(7));
    vu_.vmadh(volume, c50, volume, broadcast(7));
    vu_.vmadn(fraction, v(v_zero), v(v_zero), sel_whole);
}

// Every later group: each element advances by the 32-bit rate.
void AspMain::envelope_step(r128& volume, r128& fraction, int rate_high, int rate_low) {
    vu_.vaddc(fraction, fraction, v(v_envelope), broadcast(rate_low));
    vu_.vadd(volume, volume, v(v_envelope), broadcast(rate_high));
}

// A rising ramp stops at the target (unsigned minimum), a falling one at the target from above
// (signed maximum).
void AspMain::envelope_limit(r128& volume, int target, int rate_high) {
    if (static_cast<int16_t>(v(v_envelope).element(rate_high)) > 0) {
        vu_.vcl(volume, volume, v(v_envelope), broadcast(target));
    } else {
        vu_.vge(volume, volume, v(v_envelope), broadcast(target));
    }
}

} // namespace
} // namespace kiln::rsp

extern "C" int aspMain(uint8_t* rdram, uint32_t /*ucode_addr*/) {
    kiln::rsp::AspMain microcode(rdram);
    return microcode.run();
}
