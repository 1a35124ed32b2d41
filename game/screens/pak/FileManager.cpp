// The note manager of the start-up flow: lists the sixteen notes of the pak in
// port 0, shows its free notes and pages, and deletes a note behind a confirm
// and a prompt. Each phase reads port 0's pressed buttons, updates the state
// block the widgets follow, makes its Controller Pak requests (each blocks
// the game thread until the controller thread answers) and ends its frame with
// the widgets' update.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/pak/PakScreens.h"

namespace game {

namespace {

namespace fds = file_delete_state;

// Each direction mask joins two bits, here 0x10000 and 0x0800, and the phases test the masks with
// != 0, so either bit alone counts as the direction.
constexpr uint32_t kUp = 0x10800;
constexpr uint32_t kDown = 0x20400;
constexpr uint32_t kLeft = 0x80200;
constexpr uint32_t kRight = 0x40100;
constexpr uint32_t kA = 0x8000;
constexpr uint32_t kB = 0x4000;
constexpr uint32_t kStart = 0x1000;
constexpr uint32_t kConfirm = kA | kStart;
constexpr int32_t kMoveSound = 25;
constexpr int32_t kChoiceSound = 24;
constexpr int32_t kSoundPriority = 50;

uint8_t get(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, fileDeleteStateCell(field)); }
// Values are cut to 8 bits. The callers' range checks keep sums such as note + move from going
// below 0, where the cut would turn -1 into 255.
void set(uint8_t* rdram, Field<uint8_t> field, uint32_t value) {
    store(rdram, fileDeleteStateCell(field), static_cast<uint8_t>(value));
}
uint32_t pressed(const uint8_t* rdram) { return load(rdram, inputPressed[0]); }
void sound(uint8_t* rdram, int32_t id) { enqueueSoundEffect(rdram, id, kSoundPriority); }
void install(uint8_t* rdram, uint32_t phaseFunction) { setCurrentGameTaskCallback(rdram, phaseFunction, 0); }
// The callback and the phase byte have to change together: the callback decides which function
// reads the next input, while the byte decides what the widgets pulse, dim or remove. Changing
// only one would let the picture and the input disagree.
void enterPhase(uint8_t* rdram, uint32_t phaseFunction, FileDeletePhase phase) {
    install(rdram, phaseFunction);
    set(rdram, fds::phase, phase);
}
Cell<int32_t> fadeWord(const uint8_t* rdram) { return screenWord(rdram, file_manager_task::fadeAlpha); }

// The error prompt has closed, or could not be opened: back to the list with
// the error count cleared, so a later deletion starts from 0 again.
void backToListAfterError(uint8_t* rdram) {
    store(rdram, pakErrorCountCell(0), 0);
    enterPhase(rdram, addr::updateControllerPakFileDeleteFileList, kFileDeleteNoteList);
}

// What the prompt phase does after its input.
enum PromptOutcome : uint32_t { kPromptStays, kPromptDeletes };

// Kept in the step function's own state so that the decision outlives the input block, whose
// locals end before the first PHC_CALL.
struct Deletion {
    uint32_t outcome;
};

}  // namespace

