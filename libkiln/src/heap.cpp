#include "kiln/heap.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "hostos/error_handling.hpp"
#include "kiln/memory.hpp"
#include "kiln/overlays.hpp"
#include "kiln/registers.hpp"

namespace {

constexpr uint32_t instance_size = sizeof(O1HeapInstance);
constexpr uint32_t fragment_header_size = 16;
constexpr uint32_t min_fragment_size = 32;
constexpr uint32_t max_fragment_size = 0x80000000u;
constexpr uint32_t alignment = 16;

// Every fragment starts at a 16-byte aligned offset from the instance; offset 0 means none.
struct Fragment {
    uint32_t next; // address order
    uint32_t prev;
    uint32_t size; // whole fragment, header included
    uint8_t used;
    uint8_t reserved[3];
    uint32_t next_free; // free list of the fragment's bin, only while free
    uint32_t prev_free;
};

Fragment& fragment_at(O1HeapInstance* heap, uint32_t offset) {
    return *reinterpret_cast<Fragment*>(reinterpret_cast<uint8_t*>(heap) + offset);
}

uint32_t bin_of(uint32_t size) {
    return static_cast<uint32_t>(std::bit_width(size / min_fragment_size)) - 1;
}

void bin_insert(O1HeapInstance* heap, uint32_t offset) {
    Fragment& fragment = fragment_at(heap, offset);
    uint32_t bin = bin_of(fragment.size);
    fragment.next_free = heap->bins[bin];
    fragment.prev_free = 0;
    if (heap->bins[bin] != 0) {
        fragment_at(heap, heap->bins[bin]).prev_free = offset;
    }
    heap->bins[bin] = offset;
    heap->nonempty_bin_mask |= 1u << bin;
}

void bin_remove(O1HeapInstance* heap, uint32_t offset) {
    Fragment& fragment = fragment_at(heap, offset);
    uint32_t bin = bin_of(fragment.size);
    if (fragment.next_free != 0) {
        fragment_at(heap, fragment.next_free).prev_free = fragment.prev_free;
    }
    if (fragment.prev_free != 0) {
        fragment_at(heap, fragment.prev_free).next_free = fragment.next_free;
    }
    if (heap->bins[bin] == offset) {
        heap->bins[bin] = fragment.next_free;
        if (heap->bins[bin] == 0) {
            heap->nonempty_bin_mask &= ~(1u << bin);
        }
    }
}

// Links left and right as neighbours in address order (right may be none).
void link(O1HeapInstance* heap, uint32_t left, uint32_t right) {
    fragment_at(heap, left).next = right;
    if (right != 0) {
        fragment_at(heap, right).prev = left;
    }
}

// The bookkeeping lives in guest memory, where guest code can overwrite it, so a block is
// trusted only when its header and both neighbours agree with each other and lie in the arena.
// Returns the fragment's offset, or 0 when pointer is not a live block.
uint32_t live_fragment_offset(O1HeapInstance* heap, const void* pointer) {
    uintptr_t base = reinterpret_cast<uintptr_t>(heap);
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    uint64_t arena_end = instance_size + uint64_t{std::min(heap->diagnostics.capacity, max_fragment_size)};
    if (address < base + instance_size + fragment_header_size || (address - base) % alignment != 0 ||
        address - base >= arena_end) {
        return 0;
    }
    uint32_t offset = static_cast<uint32_t>(address - base - fragment_header_size);
    const Fragment& fragment = fragment_at(heap, offset);
    uint64_t end = uint64_t{offset} + fragment.size;
    if (fragment.used != 1 || !std::has_single_bit(fragment.size) || fragment.size < min_fragment_size ||
        end > arena_end) {
        return 0;
    }
    // A neighbour is read only where a whole fragment of the arena can start.
    if (fragment.next != 0 && (fragment.next != end || end + min_fragment_size > arena_end ||
                               fragment_at(heap, fragment.next).prev != offset)) {
        return 0;
    }
    if (fragment.prev != 0 && (fragment.prev < instance_size || fragment.prev % alignment != 0 ||
                               fragment.prev >= offset || fragment_at(heap, fragment.prev).next != offset)) {
        return 0;
    }
    return offset;
}

} // namespace

O1HeapInstance* o1heapInit(void* base, uint32_t size) {
    if (base == nullptr || reinterpret_cast<uintptr_t>(base) % alignment != 0 ||
        size < instance_size + min_fragment_size) {
        return nullptr;
    }
    auto* heap = static_cast<O1HeapInstance*>(base);
    std::fill(std::begin(heap->bins), std::end(heap->bins), 0u);
    heap->nonempty_bin_mask = 0;

    uint32_t capacity = std::min(size - instance_size, max_fragment_size) & ~(min_fragment_size - 1);
    Fragment& first = fragment_at(heap, instance_size);
    first.next = 0;
    first.prev = 0;
    first.size = capacity;
    first.used = 0;
    bin_insert(heap, instance_size);

    heap->diagnostics = O1HeapDiagnostics{capacity, 0, 0, 0, 0};
    return heap;
}

