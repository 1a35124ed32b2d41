#pragma once
// The main menu's helpers other screens and tests call directly; its phases
// are game functions (Functions.def) reached through the game task's slot.

#include <cstdint>
#include <iterator>

#include "game/kernel/ControllerInput.h"
#include "game/screens/ScreensMemoryMap.h"

namespace game {

// Buttons of the ControllerInputState words (the stick's bits are the
// controller input's own).
inline constexpr uint32_t kButtonA = 0x8000;
inline constexpr uint32_t kButtonB = 0x4000;
inline constexpr uint32_t kButtonStart = 0x1000;
inline constexpr uint32_t kButtonUp = 0x0800;
inline constexpr uint32_t kButtonDown = 0x0400;
inline constexpr uint32_t kButtonLeft = 0x0200;
inline constexpr uint32_t kButtonRight = 0x0100;
inline constexpr uint32_t kMenuUp = kButtonUp | kStickUp;
inline constexpr uint32_t kMenuDown = kButtonDown | kStickDown;
inline constexpr uint32_t kMenuRight = kButtonRight | kStickRight;
inline constexpr uint32_t kMenuLeft = kButtonLeft | kStickLeft;
inline constexpr uint32_t kMenuConfirm = kButtonA | kButtonB | kButtonStart;

inline constexpr uint32_t kMaxSecretCodeSteps = 16;
// The hidden sequence, as whole held words of port 0: C-up, C-down, C-up,
// C-down, C-left, C-right, C-left, C-right, Z, R. No step repeats the one
// before it: the matcher takes a word equal to the previous step's as that
// press still held, so such a step could never be entered.
inline constexpr uint32_t kMainMenuSecretCode[] = {0x0008, 0x0004, 0x0008, 0x0004, 0x0002,
                                                   0x0001, 0x0002, 0x0001, 0x2000, 0x0010};
static_assert(std::size(kMainMenuSecretCode) <= kMaxSecretCodeSteps);

// The aspect of a screen's viewport from the game data, 4:3 when the table's
// address is not known.
float screenViewportAspect(const uint8_t* rdram, ScreenData data);

// One pass of the hidden sequence matcher over `sequence` (at most 16 held
// words of port 0): 1 on a full match, else 0; progress in
// mainMenuSecretCodeProgress.
uint32_t matchSecretCodeStep(uint8_t* rdram, const uint32_t* sequence, uint32_t length);
// The same over the game's own sequence.
uint32_t checkMainMenuSecretCode(uint8_t* rdram);

}  // namespace game
