// Registers the device steps of the OS layer's start-up before main: preinit
// starts the event threads and then, after the timers, audio. The engine links
// its components whole, so this runs in every engine build.
#include "corevisor/src/audio/Audio.h"
#include "corevisor/src/events/Events.h"
#include "corevisor/src/startup/Startup.h"

namespace corevisor::events {

namespace {
[[maybe_unused]] const bool registered = [] {
    set_device_startup({&init_events, &init_audio});
    return true;
}();
}  // namespace

}  // namespace corevisor::events
