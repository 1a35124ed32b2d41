// The workers the controller thread runs for the Controller Pak requests. Each
// calls the engine's Controller Pak routines on the serial queue and the port's
// file-system record and leaves its outcome in RDRAM (pakStatus, the error and
// outcome counts, the save image, the note list, the free space); none returns
// a value. The counts are 8-bit and wrap.

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "game/frame/GameFunctions.h"
#include "game/kernel/ControllerInput.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

namespace info = controller_pak_note_info;
namespace file_state = controller_pak_file_state;

// The workers' frame: the o32 home slots, up to three stack arguments from
// sp + 0x10, and two output words of the note-count and free-space calls.
constexpr uint32_t kWorkerFrame = 0x28;
constexpr Field<int32_t> kFirstOutput{0x20};
constexpr Field<int32_t> kSecondOutput{0x24};

constexpr uint32_t kRead = 0;
constexpr uint32_t kWrite = 1;
constexpr uint32_t kDeleteAttempts = 3;
constexpr uint8_t kErrorCountForOutcome = 3;

void raiseCount(uint8_t* rdram, Cell<uint8_t> cell) { store(rdram, cell, static_cast<uint8_t>(load(rdram, cell) + 1)); }

Cell<int32_t> fileNumberCell(uint32_t port) { return controllerPakFileNumbers.at(port); }

// The probe classifies an init result it does not know as no Controller Pak
// (a choice every screen offers a way out of), and says so once per port and
// result.
void reportUnclassifiedProbe(uint32_t port, int32_t result) {
    static std::mutex mutex;
    static std::set<std::pair<uint32_t, int32_t>> reported;
    const std::lock_guard lock(mutex);
    if (reported.emplace(port, result).second) {
        std::fprintf(stderr, "[pak] port %u: Controller Pak init answered %d; treated as no Controller Pak\n", port,
                     result);
    }
}

struct PortWork {
    uint32_t port;
    int32_t result;  // the init, find or read result the worker acts on
    uint32_t attempt;
};

}  // namespace

// (port): initialises the port's pak (twice for a new one) and classifies it.
PHC_STEP_FUNCTION(probeControllerPak, PortWork) {
    self.port = arg(ctx, 0) & 3;
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(self.port), self.port);
    self.result = static_cast<int32_t>(result(ctx));
    if (self.result == kPfsNewPak) {
        PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(self.port), self.port);
        self.result = static_cast<int32_t>(result(ctx));
    }
    {
        const Cell<uint16_t> status = pakStatusCell(self.port);
        if (self.result == kPfsOk) {
            store(rdram, status, kPakReady);
        } else if (self.result == kPfsNoPak || self.result == kPfsOtherAccessory) {
            store(rdram, status, kPakNoPak);
        } else if (self.result == kPfsIdDamaged) {
            store(rdram, status,
                  load(rdram, rumblePakFlags.at(self.port)) == 1 ? kPakIdDamagedRumblePak : kPakIdDamaged);
        } else {
            // The game leaves the status as it was here, and the screens that
            // wait for a classification then wait for ever.
            reportUnclassifiedProbe(self.port, self.result);
            store(rdram, status, kPakNoPak);
        }
        if (self.result != kPfsOk) {
            raiseCount(rdram, pakOutcomeCountCell(self.port));
        }
    }
    PHC_END;
}

// (port): whether the game's note is on the pak, or whether one can be made.
PHC_STEP_FUNCTION(checkControllerPakSaveStatus, PortWork) {
    self.port = arg(ctx, 0) & 3;
    open_stack_frame(ctx, kWorkerFrame);
    fillControllerPakNoteInfo(rdram, NoteLength::Written);
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(self.port), self.port);
    PHC_CALL_NATIVE(osPfsFindFile, controllerPakFileSystem(self.port),
                    static_cast<uint32_t>(load(rdram, controllerPakNoteInfo + info::companyCode)),
                    load(rdram, controllerPakNoteInfo + info::gameCode), controllerPakNoteInfo + info::gameName,
                    controllerPakNoteInfo + info::extName, fileNumberCell(self.port));
    self.result = static_cast<int32_t>(result(ctx));
    if (self.result == kPfsOk) {
        store(rdram, pakStatusCell(self.port), kPakNoteExists);
    } else {
        // A failed count writes nothing: all notes count as in use, no byte as free.
        store(rdram, stack_pointer(ctx) + kFirstOutput, kControllerPakNoteCount);
        store(rdram, stack_pointer(ctx) + kSecondOutput, kControllerPakNoteCount);
        PHC_CALL_NATIVE(osPfsNumFiles, controllerPakFileSystem(self.port), stack_pointer(ctx) + kFirstOutput,
                        stack_pointer(ctx) + kSecondOutput);
        if (load(rdram, stack_pointer(ctx) + kSecondOutput) == static_cast<int32_t>(kControllerPakNoteCount)) {
            store(rdram, pakStatusCell(self.port), kPakAllNotesInUse);
        } else {
            store(rdram, stack_pointer(ctx) + kFirstOutput, 0);
            PHC_CALL_NATIVE(osPfsFreeBlocks, controllerPakFileSystem(self.port), stack_pointer(ctx) + kFirstOutput);
            {
                const int32_t pages = load(rdram, stack_pointer(ctx) + kFirstOutput) / int32_t{kPakPageSize};
                if (pages < kPakNotePages) {
                    store(rdram, pakStatusCell(self.port), kPakNoteNoRoom);
                } else if (self.result == kPfsInvalid) {
                    store(rdram, pakStatusCell(self.port), kPakNoNoteRoomToCreate);
                }
            }
        }
        raiseCount(rdram, pakOutcomeCountCell(self.port));
    }
    close_stack_frame(ctx, kWorkerFrame);
    PHC_END;
}

