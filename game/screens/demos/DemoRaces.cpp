// The two attract demos, game task 4 while the main menu's task 3 waits at
// initMainMenu: the title demo (a four-racer race replayed from recorded
// input, racer keyframes and camera cuts at fixed passes, behind a letterbox
// that opens to 288 x 176) and the recorded demo races (five entries of the
// game's demo table in turn, one or four views, with the HUD). Both end on
// START or when their run timer is used up, fade out and resume task 3.

#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/demos/FrontEndRaceHelpers.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/demos/FunctionIds.h"

namespace game {

namespace {

// Each demo is a chain of step functions on one game task: a set-up builds the race, a wait counts
// down the start delay, an update runs one race pass per call, and a finish tears down and wakes
// the menu. A step hands over by changing the task's callback. They share the task's four user
// words, whose meaning depends on the demo and the phase: one word is first the start delay and
// then the title demo's cue index, and another is a pass counter in the title demo but the fade
// step in the recorded one.
constexpr uint8_t kLetterboxFull = 176;
// Must divide kLetterboxFull exactly, because the opening ends on an equality test: 11 steps of 16
// make 176. A step that missed 176 would wrap the byte and the start prompt would not appear on
// time.
constexpr uint8_t kLetterboxStep = 16;
// Passes left when the closing fade begins. At 4 a pass the alpha goes from 0 to 252 in 63 passes
// and to 256 on the 64th, so the demo ends with the run timer at 1.
constexpr int32_t kTitleFadeTimer = 64;
constexpr uint32_t kCameraModeMask = kRaceCameraModeCount - 1;
static_assert((kRaceCameraModeCount & kCameraModeMask) == 0, "the camera mode table is a power of two long");

// Falls back to the 4:3 screen shape while the table's address is unknown. The index is not
// checked against the table's length, so callers must keep to the entries listed at DemoData.
float aspectAt(const uint8_t* rdram, DemoData table, uint32_t index) {
    const uint32_t at = demoDataAddress(table);
    return at == 0 ? 320.0f / 240.0f : load(rdram, TableCell<float>{at}.at(index));
}

// Removes the very task that the demo steps run on, so a caller has to finish its own clean-up
// first and only return afterwards.
void resumeMainMenu(uint8_t* rdram) {
    store(rdram, screenExitCode, 0);
    resumeGameTask(rdram, kMainMenuTask);
    removeGameTask(rdram, kScreenTask);
}

// The title demo's race fields before its loads: one byte-wide row per field.
struct SessionField {
    // Byte offset from raceSession. The width must match the cell's real size, since a two-byte
    // store into a one-byte cell would also overwrite its neighbour.
    uint32_t offset;
    uint8_t width;  // 1 or 2
    int32_t value;
};
constexpr SessionField kTitleDemoSession[] = {
    {race_session::courseId, 2, 0},      {race_session::lapTotal, 2, 2},       {race_session::activeRacerCount, 1, 4},
    {race_session::playerCount, 1, 4},   {race_session::freezeFlag, 1, 0},     {race_session::cameraModeLock, 1, 0},
    {race_session::titleDemoFlag, 1, 1}, {race_session::trainingFlag, 1, 0},   {race_session::modePreviewIndex, 1, 0},
    {race_session::resultState, 1, 0},   {race_session::orderCounter, 2, 100},
};

void writeSessionFields(uint8_t* rdram, const SessionField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (fields[i].width == 2) {
            store_s16(rdram, raceSession + fields[i].offset, static_cast<int16_t>(fields[i].value));
        } else {
            store_u8(rdram, raceSession + fields[i].offset, static_cast<uint8_t>(fields[i].value));
        }
    }
}

// Every racer replays the stream in slot 43 and records nothing.
void replayAllRacers(uint8_t* rdram) {
    // All the racers read one shared slot, so a set-up needs a single input load for the whole
    // field.
    for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
        store(rdram, racePlayerRecord(r) + race_player::isGhost, 0);
        store(rdram, racePlayerRecord(r) + race_player::recordInput, 0);
        store(rdram, racePlayerRecord(r) + race_player::playbackInput, 5);
    }
}

void showCamera(uint8_t* rdram, uint32_t camera) { store(rdram, raceCameraRecord(camera) + race_camera::viewState, 1); }

