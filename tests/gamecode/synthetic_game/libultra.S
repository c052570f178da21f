# Console-OS routines of the game at their guest addresses. The port never runs their code:
# the runtime, the native helpers or stubs stand in for them by address. Each would write a
# marker into v0 if it ran.
    .set noreorder
    .section .code.libultra, "ax"
    .org 0x0
    .globl osPfsChecker
    .type osPfsChecker, @function
osPfsChecker:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osPfsChecker, .-osPfsChecker
    .org 0x1868
    .globl osPiRawStartDma
    .type osPiRawStartDma, @function
osPiRawStartDma:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osPiRawStartDma, .-osPiRawStartDma
    .org 0x1958
    .globl osInitialize
    .type osInitialize, @function
osInitialize:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osInitialize, .-osInitialize
    .org 0x1D08
    .globl osCreateThread
    .type osCreateThread, @function
osCreateThread:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osCreateThread, .-osCreateThread
    .org 0x1E58
    .globl osStartThread
    .type osStartThread, @function
osStartThread:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osStartThread, .-osStartThread
    .org 0x1FA8
    .globl osCreateMesgQueue
    .type osCreateMesgQueue, @function
osCreateMesgQueue:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osCreateMesgQueue, .-osCreateMesgQueue
    .org 0x2018
    .globl osStopThread
    .type osStopThread, @function
osStopThread:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osStopThread, .-osStopThread
    .org 0x20D8
    .globl osSetThreadPri
    .type osSetThreadPri, @function
osSetThreadPri:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osSetThreadPri, .-osSetThreadPri
    .org 0x21B8
    .globl osGetCount
    .type osGetCount, @function
osGetCount:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osGetCount, .-osGetCount
    .org 0x2528
    .globl osSetEventMesg
    .type osSetEventMesg, @function
osSetEventMesg:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osSetEventMesg, .-osSetEventMesg
    .org 0x2598
    .globl osViSetEvent
    .type osViSetEvent, @function
osViSetEvent:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osViSetEvent, .-osViSetEvent
    .org 0x26A8
    .globl osRecvMesg
    .type osRecvMesg, @function
osRecvMesg:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osRecvMesg, .-osRecvMesg
    .org 0x27E8
    .globl osSendMesg
    .type osSendMesg, @function
osSendMesg:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osSendMesg, .-osSendMesg
    .org 0x2938
    .globl osViSetMode
    .type osViSetMode, @function
osViSetMode:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osViSetMode, .-osViSetMode
    .org 0x2C98
    .globl osDpGetCounters
    .type osDpGetCounters, @function
osDpGetCounters:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osDpGetCounters, .-osDpGetCounters
    .org 0x2D68
    .globl osViSwapBuffer
    .type osViSwapBuffer, @function
osViSwapBuffer:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osViSwapBuffer, .-osViSwapBuffer
    .org 0x2EE4
    .globl osSpTaskLoad
    .type osSpTaskLoad, @function
osSpTaskLoad:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osSpTaskLoad, .-osSpTaskLoad
    .org 0x3044
    .globl osSpTaskStartGo
    .type osSpTaskStartGo, @function
osSpTaskStartGo:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osSpTaskStartGo, .-osSpTaskStartGo
    .org 0x3208
    .globl osAiSetFrequency
    .type osAiSetFrequency, @function
osAiSetFrequency:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osAiSetFrequency, .-osAiSetFrequency
    .org 0x3488
    .globl osGetTime
    .type osGetTime, @function
osGetTime:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osGetTime, .-osGetTime
    .org 0x3518
    .globl __ull_rshift
    .type __ull_rshift, @function
__ull_rshift:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __ull_rshift, .-__ull_rshift
    .org 0x35BC
    .globl __ll_lshift
    .type __ll_lshift, @function
__ll_lshift:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __ll_lshift, .-__ll_lshift
    .org 0x35E8
    .globl __ll_rem
    .type __ll_rem, @function
__ll_rem:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __ll_rem, .-__ll_rem
    .org 0x3710
    .globl __ll_mod
    .type __ll_mod, @function
__ll_mod:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __ll_mod, .-__ll_mod
    .org 0x37AC
    .globl __ll_rshift
    .type __ll_rshift, @function
__ll_rshift:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __ll_rshift, .-__ll_rshift
    .org 0x37D8
    .globl osAiSetNextBuffer
    .type osAiSetNextBuffer, @function
osAiSetNextBuffer:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osAiSetNextBuffer, .-osAiSetNextBuffer
    .org 0x3F78
    .globl osPiStartDma
    .type osPiStartDma, @function
osPiStartDma:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osPiStartDma, .-osPiStartDma
    .org 0x4C68
    .globl next_interrupt
    .type next_interrupt, @function
next_interrupt:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size next_interrupt, .-next_interrupt
    .org 0x4CA0
    .globl IP6_Hdlr
    .type IP6_Hdlr, @function
IP6_Hdlr:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size IP6_Hdlr, .-IP6_Hdlr
    .org 0x53A8
    .globl osYieldThread
    .type osYieldThread, @function
osYieldThread:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osYieldThread, .-osYieldThread
    .org 0x5528
    .globl osSetTimer
    .type osSetTimer, @function
osSetTimer:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osSetTimer, .-osSetTimer
    .org 0x91D8
    .globl osContInit
    .type osContInit, @function
osContInit:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osContInit, .-osContInit
    .org 0x9648
    .globl osContStartReadData
    .type osContStartReadData, @function
osContStartReadData:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osContStartReadData, .-osContStartReadData
    .org 0x970C
    .globl osContGetReadData
    .type osContGetReadData, @function
osContGetReadData:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osContGetReadData, .-osContGetReadData
    .org 0x98A8
    .globl osEepromProbe
    .type osEepromProbe, @function
osEepromProbe:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osEepromProbe, .-osEepromProbe
    .org 0xA238
    .globl osEepromLongWrite
    .type osEepromLongWrite, @function
osEepromLongWrite:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osEepromLongWrite, .-osEepromLongWrite
    .org 0xC1E8
    .globl __d_to_ll
    .type __d_to_ll, @function
__d_to_ll:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __d_to_ll, .-__d_to_ll
    .org 0xC35C
    .globl __ll_to_d
    .type __ll_to_d, @function
__ll_to_d:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __ll_to_d, .-__ll_to_d
    .org 0xFF88
    .globl osJamMesg
    .type osJamMesg, @function
osJamMesg:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osJamMesg, .-osJamMesg
    .org 0x10438
    .globl osDestroyThread
    .type osDestroyThread, @function
osDestroyThread:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size osDestroyThread, .-osDestroyThread
    .org 0x13FF8
    .globl __osSiDeviceBusy
    .type __osSiDeviceBusy, @function
__osSiDeviceBusy:
    lui   $v0, 0xDEAD
    jr    $ra
    nop
    .size __osSiDeviceBusy, .-__osSiDeviceBusy
