#pragma once
// Waiting by polling, for hand-offs between threads that usually complete within microseconds:
// cheaper than waking a sleeping thread, which costs tens of microseconds on some machines.
#include <thread>

namespace kit {

// True where spinning can pay: on a single core the thread waited for cannot run meanwhile.
inline bool spinningHelps() {
    static const bool severalCores = std::thread::hardware_concurrency() > 1;
    return severalCores;
}

// One turn of a polling loop; tells the processor that the thread is only waiting.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace kit
