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
