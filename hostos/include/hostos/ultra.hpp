// The console OS records that live in guest memory, as the host sees them.
//
// Guest words are stored in host byte order, so a record is a struct of host-order u32 fields.
// The two halfwords of a guest word appear swapped: a guest halfword at offset N is the host
// halfword at offset N ^ 2.
#pragma once

#include <cstddef>
#include <cstdint>

// A message: a guest pointer or a number, passed unchanged.
typedef uint32_t OSMesg;

// Flag values of the message routines: 1 blocks, any other value does not.
inline constexpr int32_t OS_MESG_NOBLOCK = 0;
inline constexpr int32_t OS_MESG_BLOCK = 1;

struct UltraThreadContext;

// A guest thread record. Only the fields the OS layer uses are named.
struct OSThread_t {
    uint32_t next;       // next thread in whichever queue holds this one; 0 ends the list
    int32_t priority;    // larger runs first
    uint32_t queue;      // id of the queue holding the thread: 0xFFFFFFFF running queue, 0 none
    uint32_t tlnext;
    uint16_t flags;      // guest offset 0x12
    uint16_t state;      // guest offset 0x10: 0 until first queued, then 1
    int32_t id;          // used in every diagnostic line
    uint32_t fp;
    uint32_t reserved;
    UltraThreadContext* context; // host context; 0 once the thread has ended
    uint32_t sp;         // initial stack pointer: stack top - 16
};

static_assert(offsetof(OSThread_t, priority) == 0x04);
static_assert(offsetof(OSThread_t, queue) == 0x08);
static_assert(offsetof(OSThread_t, state) == (0x10 ^ 2));
static_assert(offsetof(OSThread_t, id) == 0x14);
static_assert(offsetof(OSThread_t, context) == 0x20);
static_assert(offsetof(OSThread_t, sp) == 0x28);

// A guest message queue.
struct OSMesgQueue {
    uint32_t recv_list; // threads blocked waiting for a message; queue id Q
    uint32_t send_list; // threads blocked because the queue is full; queue id Q + 4
    int32_t count;      // messages held
    int32_t first;      // slot of the oldest message
    int32_t capacity;   // number of message slots
    uint32_t messages;  // guest address of the OSMesg slots
};

static_assert(sizeof(OSMesgQueue) == 0x18);

inline int32_t MQ_GET_COUNT(const OSMesgQueue* mq) {
    return mq->count;
}

inline bool MQ_IS_EMPTY(const OSMesgQueue* mq) {
    return mq->count == 0;
}

inline bool MQ_IS_FULL(const OSMesgQueue* mq) {
    return mq->count >= mq->capacity;
}

// An RSP task record: 64 bytes, 16 words.
struct OSTask {
    uint32_t type;       // 1: graphics task; 2: audio task
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;      // guest address of the microcode text
    uint32_t ucode_size;
    uint32_t ucode_data; // guest address of the microcode data
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;   // guest address of the display list or command list
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};

static_assert(sizeof(OSTask) == 64);
static_assert(offsetof(OSTask, ucode) == 0x10);
static_assert(offsetof(OSTask, ucode_data) == 0x18);
static_assert(offsetof(OSTask, data_ptr) == 0x30);