void* o1heapAllocate(O1HeapInstance* heap, uint32_t amount) {
    O1HeapDiagnostics& diagnostics = heap->diagnostics;
    void* result = nullptr;
    if (amount > 0 && amount <= diagnostics.capacity - fragment_header_size) {
        uint32_t fragment_size = std::bit_ceil(amount + fragment_header_size);
        uint32_t candidates = heap->nonempty_bin_mask & (~0u << bin_of(fragment_size));
        if (candidates != 0) {
            uint32_t offset = heap->bins[std::countr_zero(candidates)];
            bin_remove(heap, offset);
            Fragment& fragment = fragment_at(heap, offset);
            uint32_t leftover = fragment.size - fragment_size;
            fragment.size = fragment_size;
            if (leftover >= min_fragment_size) {
                uint32_t rest_offset = offset + fragment_size;
                Fragment& rest = fragment_at(heap, rest_offset);
                rest.size = leftover;
                rest.used = 0;
                link(heap, rest_offset, fragment.next);
                link(heap, offset, rest_offset);
                bin_insert(heap, rest_offset);
            }
            diagnostics.allocated += fragment_size;
            diagnostics.peak_allocated = std::max(diagnostics.peak_allocated, diagnostics.allocated);
            fragment.used = 1;
            result = reinterpret_cast<uint8_t*>(&fragment) + fragment_header_size;
        }
    }
    diagnostics.peak_request_size = std::max(diagnostics.peak_request_size, amount);
    if (amount > 0 && result == nullptr) {
        diagnostics.oom_count++;
    }
    return result;
}

void o1heapFree(O1HeapInstance* heap, void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    uint32_t offset = live_fragment_offset(heap, pointer);
    if (offset == 0) {
        std::fprintf(stderr, "[WARN] Ignored freeing %p: not an allocated block of the heap\n", pointer);
        return;
    }
    Fragment& fragment = fragment_at(heap, offset);
    fragment.used = 0;
    heap->diagnostics.allocated -= fragment.size;

    uint32_t prev_offset = fragment.prev;
    uint32_t next_offset = fragment.next;
    bool join_left = prev_offset != 0 && fragment_at(heap, prev_offset).used == 0;
    bool join_right = next_offset != 0 && fragment_at(heap, next_offset).used == 0;

    uint32_t merged = offset;
    if (join_left) {
        Fragment& prev = fragment_at(heap, prev_offset);
        bin_remove(heap, prev_offset);
        prev.size += fragment.size;
        fragment.size = 0;
        link(heap, prev_offset, next_offset);
        merged = prev_offset;
    }
    if (join_right) {
        Fragment& target = fragment_at(heap, merged);
        Fragment& next = fragment_at(heap, next_offset);
        bin_remove(heap, next_offset);
        target.size += next.size;
        next.size = 0;
        link(heap, merged, next.next);
    }
    bin_insert(heap, merged);
}

O1HeapDiagnostics o1heapGetDiagnostics(const O1HeapInstance* heap) {
    return heap->diagnostics;
}

bool o1heapDoInvariantsHold(const O1HeapInstance* heap) {
    for (uint32_t bin = 0; bin < 32; bin++) {
        bool mask_bit = (heap->nonempty_bin_mask >> bin) & 1u;
        if (mask_bit != (heap->bins[bin] != 0)) {
            return false;
        }
    }
    const O1HeapDiagnostics& d = heap->diagnostics;
    bool valid = d.capacity >= min_fragment_size && d.capacity <= max_fragment_size &&
                 d.capacity % min_fragment_size == 0 && d.allocated % min_fragment_size == 0 &&
                 d.peak_allocated % min_fragment_size == 0 && d.allocated <= d.peak_allocated &&
                 d.peak_allocated <= d.capacity && (d.peak_request_size < d.capacity || d.oom_count > 0);
    if (d.peak_request_size == 0) {
        valid = valid && d.allocated == 0 && d.peak_allocated == 0 && d.oom_count == 0;
    } else {
        valid = valid && (uint64_t{d.peak_request_size} + fragment_header_size <= d.peak_allocated || d.oom_count > 0);
    }
    return valid;
}

namespace {

// Offset of the heap instance in guest memory.
uint32_t heap_offset = 0;

O1HeapInstance* guest_heap(uint8_t* rdram) {
    return reinterpret_cast<O1HeapInstance*>(rdram + heap_offset);
}

} // namespace

void kiln::init_heap(uint8_t* rdram, uint32_t start) {
    uint32_t offset = ((start + 15) & ~15u) - kseg0_base;
    if (offset >= rdram_usable_size) {
        offset = rdram_usable_size;
    }
    uint32_t size = rdram_usable_size - offset;
    std::printf("Initializing kiln heap at offset 0x%08X with size 0x%08X\n", offset, size);
    if (o1heapInit(rdram + offset, size) == nullptr) {
        char text[128];
        std::snprintf(text, sizeof(text),
                      "Failed to create the guest heap at 0x%08X: only 0x%X bytes of guest memory are left\n", start,
                      size);
        hostos::error_handling::fatal_error(text);
    }
    heap_offset = offset;
}

void* kiln::alloc(uint8_t* rdram, size_t size) {
    if (size > UINT32_MAX) {
        return nullptr;
    }
    return o1heapAllocate(guest_heap(rdram), static_cast<uint32_t>(size));
}

void kiln::free(uint8_t* rdram, void* pointer) {
    o1heapFree(guest_heap(rdram), pointer);
}

extern "C" void kiln_alloc(uint8_t* rdram, kiln_context* ctx) {
    void* block = kiln::alloc(rdram, kiln::arg_u32(ctx, 0));
    uint32_t address = block == nullptr ? 0 : kiln::kseg0_base + static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
    kiln::set_result_s32(ctx, address);
}

extern "C" void kiln_free(uint8_t* rdram, kiln_context* ctx) {
    uint32_t address = kiln::arg_u32(ctx, 0);
    if (address != 0) {
        kiln::free(rdram, rdram + kiln::guest_offset(address));
    }
}

void kiln::register_heap_exports() {
    overlays::register_base_export("kiln_alloc", kiln_alloc);
    overlays::register_base_export("kiln_free", kiln_free);
}
