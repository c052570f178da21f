// Guest memory with the patch image in place, calls of natives with arguments, and the image's
// own code translated live, calling the same doubles.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include <crucible/context.hpp>
#include <crucible/live_build.hpp>
#include <crucible/live_generator.hpp>
#include <hostos/threads.hpp>
#include <kiln/functions.hpp>
#include <kiln/memory.hpp>
#include <kiln/overlays.hpp>
#include <kiln/registers.hpp>
#include <kiln/traps.hpp>
#include <kiln/ultra_entry_points.hpp>

#include "game_doubles.hpp"
#include "gamecode/game_tables.hpp"
#include "gamecode/patches.hpp"

namespace patch_test {

inline constexpr uint32_t stack_top = 0x80300000;

// 512 MiB of guest memory, fresh for every test, with the image at 0x80801000.
class Guest {
public:
    Guest() {
        rdram_ = static_cast<uint8_t*>(mmap(nullptr, kiln::rdram_usable_size, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        kiln::copy_to_guest(rdram_, gamecode::patches::image_address,
                            reinterpret_cast<const uint8_t*>(vx_patches_bin), gamecode::patches::image_size);
    }
    ~Guest() { munmap(rdram_, kiln::rdram_usable_size); }
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    uint8_t* rdram() const { return rdram_; }
    uint32_t& word(uint32_t address) const { return kiln::guest_u32(rdram_, address); }
    float get_float(uint32_t address) const {
        float value;
        std::memcpy(&value, &word(address), 4);
        return value;
    }
    void set_float(uint32_t address, float value) const { std::memcpy(&word(address), &value, 4); }
    std::vector<uint32_t> words(uint32_t address, size_t count) const {
        std::vector<uint32_t> result;
        for (size_t i = 0; i < count; i++) {
            result.push_back(word(address + 4 * static_cast<uint32_t>(i)));
        }
        return result;
    }
    void write_string(uint32_t address, const std::string& text) const {
        for (size_t i = 0; i <= text.size(); i++) {
            kiln::guest_u8(rdram_, address + static_cast<uint32_t>(i)) = i < text.size() ? text[i] : 0;
        }
    }

private:
    uint8_t* rdram_;
};

// A register context with the given word arguments and a guest stack.
inline kiln_context context(std::initializer_list<uint32_t> args = {}) {
    kiln_context ctx{};
    kiln::set_float_mode(&ctx, false);
    ctx.r29 = kiln::sign_extend(stack_top);
    gpr* registers = &ctx.r4;
    for (uint32_t arg : args) {
        *registers++ = kiln::sign_extend(arg);
    }
    return ctx;
}

inline uint32_t v0(const kiln_context& ctx) {
    return static_cast<uint32_t>(ctx.r2);
}

// The image's own code, translated live once per test program. Calls to game functions reach
// the doubles (through the synthetic game's section table), calls to the manual patch symbols
// the runtime doubles, calls inside the image its translated functions.
class LiveImage {
public:
    static LiveImage& get() {
        static LiveImage image;
        return image;
    }
    bool good() const { return output_.good; }
    kiln_func_t function(const std::string& name) const {
        auto found = context_.functions_by_name.find(name);
        return found == context_.functions_by_name.end() ? nullptr : output_.functions[found->second];
    }

private:
    LiveImage() {
        std::vector<uint8_t> image(vx_patches_bin, vx_patches_bin + gamecode::patches::image_size);
        if (!Crucible::Context::from_symbol_file(PATCH_IMAGE_TOML, std::move(image), context_, false)) {
            return;
        }
        context_.lookup_all_calls = true;
        Crucible::live_recompiler_init();
        for (const Crucible::Section& section : context_.sections) {
            section_addresses_.push_back(static_cast<int32_t>(section.vram));
        }
        for (size_t i = 0; i < context_.functions.size(); i++) {
            by_address_[context_.functions[i].vram] = i;
        }
        Crucible::LiveGeneratorInputs inputs{};
        inputs.cop0_status_write = cop0_status_write;
        inputs.cop0_status_read = [](kiln_context* ctx) { return static_cast<uint32_t>(cop0_status_read(ctx)); };
        inputs.switch_error = switch_error;
        inputs.do_break = do_break;
        inputs.get_function = resolve;
        inputs.pause_self = pause_self;
        inputs.local_section_addresses = section_addresses_.data();
        Crucible::LiveGenerator generator(context_.functions.size(), inputs);
        std::vector<std::vector<uint32_t>> static_functions(context_.sections.size());
        for (size_t i = 0; i < context_.functions.size(); i++) {
            std::ostringstream discarded;
            if (!Crucible::recompile_function_live(generator, context_, i, discarded, static_functions, false)) {
                ADD_FAILURE() << "the image's " << context_.functions[i].name << " does not translate";
                return;
            }
        }
        output_ = generator.finish();
    }

    static kiln_func_t resolve(int32_t vram) {
        const uint32_t address = static_cast<uint32_t>(vram);
        LiveImage& self = get();
        if (auto found = self.by_address_.find(address); found != self.by_address_.end()) {
            return self.output_.functions[found->second];
        }
        if (kiln_func_t runtime = doubles::runtime_double(address)) {
            return runtime;
        }
        for (size_t s = 0; s < section_table_size; s++) {
            const SectionTableEntry& section = section_table[s];
            for (size_t f = 0; f < section.num_funcs; f++) {
                if (section.ram_addr + section.funcs[f].offset == address) {
                    // The OS layer's osInitialize has a double of its own, as the natives see it.
                    return section.funcs[f].func == osInitialize_kiln ? doubles::function("osInitialize")
                                                                      : section.funcs[f].func;
                }
            }
        }
        ADD_FAILURE() << "the image's code calls 0x" << std::hex << address << ", which nothing stands for";
        return [](uint8_t*, kiln_context*) {};
    }

    Crucible::Context context_;
    std::vector<int32_t> section_addresses_;
    std::unordered_map<uint32_t, size_t> by_address_;
    Crucible::LiveGeneratorOutput output_;
};

// Registers the synthetic game's section table and the patches with the runtime (once per
// process: the manual patch symbols refuse a second registration) and maps the patch functions.
inline void register_with_runtime() {
    static bool done = [] {
        kiln::overlays::register_overlays({section_table, section_table_size, game_section_count},
                                          {overlay_sections_by_index, overlay_sections_by_index_size});
        gamecode::patches::register_patches();
        return true;
    }();
    (void)done;
    kiln::overlays::init_overlays();
}

// The game's _Printf as far as the tests need it (%d, %08X, %p): formats into guest memory and
// hands the text to the output routine through its guest address.
inline void printf_double(uint8_t* rdram, kiln_context* ctx) {
    const uint32_t output = static_cast<uint32_t>(ctx->r4);
    uint32_t format = static_cast<uint32_t>(ctx->r6);
    uint32_t args = static_cast<uint32_t>(ctx->r7);
    std::string text;
    for (char c; (c = static_cast<char>(kiln::guest_u8(rdram, format))) != 0; format++) {
        if (c != '%') {
            text += c;
            continue;
        }
        std::string spec = "%";
        do {
            c = static_cast<char>(kiln::guest_u8(rdram, ++format));
            spec += c;
        } while (c >= '0' && c <= '9');
        char buffer[32];
        const uint32_t value = kiln::guest_u32(rdram, args);
        args += 4;
        std::snprintf(buffer, sizeof buffer, spec == "%p" ? "%08X" : spec.c_str(), value);
        text += buffer;
    }
    constexpr uint32_t buffer_address = 0x80140000;
    for (size_t i = 0; i < text.size(); i++) {
        kiln::guest_u8(rdram, buffer_address + static_cast<uint32_t>(i)) = static_cast<uint8_t>(text[i]);
    }
    const gpr sp = ctx->r29;
    ctx->r29 -= 0x18;
    ctx->r4 = 0;
    ctx->r5 = kiln::sign_extend(buffer_address);
    ctx->r6 = text.size();
    get_function(static_cast<int32_t>(output))(rdram, ctx);
    ctx->r29 = sp;
    ctx->r2 = text.size();
}

} // namespace patch_test
