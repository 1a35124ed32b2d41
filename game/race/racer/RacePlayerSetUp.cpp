// initRacePlayer and applyRacePlayerTuning: one racer record made ready at a
// race start from the set-up bytes the race scene left in it: cleared state,
// model and first motion, start spot, tuning, the special race kinds' rules,
// height on the course, camera and the start tasks.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RandomNumbers.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacePlayer.h"

namespace game {

namespace {

using namespace race_player;

// Carries the record's address across the calls made by initRacePlayer, which needs it again after
// each of them.
struct RacerSetUp {
    uint32_t racer;
};

// Rows are tried from the top and the first match wins. Lesson 0 is below every firstLesson, so a
// race without a lesson matches nothing. Lessons 7 and 8 give each of the four slots its own row,
// while -1 puts whichever slot asks on the same spot. The positions are raw 32-bit patterns, so
// those with the top bit set are negative coordinates.
constexpr RaceLessonSpot kLessonSpots[] = {
    {1, 1, -1, 0xDB870B2Du, 0xE72C26D8u, 1406, 52},  {2, 5, -1, 0xAE2B01F4u, 0xD6C4D18Au, 4053, 150},
    {6, 6, -1, 0xC183C5F9u, 0xCE51B844u, 2451, 174}, {7, 8, 0, 0x008FC2BAu, 0xFC4A83D8u, 3965, 4},
    {7, 8, 1, 0x017C2FC4u, 0xFA1B250Eu, 143, 7},     {7, 8, 2, 0x012FA8E0u, 0xF9850FD2u, 258, 8},
    {7, 8, 3, 0x00C2C658u, 0xFA155B82u, 143, 7},     {9, 9, -1, 0xFEAFF7CDu, 0xF62C899Du, 565, 14},
};

// The leading set-up bytes are kept out of the clear, since they are the input the rest of the
// set-up works from.
constexpr uint32_t kClearedBytes = kRacePlayerSize - kRacePlayerSetUpSize;  // 1520
// One entry per racer slot and one row per preview: 4 slots of 16 bytes make the 64-byte row.
constexpr uint32_t kPreviewEntrySize = 16;
constexpr uint32_t kPreviewRowSize = 64;

uint8_t session(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, raceSession + field); }
uint8_t frontEndMode(const uint8_t* rdram) { return load(rdram, frontEndSession + front_end_session::gameMode); }

// Makes the movement since the last frame zero. deriveRacePlayerVelocity takes velocity as
// position minus previous position, so a stale previous position would turn the placement itself
// into speed.
void copyPositionToPrevious(uint8_t* rdram, uint32_t racer) {
    copy_guest(rdram, racer + previousPositionX, racer + positionX, 12);
}

// Steps 3 and 4: the start grid and the fixed sizes.
void placeOnGrid(uint8_t* rdram, uint32_t racer) {
    const uint16_t slot = load(rdram, racer + racerIndex);
    // The x offsets apply only when exactly four race; the slot test also keeps the index inside
    // kRaceGridX.
    if (session(rdram, race_session::activeRacerCount) == 4 && slot < 4) {
        store(rdram, racer + positionX, kRaceGridX[slot]);
    }
    // A default only: course 9, a lesson spot or a preview entry may replace it later in the
    // set-up.
    store(rdram, racer + positionZ, -0x200000);
    copyPositionToPrevious(rdram, racer);
    store(rdram, racer + rideHeight, 0x40000);
    store(rdram, racer + collisionRadius, 0x80000);
    store(rdram, racer + collisionHeight, 0xE0000);
}

// Steps 6 to 13: the computer's friction, the race kinds' items and counters,
// the board-reverse prompt.
void applyRaceRules(uint8_t* rdram, uint32_t racer) {
    const uint16_t slot = load(rdram, racer + racerIndex);
    const bool computer = load(rdram, racer + cpuControlled) != 0;
    if (computer) {
        // Replaces the tuned value, so this has to run after applyRacePlayerTuning. Character 5
        // gets twelve times the value of the others.
        store(rdram, racer + tuningSlot4, load(rdram, racer + characterId) == 5 ? 0xC0000 : 0x10000);
    }
    if (frontEndMode(rdram) == 2) {
        store(rdram, racer + heldActionKind, 1);
    }
    if (!computer) {
        // finishRacePlayerFrame takes one off per frame, so this lasts six counted frames.
        // Computer racers do not get it here.
        store(rdram, racer + countdown519, 6);
    }
    if (frontEndMode(rdram) == 1 && session(rdram, race_session::raceType) == 1) {
        store(rdram, racer + itemUseWord, 10);
    }
    if (load(rdram, raceSession + race_session::courseId) == 9) {
        store(rdram, racer + positionZ, 0xFF430000u);
    }
    store(rdram, racer + pivotHeight, 0xC0000);
    // Compares two tuning sums, another reason the tuning must already be in the record. When the
    // sums are equal there is no prompt.
    if (!computer && load(rdram, racer + isGhost) == 0 && session(rdram, race_session::cameraModeLock) == 0 &&
        load(rdram, racer + tuningSlot8) != load(rdram, racer + tuningSlot7)) {
        createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceUiBoardReversePrompt, 0, 100, slot);
    }
    if (session(rdram, race_session::titleDemoFlag) == 1) {
        // Slot 0 holds item kind 3 and the other slots kind 5, three of each.
        store(rdram, racer + heldItemKind, slot == 0 ? 3 : 5);
        store(rdram, racer + heldItemCount, 3);
        store(rdram, racer + heldActionKind, 1);
    }
}

