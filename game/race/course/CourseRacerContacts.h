#pragma once
// What the course objects do to a racer they touch: the contact tests, the
// pushes out of a solid object, the item hits and the points a marker awards.
// The racers define them (game/race/racer/RacerContacts.cpp, RacerScore.cpp)
// over the racer records of game/race/RaceMemoryMap.h; they are declared here,
// on the course's floor, as the course objects call them directly. Plain
// functions, game thread only.

#include <cstdint>

#include "execution/guest/O32Args.h"

namespace game {

// `position` is the guest address of the object's (x, y, z), s32 16.16 each.
// Racer indices are taken as s16; one outside 0..3 touches nothing. Records
// whose isRacing is 0 are never tested.

// 1 when the racer's cylinder body overlaps the object's cylinder (strict
// vertical bounds), else 0.
int16_t isRacePlayerInsideCylinder(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                   int16_t racerIndex);
// Pushes the racer out of the object's cylinder when they touch.
void pushRacePlayerOutOfCylinder(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height, int16_t racerIndex);
// Every touching racer: pushed out, its contact velocity mirrored off the axis,
// the low 16 bits of causeBits ORed into pendingHitBits.
void pushRacePlayersOutOfCylinderAndApplyItemHit(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                                 uint32_t causeBits);
// Every touching racer: hit (bits, not moved) when its horizontalSpeed is at
// least speedThreshold, else pushed out without bits. causeBits is the fifth
// argument (sp + 16).
void pushRacePlayersOutOfCylinderOrApplyItemHit(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                                int32_t speedThreshold, uint32_t causeBits);
// Every racer whose sphere body lies inside the object's sphere gets the bits.
void applyItemHitToRacePlayersInsideSphere(uint8_t* rdram, uint32_t position, int32_t radius, uint32_t causeBits);
// One racer, unless invisible: 1 when its sphere body is inside (bits ORed).
int32_t tryApplyRacePlayerItemHit(uint8_t* rdram, uint32_t position, int32_t radius, uint32_t causeBits,
                                  int16_t racerIndex);

// Adds points (negative too) to both totals of a racer taking part, each
// capped at 99999 above and not bounded below.
void addRacePlayerScore(uint8_t* rdram, uint32_t racer, int32_t points);

namespace abi {
inline constexpr auto pushRacePlayersOutOfCylinderOrApplyItemHit =
    phc::guest::o32::adapter<&game::pushRacePlayersOutOfCylinderOrApplyItemHit>;
}  // namespace abi

}  // namespace game
