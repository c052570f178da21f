// Which sanitizer the test was built with, for the few tests that cannot run under one (a limit on
// the address space leaves no room for its shadow memory).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define SV_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SV_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define SV_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SV_TEST_THREAD_SANITIZER 1
#endif
#endif