// Step 14: a training lesson's fixed spot.
void placeForLesson(uint8_t* rdram, uint32_t racer) {
    const uint8_t lesson = session(rdram, race_session::trainingFlag);
    const uint16_t slot = load(rdram, racer + racerIndex);
    for (const RaceLessonSpot& spot : kLessonSpots) {
        // Both lesson bounds are inclusive, and a negative racerIndex skips the slot test.
        if (lesson < spot.firstLesson || lesson > spot.lastLesson ||
            (spot.racerIndex >= 0 && spot.racerIndex != slot)) {
            continue;
        }
        // Height is not part of a spot: initRacePlayer derives it from the course surface,
        // starting from the hint stored here.
        store(rdram, racer + positionX, spot.positionX);
        store(rdram, racer + positionZ, spot.positionZ);
        store(rdram, racer + heading, spot.heading);
        store(rdram, racer + surfaceHint, spot.surfaceHint);
        return;
    }
}

// Step 15: a mode preview's items and its start entry.
void placeForPreview(uint8_t* rdram, uint32_t racer) {
    const uint8_t preview = session(rdram, race_session::modePreviewIndex);
    // Leaving here also protects the table address below, where preview - 1u would wrap around for
    // zero.
    if (preview == 0) {
        return;
    }
    const uint16_t slot = load(rdram, racer + racerIndex);
    // Previews 1 to 5 hand out the item kind of the same number; 6 to 9 hand out action kinds 1 to
    // 4, so preview 7 gives kind 2. Previews 10 and 11 vary by slot.
    if (preview <= 5) {
        store(rdram, racer + heldItemKind, static_cast<int8_t>(preview));
        store(rdram, racer + heldItemCount, 3);
    } else if (preview <= 9) {
        store(rdram, racer + heldActionKind, static_cast<int8_t>(preview - 5));
    } else if (preview == 10) {
        store(rdram, racer + heldActionKind, 5);
        if (slot != 0) {
            store(rdram, racer + secondScore, 5000);
        }
    } else if (preview == 11) {
        store(rdram, racer + heldItemKind, 1);
        store(rdram, racer + heldItemCount, 3);
        store(rdram, racer + heldActionKind, slot == 2 ? 3 : 6);
    }
    // Previews count from 1 and slots from 0: preview 11 with slot 2 reads at 64 * 10 + 16 * 2 =
    // 672 bytes into the table. A slot above 3 would land in the next preview's row.
    const uint32_t entry = raceModePreviewStartTable + kPreviewRowSize * (preview - 1u) + kPreviewEntrySize * slot;
    // Runs after the grid and lesson placement, so the entry's position wins. The copied y does
    // not last, as initRacePlayer recomputes the height.
    copy_guest(rdram, racer + positionX, entry + race_mode_preview_start::position, 12);
    store(rdram, racer + surfaceHint, load(rdram, entry + race_mode_preview_start::courseSection));
    store(rdram, racer + heading, load(rdram, entry + race_mode_preview_start::heading));
}

}  // namespace

std::span<const RaceLessonSpot> raceLessonSpots() { return kLessonSpots; }

