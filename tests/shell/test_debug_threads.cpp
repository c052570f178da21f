// Requests stored on one thread while another takes them: every value taken was stored, none is
// taken twice, and the words are only touched atomically (the ThreadSanitizer pass runs this).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "vale/debug.hpp"

namespace {

TEST(DebugRequestThreads, EveryTakenRequestWasStored) {
    constexpr int stores = 20000;
    std::atomic<bool> done{false};
    std::vector<uint64_t> taken;
    std::thread guest([&] {
        kiln_context ctx{};
        while (true) {
            const bool last = done.load();
            kiln_get_pending_set_time(nullptr, &ctx);
            if (ctx.r2 != 0xFFFF) {
                taken.push_back(ctx.r2);
            }
            if (last) {
                break;
            }
        }
    });
    for (int i = 0; i < stores; i++) {
        // Day 1: never the empty word; each value stored once.
        vale::set_time(1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i));
        vale::do_warp(0, 0, 0);
    }
    done.store(true);
    guest.join();

    ASSERT_FALSE(taken.empty());
    std::set<uint64_t> seen;
    for (uint64_t value : taken) {
        EXPECT_GE(value, 0x10000u);
        EXPECT_LT(value, 0x10000u + stores);
        EXPECT_TRUE(seen.insert(value).second) << "taken twice: " << value;
    }
    // Stored last and taken after the stores ended, or taken before: never lost to a second take.
    EXPECT_TRUE(seen.count(0x10000u + stores - 1) == 1);
    kiln_context ctx{};
    kiln_get_pending_warp(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, vale::pack_warp_request(vale::game_warps[0].scenes[0].entrance_id, 0));
}

} // namespace
