#pragma once
// The host forms of the model trails, the course's thrown-trail obstacle and
// the hit-reaction effects (ItemModelTrails.cpp). The racer modes create the
// heavy-knockdown trail and the spin-hit transition as tasks with a racer
// index as user id and spawn the stun icons; the course set-up spawns the
// obstacle (spawnRaceUiThrownTrailObstacle, game/race/course/CourseObjects.h).
// Nothing creates the single trail: a creator gives it a racer index as user id.

#include <cstdint>

namespace game {

void initRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task);
void updateRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task);
void renderRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task);

void initRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t task);
void updateRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t task);
void renderRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t task);

void initRaceUiSingleTrailEffect(uint8_t* rdram, uint32_t task);
void updateRaceUiSingleTrailEffect(uint8_t* rdram, uint32_t task);
void renderRaceUiSingleTrailEffect(uint8_t* rdram, uint32_t task);

void initRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task);
void updateRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task);
void renderRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task);

// Three icons a third of a turn apart around the racer (index 0..3); as many
// as the pool gives tasks for.
void spawnRaceUiStunOrbitingIcons(uint8_t* rdram, int16_t racerIndex);
void initRaceUiStunOrbitingIcon(uint8_t* rdram, uint32_t task);
void updateRaceUiStunOrbitingIcon(uint8_t* rdram, uint32_t task);
void renderRaceUiStunOrbitingIcon(uint8_t* rdram, uint32_t task);

}  // namespace game
