#pragma once
// The race HUD: the HUD frame (initRaceHud once per race scene, updateRaceHud
// last in every race frame; both step functions, in RaceHud.cpp), the draw
// callbacks it queues, the course progress meter, the computer racers' rank
// pacing and the in-race pop-ups and prompts. The clocks are in RaceTimers.h;
// the result screens after the race are game/race/results/. Draw callbacks take
// the render node's data word, which they do not read, and run in the render
// pass; the rest runs on the game thread in the race frame.

#include <cstdint>

#include "game/race/racer/RaceScorePopups.h"

namespace game {

// The panels by player count (one viewport, or per viewport by renderViewportIndex).
void drawSinglePlayerRaceHud(uint8_t* rdram, uint32_t data);
void drawTwoPlayerRaceHud(uint8_t* rdram, uint32_t data);
void drawTwoPlayerLapCounter(uint8_t* rdram, uint32_t data);
void drawMultiplayerRaceHud(uint8_t* rdram, uint32_t data);
void drawMultiplayerScoreAndLapCounter(uint8_t* rdram, uint32_t data);
void drawThreePlayerNoEntryPanel(uint8_t* rdram, uint32_t data);

// The progress meter: a racer's place on the 0..128 meter (a negative progress
// at 0, past the finish at 128, every racer at 0 on a course whose length is 0
// or below), the blink counter's step, and the meter's draw, which steps each
// racer's blink counter once.
int16_t progressMeterPosition(int32_t progress, int16_t courseLength);
int8_t stepProgressMeterBlink(int8_t counter, bool blinking);
void drawRaceCourseProgressMeter(uint8_t* rdram, uint32_t data);

// The time trial (layout 4) and training (layout 8) HUDs.
void drawTimeTrialHud(uint8_t* rdram, uint32_t data);
void drawTimeTrialLabels(uint8_t* rdram, uint32_t data);
void drawTrainingRaceHud(uint8_t* rdram, uint32_t data);

// The challenge HUDs (layouts 5, 6 and 7).
void drawTargetTimeChallengeHud(uint8_t* rdram, uint32_t data);
void drawTargetTimeChallengeLabels(uint8_t* rdram, uint32_t data);
void drawTrickAttackChallengeHud(uint8_t* rdram, uint32_t data);
void drawTrickAttackChallengeLabels(uint8_t* rdram, uint32_t data);
void drawScoreAttackChallengeHud(uint8_t* rdram, uint32_t data);
void drawScoreAttackChallengeLabels(uint8_t* rdram, uint32_t data);

// The pop-ups: the spawns are declared with the racers that raise them
// (game/race/racer/RaceScorePopups.h); the phases take the task, the draws the
// task as their data.
void initRaceUiScorePopup(uint8_t* rdram, uint32_t task);
void updateRaceUiScorePopupSlideIn(uint8_t* rdram, uint32_t task);
void updateRaceUiScorePopupHold(uint8_t* rdram, uint32_t task);
void updateRaceUiScorePopupSlideOut(uint8_t* rdram, uint32_t task);
void drawRaceUiScorePopup(uint8_t* rdram, uint32_t task);
void initRaceUiTrickScorePopup(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickScorePopupSlideIn(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickScorePopupHold(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickScorePopupSlideOut(uint8_t* rdram, uint32_t task);
void drawRaceUiTrickScorePopup(uint8_t* rdram, uint32_t task);
void initRaceUiCrashScorePopup(uint8_t* rdram, uint32_t task);
void updateRaceUiCrashScorePopupSlideIn(uint8_t* rdram, uint32_t task);
void updateRaceUiCrashScorePopupHold(uint8_t* rdram, uint32_t task);
void updateRaceUiCrashScorePopupSlideOut(uint8_t* rdram, uint32_t task);
void drawRaceUiCrashScorePopup(uint8_t* rdram, uint32_t task);
void initRaceUiBoardReversePrompt(uint8_t* rdram, uint32_t task);
void updateRaceUiBoardReversePrompt(uint8_t* rdram, uint32_t task);
void drawRaceUiBoardReversePrompt(uint8_t* rdram, uint32_t task);

// The final lap prompt, the record delta pop-up and the name plate.
void initFinalLapPrompt(uint8_t* rdram, uint32_t task);
void updateFinalLapPrompt(uint8_t* rdram, uint32_t task);
void drawFinalLapPromptForViewport(uint8_t* rdram, uint32_t task);
void initTimeTrialRecordDeltaPopup(uint8_t* rdram, uint32_t task);
void updateTimeTrialRecordDeltaPopupSlideIn(uint8_t* rdram, uint32_t task);
void updateTimeTrialRecordDeltaPopupHold(uint8_t* rdram, uint32_t task);
void updateTimeTrialRecordDeltaPopupSlideOut(uint8_t* rdram, uint32_t task);
void drawTimeTrialRecordDeltaPopup(uint8_t* rdram, uint32_t task);
void waitForRaceSetupNamePlate(uint8_t* rdram, uint32_t task);
void updateRaceSetupNamePlateSlideIn(uint8_t* rdram, uint32_t task);
void holdRaceSetupNamePlate(uint8_t* rdram, uint32_t task);
void updateRaceSetupNamePlateSlideOut(uint8_t* rdram, uint32_t task);
void drawRaceSetupNamePlate(uint8_t* rdram, uint32_t task);

// Once per race frame, before the racers move: the pacing class, tracked racer
// and pacing state of every computer racer from the places and distances.
void updateRacePlayerRankDisplay(uint8_t* rdram);

}  // namespace game
