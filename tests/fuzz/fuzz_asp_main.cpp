// The audio microcode through the RSP task dispatch, on a task record and guest memory from the
// input: the first 64 bytes are the task record (type forced to audio; the list's address and
// length as the input gives them), the rest lands in guest memory from physical address 0x1000,
// as much of it as guest memory holds. Guest memory spans what the RSP's 24-bit DMA can reach and
// is followed by an inaccessible guard. The same task runs on the SSE2 and on the portable vector
// unit, which must leave the same results.
//
// The microcode bounds its own work: every command takes 8 bytes of the list, and a task ends
// when its list is used up (or at a jump it does not know), so a task's work grows with its
// length and nothing else. The fuzzer's time limit per input holds it to that.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.hpp"
#include "hostos/ultra.hpp"
#include "kiln/rsp.hpp"

extern "C" int aspMain(uint8_t* rdram, uint32_t ucode_addr);
extern "C" int aspMain_portable(uint8_t* rdram, uint32_t ucode_addr);

namespace {

// 24-bit addresses: a transfer that runs past the top goes on at 0, so a byte touched above
// 16 MiB lands in the guard.
constexpr size_t reachable = 0x1000000;
constexpr size_t guard = 0x10000;
constexpr uint32_t input_address = 0x1000;
constexpr size_t page = 0x1000;

uint8_t* guest_memory(int which) {
    static uint8_t* memories[2] = {};
    if (memories[which] == nullptr) {
        void* mapping = mmap(nullptr, reachable + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                             -1, 0);
        SV_FUZZ_CHECK(mapping != MAP_FAILED);
        memories[which] = static_cast<uint8_t*>(mapping);
        SV_FUZZ_CHECK(mprotect(memories[which] + reachable, guard, PROT_NONE) == 0);
    }
    return memories[which];
}

kiln::rsp::MicrocodeFunction chosen = aspMain;
kiln::rsp::MicrocodeFunction choose(const OSTask*) {
    return chosen;
}

struct Outcome {
    bool done;
    uint8_t dmem_after[sizeof(dmem)];
};

Outcome run(int which, const OSTask& task, const uint8_t* bytes, size_t size) {
    uint8_t* rdram = guest_memory(which);
    SV_FUZZ_CHECK(madvise(rdram, reachable, MADV_DONTNEED) == 0); // back to zeros
    for (size_t i = 0; i < size; i++) {
        rdram[(input_address + i) ^ 3] = bytes[i];
    }
    std::memset(dmem, 0, sizeof(dmem));
    chosen = which == 0 ? aspMain : aspMain_portable;
    kiln::rsp::set_callbacks({choose});
    Outcome outcome;
    outcome.done = kiln::rsp::run_task(rdram, &task);
    std::memcpy(outcome.dmem_after, dmem, sizeof(dmem));
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OSTask task{};
    std::memcpy(&task, data, std::min(size, sizeof(task)));
    task.type = 2;
    const uint8_t* bytes = data + std::min(size, sizeof(task));
    const size_t byte_count = std::min<size_t>(size - std::min(size, sizeof(task)), reachable - input_address);

    static Outcome sse2, portable;
    sse2 = run(0, task, bytes, byte_count);
    portable = run(1, task, bytes, byte_count);
    SV_FUZZ_CHECK(sse2.done == portable.done);
    SV_FUZZ_CHECK(std::memcmp(sse2.dmem_after, portable.dmem_after, sizeof(dmem)) == 0);
    // Only pages either run touched can differ: the others read as zeros in both.
    static std::vector<unsigned char> resident[2];
    for (int which = 0; which < 2; which++) {
        resident[which].resize(reachable / page);
        SV_FUZZ_CHECK(mincore(guest_memory(which), reachable, resident[which].data()) == 0);
    }
    for (size_t i = 0; i < reachable / page; i++) {
        if ((resident[0][i] | resident[1][i]) & 1) {
            SV_FUZZ_CHECK(std::memcmp(guest_memory(0) + i * page, guest_memory(1) + i * page, page) == 0);
        }
    }
    return 0;
}
