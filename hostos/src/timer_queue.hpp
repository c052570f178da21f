// The active guest timers, owned by the timer thread.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>

namespace hostos {

// Offsets of the fields of a guest OSTimer record. Interval and due are 64-bit values stored as
// one host-order value each.
namespace os_timer {
inline constexpr uint32_t interval = 0x08;
inline constexpr uint32_t due = 0x10;
inline constexpr uint32_t queue = 0x18;
inline constexpr uint32_t message = 0x1C;
} // namespace os_timer

uint64_t read_timer_u64(uint8_t* rdram, uint32_t timer, uint32_t field);
void write_timer_u64(uint8_t* rdram, uint32_t timer, uint32_t field, uint64_t value);

// Active timers ordered by due tick, then by the record's address. Every entry keeps its own
// copy of the due tick: the guest may rewrite a record's due field while the timer is active,
// and the order must not change under an element of the set.
class TimerQueue {
public:
    struct Entry {
        uint64_t due;
        uint32_t timer;
        auto operator<=>(const Entry&) const = default;
    };

    using SendFunction = void (*)(uint8_t* rdram, uint32_t mq, uint32_t msg);

    // Makes the timer due at `due`; a timer that is already active moves.
    void set(uint32_t timer, uint64_t due);
    // Stops the timer when it is active.
    void remove(uint32_t timer);

    bool empty() const { return order_.empty(); }
    const Entry& first() const { return *order_.begin(); }

    // Fires the earliest timer at tick `now`: sends its message, and a periodic timer becomes
    // due again `interval` ticks from now.
    void fire_first(uint8_t* rdram, uint64_t now, SendFunction send);

private:
    std::set<Entry> order_;
    std::unordered_map<uint32_t, uint64_t> due_by_timer_;
};

} // namespace hostos