// The recorded demo's entry e, or 0 when the table is not known.
uint32_t demoEntry(const uint8_t* rdram) {
    // Entries are 16 bytes apart and the index is already taken mod 5: index 3 gives table + 48,
    // and a stored byte of 7 counts as 2 and gives table + 32.
    const uint32_t table = demoDataAddress(DemoData::mainMenuDemoTable);
    return table == 0 ? 0 : table + kMainMenuDemoEntrySize * currentMainMenuDemo(rdram);
}

// Carries the range out of the set-up's first block to the load that follows it.
struct Loads {
    uint32_t start, end;  // the recording's ROM range
};

}  // namespace

// ---- The title demo ----

PHC_STEP_FUNCTION(initTitleDemoRaceIntro) {
    writeSessionFields(rdram, kTitleDemoSession, std::size(kTitleDemoSession));
    store(rdram, frontEndSession + front_end_session::gameMode, 0);
    // Racer r gets character r and board texture r + 1, so racer 2 has character 2 and texture 3.
    for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
        const uint32_t racer = racePlayerRecord(r);
        store(rdram, racer + race_player::cpuControlled, 0);
        store(rdram, racer + race_player::characterId, static_cast<uint8_t>(r));
        store(rdram, racer + race_player::boardId, 6);
        store(rdram, racer + race_player::boardTextureIndex, static_cast<uint8_t>(r + 1));
        store(rdram, racer + race_player::isRacing, 1);
    }
    initCallbackTaskScheduler(rdram, 1);
    replayAllRacers(rdram);
    PHC_CALL(loadCompressedRomAsset, kTitleDemoInputRom[0], kTitleDemoInputRom[1], kReplayInputSlot);
    PHC_CALL(loadRaceCourseAssets);
    PHC_CALL(loadRaceCharacterAssets);
    store(rdram, screenExitCode, 0);
    PHC_CALL(resetRaceCameras);
    resetAllViewports(rdram);
    configureViewport(rdram, {0, 160, 120, 288, 176, 320, 240, aspectAt(rdram, DemoData::titleDemoViewportAspects, 0)});
    showCamera(rdram, 0);
    store(rdram, renderFrameSkip, 0);
    PHC_CALL(initRacePlayers);
    PHC_CALL(initRaceHud);
    PHC_CALL(initRaceCourseSceneTasks);
    setCurrentGameTaskCallback(rdram, addr::waitForTitleDemoRaceIntroStart, 0);
    // Keeps the screen covered through the start delay; waitForTitleDemoRaceIntroStart clears it.
    store(rdram, menuFadeAlpha, 255);
    store(rdram, rumbleGate, 0);
    store(rdram, screenWord(rdram, demo_task::runTimer), kTitleDemoRunPasses);
    // Pass 0 is the first pass of updateTitleDemoRaceIntro, not of the start delay, so keyframe
    // and cue frames count from there.
    store(rdram, screenWord(rdram, demo_task::passOrFade), 0);
    store(rdram, screenWord(rdram, demo_task::keyframe), 0);
    store(rdram, screenWord(rdram, demo_task::delayOrCue), kDemoStartDelay);
    // These two cells lie outside the task's words and keep their values from the last run. A
    // height left at 176 would skip both the opening and the start prompt, and a fade step left
    // set would start fading at once.
    store(rdram, titleDemoLetterboxHeight, 0);
    store(rdram, titleDemoFadeStep, 0);
    PHC_END;
}

// The start delay over a covered screen; the view then opens from no height.
PHC_STEP_FUNCTION(waitForTitleDemoRaceIntroStart) {
    {
        // Counted down before the test, so a delay of 20 ends on the 20th call. The word is then
        // 0, which is also the first camera cue's index, so it needs no reset for the update.
        const int32_t delay = load(rdram, screenWord(rdram, demo_task::delayOrCue)) - 1;
        store(rdram, screenWord(rdram, demo_task::delayOrCue), delay);
        if (delay == 0) {
            // The view is cut to height 0 before the cover is lifted, so the uncovered screen does
            // not flash a full-height race.
            configureViewport(rdram,
                              {0, 160, 120, 288, 0, 320, 240, aspectAt(rdram, DemoData::titleDemoViewportAspects, 1)});
            store(rdram, menuFadeAlpha, 0);
            requestMusicSequenceBank(rdram, 0);
            setCurrentGameTaskCallback(rdram, addr::updateTitleDemoRaceIntro, 0);
        }
    }
    PHC_END;
}

