#pragma once
// Held items, shields and actions used on Z and B or on a computer racer's
// rolls. Plain functions; game thread only.

#include <cstdint>
#include <span>

namespace game {

// One row of the item table: the held item kind and its projectile's init
// callback, created with quota kind index + 1, priority 60 and user id index.
struct RaceItemUse {
    int8_t kind;
    uint32_t init;
};
std::span<const RaceItemUse> raceItemUses();

// Fires the held item and a shield when the racer uses them this frame.
void updateRacePlayerItemEffectUse(uint8_t* rdram, uint32_t racer);
// Uses the held action when the racer uses it this frame.
void updateRacePlayerActionEffectUse(uint8_t* rdram, uint32_t racer);

}  // namespace game
