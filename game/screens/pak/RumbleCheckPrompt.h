#pragma once
// The rumble check prompt: a framed message panel (a callback task) that the
// race set-up save menu creates and steers through the shared control bytes
// below. It shows a message, each port's Rumble Pak check result, or a
// two-option choice with a pulsing cursor.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/screens/ScreensMemoryMap.h"

namespace game {

// The prompt's record in the callback task's user area.
namespace rumble_check_prompt {
inline constexpr Field<int16_t> panelX{0x18};         // s16
inline constexpr Field<int16_t> panelY{0x1A};         // s16
inline constexpr Field<int16_t> panelAlpha{0x1C};     // s16, 0..256
inline constexpr Field<int16_t> cursorAlpha{0x1E};    // s16, pulses in phase 9
inline constexpr Field<uint16_t> frameCounter{0x20};  // u16
inline constexpr Field<uint8_t> phase{0x22};          // u8, 0..9
inline constexpr Field<uint16_t> messageIndex{0x24};  // u16
// Where phase 8 builds each port's label script (not part of the game's record).
inline constexpr uint32_t labelScript = 0x28;  // 5 x u16
}  // namespace rumble_check_prompt

// The prompt's control bytes in the front-end globals block, the race setup
// screen's rumble prompt cells (ScreensMemoryMap.h) under the prompt's names.
inline constexpr Cell<uint8_t> rumbleCheckPromptPhaseMailbox{rumblePromptState};    // u8, owner's wish, widget's phase
inline constexpr Cell<uint16_t> rumbleCheckPromptMessage{rumblePromptMessage};      // u16, taken over at a phase change
inline constexpr Cell<uint8_t> rumbleCheckPromptAfterFadeIn{rumblePromptAllReady};  // u8, 1 = phase 3, else phase 1
inline constexpr Cell<uint8_t> rumbleCheckPromptChoice{rumblePromptChoice};         // u8, 0 first option

// Game data of the player's ROM the prompt draws.
inline constexpr uint32_t rumbleCheckPromptMessageScripts = 0x800B7E78;  // 104 bytes per message
inline constexpr uint32_t kRumbleCheckPromptMessageStride = 104;
inline constexpr uint32_t rumbleCheckNoRumblePakScript = 0x800B8018;
inline constexpr uint32_t rumbleCheckPortNotPlayingScript = 0x800B8030;
inline constexpr uint32_t rumbleCheckRumblePakFoundScript = 0x800B8048;
inline constexpr uint32_t kRumbleCheckPanelAssetSlot = 41;
inline constexpr uint32_t kRumbleCheckOptionAssetSlot = 33;

// The first callback: the record's initial values (phase 6, invisible), then
// the per-frame callback.
void initControllerPakRumbleCheckPrompt(uint8_t* rdram, uint32_t task);
// Per frame: takes over a new phase from the mailbox, runs the phase, writes
// the phase back, and queues the draw (phase 5 removes the task instead).
void updateControllerPakRumbleCheckPrompt(uint8_t* rdram, uint32_t task);
// Draws the panel and the phase's content on the overlay sprite queue's pass.
void drawControllerPakRumbleCheckPrompt(uint8_t* rdram, uint32_t task);

}  // namespace game
