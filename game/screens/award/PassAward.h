#pragma once
// The pass award celebration: after a one-player race, game task 4 decides
// whether the player earned the next pass level, stores it in port 0's save
// image and plays the scene (podium, characters, banner, label, confetti),
// then hands back to the race flow. The cells are in PassAwardMemoryMap.h; the
// widgets are game functions (Functions.def) reached through their tasks.

#include <cstdint>

#include "game/screens/award/PassAwardMemoryMap.h"

namespace game {

// Applies the promotion table to port 0's save image: with mode 0 and one
// player, the stored level rises by at most one step when its courses were
// won, and level 3 sets pendingEndingCreditsFlag. The new level, or 0 when
// nothing was earned (nothing is written then).
uint8_t applyPassAwardPromotion(uint8_t* rdram);

// The banner's flight at counter c: y and z in 16.16 and the roll.
int32_t congratulationsBannerY(const uint8_t* rdram, int32_t counter);
int32_t congratulationsBannerZ(int32_t counter);
int16_t congratulationsBannerRoll(const uint8_t* rdram, int32_t counter);

void createPassAwardOpponent(uint8_t* rdram, int32_t slot, int32_t character);

void initPassAwardPodium(uint8_t* rdram, uint32_t task);
void renderPassAwardPodium(uint8_t* rdram, uint32_t task);
void drawPassAwardCourseBackdrop(uint8_t* rdram, uint32_t task);
void drawPassAwardPodiumModels(uint8_t* rdram, uint32_t task);
void updatePassAwardWinner(uint8_t* rdram, uint32_t task);
void stopPassAwardWinner(uint8_t* rdram, uint32_t task);
void updatePassAwardOpponent(uint8_t* rdram, uint32_t task);

void initCongratulationsBannerModel(uint8_t* rdram, uint32_t task);
void updateCongratulationsBannerModel(uint8_t* rdram, uint32_t task);
void drawCongratulationsBannerModel(uint8_t* rdram, uint32_t task);
void updateCongratulationsBannerAfterimage(uint8_t* rdram, uint32_t task);
void updateCongratulationsBannerSprite(uint8_t* rdram, uint32_t task);
void drawCongratulationsBannerSprite(uint8_t* rdram, uint32_t task);
void initPassAwardLabelFadeIn(uint8_t* rdram, uint32_t task);
void updatePassAwardLabelFadeIn(uint8_t* rdram, uint32_t task);
void drawPassAwardLabel(uint8_t* rdram, uint32_t task);

void initFallingConfetti(uint8_t* rdram, uint32_t task);
void updateFallingConfettiSway(uint8_t* rdram, uint32_t task);
void updateFallingConfettiDrift(uint8_t* rdram, uint32_t task);
void drawFallingConfetti(uint8_t* rdram, uint32_t task);

}  // namespace game
