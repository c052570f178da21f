/*
 * Replaces global forms of operator new and delete with ones over std::malloc and std::free. While
 * allocationsDuring runs its code, a flag makes each request to new add one to the count; frees
 * leave it alone. Array forms forward to the single-object ones, so an array counts once.
 */
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

bool counting = false;
size_t count = 0;

} // namespace

size_t allocationsDuring(const std::function<void()> &code) {
    count = 0;
    counting = true;
    code();
    counting = false;
    return count;
}

void *operator new(size_t size) {
    if (counting) {
        count++;
    }
    // A zero-size new must return a non-null pointer, but malloc(0) may return null.
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
// The no-throw forms (std::stable_sort's buffer) come from the same heap as the deletes above.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (counting) {
        count++;
    }
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
