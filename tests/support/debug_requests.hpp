// The debug menu's pending requests as guest code takes them (vale/debug.hpp): each call returns
// v0 of the take function, which also resets the request.
#pragma once

#include <cstdint>

#include "vale/debug.hpp"

inline uint64_t take_warp() {
    kiln_context ctx{};
    ctx.r2 = 0x1234; // overwritten by every take
    kiln_get_pending_warp(nullptr, &ctx);
    return ctx.r2;
}

inline uint64_t take_time() {
    kiln_context ctx{};
    ctx.r2 = 0x1234;
    kiln_get_pending_set_time(nullptr, &ctx);
    return ctx.r2;
}