namespace {
// Lies outside any value the mode mask can give, so it cannot be mistaken for a real camera mode.
constexpr uint32_t kNoCue = 0xFFFFFFFF;
struct TitlePass {
    uint32_t freeze;   // the freeze flag as the pass found it
    uint32_t cueMode;  // the camera mode this pass cuts to, or none
};
}  // namespace

PHC_STEP_FUNCTION(updateTitleDemoRaceIntro, TitlePass) {
    // Read before a cue can set the flag to 1 below, so the race frame can put back the value from
    // before the cue.
    self.freeze = load(rdram, raceSession + race_session::freezeFlag);
    {
        const uint8_t height = load(rdram, titleDemoLetterboxHeight);
        // Uses the height from before this pass's step: the first pass draws at 0, the 11th at
        // 160, and 176 is reached from the 12th on.
        configureViewport(rdram,
                          {0, 160, 120, 288, height, 320, 240, aspectAt(rdram, DemoData::titleDemoViewportAspects, 2)});
        if (height != kLetterboxFull) {
            const auto next = static_cast<uint8_t>(height + kLetterboxStep);
            store(rdram, titleDemoLetterboxHeight, next);
            // True on a single pass, since the height stops changing at 176, so the prompt task is
            // created once per run.
            if (next == kLetterboxFull) {
                createCallbackTask(rdram, addr::updateTitleScreenStartPrompt, 0, kFrontEndTaskPriority);
            }
        }
        const int32_t pass = load(rdram, screenWord(rdram, demo_task::passOrFade));
        // The keyframe index stops at the table's end (16 keyframes).
        const int32_t k = load(rdram, screenWord(rdram, demo_task::keyframe));
        const uint32_t frames = demoDataAddress(DemoData::titleDemoKeyframeFrames);
        const uint32_t keyframes = demoDataAddress(DemoData::titleDemoKeyframes);
        // The frame must equal the pass, and at most one keyframe is taken per pass. Frames must
        // therefore rise strictly: a repeated or earlier frame would never match and would hold
        // back every keyframe after it.
        if (frames != 0 && keyframes != 0 && k >= 0 && static_cast<uint32_t>(k) < kTitleDemoKeyframeCount &&
            load(rdram, TableCell<int16_t>{frames}.at(static_cast<uint32_t>(k))) == pass) {
            // Done before the race frame, so the racers' update starts from the recorded state.
            // All four racer records are overwritten except their heap pointers. The table is
            // grouped by racer: racer 2 at keyframe 3 is read from (2 * 16 + 3) * 1548 = 54180
            // bytes in.
            applyTitleDemoKeyframe(rdram, keyframes, static_cast<uint32_t>(k));
            store(rdram, screenWord(rdram, demo_task::keyframe), k + 1);
        }
    }
    self.cueMode = kNoCue;
    {
        // The cue index stops at the cue table's end.
        const int32_t cue = load(rdram, screenWord(rdram, demo_task::delayOrCue));
        const uint32_t cueFrames = demoDataAddress(DemoData::titleDemoCameraCueFrames);
        const uint32_t cueModes = demoDataAddress(DemoData::titleDemoCameraCueModes);
        const uint32_t cues = demoDataCount(DemoData::titleDemoCameraCueFrames);
        // Works like the keyframes, so cue frames must rise strictly too. An unknown table has a
        // count of 0, which lets no cue through.
        if (cueFrames != 0 && cueModes != 0 && cue >= 0 && static_cast<uint32_t>(cue) < cues &&
            load(rdram, TableCell<int16_t>{cueFrames}.at(static_cast<uint32_t>(cue))) ==
                load(rdram, screenWord(rdram, demo_task::passOrFade))) {
            self.cueMode = load(rdram, TableCell<uint8_t>{cueModes}.at(static_cast<uint32_t>(cue))) & kCameraModeMask;
            store(rdram, screenWord(rdram, demo_task::delayOrCue), cue + 1);
            store(rdram, raceSession + race_session::freezeFlag, 1);  // for this pass's race update
        }
    }
    // Set ahead of the race frame, which updates the cameras last, so the cut takes effect in this
    // same pass.
    if (self.cueMode != kNoCue) {
        PHC_CALL(setRaceCameraMode, 0, self.cueMode);
    }
    // No HUD update here. The racers and callback tasks run with the cue's freeze, then the saved
    // flag is restored before the cameras update, so a cue holds the race for one pass while the
    // camera still moves.
    PHC_CALL(updateFrontEndRaceFrame, 0, self.freeze);
    {
        store(rdram, screenWord(rdram, demo_task::passOrFade),
              load(rdram, screenWord(rdram, demo_task::passOrFade)) + 1);
        // Stops at 0 instead of going negative.
        int32_t timer = load(rdram, screenWord(rdram, demo_task::runTimer));
        if (timer != 0) {
            store(rdram, screenWord(rdram, demo_task::runTimer), --timer);
        }
        if ((load(rdram, inputPressed[0]) & kButtonStart) != 0) {
            // A fade already under way keeps its step, so START during the slow closing fade does
            // not speed it up. From clear, 16 a pass covers the screen in 16 passes.
            if (load(rdram, titleDemoFadeStep) == 0) {
                store(rdram, titleDemoFadeStep, 16);
            }
            requestMusicSequenceStop(rdram, 32);
        }
        // Tested after START, so if both fall in the same pass the faster step of 16 is kept.
        if (timer <= kTitleFadeTimer) {
            if (load(rdram, titleDemoFadeStep) == 0) {
                store(rdram, titleDemoFadeStep, 4);
            }
            requestMusicSequenceStop(rdram, 130);
        }
        const uint8_t step = load(rdram, titleDemoFadeStep);
        if (step != 0) {
            store(rdram, menuFadeOverlayFlag, 1);
            store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, menuFadeAlpha) + step));
        }
        // The sum may pass 255, as 252 + 4 = 256 does, so it is set back to exactly 255 before the
        // finish step takes over.
        if (load(rdram, menuFadeAlpha) > 254) {
            store(rdram, menuFadeAlpha, 255);
            // Stays set until releaseFrontEndRaceWhenFramesFree clears it in the finish step.
            store(rdram, frameSubmitHold, 1);
            setCurrentGameTaskCallback(rdram, addr::finishTitleDemoRaceIntro, 0);
        }
    }
    PHC_END;
}

