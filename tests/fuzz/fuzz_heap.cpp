// The guest heap under sequences of allocations, frees and guest stores into its arena. The
// arena ends where an inaccessible reservation of 4 GiB begins, so any access past the arena at
// a 32-bit offset from it faults. While guest code has not stored into the arena, blocks never
// overlap, keep their contents and the header's invariants hold; whatever it stores, blocks stay
// inside the arena.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.hpp"
#include "kiln/heap.hpp"

namespace {

constexpr size_t arena_room = 1 << 16;
constexpr size_t guard_size = size_t{1} << 32;

uint8_t* arena_room_end() {
    static uint8_t* end = [] {
        void* reservation = mmap(nullptr, arena_room + guard_size, PROT_NONE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        SV_FUZZ_CHECK(reservation != MAP_FAILED);
        SV_FUZZ_CHECK(mprotect(reservation, arena_room, PROT_READ | PROT_WRITE) == 0);
        return static_cast<uint8_t*>(reservation) + arena_room;
    }();
    return end;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint32_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return byte() << 24 | byte() << 16 | byte() << 8 | byte(); }
};

struct Block {
    uint8_t* data;
    uint32_t size;
    uint8_t fill;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t arena_size = 160 + 32 * (4 + in.byte() % 124);
    uint8_t* arena = arena_room_end() - arena_size;
    std::memset(arena, 0, arena_size); // fresh memory, as the heap is made once over it
    O1HeapInstance* heap = o1heapInit(arena, arena_size);
    SV_FUZZ_CHECK(heap != nullptr);

    std::vector<Block> blocks;
    bool stored = false; // guest code stored into the arena outside its blocks
    uint8_t next_fill = 1;

    auto allocate = [&](uint32_t amount) {
        auto* block = static_cast<uint8_t*>(o1heapAllocate(heap, amount));
        if (block == nullptr) {
            return;
        }
        SV_FUZZ_CHECK(block >= arena + 176 && block + amount <= arena + arena_size);
        SV_FUZZ_CHECK((block - arena) % 16 == 0);
        if (!stored) {
            for (const Block& other : blocks) {
                SV_FUZZ_CHECK(block + amount + 16 <= other.data || other.data + other.size + 16 <= block);
            }
        }
        std::memset(block, next_fill, amount);
        blocks.push_back({block, amount, next_fill++});
    };
    auto free_block = [&](size_t index) {
        const Block block = blocks[index];
        if (!stored) {
            SV_FUZZ_CHECK(std::all_of(block.data, block.data + block.size, [&](uint8_t b) { return b == block.fill; }));
        }
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(index));
        o1heapFree(heap, block.data);
    };

    while (!in.done()) {
        switch (in.byte() % 8) {
        case 0:
            allocate(in.byte() + 1);
            break;
        case 1:
            allocate((in.byte() << 4) + 1);
            break;
        case 2:
            if (!blocks.empty()) {
                free_block(in.byte() % blocks.size());
            }
            break;
        case 3: { // any pointer into or just past the arena
            uint32_t offset = (in.byte() << 8 | in.byte()) % (arena_size + 64);
            auto live = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.data == arena + offset; });
            if (live != blocks.end()) {
                free_block(static_cast<size_t>(live - blocks.begin()));
            } else {
                o1heapFree(heap, arena + offset);
            }
            break;
        }
        case 4: { // a guest store of any word anywhere in the arena
            uint32_t offset = ((in.byte() << 8 | in.byte()) % arena_size) & ~3u;
            uint32_t value = in.word();
            std::memcpy(arena + offset, &value, 4);
            stored = true;
            break;
        }
        case 5: { // a guest store of a small multiple of 16, the kind of value links hold
            uint32_t offset = ((in.byte() << 8 | in.byte()) % arena_size) & ~3u;
            uint32_t value = in.byte() * 16;
            std::memcpy(arena + offset, &value, 4);
            stored = true;
            break;
        }
        case 6: { // a byte store, as into the used flag
            uint32_t offset = (in.byte() << 8 | in.byte()) % arena_size;
            arena[offset] = static_cast<uint8_t>(in.byte());
            stored = true;
            break;
        }
        default:
            while (!blocks.empty()) {
                free_block(blocks.size() - 1);
            }
            if (!stored) {
                SV_FUZZ_CHECK(o1heapGetDiagnostics(heap).allocated == 0);
            }
            break;
        }
        if (!stored) {
            SV_FUZZ_CHECK(o1heapDoInvariantsHold(heap));
        }
    }
    return 0;
}
