// The guest heap: guest memory above the game (and loaded mod code) that guest and host code
// allocate from. A constant-time half-fit allocator with power-of-two fragments and 32
// segregated free lists that keeps its bookkeeping inside the arena as 32-bit offsets, so its
// blocks are addressable by guest pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiln/context.hpp"

struct O1HeapDiagnostics {
    uint32_t capacity;          // bytes available to fragments
    uint32_t allocated;         // bytes in used fragments, headers included
    uint32_t peak_allocated;
    uint32_t peak_request_size; // largest amount ever requested
    uint64_t oom_count;         // requests (amount > 0) that could not be served
};

// The instance header at the start of the arena, 160 bytes.
struct O1HeapInstance {
    uint32_t bins[32]; // first free fragment of bin i: sizes in [32 << i, 64 << i)
    uint32_t nonempty_bin_mask;
    uint32_t reserved;
    O1HeapDiagnostics diagnostics;
};
static_assert(sizeof(O1HeapInstance) == 160);

// Creates a heap over size bytes at base (16-byte aligned, at least 192 bytes); null otherwise.
O1HeapInstance* o1heapInit(void* base, uint32_t size);
// A 16-byte aligned block of at least amount bytes, or null.
void* o1heapAllocate(O1HeapInstance* heap, uint32_t amount);
// Frees a block. Null does nothing; a pointer that is not a live block of this heap is ignored
// with a warning.
void o1heapFree(O1HeapInstance* heap, void* pointer);
O1HeapDiagnostics o1heapGetDiagnostics(const O1HeapInstance* heap);
// The allocator's self-check of its header.
bool o1heapDoInvariantsHold(const O1HeapInstance* heap);

// Game functions. kiln_alloc: a0 size -> v0 guest address of the block or 0. kiln_free: a0
// guest address of a block (0 does nothing).
extern "C" void kiln_alloc(uint8_t* rdram, kiln_context* ctx);
extern "C" void kiln_free(uint8_t* rdram, kiln_context* ctx);

namespace kiln {

// Creates the heap from the guest address start (rounded up to 16) to the end of usable guest
// memory. A heap that cannot be created ends the process with a message.
void init_heap(uint8_t* rdram, uint32_t start);
// Host-side allocation from the guest heap: a host pointer into guest memory, or null.
void* alloc(uint8_t* rdram, size_t size);
void free(uint8_t* rdram, void* pointer);
// Offers kiln_alloc and kiln_free to mods by name.
void register_heap_exports();

} // namespace kiln
