/*
 * Redirects a native function by overwriting its first bytes with an absolute jump, and undoes
 * this by writing the replaced bytes back. The jump is built for the processor the program is
 * compiled for, and patching and unpatching both go through one writing routine. That routine uses
 * the writable view of generated code where there is one, and otherwise opens the pages for
 * writing for a moment. Nothing here saves the old bytes, so the caller must keep them before it
 * patches.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "crucible/live_build.hpp"
#include "kiln/function_map.hpp"
#include "kiln/mod_code.hpp"

namespace mods = kiln::mods;

namespace {

void put_u32_le(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void put_u64_le(uint8_t* out, uint64_t value) {
    put_u32_le(out, static_cast<uint32_t>(value));
    put_u32_le(out + 4, static_cast<uint32_t>(value >> 32));
}

// The pages holding [address, address + size).
struct PageRange {
    uintptr_t start;
    size_t length;
};

PageRange pages_of(const void* address, size_t size) {
    auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto begin = reinterpret_cast<uintptr_t>(address);
    uintptr_t start = begin & ~(page_size - 1);
    // Both ends are rounded to page borders, since mprotect works on whole pages. With 4096-byte
    // pages, 16 bytes at 0x1FF8 start at 0x1000 and end at 0x3007 rounded down to 0x3000, so two
    // pages are covered.
    uintptr_t end = (begin + size + page_size - 1) & ~(page_size - 1);
    return {start, static_cast<size_t>(end - start)};
}

} // namespace

std::array<uint8_t, mods::function_patch_size> mods::function_patch_bytes_aarch64(const void* target) {
    // The load reads the eight bytes behind the two instructions, so the target must stay at
    // offset 8. The old value of x2 is lost.
    std::array<uint8_t, function_patch_size> bytes{};
    put_u32_le(bytes.data(), 0x58000042);     // ldr x2, #8
    put_u32_le(bytes.data() + 4, 0xD61F0040); // br x2
    put_u64_le(bytes.data() + 8, reinterpret_cast<uintptr_t>(target));
    return bytes;
}

std::array<uint8_t, mods::function_patch_size> mods::function_patch_bytes(const void* target) {
#if defined(__aarch64__)
    return function_patch_bytes_aarch64(target);
#elif defined(__x86_64__)
    // jmp [rip + 0], the absolute target, then two int3: no register is touched.
    std::array<uint8_t, function_patch_size> bytes{0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    // The address must start right behind the six bytes of the jump, where its zero displacement
    // points.
    put_u64_le(bytes.data() + 6, reinterpret_cast<uintptr_t>(target));
    bytes[14] = 0xCC;
    bytes[15] = 0xCC;
    return bytes;
#else
#error "no function patch for this architecture"
#endif
}

bool mods::write_code_bytes(void* address, const uint8_t* bytes, size_t size) {
    // Calls through registers look their targets up again.
    struct MapChanged {
        // Runs on each way out, after the write and also after a failed one.
        ~MapChanged() { kiln::function_map_changed(); }
    } map_changed;
    // Generated code has a writable view of its own.
    if (void* writable = Crucible::live_code_writable_address(address, size)) {
        std::memcpy(writable, bytes, size);
        __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + size);
        return true;
    }
    PageRange pages = pages_of(address, size);
    // Executable while writable: the code doing the write may share a page with its target.
    if (mprotect(reinterpret_cast<void*>(pages.start), pages.length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        return false;
    }
    std::memcpy(address, bytes, size);
    // The new bytes are in place even when this call fails and false is returned, so the cache is
    // cleared in both cases.
    bool protected_again = mprotect(reinterpret_cast<void*>(pages.start), pages.length, PROT_READ | PROT_EXEC) == 0;
    __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + size);
    return protected_again;
}

bool mods::patch_func(kiln_func_t target, const FunctionValue& replacement) {
    kiln_func_t destination = std::get<kiln_func_t>(replacement);
    std::array<uint8_t, function_patch_size> bytes = function_patch_bytes(reinterpret_cast<const void*>(destination));
    return write_code_bytes(reinterpret_cast<void*>(target), bytes.data(), bytes.size());
}

bool mods::unpatch_func(void* target, const PatchData& data) {
    return write_code_bytes(target, data.replaced_bytes.data(), data.replaced_bytes.size());
}
