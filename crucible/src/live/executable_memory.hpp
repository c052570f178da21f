// Executable memory for generated code.
//
// Code is written through one mapping and run through another: every block has a writable view
// and an executable view of the same pages, so no page is ever writable and executable at once.
// A block may carry unwind information, registered with the C++ runtime, so that exceptions
// thrown by native functions that generated code calls can unwind through the generated frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Crucible::live {

struct CodeBlock {
    void* rx = nullptr; // executable view
    void* rw = nullptr; // writable view
    size_t size = 0;

    // Executable view minus writable view.
    ptrdiff_t executable_offset() const {
        return reinterpret_cast<uint8_t*>(rx) - reinterpret_cast<uint8_t*>(rw);
    }
};

// How every frame of generated code looks at its call sites, in DWARF call-frame terms.
struct FrameDescription {
    uint8_t code_alignment;
    int8_t data_alignment;
    uint8_t return_address_register;
    std::vector<uint8_t> initial_instructions; // the rules at a function's entry
    std::vector<uint8_t> frame_instructions;   // the rules once the frame is set up
};

// Allocates a dual-mapped block of at least `size` bytes; false when no memory is left.
bool allocate_code(size_t size, CodeBlock& block);

// Registers one frame-description entry covering the whole executable view of `block`, whose
// rules hold at every call site within it. Removed again by free_code.
void register_unwind_info(const CodeBlock& block, const FrameDescription& frame);

// Removes the block's unwind information, if any, then frees the block. Takes the executable
// view; null does nothing.
void free_code(void* rx);

// The writable view of [rx_address, rx_address + size) when the range lies inside one allocated
// block, else null.
void* writable_address(const void* rx_address, size_t size);

// Writes an 8-byte code address, such as a call slot, through the writable view of the block
// whose executable view holds `rx_address`.
void write_code_pointer(void* rx_address, ptrdiff_t executable_offset, const void* value);

} // namespace Crucible::live