// (port): reads the note into the port's image and judges it. The bytes read
// stay in the image whatever the judgement. A checksum-matching image that
// fails validation is rejected like a damaged one: it raises the error count,
// so that no screen takes its out-of-range fields for a good save.
PHC_STEP_FUNCTION(readControllerPakSave, PortWork) {
    self.port = arg(ctx, 0) & 3;
    open_stack_frame(ctx, kWorkerFrame);
    fillControllerPakNoteInfo(rdram, NoteLength::Kept);
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(self.port), self.port);
    PHC_CALL_NATIVE(osPfsFindFile, controllerPakFileSystem(self.port),
                    static_cast<uint32_t>(load(rdram, controllerPakNoteInfo + info::companyCode)),
                    load(rdram, controllerPakNoteInfo + info::gameCode), controllerPakNoteInfo + info::gameName,
                    controllerPakNoteInfo + info::extName, fileNumberCell(self.port));
    PHC_CALL_NATIVE(osPfsReadWriteFile, controllerPakFileSystem(self.port),
                    load_as<uint32_t>(rdram, fileNumberCell(self.port)), kRead, 0u, kControllerPakSavedBytes,
                    controllerPakSaveImage(self.port));
    self.result = static_cast<int32_t>(result(ctx));
    {
        const Cell<uint8_t> errors = pakErrorCountCell(self.port);
        if (self.result == kPfsOk) {
            const uint32_t stored = load(rdram, controllerPakSaveImage(self.port) + controller_pak_save::checksum);
            if (controllerPakSaveChecksum(rdram, self.port) == stored) {
                if (validateControllerPakSave(rdram, static_cast<uint16_t>(self.port)) == 0) {
                    store(rdram, errors, 0);
                } else {
                    raiseCount(rdram, errors);
                }
            } else {
                raiseCount(rdram, errors);
            }
        } else {
            raiseCount(rdram, errors);
        }
        const uint8_t count = load(rdram, errors);
        if ((self.result == kPfsOk && count == 0) || count == kErrorCountForOutcome) {
            raiseCount(rdram, pakOutcomeCountCell(self.port));
        }
    }
    close_stack_frame(ctx, kWorkerFrame);
    PHC_END;
}

// (port): writes the port's image, with its checksum, to the note, making the
// note first when the pak has none.
PHC_STEP_FUNCTION(writeControllerPakSave, PortWork) {
    self.port = arg(ctx, 0) & 3;
    open_stack_frame(ctx, kWorkerFrame);
    fillControllerPakNoteInfo(rdram, NoteLength::Written);
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(self.port), self.port);
    PHC_CALL_NATIVE(osPfsFindFile, controllerPakFileSystem(self.port),
                    static_cast<uint32_t>(load(rdram, controllerPakNoteInfo + info::companyCode)),
                    load(rdram, controllerPakNoteInfo + info::gameCode), controllerPakNoteInfo + info::gameName,
                    controllerPakNoteInfo + info::extName, fileNumberCell(self.port));
    if (static_cast<int32_t>(result(ctx)) == kPfsInvalid) {
        PHC_CALL_NATIVE(osPfsAllocateFile, controllerPakFileSystem(self.port),
                        static_cast<uint32_t>(load(rdram, controllerPakNoteInfo + info::companyCode)),
                        load(rdram, controllerPakNoteInfo + info::gameCode), controllerPakNoteInfo + info::gameName,
                        controllerPakNoteInfo + info::extName, kControllerPakNoteLength, fileNumberCell(self.port));
    }
    store(rdram, controllerPakSaveImage(self.port) + controller_pak_save::checksum,
          controllerPakSaveChecksum(rdram, self.port));
    PHC_CALL_NATIVE(osPfsReadWriteFile, controllerPakFileSystem(self.port),
                    load_as<uint32_t>(rdram, fileNumberCell(self.port)), kWrite, 0u, kControllerPakSavedBytes,
                    controllerPakSaveImage(self.port));
    if (static_cast<int32_t>(result(ctx)) == kPfsOk) {
        store(rdram, pakErrorCountCell(self.port), 0);
    } else {
        raiseCount(rdram, pakErrorCountCell(self.port));
    }
    close_stack_frame(ctx, kWorkerFrame);
    PHC_END;
}

