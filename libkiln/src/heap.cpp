#include "kiln/heap.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <mutex>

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

uint32_t bin_of(uint32_t size) {
    return static_cast<uint32_t>(std::bit_width(size / min_fragment_size)) - 1;
}

// Where each heap created here ends (as an offset from its instance), kept outside the arena:
// the instance header lives in guest memory, where guest code can overwrite its capacity. Never
// destroyed: a game thread (or a mod's code) may still allocate as the process exits.
std::mutex arena_ends_mutex;
std::map<const O1HeapInstance*, uint32_t>& arena_ends = *new std::map<const O1HeapInstance*, uint32_t>();

uint32_t known_arena_end(const O1HeapInstance* heap) {
    std::lock_guard lock(arena_ends_mutex);
    auto it = arena_ends.find(heap);
    return it == arena_ends.end() ? 0 : it->second;
}

// The bookkeeping lives in guest memory, where guest code can overwrite any of it. Fragments
// tile the arena from its first fragment to its end, so a header is trusted only when it fits
// that tiling and agrees with the headers it links to; every link is checked this way before
// it is followed or written, and an operation on a heap that fails a check changes nothing.
class Arena {
public:
    Arena(O1HeapInstance* heap, uint32_t end) : heap_(heap), end_(end) {}

    uint32_t end() const { return end_; }

    // Whether a fragment header can start at offset: on the fragments' 32-byte grid, with a
    // whole minimal fragment before the end.
    bool can_hold(uint32_t offset) const {
        return offset >= instance_size && (offset - instance_size) % min_fragment_size == 0 &&
               uint64_t{offset} + min_fragment_size <= end_;
    }

    // Only for offsets that can_hold accepts.
    Fragment& at(uint32_t offset) const {
        return *reinterpret_cast<Fragment*>(reinterpret_cast<uint8_t*>(heap_) + offset);
    }

    // The header at offset fits the tiling: its size is a multiple of 32 (a power of two while
    // used) inside the arena; its next fragment starts where it ends, or it ends the arena; its
    // previous one lies before it, or it is the first fragment.
    bool sound(uint32_t offset) const {
        if (!can_hold(offset)) {
            return false;
        }
        const Fragment& fragment = at(offset);
        uint64_t fragment_end = uint64_t{offset} + fragment.size;
        if (fragment.size < min_fragment_size || fragment.size % min_fragment_size != 0 || fragment_end > end_ ||
            fragment.used > 1 || (fragment.used == 1 && !std::has_single_bit(fragment.size))) {
            return false;
        }
        if (fragment.next == 0 ? fragment_end != end_ : fragment.next != fragment_end) {
            return false;
        }
        return fragment.prev == 0 ? offset == instance_size : can_hold(fragment.prev) && fragment.prev < offset;
    }

    // Sound, with sound neighbours in address order that link back to it.
    bool linked(uint32_t offset) const {
        if (!sound(offset)) {
            return false;
        }
        const Fragment& fragment = at(offset);
        return (fragment.next == 0 || (sound(fragment.next) && at(fragment.next).prev == offset)) &&
               (fragment.prev == 0 || (sound(fragment.prev) && at(fragment.prev).next == offset));
    }

    // A sound free fragment of the bin.
    bool free_in_bin(uint32_t offset, uint32_t bin) const {
        return sound(offset) && at(offset).used == 0 && bin_of(at(offset).size) == bin;
    }

    // A free fragment of the bin whose free-list neighbours are free fragments of the same bin
    // that link back to it; without a predecessor it is the bin's head.
    bool listed(uint32_t offset, uint32_t bin) const {
        if (!free_in_bin(offset, bin)) {
            return false;
        }
        const Fragment& fragment = at(offset);
        if (fragment.next_free != 0 &&
            (!free_in_bin(fragment.next_free, bin) || at(fragment.next_free).prev_free != offset)) {
            return false;
        }
        if (fragment.prev_free == 0) {
            return heap_->bins[bin] == offset;
        }
        return free_in_bin(fragment.prev_free, bin) && at(fragment.prev_free).next_free == offset;
    }

    // The bin can take a fragment in front of its head.
    bool can_insert(uint32_t bin) const {
        uint32_t head = heap_->bins[bin];
        return head == 0 || listed(head, bin);
    }

    // The writes below follow links the checks above have accepted; each still stays inside
    // the arena on its own.
    void set_prev(uint32_t offset, uint32_t value) {
        if (can_hold(offset)) {
            at(offset).prev = value;
        }
    }
    void set_next_free(uint32_t offset, uint32_t value) {
        if (can_hold(offset)) {
            at(offset).next_free = value;
        }
    }
    void set_prev_free(uint32_t offset, uint32_t value) {
        if (can_hold(offset)) {
            at(offset).prev_free = value;
        }
    }

    void bin_insert(uint32_t offset) {
        Fragment& fragment = at(offset);
        uint32_t bin = bin_of(fragment.size);
        fragment.next_free = heap_->bins[bin];
        fragment.prev_free = 0;
        if (heap_->bins[bin] != 0) {
            set_prev_free(heap_->bins[bin], offset);
        }
        heap_->bins[bin] = offset;
        heap_->nonempty_bin_mask |= 1u << bin;
    }