PHC_STEP_FUNCTION(finishTitleDemoRaceIntro) {
    // The step runs again each pass until both framebuffers are free. This test also makes the
    // same one inside releaseFrontEndRaceWhenFramesFree succeed, which is why its result is not
    // looked at.
    if (load(rdram, freeFramebufferCount) != 2) {
        PHC_RETURN;
    }
    store(rdram, rumbleGate, 0);
    store(rdram, raceSession + race_session::cameraModeLock, 0);
    // Releases the race's assets and clears the frame hold and frame skip, which has to happen
    // before the menu task resumes.
    releaseFrontEndRaceWhenFramesFree(rdram);
    PHC_CALL(stopSoundEffects);
    resumeMainMenu(rdram);
    PHC_END;
}

// ---- The recorded demo races ----

PHC_STEP_FUNCTION(initMainMenuDemoRaceIntro, Loads) {
    // With no table nothing has been loaded yet, so the menu can resume without a release. The
    // index still moves on, with 4 wrapping to 0.
    if (demoEntry(rdram) == 0) {
        store_u8(rdram, mainMenuDemoIndexCell(), static_cast<uint8_t>((currentMainMenuDemo(rdram) + 1) % 5));
        resumeMainMenu(rdram);
        PHC_RETURN;
    }
    {
        const uint32_t e = demoEntry(rdram);
        const uint8_t mode = load(rdram, e + main_menu_demo_entry::gameMode);
        store(rdram, raceSession + race_session::courseId, load(rdram, e + main_menu_demo_entry::courseId));
        for (const Field<uint8_t> field :
             {race_session::freezeFlag, race_session::cameraModeLock, race_session::titleDemoFlag,
              race_session::trainingFlag, race_session::resultState, race_session::modePreviewIndex}) {
            store(rdram, raceSession + field, 0);
        }
        store(rdram, frontEndSession + front_end_session::gameMode, mode);
        store(rdram, raceSession + race_session::challengeType, load(rdram, e + main_menu_demo_entry::raceType));
        // The replay feeds back input only and has no keyframes to correct it, so the random
        // numbers must start from the same state for the race to unfold the same way each time.
        resetGameplayRng(rdram);
        for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
            const uint32_t racer = racePlayerRecord(r);
            store(rdram, racer + race_player::cpuControlled, 0);
            store(rdram, racer + race_player::boardId, 6);
            store(rdram, racer + race_player::boardTextureIndex, static_cast<uint8_t>(r + 1));
            store(rdram, racer + race_player::characterId, load(rdram, e + main_menu_demo_entry::characterIds.at(r)));
            // Mode 0 races all four racers; in any other mode only racer 0 takes part, though the
            // other records are still filled in.
            store(rdram, racer + race_player::isRacing, mode == 0 || r == 0 ? 1 : 0);
        }
        store(rdram, raceSession + race_session::activeRacerCount, mode == 0 ? 4 : 1);
        store(rdram, raceSession + race_session::playerCount, mode == 0 ? 4 : 1);
        store(rdram, raceSession + race_session::lapTotal, 2);
        store(rdram, raceSession + race_session::orderCounter, 100);
        initCallbackTaskScheduler(rdram, mode == 0 ? 1 : 2);
        replayAllRacers(rdram);
        self.start = load(rdram, e + main_menu_demo_entry::recordingStart);
        self.end = load(rdram, e + main_menu_demo_entry::recordingEnd);
    }
    // A range that cannot be a recording loads none: slot 43 stays empty and
    // the racers replay nothing.
    if (validRecordingRange(self.start, self.end)) {
        // An empty range with start equal to end is refused, while an end of exactly
        // kCartridgeRomLimit is accepted.
        PHC_CALL(loadCompressedRomAsset, self.start, self.end, kReplayInputSlot);
    }
    PHC_CALL(loadRaceCourseAssets);
    PHC_CALL(loadRaceCharacterAssets);
    store(rdram, screenExitCode, 0);
    PHC_CALL(resetRaceCameras);
    resetAllViewports(rdram);
    showCamera(rdram, 0);
    store(rdram, renderFrameSkip, 0);
    PHC_CALL(initRacePlayers);
    // The player count is lowered only after initRacePlayers has seen the full one, and before
    // initRaceHud and the view choice read it. The entry cannot be 0 here, as the first test has
    // already returned in that case.
    if (load(rdram, demoEntry(rdram) + main_menu_demo_entry::viewLayout) == 0) {
        store(rdram, raceSession + race_session::playerCount, 1);  // the HUD of one view
    }
    PHC_CALL(initRaceHud);
    {
        // Also holds for every mode other than 0, whose count was set to 1 above, so viewLayout
        // has an effect in mode 0 only.
        if (load(rdram, raceSession + race_session::playerCount) == 1) {
            configureViewport(
                rdram, {0, 160, 120, 288, 208, 320, 240, aspectAt(rdram, DemoData::mainMenuDemoViewportAspects, 0)});
            showCamera(rdram, 0);
            store(rdram, renderFrameSkip, 0);
        } else {
            struct View {
                int32_t x, y;
            };
            // Taken as centres of 144 x 104 views, these span 15 to 159 and 161 to 305 across, and
            // 15 to 119 and 121 to 225 down, which leaves a gap of 2 between neighbours.
            constexpr View kViews[4] = {{87, 67}, {87, 173}, {233, 67}, {233, 173}};
            for (uint32_t v = 0; v < 4; ++v) {
                configureViewport(rdram, {v, kViews[v].x, kViews[v].y, 144, 104, 160, 120,
                                          aspectAt(rdram, DemoData::mainMenuDemoViewportAspects, 1 + v)});
                showCamera(rdram, v);
            }
            store(rdram, renderFrameSkip, 1);
        }
        // Has to come after the HUD and view choices and before the course's scene tasks are set
        // up, so that those see four players even in a single view.
        if (load(rdram, demoEntry(rdram) + main_menu_demo_entry::gameMode) == 0) {
            store(rdram, raceSession + race_session::playerCount, 4);  // every racer takes part, whatever the view
        }
    }
    PHC_CALL(initRaceCourseSceneTasks);
    setCurrentGameTaskCallback(rdram, addr::waitForMainMenuDemoRaceIntroStart, 0);
    store(rdram, menuFadeAlpha, 255);
    store(rdram, rumbleGate, 0);
    store(rdram, screenWord(rdram, demo_task::runTimer), kRecordedDemoRunPasses);
    store(rdram, screenWord(rdram, demo_task::passOrFade), 0);
    store(rdram, screenWord(rdram, demo_task::keyframe), 0);
    store(rdram, screenWord(rdram, demo_task::delayOrCue), kDemoStartDelay);
    PHC_END;
}