// (port): rewrites the pak's id area. Only a device error or a still damaged
// id area counts as a failure; every other result is taken as repaired and
// clears the count, so a repair that failed before and then succeeds settles.
PHC_STEP_FUNCTION(repairControllerPakId, PortWork) {
    self.port = arg(ctx, 0) & 3;
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(self.port), self.port);
    PHC_CALL_NATIVE(osPfsRepairId, controllerPakFileSystem(self.port));
    {
        const int32_t repaired = static_cast<int32_t>(result(ctx));
        if (repaired == kPfsDeviceError || repaired == kPfsIdDamaged) {
            raiseCount(rdram, pakErrorCountCell(self.port));
        } else {
            store(rdram, pakErrorCountCell(self.port), 0);
        }
    }
    PHC_END;
}

// (): the note list of port 0's pak; an entry whose call fails (an empty note
// slot) keeps what it held.
PHC_STEP_FUNCTION(readControllerPakFileStates, PortWork) {
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(0), 0u);
    for (self.attempt = 0; self.attempt < kControllerPakNoteCount; ++self.attempt) {
        PHC_CALL_NATIVE(osPfsFileState, controllerPakFileSystem(0), self.attempt, controllerPakFileState(self.attempt));
    }
    PHC_END;
}

// (note): deletes note `note` of the list from port 0's pak, trying up to three
// times; every failed try raises port 0's error count.
PHC_STEP_FUNCTION(deleteControllerPakFile, PortWork) {
    self.port = arg(ctx, 0) & 15;  // the note
    open_stack_frame(ctx, kWorkerFrame);
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(0), 0u);
    for (self.attempt = 0; self.attempt < kDeleteAttempts; ++self.attempt) {
        PHC_CALL_NATIVE(osPfsDeleteFile, controllerPakFileSystem(0),
                        static_cast<uint32_t>(load(rdram, controllerPakFileState(self.port) + file_state::companyCode)),
                        load(rdram, controllerPakFileState(self.port) + file_state::gameCode),
                        controllerPakFileState(self.port) + file_state::gameName,
                        controllerPakFileState(self.port) + file_state::extName);
        if (static_cast<int32_t>(result(ctx)) == kPfsOk) {
            store(rdram, pakErrorCountCell(0), 0);
            break;
        }
        raiseCount(rdram, pakErrorCountCell(0));
    }
    close_stack_frame(ctx, kWorkerFrame);
    PHC_END;
}

// (): free bytes and free note entries of port 0's pak. A failed call writes
// nothing, so both start at none free.
PHC_STEP_FUNCTION(updateControllerPakFreeSpaceInfo, PortWork) {
    namespace space = controller_pak_free_space_info;
    open_stack_frame(ctx, kWorkerFrame);
    PHC_CALL_NATIVE(osPfsInitPak, siEventQueue, controllerPakFileSystem(0), 0u);
    store(rdram, controllerPakFreeSpaceInfo + space::freeBytes, 0);
    PHC_CALL_NATIVE(osPfsFreeBlocks, controllerPakFileSystem(0), controllerPakFreeSpaceInfo + space::freeBytes);
    store(rdram, stack_pointer(ctx) + kFirstOutput, kControllerPakNoteCount);
    store(rdram, stack_pointer(ctx) + kSecondOutput, kControllerPakNoteCount);
    PHC_CALL_NATIVE(osPfsNumFiles, controllerPakFileSystem(0), stack_pointer(ctx) + kFirstOutput,
                    stack_pointer(ctx) + kSecondOutput);
    store(rdram, controllerPakFreeSpaceInfo + space::freeNotes,
          static_cast<int32_t>(load_as<uint32_t>(rdram, stack_pointer(ctx) + kFirstOutput) -
                               load_as<uint32_t>(rdram, stack_pointer(ctx) + kSecondOutput)));
    close_stack_frame(ctx, kWorkerFrame);
    PHC_END;
}

}  // namespace game