    void bin_remove(uint32_t offset) {
        const Fragment& fragment = at(offset);
        uint32_t bin = bin_of(fragment.size);
        if (fragment.next_free != 0) {
            set_prev_free(fragment.next_free, fragment.prev_free);
        }
        if (fragment.prev_free != 0) {
            set_next_free(fragment.prev_free, fragment.next_free);
        }
        if (heap_->bins[bin] == offset) {
            heap_->bins[bin] = fragment.next_free;
            if (heap_->bins[bin] == 0) {
                heap_->nonempty_bin_mask &= ~(1u << bin);
            }
        }
    }

    // Links left and right as neighbours in address order (right may be none).
    void link(uint32_t left, uint32_t right) {
        at(left).next = right;
        if (right != 0) {
            set_prev(right, left);
        }
    }

private:
    O1HeapInstance* heap_;
    uint32_t end_;
};

void warn_damaged(const char* operation) {
    std::fprintf(stderr, "[WARN] The guest heap's bookkeeping is damaged: %s refused\n", operation);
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
    {
        std::lock_guard lock(arena_ends_mutex);
        arena_ends[heap] = instance_size + capacity;
    }
    Arena arena(heap, instance_size + capacity);
    Fragment& first = arena.at(instance_size);
    first.next = 0;
    first.prev = 0;
    first.size = capacity;
    first.used = 0;
    arena.bin_insert(instance_size);

    heap->diagnostics = O1HeapDiagnostics{capacity, 0, 0, 0, 0};
    return heap;
}

void* o1heapAllocate(O1HeapInstance* heap, uint32_t amount) {
    uint32_t end = known_arena_end(heap);
    if (end == 0) {
        return nullptr;
    }
    Arena arena(heap, end);
    O1HeapDiagnostics& diagnostics = heap->diagnostics;
    void* result = nullptr;
    if (amount > 0 && amount <= end - instance_size - fragment_header_size) {
        uint32_t fragment_size = std::bit_ceil(amount + fragment_header_size);
        uint32_t candidates = heap->nonempty_bin_mask & (~0u << bin_of(fragment_size));
        if (candidates != 0) {
            uint32_t bin = static_cast<uint32_t>(std::countr_zero(candidates));
            uint32_t offset = heap->bins[bin];
            bool usable = arena.listed(offset, bin) && arena.linked(offset);
            uint32_t leftover = usable ? arena.at(offset).size - fragment_size : 0;
            if (usable && leftover >= min_fragment_size) {
                usable = arena.can_insert(bin_of(leftover));
            }
            if (!usable) {
                warn_damaged("an allocation");
            } else {
                arena.bin_remove(offset);
                Fragment& fragment = arena.at(offset);
                fragment.size = fragment_size;
                if (leftover >= min_fragment_size) {
                    uint32_t rest_offset = offset + fragment_size;
                    Fragment& rest = arena.at(rest_offset);
                    rest.size = leftover;
                    rest.used = 0;
                    arena.link(rest_offset, fragment.next);
                    arena.link(offset, rest_offset);
                    arena.bin_insert(rest_offset);
                }
                diagnostics.allocated += fragment_size;
                diagnostics.peak_allocated = std::max(diagnostics.peak_allocated, diagnostics.allocated);
                fragment.used = 1;
                result = reinterpret_cast<uint8_t*>(&fragment) + fragment_header_size;
            }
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
    uint32_t end = known_arena_end(heap);
    uintptr_t base = reinterpret_cast<uintptr_t>(heap);
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    uint32_t offset = 0;
    if (end != 0 && address >= base + instance_size + fragment_header_size && address - base < end) {
        offset = static_cast<uint32_t>(address - base - fragment_header_size);
    }
    Arena arena(heap, end);
    if (offset == 0 || !arena.linked(offset) || arena.at(offset).used != 1) {
        std::fprintf(stderr, "[WARN] Ignored freeing %p: not an allocated block of the heap\n", pointer);
        return;
    }
    Fragment& fragment = arena.at(offset);
    uint32_t prev_offset = fragment.prev;
    uint32_t next_offset = fragment.next;
    bool join_left = prev_offset != 0 && arena.at(prev_offset).used == 0;
    bool join_right = next_offset != 0 && arena.at(next_offset).used == 0;

    // Everything the merge reads or writes, checked before anything changes: the free
    // neighbours and their free lists, the fragment after a free right neighbour, and the bin
    // the merged fragment goes to.
    uint32_t merged_size = fragment.size;
    bool sound = true;
    if (join_left) {
        sound = sound && arena.listed(prev_offset, bin_of(arena.at(prev_offset).size));
        merged_size += arena.at(prev_offset).size;
    }
    if (join_right) {
        sound = sound && arena.listed(next_offset, bin_of(arena.at(next_offset).size)) && arena.linked(next_offset);
        merged_size += arena.at(next_offset).size;
    }
    sound = sound && arena.can_insert(bin_of(merged_size));
    if (!sound) {
        std::fprintf(stderr, "[WARN] Ignored freeing %p: ", pointer);
        warn_damaged("the free");
        return;
    }

    fragment.used = 0;
    heap->diagnostics.allocated -= fragment.size;
    uint32_t merged = offset;
    if (join_left) {
        Fragment& prev = arena.at(prev_offset);
        arena.bin_remove(prev_offset);
        prev.size += fragment.size;
        fragment.size = 0;
        arena.link(prev_offset, next_offset);
        merged = prev_offset;
    }
    if (join_right) {
        Fragment& target = arena.at(merged);
        Fragment& next = arena.at(next_offset);
        arena.bin_remove(next_offset);
        target.size += next.size;
        next.size = 0;
        arena.link(merged, next.next);
    }
    arena.bin_insert(merged);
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
