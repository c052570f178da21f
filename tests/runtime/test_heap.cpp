/*
 * Checks the guest heap both through the calls guest code makes, with arguments and results in a
 * register context, and through the o1heap functions on small host arenas. After allocating and
 * freeing, most tests walk the raw fragment headers and compare them with the heap's own bins and
 * diagnostics. Others damage a header or link on purpose and expect a warning and no harm to the
 * accounting. The tests read and write headers at fixed offsets, so they must change together with
 * the heap's layout. Where a test damages a heap it goes on using, it restores the field before
 * the next valid free.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "kiln/heap.hpp"
#include "kiln/memory.hpp"
#include "test_support.hpp"

namespace {

// The fragment header as the heap lays it out in the arena.
struct FragmentHeader {
    // Links are byte offsets from the start of the heap instance, with 0 for no neighbour; no
    // fragment can start at 0 because the instance lies there. The size includes the 16 bytes
    // before the block. A free fragment also keeps its bin links right behind this header, the
    // next one at byte 16 and the previous one at byte 20.
    uint32_t next;
    uint32_t prev;
    uint32_t size;
    uint8_t used;
};

// Does no bounds check: the offset must already be known to lie in the arena.
const FragmentHeader& fragment(const O1HeapInstance* heap, uint32_t offset) {
    return *reinterpret_cast<const FragmentHeader*>(reinterpret_cast<const uint8_t*>(heap) + offset);
}

// Bytes from the start of the arena to its first fragment; the instance occupies the front. A
// 0x1F000000-byte arena therefore has a capacity of 0x1EFFFF60.
constexpr uint32_t first_fragment = 160;

// Walks every fragment in address order and checks what the header alone cannot show: the
// fragments tile the capacity, neighbours link both ways, no two free fragments touch, every
// free fragment sits in the bin of its size and the used bytes add up.
void expect_consistent(const O1HeapInstance* heap) {
    // The ASSERT macros return from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(o1heapDoInvariantsHold(heap));
    O1HeapDiagnostics diagnostics = o1heapGetDiagnostics(heap);
    uint64_t total = 0, used = 0;
    uint32_t prev = 0;
    bool prev_free = false;
    std::map<uint32_t, uint32_t> free_by_offset; // offset -> bin
    for (uint32_t offset = first_fragment; offset != 0;) {
        const FragmentHeader& f = fragment(heap, offset);
        ASSERT_EQ(f.prev, prev);
        ASSERT_EQ(offset % 16, 0u);
        ASSERT_GE(f.size, 32u);
        ASSERT_EQ(f.size % 32, 0u);
        ASSERT_FALSE(prev_free && !f.used) << "adjacent free fragments at " << offset;
        total += f.size;
        if (f.used) {
            used += f.size;
        } else {
            // The bin is the floor of log2(size / 32): 32 bytes go to bin 0, and both 64 and 96 to
            // bin 1.
            free_by_offset[offset] = std::bit_width(f.size / 32) - 1;
        }
        // Requiring the next fragment to begin exactly where this one ends also makes the offsets
        // grow, so the walk cannot circle. A chain that ends too early passes here and is caught
        // by the total below.
        ASSERT_TRUE(f.next == 0 || f.next == offset + f.size);
        prev_free = !f.used;
        prev = offset;
        offset = f.next;
    }
    EXPECT_EQ(total, diagnostics.capacity);
    EXPECT_EQ(used, diagnostics.allocated);

    size_t listed = 0;
    for (uint32_t bin = 0; bin < 32; bin++) {
        // Second pass, from the bins this time: follows the next-free link at byte 16 of each free
        // fragment and looks it up among those found by the walk.
        for (uint32_t offset = heap->bins[bin]; offset != 0;
             offset = *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(heap) + offset + 16)) {
            auto it = free_by_offset.find(offset);
            ASSERT_NE(it, free_by_offset.end()) << "bin " << bin << " lists a fragment that is not free";
            ASSERT_EQ(it->second, bin);
            listed++;
        }
    }
    // A free fragment that no bin lists leaves this count short.
    EXPECT_EQ(listed, free_by_offset.size());
}

class GuestHeap : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test here starts with its own memory
    // and a fresh heap. A failed ASSERT in SetUp skips the test body.
    void SetUp() override {
        ASSERT_NE(memory.rdram(), nullptr);
        kiln::init_heap(memory.rdram(), 0x81000000);
    }

    // Guest address 0x81000000 lies 0x01000000 bytes into the memory, whose start corresponds to
    // 0x80000000.
    O1HeapInstance* heap() const { return reinterpret_cast<O1HeapInstance*>(memory.rdram() + 0x01000000); }

    // kiln_alloc as guest code calls it.
    uint64_t guest_alloc(uint32_t size) {
        // The size goes in through r4 and the address comes back in r2, the first argument and the
        // result register of the MIPS calling convention.
        kiln_context ctx{};
        ctx.r4 = size;
        kiln_alloc(memory.rdram(), &ctx);
        return ctx.r2;
    }

    void guest_free(uint64_t address) {
        kiln_context ctx{};
        ctx.r4 = address;
        kiln_free(memory.rdram(), &ctx);
    }

    runtime_test::GuestMemory memory;
};

} // namespace

TEST_F(GuestHeap, AFreshHeapIsOneFreeFragmentOverTheWholeArena) {
    O1HeapDiagnostics diagnostics = o1heapGetDiagnostics(heap());
    EXPECT_EQ(diagnostics.capacity, 0x1EFFFF60u);
    EXPECT_EQ(diagnostics.allocated, 0u);
    // 0x1EFFFF60 / 32 = 0xF7FFFB lies between 2^23 and 2^24, so the single fragment is in bin 23
    // and no other bit is set.
    EXPECT_EQ(heap()->nonempty_bin_mask, 1u << 23);
    EXPECT_EQ(heap()->bins[23], first_fragment);
    EXPECT_EQ(fragment(heap(), first_fragment).size, 0x1EFFFF60u);
    expect_consistent(heap());
}

TEST_F(GuestHeap, RequestsTakeThePowerOfTwoFragmentAboveTheirSizePlusHeader) {
    struct Case {
        uint32_t request;
        uint32_t fragment;
    };
    // The fragment is the request plus 16 header bytes, rounded up to a power of two of at least
    // 32. 16 + 16 = 32 and 48 + 16 = 64 fit exactly, while one byte more in each case doubles the
    // fragment.
    for (Case c : {Case{1, 32}, Case{16, 32}, Case{17, 64}, Case{48, 64}, Case{49, 128}, Case{1000, 1024}}) {
        uint32_t before = o1heapGetDiagnostics(heap()).allocated;
        uint64_t address = guest_alloc(c.request);
        ASSERT_NE(address, 0u) << c.request;
        EXPECT_EQ(address >> 32, 0xFFFFFFFFu) << "v0 holds the address sign-extended";
        EXPECT_EQ(address % 16, 0u);
        // Nothing is freed between the cases, so only the growth since the last reading belongs to
        // this request.
        EXPECT_EQ(o1heapGetDiagnostics(heap()).allocated - before, c.fragment) << c.request;
    }
    expect_consistent(heap());
}

TEST_F(GuestHeap, FreeingMergesNeighboursBackIntoOneFragment) {
    uint64_t single = guest_alloc(16);
    // The block starts behind its header: 160 + 16 = 176 bytes into the arena.
    EXPECT_EQ(single, 0xFFFFFFFF81000000ull + first_fragment + 16);
    EXPECT_EQ(fragment(heap(), first_fragment + 32).size, 0x1EFFFF60u - 32);
    guest_free(single);
    EXPECT_EQ(heap()->nonempty_bin_mask, 1u << 23);
    EXPECT_EQ(fragment(heap(), first_fragment).size, 0x1EFFFF60u);

    // 100 + 16 = 116 bytes make three fragments of 128. Freeing the left one leaves it alone
    // beside the used middle, and the right one joins the free rest behind it. Freeing the middle
    // must then merge on both sides at once.
    uint64_t left = guest_alloc(100), middle = guest_alloc(100), right = guest_alloc(100);
    guest_free(left);
    guest_free(right);
    expect_consistent(heap());
    guest_free(middle);
    EXPECT_EQ(heap()->nonempty_bin_mask, 1u << 23);
    EXPECT_EQ(fragment(heap(), first_fragment).size, 0x1EFFFF60u);
    EXPECT_EQ(fragment(heap(), first_fragment).next, 0u);
    EXPECT_EQ(o1heapGetDiagnostics(heap()).allocated, 0u);
    expect_consistent(heap());
}

TEST_F(GuestHeap, ZeroAndOversizedRequestsGiveNothing) {
    // A request for zero bytes is not counted as running out of memory, unlike the oversized one
    // below.
    EXPECT_EQ(guest_alloc(0), 0u);
    EXPECT_EQ(o1heapGetDiagnostics(heap()).oom_count, 0u);
    EXPECT_EQ(guest_alloc(0x1F000000), 0u);
    EXPECT_EQ(o1heapGetDiagnostics(heap()).oom_count, 1u);
    // Cut to 32 bits this size would be 0, so it has to be refused before any conversion.
    EXPECT_EQ(kiln::alloc(memory.rdram(), size_t{1} << 33), nullptr) << "host sizes above 32 bits are refused";
    guest_free(0);
    expect_consistent(heap());
}

TEST_F(GuestHeap, PointersThatAreNotLiveBlocksAreNotFreed) {
    uint64_t a = guest_alloc(64);
    uint64_t b = guest_alloc(64);
    O1HeapDiagnostics before = o1heapGetDiagnostics(heap());

    testing::internal::CaptureStderr();
    guest_free(a + 16);          // inside a block
    guest_free(0x80000400);      // below the arena
    guest_free(0x9FFFFFF0);      // past the capacity
    guest_free(0x12345678);      // not a guest address at all
    guest_free(b);
    guest_free(b);               // double free
    std::string warnings = testing::internal::GetCapturedStderr();

    EXPECT_NE(warnings.find("[WARN] Ignored freeing"), std::string::npos);
    O1HeapDiagnostics after = o1heapGetDiagnostics(heap());
    // Only b's fragment has gone, once: 64 + 16 = 80 bytes rounded up to 128. The string check
    // above needs just one warning; this count is what shows that the other frees had no effect.
    EXPECT_EQ(after.allocated, before.allocated - 128);
    expect_consistent(heap());

    // A header overwritten by guest code no longer agrees with its neighbours.
    uint32_t* header = kiln::guest_ptr<uint32_t>(memory.rdram(), a - 16);
    // Word 2 is the size. The fragment now claims 0x1000 bytes while its next link still points
    // 128 bytes on.
    header[2] = 0x1000;
    testing::internal::CaptureStderr();
    guest_free(a);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // Puts the true size back, so the block can be freed and the consistency walk holds again.
    header[2] = 128;
    guest_free(a);
    expect_consistent(heap());
}

TEST(GuestHeapLinks, ABlockWhoseLinksLeadOutOfTheArenaIsNotFreed) {
    // Two 32-byte fragments; the arena ends where an inaccessible page begins.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages, with the second made inaccessible below. The arena is pushed against that
    // boundary, so any read beyond its end faults instead of returning stray bytes.
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* pages = static_cast<uint8_t*>(mapping);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    constexpr uint32_t arena_size = first_fragment + 64;
    O1HeapInstance* heap = o1heapInit(pages + page - arena_size, arena_size);
    ASSERT_NE(heap, nullptr);
    // 16 + 16 = 32 bytes each, so the two blocks fill the arena and leave no free fragment.
    void* first = o1heapAllocate(heap, 16);
    void* last = o1heapAllocate(heap, 16);
    ASSERT_NE(last, nullptr);
    auto* last_header = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(last) - 16);

    struct Case {
        const char* name;
        int field; // 0 next, 1 prev
        uint32_t value;
    };
    // The first value is the offset just past the last fragment, where a header read would hit the
    // inaccessible page. The second lies inside the arena but at 161, where no fragment can start.
    const Case cases[] = {
        {"next fragment at the arena's end", 0, arena_size},
        {"previous fragment off the 16-byte grid", 1, first_fragment + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t saved = last_header[c.field];
        last_header[c.field] = c.value;
        testing::internal::CaptureStderr();
        o1heapFree(heap, last);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[WARN] Ignored freeing"), std::string::npos);
        // Both 32-byte fragments still count as used, so the refused free changed nothing in the
        // accounting.
        EXPECT_EQ(o1heapGetDiagnostics(heap).allocated, 64u);
        // Restored so that each case damages one field only and the two frees at the end are
        // valid.
        last_header[c.field] = saved;
    }
    o1heapFree(heap, last);
    o1heapFree(heap, first);
    expect_consistent(heap);
    EXPECT_EQ(o1heapGetDiagnostics(heap).allocated, 0u);
    munmap(mapping, 2 * page);
}

TEST(GuestHeapRandom, LongRandomRunsKeepTheHeapConsistent) {
    alignas(16) static uint8_t arena[1 << 20];
    O1HeapInstance* heap = o1heapInit(arena, sizeof(arena));
    ASSERT_NE(heap, nullptr);

    std::mt19937 rng(12345);
    std::map<uint8_t*, std::pair<uint32_t, uint8_t>> live; // block -> size, fill byte
    for (int step = 0; step < 100000; step++) {
        // Slightly more allocations than frees, so the number of live blocks tends to grow. An
        // empty set forces an allocation because there is nothing to free.
        bool allocate = live.empty() || rng() % 100 < 55;
        if (allocate) {
            // One request in eight may be up to 40000 bytes, the rest up to 300, which mixes large
            // and small fragments.
            uint32_t size = 1 + rng() % (rng() % 8 == 0 ? 40000 : 300);
            auto* block = static_cast<uint8_t*>(o1heapAllocate(heap, size));
            // A null result is expected when no fragment is large enough; the step is skipped and
            // later frees make room.
            if (block == nullptr) {
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            uint8_t fill = static_cast<uint8_t>(step);
            std::memset(block, fill, size);
            live[block] = {size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            auto [size, fill] = it->second;
            // The whole block is read back before it is freed, so a write by the heap or through
            // an overlapping block shows up as a changed fill byte.
            for (uint32_t i = 0; i < size; i++) {
                ASSERT_EQ(it->first[i], fill) << "block overwritten at step " << step;
            }
            o1heapFree(heap, it->first);
            live.erase(it);
        }
        ASSERT_TRUE(o1heapDoInvariantsHold(heap)) << "step " << step;
        // The full walk covers all fragments, so it runs only now and then, while the heap's own
        // check runs after each completed step.
        if (step % 5000 == 0) {
            expect_consistent(heap);
        }
    }
    for (auto& [block, info] : live) {
        o1heapFree(heap, block);
    }
    expect_consistent(heap);
    EXPECT_EQ(o1heapGetDiagnostics(heap).allocated, 0u);
}

TEST(GuestHeapDeath, AHeapThatCannotBeCreatedEndsTheProcess) {
    runtime_test::GuestMemory memory;
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // arena of the other tests ends at 0xA0000000; from 0x9FFFFFA0 that leaves 96 bytes, less than
    // the 160 that precede the first fragment.
    EXPECT_EXIT(kiln::init_heap(memory.rdram(), 0x9FFFFFA0), testing::ExitedWithCode(1),
                "Failed to create the guest heap");
}

TEST_F(GuestHeap, AFakeHeaderInsideALiveBlockIsNotFreed) {
    uint64_t block = guest_alloc(100);
    ASSERT_NE(block, 0u);
    // Thirteen bytes stored by guest code inside its own block: a used 32-byte fragment with no
    // neighbours, which only the first and the last fragment of the arena may have.
    auto* fake = kiln::guest_ptr<uint32_t>(memory.rdram(), block + 16);
    // Freeing block + 32 makes the heap look for a header 16 bytes earlier, which is exactly this
    // one. Its fields agree with each other, so only its position in the arena can give it away.
    fake[0] = 0;
    fake[1] = 0;
    fake[2] = 32;
    reinterpret_cast<uint8_t*>(fake)[12] = 1;
    O1HeapDiagnostics before = o1heapGetDiagnostics(heap());

    testing::internal::CaptureStderr();
    guest_free(block + 32);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[WARN] Ignored freeing"), std::string::npos);
    EXPECT_EQ(o1heapGetDiagnostics(heap()).allocated, before.allocated);
    uint64_t next = guest_alloc(16);
    // The live block spans from its header at block - 16 to block + 100; a new block must lie
    // wholly on one side.
    EXPECT_TRUE(next >= block + 100 || next + 16 <= block - 16) << "a new block inside the live one";
    expect_consistent(heap());
}

TEST(GuestHeapLinks, DamagedLinksAreNeitherFollowedNorWritten) {
    // Blocks A, B and C of 32 bytes and a free 32-byte rest D; B is freed, so B and D are in bin
    // 0. The arena ends where an inaccessible page begins: a link followed past it faults.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* pages = static_cast<uint8_t*>(mapping);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    constexpr uint32_t arena_size = first_fragment + 4 * 32;
    uint8_t* arena = pages + page - arena_size;
    // With 32-byte fragments the offsets are 160, 192, 224 and 256, and the arena ends at 288.
    constexpr uint32_t a = first_fragment, b = a + 32, c = b + 32, d = c + 32;

    struct Case {
        const char* name;
        // Offset 0 does not mean the first bytes of the arena: it selects the head of bin 0, which
        // the loop below writes through the instance.
        uint32_t field_offset; // from the arena's start
        uint32_t value;
        char operation;        // 'a': free A (joins B); 'c': free C (joins B and D); 'n': allocate
        bool raise_capacity = false; // the capacity in the instance header too
    };
    // Within a fragment, +0 is the next link, +8 the size, +16 the next free link and +20 the
    // previous free link. The operation is chosen so that the heap has to use the damaged field:
    // freeing A must take B out of its bin, and freeing C must take out both B and D.
    const Case cases[] = {
        {"free fragment's next free link past the arena", b + 16, arena_size, 'a'},
        {"free fragment's next free link far past the arena", b + 16, 0x7FFFFFE0, 'a'},
        {"free fragment's previous free link past the arena", b + 20, arena_size, 'c'},
        {"free fragment's next free link at a used fragment", b + 16, c, 'a'},
        {"free fragment's next link past the arena", b + 0, arena_size, 'a'},
        {"last free fragment's next link past the arena", d + 0, arena_size, 'c'},
        {"bin head past the arena", 0, arena_size, 'n'},
        {"bin head past the arena, then a free", 0, arena_size, 'a'},
        {"bin head at a used fragment", 0, a, 'n'},
        {"bin head inside a fragment", 0, b + 16, 'n'},
        {"capacity raised, last fragment's next link past the arena", d + 0, arena_size, 'c', true},
        {"capacity raised, free fragment's size past the arena", d + 8, 0x1000, 'c', true},
        {"free fragment's size past the arena", d + 8, 0x1000, 'n'},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Initialising the same arena again clears the damage of the previous case.
        O1HeapInstance* heap = o1heapInit(arena, arena_size);
        ASSERT_NE(heap, nullptr);
        void* block_a = o1heapAllocate(heap, 16);
        void* block_b = o1heapAllocate(heap, 16);
        void* block_c = o1heapAllocate(heap, 16);
        // Confirms the layout that the offsets in the table rely on.
        ASSERT_EQ(block_c, arena + c + 16);
        o1heapFree(heap, block_b);
        if (test.field_offset == 0) {
            heap->bins[0] = test.value;
        } else {
            std::memcpy(arena + test.field_offset, &test.value, 4);
        }
        // With a huge capacity, comparing an offset with the capacity no longer shows that it is
        // outside the arena.
        if (test.raise_capacity) {
            heap->diagnostics.capacity = 0x7FFFFFE0;
        }
        // Taken after the damage and before the operation, so the comparison covers only what the
        // heap itself writes.
        std::vector<uint8_t> before(arena, arena + arena_size);

        testing::internal::CaptureStderr();
        if (test.operation == 'a') {
            o1heapFree(heap, block_a);
        } else if (test.operation == 'c') {
            o1heapFree(heap, block_c);
        } else {
            EXPECT_EQ(o1heapAllocate(heap, 16), nullptr);
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[WARN]"), std::string::npos);
        std::vector<uint8_t> after(arena, arena + arena_size);
        // A refused allocation counts as one that could not be served; nothing else changes.
        std::memcpy(after.data() + offsetof(O1HeapInstance, diagnostics), before.data() + offsetof(O1HeapInstance, diagnostics),
                    sizeof(O1HeapDiagnostics));
        // The diagnostics were copied over in the free cases too, so this compares everything in
        // the arena except them. Comparing to a bool keeps a failure from printing both arenas.
        EXPECT_TRUE(before == after) << "the damaged arena was changed";
    }
    munmap(mapping, 2 * page);
}