PHC_STEP_FUNCTION(initControllerPakFileDeleteFlow) {
    PHC_CALL(requestControllerPakProbe, 0);
    // Without a ready pak, only the callback is replaced and the rest of the set-up is skipped: no
    // assets are loaded, no widgets created and no list requested.
    if (load(rdram, pakStatusCell(0)) != kPakReady) {
        install(rdram, addr::fadeOutControllerPakFileDeleteFlow);
        PHC_RETURN;
    }
    resetAllViewports(rdram);
    configureViewport(rdram, {0, 160, 120, kPakScreenViewportWidth, kPakScreenViewportHeight, kScreenWidth,
                              kScreenHeight, load(rdram, fileManagerViewportAspect)});
    store(rdram, renderSkipInterval, 0);
    {
        const uint32_t task = load(rdram, currentGameTask);
        store(rdram, taskWord(task, file_manager_task::fadeAlpha), 0);
        store(rdram, taskWord(task, file_manager_task::spare), 0);
    }
    store(rdram, screenExitCode, 0);
    store(rdram, pakErrorCountCell(0), 0);
    // The record is zeroed so that counts from an earlier visit cannot show; the free-space
    // request at the end of the set-up supplies the real ones.
    store(rdram, controllerPakFreeSpaceInfo + controller_pak_free_space_info::freeBytes, 0);
    store(rdram, controllerPakFreeSpaceInfo + controller_pak_free_space_info::freeNotes, 0);
    store(rdram, rumbleGate, 0);
    // Read only after the task's fadeAlpha was cleared above, so the menu fade does not start from
    // an old value. The word is narrowed to 16 bits on the way.
    store(rdram, menuFadeAlpha, static_cast<int16_t>(load(rdram, fadeWord(rdram))));
    // The assets are loaded before the widgets exist, because the widgets look up their sheets and
    // fonts by slot and draw nothing for a slot without a block.
    PHC_CALL(loadCompressedRomAsset, kFileManagerAssets[0].romStart, kFileManagerAssets[0].romEnd,
             kFileManagerAssets[0].slot);
    PHC_CALL(loadCompressedRomAsset, kFileManagerAssets[1].romStart, kFileManagerAssets[1].romEnd,
             kFileManagerAssets[1].slot);
    PHC_CALL(loadCompressedRomAsset, kFileManagerAssets[2].romStart, kFileManagerAssets[2].romEnd,
             kFileManagerAssets[2].slot);
    PHC_CALL(loadCompressedRomAsset, kFileManagerAssets[3].romStart, kFileManagerAssets[3].romEnd,
             kFileManagerAssets[3].slot);
    PHC_CALL(loadCompressedRomAsset, kFileManagerAssets[4].romStart, kFileManagerAssets[4].romEnd,
             kFileManagerAssets[4].slot);
    PHC_CALL(loadCompressedRomAsset, kFileManagerAssets[5].romStart, kFileManagerAssets[5].romEnd,
             kFileManagerAssets[5].slot);
    // The scheduler has to be initialised before the five widgets are created in it. The two
    // prompts are not among them; they are created on demand by later phases.
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTask(rdram, addr::initControllerPakFileDeleteMainOptions, 0, kFileManagerWidgetPriority);
    createCallbackTask(rdram, addr::initControllerPakFileDeleteConfirmOptions, 0, kFileManagerWidgetPriority);
    createCallbackTask(rdram, addr::initControllerPakFileDeleteFreeSpaceInfo, 0, kFileManagerWidgetPriority);
    createCallbackTask(rdram, addr::initControllerPakFileDeleteFileList, 0, kFileManagerWidgetPriority);
    createCallbackTask(rdram, addr::initControllerPakFileDeleteIcon, 0, kFileManagerIconPriority);
    fill_bytes(rdram, controllerPakFileDeleteState, 0, fds::clearedAtSetUp);
    // Both requests finish before the first phase is installed, so the list and the free-space
    // figures are filled when the player first sees them.
    PHC_CALL(requestControllerPakFileList);
    PHC_CALL(requestControllerPakFreeSpaceUpdate);
    install(rdram, addr::updateControllerPakFileDeleteMainOptions);
    PHC_END;
}

