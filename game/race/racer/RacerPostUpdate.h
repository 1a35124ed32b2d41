#pragma once
// The per-mode post-updates the racer's post-update reaches through
// racePlayerPostUpdateTable, by their host forms. `workArea` is
// kRaceSurfaceContactWorkSize bytes of guest memory the surface contact may
// overwrite (through the table, the frame below the caller's stack pointer).

#include <cstdint>

namespace game {

// Riding (mode 0) and the jump's crouch and charge (mode 2, the same rule):
// mode 22 when the racer left the ground, mode 7 when the ramp claims it; the
// body posed by the ride height.
void updateRacePlayerPostUpdateMode00(uint8_t* rdram, uint32_t racer, uint32_t workArea);
void updateRacePlayerPostUpdateAirborneLaunch(uint8_t* rdram, uint32_t racer, uint32_t workArea);
// The landings of the flights (modes 1 and 22) and of the aerial tricks.
void updateRacePlayerPostUpdateMode22(uint8_t* rdram, uint32_t racer, uint32_t workArea);
void updateRacePlayerPostUpdateAirborneTrick(uint8_t* rdram, uint32_t racer, uint32_t workArea);
// The course trigger volume's mode (29): back to flight once the volume lets go.
void updateRacePlayerPostUpdateMode29(uint8_t* rdram, uint32_t racer, uint32_t workArea);
// The launch ramp's mode (7).
void updateRacePlayerPostUpdateCourseObject(uint8_t* rdram, uint32_t racer, uint32_t workArea);
// Modes that need only the contact update.
void updateRacePlayerPostUpdateNoop(uint8_t* rdram, uint32_t racer, uint32_t workArea);

}  // namespace game
