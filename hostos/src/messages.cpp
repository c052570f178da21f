#include "hostos/messages.hpp"

#include <chrono>
#include <cstdio>
#include <deque>

#include "blocking_queue.hpp"
#include "hostos/threads.hpp"
#include "thread_context.hpp"

namespace {

// A message posted by a host thread that is not a guest thread.
struct QueuedMessage {
    uint32_t queue;
    OSMesg message;
    bool jam; // put in front, as osJamMesg does
};

// Both are never destroyed: guest threads and the timer thread are not joined when the program
// ends, and may still post, deliver or wait while the process exits (destroying a condition
// variable that a thread waits on blocks the exit for ever).

// Posted by host threads, taken by guest threads. First in, first out across all posting
// threads: a message posted after another one's post returned is delivered after it.
hostos::BlockingQueue<QueuedMessage>& external_messages = *new hostos::BlockingQueue<QueuedMessage>();
// Taken from the external queue but not yet delivered; only the executing guest thread uses it.
std::deque<QueuedMessage>& pending_messages = *new std::deque<QueuedMessage>();

// The slot `steps` places after the oldest message's. In 64 bits: in a queue of nearly 2^31
// slots, first + count passes the largest 32-bit value.
int32_t slot_after_first(const OSMesgQueue* mq, int64_t steps) {
    return static_cast<int32_t>((static_cast<int64_t>(mq->first) + steps) % mq->capacity);
}

// Guest address of a slot's word.
uint32_t slot_address(const OSMesgQueue* mq, int32_t slot) {
    return mq->messages + 4u * static_cast<uint32_t>(slot);
}

// Places a message and makes the first thread waiting to receive runnable.
void place_message(uint8_t* rdram, uint32_t queue, OSMesg message, bool jam) {
    OSMesgQueue* mq = hostos::queue_record(rdram, queue);
    int32_t slot;
    if (jam) {
        mq->first = slot_after_first(mq, int64_t{mq->capacity} - 1);
        slot = mq->first;
    } else {
        slot = slot_after_first(mq, mq->count);
    }
    kiln::guest_u32(rdram, slot_address(mq, slot)) = message;
    mq->count++;
    if (mq->recv_list != 0) {
        hostos::schedule_running_thread(rdram, hostos::thread_queue_pop(rdram, queue));
    }
}

void drain_external_messages() {
    QueuedMessage message;
    while (external_messages.try_dequeue(message)) {
        pending_messages.push_back(message);
    }
}

// Delivers pending messages in posting order, up to the first one whose queue is full.
void flush_pending_messages(uint8_t* rdram) {
    while (!pending_messages.empty()) {
        const QueuedMessage& message = pending_messages.front();
        if (MQ_IS_FULL(hostos::queue_record(rdram, message.queue))) {
            return;
        }
        place_message(rdram, message.queue, message.message, message.jam);
        pending_messages.pop_front();
    }
}

// Blocks the caller in one of a queue's thread lists until another thread wakes it.
void block_on(uint8_t* rdram, uint32_t list, const char* routine, const char* direction) {
    uint32_t self = hostos::require_self(routine);
    if (hostos::trace_threads()) {
        std::printf("[Message Queue] Thread %d is blocked on %s\n", hostos::thread_record(rdram, self)->id, direction);
    }
    hostos::thread_queue_insert(rdram, list, self);
    hostos::run_next_thread_and_wait(rdram);
}

int32_t send_message(uint8_t* rdram, uint32_t queue, OSMesg message, int32_t flag, bool jam) {
    if (!hostos::is_game_thread()) {
        hostos::enqueue_external_message(queue, message, jam);
        return 0;
    }
    hostos::dequeue_external_messages(rdram);

    OSMesgQueue* mq = hostos::queue_record(rdram, queue);
    if (flag == OS_MESG_BLOCK) {
        while (MQ_IS_FULL(mq)) {
            block_on(rdram, queue + 4, jam ? "osJamMesg" : "osSendMesg", "send");
        }
    }
    bool placed = !MQ_IS_FULL(mq);
    if (placed) {
        place_message(rdram, queue, message, jam);
    }
    hostos::check_running_queue(rdram);
    return placed ? 0 : -1;
}

} // namespace

namespace hostos {

void wait_for_external_message(uint8_t* rdram) {
    drain_external_messages();
    if (pending_messages.empty()) {
        QueuedMessage message;
        external_messages.wait_dequeue(message);
        pending_messages.push_back(message);
        drain_external_messages();
    }
    flush_pending_messages(rdram);
}

void wait_for_external_message_timed(uint8_t* rdram, uint32_t milliseconds) {
    drain_external_messages();
    if (pending_messages.empty()) {
        QueuedMessage message;
        if (external_messages.wait_dequeue_timed(message, std::chrono::milliseconds(milliseconds))) {
            pending_messages.push_back(message);
            drain_external_messages();
        }
    }
    flush_pending_messages(rdram);
}

void enqueue_external_message(uint32_t queue, OSMesg message, bool jam) {
    external_messages.enqueue(QueuedMessage{queue, message, jam});
}

void dequeue_external_messages(uint8_t* rdram) {
    drain_external_messages();
    flush_pending_messages(rdram);
}

} // namespace hostos

extern "C" void osCreateMesgQueue(uint8_t* rdram, uint32_t queue, uint32_t messages, int32_t capacity) {
    OSMesgQueue* mq = hostos::queue_record(rdram, queue);
    mq->recv_list = 0;
    mq->send_list = 0;
    mq->count = 0;
    mq->first = 0;
    mq->capacity = capacity;
    mq->messages = messages;
}

extern "C" int32_t osSendMesg(uint8_t* rdram, uint32_t queue, OSMesg message, int32_t flag) {
    return send_message(rdram, queue, message, flag, false);
}

extern "C" int32_t osJamMesg(uint8_t* rdram, uint32_t queue, OSMesg message, int32_t flag) {
    return send_message(rdram, queue, message, flag, true);
}

extern "C" int32_t osRecvMesg(uint8_t* rdram, uint32_t queue, uint32_t message_out, int32_t flag) {
    hostos::dequeue_external_messages(rdram);

    OSMesgQueue* mq = hostos::queue_record(rdram, queue);
    if (flag == OS_MESG_BLOCK) {
        while (MQ_IS_EMPTY(mq)) {
            block_on(rdram, queue, "osRecvMesg", "receive");
        }
    }
    bool taken = !MQ_IS_EMPTY(mq);
    if (taken) {
        if (message_out != 0) {
            kiln::guest_u32(rdram, message_out) = kiln::guest_u32(rdram, slot_address(mq, mq->first));
        }
        mq->first = slot_after_first(mq, 1);
        mq->count--;
        if (mq->send_list != 0) {
            hostos::schedule_running_thread(rdram, hostos::thread_queue_pop(rdram, queue + 4));
        }
    }
    hostos::check_running_queue(rdram);
    return taken ? 0 : -1;
}
