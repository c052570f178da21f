// A recorder over the shared guest memory block: a State with its interpreter, configurations
// and workload ring, and helpers that run raw RDP streams and display lists through it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "gleam_interpreter.hpp"
#include "gleam_state.hpp"
#include "guest_ram.hpp"

struct Recorder {
    static inline int interruptChecks = 0;
    // With playsRenderThread set, every published workload counts as drawn at once (fuzzing and
    // benchmarks run frame after frame with no render thread).
    static inline Recorder *active = nullptr;
    bool playsRenderThread = false;
    static void onInterrupt() {
        interruptChecks++;
        if (active != nullptr && active->playsRenderThread) {
            active->queue->threadAdvanceBarrier();
        }
    }

    GuestMemory ram;
    uint32_t miIntr = 0;
    std::unique_ptr<Gleam::WorkloadQueue> queue = std::make_unique<Gleam::WorkloadQueue>();
    Gleam::Interpreter interpreter;
    Gleam::EmulatorConfiguration emulatorConfig;
    Gleam::EnhancementConfiguration enhancementConfig;
    Gleam::UserConfiguration userConfig;
    std::unique_ptr<Gleam::State> state;

    Recorder() {
        interruptChecks = 0;
        active = this;
        state = std::make_unique<Gleam::State>(ram.data(), &miIntr, &Recorder::onInterrupt);
        Gleam::State::External ext;
        ext.interpreter = &interpreter;
        ext.workloadQueue = queue.get();
        ext.emulatorConfig = &emulatorConfig;
        ext.enhancementConfig = &enhancementConfig;
        ext.userConfig = &userConfig;
        interpreter.setup(state.get());
        state->setup(ext);
    }
    ~Recorder() {
        if (active == this) {
            active = nullptr;
        }
    }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    Gleam::DisplayList *at(uint32_t address) const { return reinterpret_cast<Gleam::DisplayList *>(ram.data() + address); }

    // Runs the words as one raw RDP stream at the address.
    void raw(uint32_t address, const std::vector<uint32_t> &words) {
        for (size_t i = 0; i < words.size(); i++) {
            ram.writeWord(address + uint32_t(i) * 4, words[i]);
        }
        interpreter.processRDPLists(address, at(address), at(address + uint32_t(words.size()) * 4));
    }

    // Runs the words as a raw stream cut into calls at the given byte offsets.
    void rawSplit(uint32_t address, const std::vector<uint32_t> &words, const std::vector<uint32_t> &cuts) {
        for (size_t i = 0; i < words.size(); i++) {
            ram.writeWord(address + uint32_t(i) * 4, words[i]);
        }
        uint32_t from = 0;
        std::vector<uint32_t> ends = cuts;
        ends.push_back(uint32_t(words.size()) * 4);
        for (uint32_t to : ends) {
            interpreter.processRDPLists(address + from, at(address + from), at(address + to));
            from = to;
        }
    }

    // The workload the last full sync handed over.
    Gleam::Workload &handedOver() const { return queue->workloads[queue->previousWriteCursor()]; }
    Gleam::Workload &current() const { return state->workload(); }
};

// Raw command words.
namespace cmd {
inline std::vector<uint32_t> colorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return {0xFF000000u | (fmt << 21) | (siz << 19) | (width - 1), address};
}
inline std::vector<uint32_t> depthImage(uint32_t address) { return {0xFE000000u, address}; }
inline std::vector<uint32_t> scissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {0xED000000u | (ulx << 12) | uly, (lrx << 12) | lry};
}
inline std::vector<uint32_t> otherMode(uint32_t h, uint32_t l) { return {0xEF000000u | (h & 0xFFFFFF), l}; }
inline std::vector<uint32_t> fillColor(uint32_t c) { return {0xF7000000u, c}; }
inline std::vector<uint32_t> primColor(uint32_t c) { return {0xFA000000u, c}; }
inline std::vector<uint32_t> envColor(uint32_t c) { return {0xFB000000u, c}; }
inline std::vector<uint32_t> fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {0xF6000000u | (lrx << 12) | lry, (ulx << 12) | uly};
}
inline std::vector<uint32_t> texRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, int16_t s, int16_t t, int16_t dsdx,
                                     int16_t dtdy) {
    return {0xE4000000u | (lrx << 12) | lry, (tile << 24) | (ulx << 12) | uly, (uint32_t(uint16_t(s)) << 16) | uint16_t(t),
            (uint32_t(uint16_t(dsdx)) << 16) | uint16_t(dtdy)};
}
inline std::vector<uint32_t> fullSync() { return {0xE9000000u, 0}; }

// The cycle types in other-mode H.
constexpr uint32_t OneCycle = 0x000000;
constexpr uint32_t TwoCycle = 0x100000;
constexpr uint32_t Copy = 0x200000;
constexpr uint32_t Fill = 0x300000;

inline std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> words;
    for (const auto &part : parts) {
        words.insert(words.end(), part.begin(), part.end());
    }
    return words;
}
} // namespace cmd
