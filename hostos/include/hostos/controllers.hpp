// Controllers and rumble: libultra's serial-interface routines on top of the shell's input
// callbacks.
#pragma once

#include <cstdint>

// A controller's state as osContGetReadData hands it back: the fields of the guest record, in
// host byte order.
struct OSContPad {
    uint16_t button;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t err_no;
};

namespace hostos {

inline constexpr int max_controllers = 4;
// Error code of a controller that did not answer.
inline constexpr uint8_t cont_no_response_error = 8;

// Called before each display list and by the guest export kiln_measure_latency; does nothing.
void measure_input_latency();

} // namespace hostos

extern "C" {

// Queue arguments are accepted and not used: the controller event message always goes to the
// queue registered for the SI event. Status and accessory arguments are guest addresses.
int32_t osContInit(uint8_t* rdram, uint32_t mq, uint8_t* bit_pattern, uint32_t status);
int32_t osContReset(uint8_t* rdram, uint32_t mq, uint32_t status);
int32_t osContStartQuery(uint8_t* rdram, uint32_t mq);
void osContGetQuery(uint8_t* rdram, uint32_t status);
int32_t osContStartReadData(uint8_t* rdram, uint32_t mq);
// Fills the first controller-count records of a host array of four.
void osContGetReadData(OSContPad* pads);
int32_t osContSetCh(uint8_t channels);
int32_t osMotorInit(uint8_t* rdram, uint32_t mq, uint32_t pfs, int32_t channel);
int32_t osMotorStart(uint8_t* rdram, uint32_t pfs);
int32_t osMotorStop(uint8_t* rdram, uint32_t pfs);
int32_t __osMotorAccess(uint8_t* rdram, uint32_t pfs, uint32_t flag);

} // extern "C"
