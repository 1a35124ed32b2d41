// The idle waits of guest threads: wait on the external inbox, then let a
// higher-priority thread that an event made runnable take the CPU.
#include "corevisor/src/messages/Messages.h"

#include "corevisor/src/threads/Threads.h"

namespace corevisor {

void pause_self(uint8_t* rdram) {
    for (;;) {
        wait_for_external_message(rdram);
        // Skipped inside a native routine or on a non-guest thread, as the
        // run-queue check itself does.
        check_running_queue(rdram);
    }
}

void yield_self(uint8_t* rdram) {
    wait_for_external_message(rdram);
    check_running_queue(rdram);
}

void yield_self_1ms(uint8_t* rdram) {
    wait_for_external_message_timed(rdram, 1);
    check_running_queue(rdram);
}

}  // namespace corevisor
