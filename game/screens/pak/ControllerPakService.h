#pragma once
// The Controller Pak service between the game thread and the controller
// thread: the records the workers fill, the status codes they leave in
// FrontEndSession's pakStatus, and the per-port counters they raise. The
// request codes and the controller thread's loop are the kernel's
// (game/kernel/ControllerInput.h); the rumble cells keep the kernel's names.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"

namespace game {

// The note's file number per port, written by the engine's find and allocate.
inline constexpr ArrayCell<int32_t, 4> controllerPakFileNumbers{0x800E4C30};  // 4 x s32
// The four Controller Pak file-system records in the SDK's layout.
inline constexpr uint32_t controllerPakFileSystems = 0x800E4C40;
inline constexpr uint32_t kControllerPakFileSystemSize = 0x68;
constexpr uint32_t controllerPakFileSystem(uint32_t port) {
    return controllerPakFileSystems + kControllerPakFileSystemSize * port;
}

// `controllerPakFileStates`: the note list of port 0's pak, one
// `ControllerPakFileState` per note number 0..15.
inline constexpr uint32_t controllerPakFileStates = 0x8010AF98;  // 16 x 32 bytes
inline constexpr uint32_t kControllerPakFileStateSize = 32;
inline constexpr uint32_t kControllerPakNoteCount = 16;
namespace controller_pak_file_state {
inline constexpr Field<uint32_t> noteSize{0x00};          // u32, bytes
inline constexpr Field<uint32_t> gameCode{0x04};          // u32
inline constexpr Field<uint16_t> companyCode{0x08};       // u16
inline constexpr Field<uint8_t> extName{0x0A};            // u8[4]
inline constexpr ArrayField<uint8_t, 16> gameName{0x0E};  // u8[16]
}  // namespace controller_pak_file_state
constexpr uint32_t controllerPakFileState(uint32_t note) {
    return controllerPakFileStates + kControllerPakFileStateSize * note;
}

// `controllerPakFreeSpaceInfo` of port 0's pak.
inline constexpr uint32_t controllerPakFreeSpaceInfo = 0x8010B198;  // 8 bytes
namespace controller_pak_free_space_info {
inline constexpr Field<int32_t> freeBytes{0x0};  // s32
inline constexpr Field<int32_t> freeNotes{0x4};  // s32, maximum notes minus notes in use
}  // namespace controller_pak_free_space_info

// Every reply of the controller thread is this constant message.
inline constexpr uint32_t controllerPakReplyMessage = controllerReadDoneMessage;

// The per-port outcome cells of FrontEndSession.
constexpr Cell<uint16_t> pakStatusCell(uint32_t port) {
    return front_end_session::pakStatus.of(frontEndSession).at(port);
}
constexpr Cell<uint8_t> pakErrorCountCell(uint32_t port) {
    return front_end_session::pakErrorCount.of(frontEndSession).at(port);
}
constexpr Cell<uint8_t> pakOutcomeCountCell(uint32_t port) {
    return front_end_session::pakOutcomeCount.of(frontEndSession).at(port);
}

// Status codes the workers leave in pakStatus.
enum PakStatus : uint16_t {
    kPakReady = 1,
    kPakNoteExists = 2,
    kPakIdDamaged = 7,
    kPakNoNoteRoomToCreate = 9,
    kPakNoPak = 10,
    kPakNoteNoRoom = 11,
    kPakAllNotesInUse = 12,
    kPakIdDamagedRumblePak = 16,
};

// The engine's Controller Pak results the workers act on.
enum PakResult : int32_t {
    kPfsOk = 0,
    kPfsNoPak = 1,
    kPfsNewPak = 2,
    kPfsDeviceError = 4,
    kPfsInvalid = 5,
    kPfsIdDamaged = 10,
    kPfsOtherAccessory = 11,
};

inline constexpr uint32_t kPakPageSize = 256;
// A note of the game needs 121 pages.
inline constexpr int32_t kPakNotePages = 121;

}  // namespace game
