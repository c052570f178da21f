#include "live/executable_memory.hpp"

#include <asmjit/core.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

// The C++ runtime's registry of frame descriptions for code it did not load itself. The argument
// is the start of a list of entries (a CIE followed by its FDEs) ending with a zero length word.
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace Crucible::live {
namespace {

// The allocator and the unwind registry are never destroyed: code they hold may be running, or be
// unwound through, on threads still going while the process exits (the game's threads are not
// joined), and destroying the allocator unmaps every block of code.
asmjit::JitAllocator& allocator() {
    static asmjit::JitAllocator::CreateParams params = [] {
        asmjit::JitAllocator::CreateParams p;
        p.options = asmjit::JitAllocatorOptions::kUseDualMapping;
        return p;
    }();
    static asmjit::JitAllocator& instance = *new asmjit::JitAllocator(&params);
    return instance;
}

// Registered frame tables by the executable address of their block.
struct UnwindRegistry {
    std::mutex mutex;
    std::unordered_map<void*, std::unique_ptr<uint8_t[]>> tables;
};

UnwindRegistry& unwind_registry() {
    static UnwindRegistry& registry = *new UnwindRegistry();
    return registry;
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void put_u64(std::vector<uint8_t>& out, uint64_t value) {
    put_u32(out, static_cast<uint32_t>(value));
    put_u32(out, static_cast<uint32_t>(value >> 32));
}

void patch_u32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Pads an entry that started at `start` with DW_CFA_nop to a multiple of 8 bytes and writes its
// length (which does not count the length word itself).
void close_entry(std::vector<uint8_t>& out, size_t start) {
    while ((out.size() - start) % 8 != 0) {
        out.push_back(0);
    }
    patch_u32(out, start, static_cast<uint32_t>(out.size() - start - 4));
}

// One CIE, one FDE for [begin, begin + size), and the terminating zero word.
std::vector<uint8_t> build_frame_table(uintptr_t begin, size_t size, const FrameDescription& frame) {
    std::vector<uint8_t> out;
    size_t cie = out.size();
    put_u32(out, 0); // length
    put_u32(out, 0); // CIE id
    out.push_back(1); // version
    for (char c : {'z', 'R', '\0'}) {
        out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(frame.code_alignment);                        // ULEB128, below 128
    out.push_back(static_cast<uint8_t>(frame.data_alignment & 0x7F)); // SLEB128, -64..63
    out.push_back(frame.return_address_register);
    out.push_back(1);    // augmentation data length
    out.push_back(0x00); // FDE addresses: absolute, pointer-sized
    out.insert(out.end(), frame.initial_instructions.begin(), frame.initial_instructions.end());
    close_entry(out, cie);

    size_t fde = out.size();
    put_u32(out, 0);
    put_u32(out, static_cast<uint32_t>(out.size() - cie)); // distance back to the CIE
    put_u64(out, begin);
    put_u64(out, size);
    out.push_back(0); // augmentation data length
    out.insert(out.end(), frame.frame_instructions.begin(), frame.frame_instructions.end());
    close_entry(out, fde);

    put_u32(out, 0);
    return out;
}

} // namespace

bool allocate_code(size_t size, CodeBlock& block) {
    void* rx = nullptr;
    void* rw = nullptr;
    if (allocator().alloc(&rx, &rw, size) != asmjit::kErrorOk) {
        return false;
    }
    block = {rx, rw, size};
    return true;
}

void register_unwind_info(const CodeBlock& block, const FrameDescription& frame) {
    std::vector<uint8_t> table = build_frame_table(reinterpret_cast<uintptr_t>(block.rx), block.size, frame);
    auto stored = std::make_unique<uint8_t[]>(table.size());
    std::memcpy(stored.get(), table.data(), table.size());
    UnwindRegistry& registry = unwind_registry();
    std::lock_guard lock(registry.mutex);
    __register_frame(stored.get());
    registry.tables[block.rx] = std::move(stored);
}

void free_code(void* rx) {
    if (rx == nullptr) {
        return;
    }
    {
        UnwindRegistry& registry = unwind_registry();
        std::lock_guard lock(registry.mutex);
        auto found = registry.tables.find(rx);
        if (found != registry.tables.end()) {
            __deregister_frame(found->second.get());
            registry.tables.erase(found);
        }
    }
    allocator().release(rx);
}

void* writable_address(const void* rx_address, size_t size) {
    void* block_rx = nullptr;
    void* block_rw = nullptr;
    size_t block_size = 0;
    if (rx_address == nullptr ||
        allocator().query(const_cast<void*>(rx_address), &block_rx, &block_rw, &block_size) != asmjit::kErrorOk) {
        return nullptr;
    }
    size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(rx_address) - static_cast<uint8_t*>(block_rx));
    if (offset > block_size || size > block_size - offset) {
        return nullptr;
    }
    return static_cast<uint8_t*>(block_rw) + offset;
}

void write_code_pointer(void* rx_address, ptrdiff_t executable_offset, const void* value) {
    auto* rw_address = reinterpret_cast<uint8_t*>(rx_address) - executable_offset;
    // Call slots are 8-byte aligned: the store is atomic for a thread that runs the code.
    reinterpret_cast<std::atomic<const void*>*>(rw_address)->store(value, std::memory_order_release);
}

} // namespace Crucible::live
