// Guest message queues and the delivery of messages sent by host threads.
//
// Guest threads place messages into guest queues directly. Every other host thread (VI, Gfx,
// SP task, timers) posts them to an external queue instead; a guest thread delivers
// them at its next message call, or the idle thread while it waits. Delivery keeps the posting
// order and stops at the first message whose queue is full.
#pragma once

#include <cstdint>

#include "hostos/ultra.hpp"

extern "C" {

void osCreateMesgQueue(uint8_t* rdram, uint32_t queue, uint32_t messages, int32_t capacity);
// 0 when sent (or posted from a host thread), -1 when the queue was full and flag is not
// OS_MESG_BLOCK.
int32_t osSendMesg(uint8_t* rdram, uint32_t queue, OSMesg message, int32_t flag);
// As osSendMesg, but the message goes in front of those already held.
int32_t osJamMesg(uint8_t* rdram, uint32_t queue, OSMesg message, int32_t flag);
// 0 when a message was taken, -1 when the queue was empty and flag is not OS_MESG_BLOCK.
// message_out is the guest address of a word that receives the message, or 0 to discard it.
int32_t osRecvMesg(uint8_t* rdram, uint32_t queue, uint32_t message_out, int32_t flag);

} // extern "C"

namespace hostos {

// Waits until a host-side message is pending, then delivers what can be delivered.
void wait_for_external_message(uint8_t* rdram);
// The same, waiting at most the given time.
void wait_for_external_message_timed(uint8_t* rdram, uint32_t milliseconds);

// Posts a message from any thread.
void enqueue_external_message(uint32_t queue, OSMesg message, bool jam);
// Delivers pending host-side messages without waiting.
void dequeue_external_messages(uint8_t* rdram);

} // namespace hostos
