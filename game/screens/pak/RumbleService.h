#pragma once
// The rumble service: start requests any game-thread code makes, served once
// per retrace by serviceRumbleMotorRequest (a step function, called by id).
// The motor cells are the kernel's (KernelMemoryMap.h).

#include <cstdint>

namespace game {

// With the rumble gate open and bit `port` of rumblePakPortMask set, the
// port's motor runs from the next service; sends nothing.
void requestRumbleMotorStart(uint8_t* rdram, uint16_t port);

}  // namespace game
