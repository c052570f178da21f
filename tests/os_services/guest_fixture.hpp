// Guest memory with message queues for the OS services' tests, and what the host threads sent.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "hostos/events.hpp"
#include "hostos/messages.hpp"
#include "hostos/time.hpp"
#include "kiln/memory.hpp"

class GuestTest : public ::testing::Test {
protected:
    static constexpr uint32_t memory_size = 0x400000;
    // Message queues with room for every message a test sends.
    static constexpr uint32_t vi_queue = 0x80001000;
    static constexpr uint32_t ai_queue = 0x80001100;
    static constexpr uint32_t sp_queue = 0x80001200;
    static constexpr uint32_t dp_queue = 0x80001300;
    static constexpr uint32_t si_queue = 0x80001400;
    static constexpr uint32_t timer_queue = 0x80001500;
    static constexpr int32_t queue_capacity = 64;

    std::vector<uint8_t> memory = std::vector<uint8_t>(memory_size);
    uint8_t* rdram = memory.data();

    void SetUp() override {
        for (uint32_t queue : {vi_queue, ai_queue, sp_queue, dp_queue, si_queue, timer_queue}) {
            osCreateMesgQueue(rdram, queue, queue + 0x20000, queue_capacity);
        }
    }

    // Every registration goes, and every message a host thread posted is delivered, so that the
    // next test starts clean.
    void TearDown() override {
        // A timer thread the test started writes into this memory: it ends with the test.
        hostos::end_timers();
        for (uint32_t event : {hostos::event_sp, hostos::event_si, hostos::event_ai, hostos::event_dp}) {
            osSetEventMesg(rdram, event, 0, 0);
        }
        osViSetEvent(rdram, 0, 0, 1);
        hostos::dequeue_external_messages(rdram);
    }

    // Delivers the posted messages and takes every message a queue holds, oldest first.
    std::vector<uint32_t> take_messages(uint32_t queue) {
        hostos::dequeue_external_messages(rdram);
        auto* mq = kiln::guest_ptr<OSMesgQueue>(rdram, queue);
        std::vector<uint32_t> messages;
        for (int32_t i = 0; i < mq->count; i++) {
            messages.push_back(kiln::guest_u32(rdram, mq->messages + 4 * ((mq->first + i) % mq->capacity)));
        }
        mq->first = (mq->first + mq->count) % mq->capacity;
        mq->count = 0;
        return messages;
    }
};