PHC_STEP_FUNCTION(updateControllerPakFileDeleteMainOptions) {
    {
        const uint32_t buttons = pressed(rdram);
        // Right is tested first, but a press that would change nothing falls through to the left
        // test: with both held on option 1, the cursor moves to 0.
        if ((buttons & kRight) != 0 && get(rdram, fds::mainOption) != 1) {
            set(rdram, fds::mainOption, 1);
            sound(rdram, kMoveSound);
        } else if ((buttons & kLeft) != 0 && get(rdram, fds::mainOption) != 0) {
            set(rdram, fds::mainOption, 0);
            sound(rdram, kMoveSound);
        }
        // The option is read again after the move, so a direction and a confirm pressed in the
        // same frame act on the new option.
        if ((buttons & kConfirm) != 0) {
            sound(rdram, kChoiceSound);
            if (get(rdram, fds::mainOption) == 1) {
                // The phase byte is left alone here, so the main options go on pulsing while the
                // screen fades out.
                install(rdram, addr::fadeOutControllerPakFileDeleteFlow);
            } else {
                // The selected note and its row are not reset, so coming back to the list finds
                // the cursor where it was left.
                enterPhase(rdram, addr::updateControllerPakFileDeleteFileList, kFileDeleteNoteList);
                set(rdram, fds::listScrolls, 0);
            }
        }
        // B does nothing here: the screen is left only through exit.
    }
    // The widgets run after the input, so a move or a phase change made above already shows in
    // this frame.
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The visible window is not stored: its first note is selectedNote - listRow. Every move must
// therefore change either both values or, at an edge row, only the note. From note 5 on row 2, up
// gives note 4 on row 1 and the window still starts at 3. From note 5 on row 0, it gives note 4 on
// row 0 and the window scrolls from 5 to 4.
PHC_STEP_FUNCTION(updateControllerPakFileDeleteFileList) {
    {
        const uint32_t buttons = pressed(rdram);
        const uint8_t note = get(rdram, fds::selectedNote);
        const uint8_t row = get(rdram, fds::listRow);
        int32_t move = 0;
        // The end notes are tested here, so the selection does not wrap and note + move stays
        // within 0..15.
        if ((buttons & kUp) != 0 && note != 0) {
            move = -1;
        } else if ((buttons & kDown) != 0 && note != kControllerPakNoteCount - 1) {
            move = 1;
        }
        // listScrolls is rewritten on each frame of this phase, so it stays 1 only for the frame
        // in which the window moved.
        if (move == 0) {
            set(rdram, fds::listScrolls, 0);
        } else {
            sound(rdram, kMoveSound);
            set(rdram, fds::selectedNote, static_cast<uint32_t>(note + move));
            // At the top row going up, or the bottom row going down, the row stays put and the
            // window scrolls instead. Changing the row here would take it outside 0..kListRows -
            // 1.
            if ((move < 0 && row == 0) || (move > 0 && row == kListRows - 1)) {
                set(rdram, fds::listScrolls, 1);
            } else {
                set(rdram, fds::listScrolls, 0);
                set(rdram, fds::listRow, static_cast<uint32_t>(row + move));
            }
        }
        // Confirm is tested before B, so B is ignored when both are pressed, even if the note
        // turns out to be empty.
        if ((buttons & kConfirm) != 0) {
            // The note is read again because the move above may have changed it; the mask keeps
            // the index within the sixteen records.
            const uint32_t state = controllerPakFileState(get(rdram, fds::selectedNote) & 15);
            // A company code of 0 marks an empty note. Confirm on one does nothing, not even a
            // sound.
            if (load(rdram, state + controller_pak_file_state::companyCode) != 0) {
                sound(rdram, kChoiceSound);
                // The choice starts at 1, which leads back to the list, so repeated confirms alone
                // do not reach the deletion.
                enterPhase(rdram, addr::updateControllerPakFileDeleteConfirm, kFileDeleteConfirm);
                set(rdram, fds::deleteChoice, 1);
            }
        } else if ((buttons & kB) != 0) {
            sound(rdram, kChoiceSound);
            enterPhase(rdram, addr::updateControllerPakFileDeleteMainOptions, kFileDeleteMainOptions);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateControllerPakFileDeleteConfirm) {
    {
        const uint32_t buttons = pressed(rdram);
        if ((buttons & kRight) != 0 && get(rdram, fds::deleteChoice) != 1) {
            set(rdram, fds::deleteChoice, 1);
            sound(rdram, kMoveSound);
        } else if ((buttons & kLeft) != 0 && get(rdram, fds::deleteChoice) != 0) {
            set(rdram, fds::deleteChoice, 0);
            sound(rdram, kMoveSound);
        }
        if ((buttons & kConfirm) != 0) {
            sound(rdram, kChoiceSound);
            if (get(rdram, fds::deleteChoice) == 0) {
                // The prompt removes itself as soon as the phase byte is not kFileDeletePrompt, so
                // the phase is entered before the widgets' update below. deleteChoice is shared by
                // both questions and is set to 1 again, the answer that deletes nothing.
                createCallbackTask(rdram, addr::initControllerPakDeleteConfirmPrompt, 0, kFileManagerPromptPriority);
                enterPhase(rdram, addr::updateControllerPakFileDeletePrompt, kFileDeletePrompt);
                set(rdram, fds::deleteChoice, 1);
            } else {
                enterPhase(rdram, addr::updateControllerPakFileDeleteFileList, kFileDeleteNoteList);
            }
        } else if ((buttons & kB) != 0) {
            sound(rdram, kChoiceSound);
            enterPhase(rdram, addr::updateControllerPakFileDeleteFileList, kFileDeleteNoteList);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// The choices stand one above the other here, so up and down move between 0 (delete) and 1 (go
// back). The input block only records a deletion; the blocking requests follow after it.
PHC_STEP_FUNCTION(updateControllerPakFileDeletePrompt, Deletion) {
    self.outcome = kPromptStays;
    {
        const uint32_t buttons = pressed(rdram);
        if ((buttons & kUp) != 0 && get(rdram, fds::deleteChoice) != 0) {
            set(rdram, fds::deleteChoice, 0);
            sound(rdram, kMoveSound);
        } else if ((buttons & kDown) != 0 && get(rdram, fds::deleteChoice) != 1) {
            set(rdram, fds::deleteChoice, 1);
            sound(rdram, kMoveSound);
        }
        if ((buttons & kConfirm) != 0) {
            sound(rdram, kChoiceSound);
            if (get(rdram, fds::deleteChoice) == 1) {
                // Going back puts the choice at 0, the option that opened this prompt, so the
                // cursor is where the player left it.
                enterPhase(rdram, addr::updateControllerPakFileDeleteConfirm, kFileDeleteConfirm);
                set(rdram, fds::deleteChoice, 0);
            } else {
                self.outcome = kPromptDeletes;
            }
        } else if ((buttons & kB) != 0) {
            sound(rdram, kChoiceSound);
            enterPhase(rdram, addr::updateControllerPakFileDeleteConfirm, kFileDeleteConfirm);
            set(rdram, fds::deleteChoice, 0);
        }
    }
    if (self.outcome == kPromptDeletes) {
        // The request reports failure through port 0's error count, not through a result. The
        // count is 0 beforehand, because set-up and the return from an error both clear it.
        PHC_CALL(requestControllerPakDeleteFile, get(rdram, fds::selectedNote));
        if (load(rdram, pakErrorCountCell(0)) != 0) {
            // A prompt that cannot be created would leave the screen waiting
            // for it for ever: it then goes on as when the prompt has closed.
            if (createCallbackTask(rdram, addr::initControllerPakFileDeleteErrorPrompt, 0,
                                   kFileManagerPromptPriority) == 0) {
                backToListAfterError(rdram);
            } else {
                set(rdram, fds::errorPromptState, kErrorPromptOpening);
                // The shared state was set to opening just above because the widget copies it over
                // its own: a closed state left by an earlier error would remove the new prompt on
                // its first update.
                enterPhase(rdram, addr::updateControllerPakFileDeleteErrorPrompt, kFileDeleteErrorPrompt);
            }
        } else {
            // Clearing the company code marks the record empty by the same rule the list and its
            // confirm test use, whatever the reread below leaves in it.
            store(rdram,
                  controllerPakFileState(get(rdram, fds::selectedNote) & 15) + controller_pak_file_state::companyCode,
                  0);
            PHC_CALL(requestControllerPakFileList);
            PHC_CALL(requestControllerPakFreeSpaceUpdate);
            // The selection stays on the deleted note, which is now empty, so another confirm
            // there has no effect.
            enterPhase(rdram, addr::updateControllerPakFileDeleteFileList, kFileDeleteNoteList);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// This phase and the prompt widget take turns on errorPromptState: the widget reports shown and
// closed, and this phase asks for closing. Confirm is ignored until the prompt is fully shown, and
// the list returns only once the widget has finished its fade.
PHC_STEP_FUNCTION(updateControllerPakFileDeleteErrorPrompt) {
    {
        const uint32_t state = get(rdram, fds::errorPromptState);
        if (state == kErrorPromptShown && (pressed(rdram) & kConfirm) != 0) {
            sound(rdram, kChoiceSound);
            set(rdram, fds::errorPromptState, kErrorPromptClosing);
        } else if (state == kErrorPromptClosed) {
            backToListAfterError(rdram);
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutControllerPakFileDeleteFlow) {
    // Any result other than Fading ends the step at once, so the widgets are updated only while
    // the fade is still running.
    if (stepScreenFadeOut(rdram, fadeWord(rdram), kFileManagerFadeStep, kStartupFlowTask) != ScreenFadeOut::Fading) {
        PHC_RETURN;
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

}  // namespace game