PHC_STEP_FUNCTION(waitForMainMenuDemoRaceIntroStart) {
    {
        const int32_t delay = load(rdram, screenWord(rdram, demo_task::delayOrCue)) - 1;
        store(rdram, screenWord(rdram, demo_task::delayOrCue), delay);
        if (delay != 0) {
            PHC_RETURN;
        }
    }
    // Reached once, on the 20th call. The screen is still covered at alpha 255 here; the update
    // step fades it in.
    PHC_CALL(requestCourseMusicSequence);
    createCallbackTask(rdram, addr::updateTitleScreenStartPrompt, 0, kFrontEndTaskPriority);
    setCurrentGameTaskCallback(rdram, addr::updateMainMenuDemoRaceIntro, 0);
    PHC_END;
}

PHC_STEP_FUNCTION(updateMainMenuDemoRaceIntro) {
    // Fades in only while no fade-out has begun, or the two would pull against each other. From
    // 255, fifteen passes leave 15 and the sixteenth gives 0.
    if (load(rdram, screenWord(rdram, demo_task::passOrFade)) == 0) {
        const int16_t alpha = load(rdram, menuFadeAlpha);
        store(rdram, menuFadeAlpha, static_cast<int16_t>(alpha > 16 ? alpha - 16 : 0));
    }
    // Updates the HUD as well, and passes no freeze value because this demo has no cues that set
    // the flag.
    PHC_CALL(updateFrontEndRaceFrame, 1, kNoFreezeRestore);
    {
        const int32_t timer = load(rdram, screenWord(rdram, demo_task::runTimer));
        if (timer != 0) {
            // The closing fade starts on the pass that finds the timer already at 0, so 900 passes
            // run in full and the 901st sets the step.
            store(rdram, screenWord(rdram, demo_task::runTimer), timer - 1);
        } else if (load(rdram, screenWord(rdram, demo_task::passOrFade)) == 0) {
            store(rdram, screenWord(rdram, demo_task::passOrFade), 4);
            requestMusicSequenceStop(rdram, 120);
        }
        // Comes after the timer's test, so a START on the pass that begins the slow fade, or
        // later, changes nothing. An early START fades out from whatever alpha the fade-in has
        // reached.
        if ((load(rdram, inputPressed[0]) & kButtonStart) != 0 &&
            load(rdram, screenWord(rdram, demo_task::passOrFade)) == 0) {
            store(rdram, screenWord(rdram, demo_task::passOrFade), 16);
            requestMusicSequenceStop(rdram, 30);
        }
        const int32_t step = load(rdram, screenWord(rdram, demo_task::passOrFade));
        if (step != 0) {
            store(rdram, menuFadeOverlayFlag, 1);
            const int32_t alpha = load(rdram, menuFadeAlpha) + step;
            store(rdram, menuFadeAlpha, static_cast<int16_t>(alpha));
            if (alpha > 254) {
                store(rdram, menuFadeAlpha, 255);
                store(rdram, frameSubmitHold, 1);
                setCurrentGameTaskCallback(rdram, addr::finishMainMenuDemoRaceIntro, 0);
            }
        }
    }
    PHC_END;
}

PHC_STEP_FUNCTION(finishMainMenuDemoRaceIntro) {
    if (load(rdram, freeFramebufferCount) != 2) {
        PHC_RETURN;
    }
    // Advanced only once the framebuffers are free; ahead of that test it would skip an entry on
    // each waiting pass.
    store_u8(rdram, mainMenuDemoIndexCell(), static_cast<uint8_t>((currentMainMenuDemo(rdram) + 1) % 5));
    store(rdram, rumbleGate, 0);
    store(rdram, raceSession + race_session::cameraModeLock, 0);
    releaseFrontEndRaceWhenFramesFree(rdram);
    PHC_CALL(stopSoundEffects);
    resumeMainMenu(rdram);
    PHC_END;
}

}  // namespace game
