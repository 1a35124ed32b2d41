#pragma once
// The services of later components the racers' frame calls by their host
// forms, whose minimal bodies are in PendingRaceServices.cpp until their own
// components take them over (with the same signatures).

#include <cstdint>

namespace game {

// The input history: records the racer's raw input of this frame, or writes
// heldButtons, stickX and stickY of the racer from it.
void recordRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);
void playRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);
// The racer's projected position, refreshed at the end of its surface contact.
void updateRacePlayerProjectedPosition(uint8_t* rdram, uint32_t racer);
// Poses the racer's joints from `motion` at `position` with `weight`.
void interpolateRaceMotionJointAnimationFrame(uint8_t* rdram, uint32_t racer, int32_t motion, int32_t position,
                                              int32_t weight);
// The race HUD's score popups: points for a racer, and the trick-attack
// popup (bonus 1 for the jump that completes every trick count).
void spawnRaceUiScorePopup(uint8_t* rdram, int32_t points, int32_t racerIndex);
void spawnRaceUiTrickScorePopup(uint8_t* rdram, int32_t points, int32_t bonus);

// The hit resolver's services: 17 cue offers (0 accepted, 1 refused), the
// racer's voice of a kind, the hit effect and the item-effect type of a ground.
int32_t tryQueueRacePlayerHitCueSlowdown(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueNudge(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueSpin(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueSpinout(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueGhostSpinout(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueLaunch(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCuePushForward(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCuePushBack(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueTrip(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueStun(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueSlide(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueObstacle(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueHeavyKnockdown(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueItemSteal(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueGhostSlowdown(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueTerrainFall(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueTerrainCrash(uint8_t* rdram, uint32_t racer);
void enqueueRacePlayerVoiceSound(uint8_t* rdram, uint32_t racer, int32_t kind);
void spawnRacePlayerHitEffect(uint8_t* rdram, int16_t racerIndex, int32_t angle, int32_t kind, int32_t halfHeight,
                              int32_t radius);
int32_t getRaceItemEffectType(uint8_t* rdram, int32_t surfaceType);

// The action effects the action use calls: the speed fan of a racer, the
// sparkle and the ghost slowdown targets of a racer index.
void startSpeedFanEffect(uint8_t* rdram, uint32_t racer);
void spawnRacePlayerSparkleEffect(uint8_t* rdram, int16_t racerIndex);
void spawnGhostSlowdownTargets(uint8_t* rdram, int16_t racerIndex);

}  // namespace game