// Each field is the character's signed 16-bit entry plus the board's entry at the same index, then
// scaled: by 256 for the speed, not at all for slot 3, by 16 for the others. Entries 1000 and 24
// at index 0 give 1024 * 256 = 0x40000.
void applyRacePlayerTuning(uint8_t* rdram, uint32_t racer) {
    const bool demo =
        session(rdram, race_session::titleDemoFlag) != 0 || session(rdram, race_session::modePreviewIndex) != 0;
    const uint32_t characters = demo ? raceDemoCharacterTuningTable : raceCharacterTuningTable;
    const uint32_t boards = demo ? raceDemoBoardTuningTable : raceBoardTuningTable;
    const uint32_t c = characters + kRaceTuningRecordSize * load(rdram, racer + characterId);
    const uint32_t b = boards + kRaceTuningRecordSize * load(rdram, racer + boardId);
    const auto slot = [&](uint32_t k) -> int32_t { return load_s16(rdram, c + 2 * k) + load_s16(rdram, b + 2 * k); };
    store(rdram, racer + baseMaxSpeed, slot(0) * 256);
    // Starts at the base value, because finishRacePlayerMaxSpeed moves the limit only a small step
    // per frame.
    store(rdram, racer + maxSpeed, slot(0) * 256);
    store(rdram, racer + gravity, slot(1) * 16);
    store(rdram, racer + tuningSlot2, slot(2) * 16);
    store(rdram, racer + tuningSlot3, slot(3));
    store(rdram, racer + tuningSlot4, slot(4) * 16);
    store(rdram, racer + tuningSlot5, slot(5) * 16);
    store(rdram, racer + tuningSlot6, slot(6) * 16);
    store(rdram, racer + tuningSlot7, slot(7) * 16);
    store(rdram, racer + tuningSlot8, slot(8) * 16);
}

PHC_PLAIN_FUNCTION(applyRacePlayerTuning)

// (racer): the record at a0 made ready for the race start.
PHC_STEP_FUNCTION(initRacePlayer, RacerSetUp) {
    self.racer = arg(ctx, 0);
    // Must come before everything else here, or it would wipe what the later steps store.
    fill_bytes(rdram, self.racer + kRacePlayerSetUpSize, 0, kClearedBytes);
    store(rdram, self.racer + loopingSoundParam, 0.0f);
    PHC_CALL(initRaceMotionModelParts, self.racer);
    PHC_CALL(setRaceMotionAnimation, self.racer, 1);

    // The order matters: the rules overwrite and compare tuned values, and the lesson and preview
    // spots must replace the grid position.
    placeOnGrid(rdram, self.racer);
    applyRacePlayerTuning(rdram, self.racer);
    applyRaceRules(rdram, self.racer);
    placeForLesson(rdram, self.racer);
    placeForPreview(rdram, self.racer);

    PHC_CALL(findRaceCourseSurfaceFromHint, load(rdram, self.racer + surfaceHint), load(rdram, self.racer + positionX),
             load(rdram, self.racer + positionZ));
    // The hint was only a starting point for the search; the surface actually found replaces it,
    // and the height query below relies on that.
    store(rdram, self.racer + surfaceHint, static_cast<int16_t>(result(ctx)));
    PHC_CALL(getRaceCourseSurfaceHeight, load(rdram, self.racer + surfaceHint), load(rdram, self.racer + positionX),
             load(rdram, self.racer + positionZ));
    // Outside the title demo the racer starts 0x40000 above the surface, the same amount as its
    // rideHeight; in the demo it starts on the surface height itself.
    store(rdram, self.racer + positionY,
          session(rdram, race_session::titleDemoFlag) != 0
              ? static_cast<int32_t>(result(ctx))
              : arith::wrapAdd(static_cast<int32_t>(result(ctx)), 0x40000));
    // Repeated because the height, and perhaps x and z, changed after placeOnGrid made its copy.
    copyPositionToPrevious(rdram, self.racer);
    store(rdram, self.racer + randomCursor, randomNextMain(rdram));

    PHC_CALL(setRaceCameraMode, load(rdram, self.racer + racerIndex), 1);
    if (session(rdram, race_session::titleDemoFlag) == 0 && frontEndMode(rdram) == 0) {
        createCallbackTaskWithUserId(rdram, addr::waitForRaceStartPlayerEffect, 0, 1,
                                     load(rdram, self.racer + racerIndex));
    }
    PHC_END;
}

}  // namespace game
