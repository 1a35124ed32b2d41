#pragma once
// The character select screen, game task 4 after the race setup or opened by
// the race flow: every player picks a character on their own controller port,
// a confirmed pick flies a token to the player's panel, and player 1 answers
// whether to go on. Its cells are in CharacterSelectMemoryMap.h; the phases
// are game functions (Functions.def); here are the widgets and the helpers
// tests call directly.

#include <array>
#include <cstdint>

#include "game/screens/characters/CharacterSelectMemoryMap.h"

namespace game {

inline constexpr int32_t kCharacterSelectHighestPosition = 5;
inline constexpr uint8_t kExtraCharacterRosterIndex = 5;

// A stored cursor position or roster index taken as the nearest of 0..5, so a
// savestate or a stale byte never indexes past a six-entry table.
int32_t clampCharacterSelectPosition(int32_t value);
// Player `player`'s cursor position and roster index, so clamped.
int32_t characterSelectCursor(const uint8_t* rdram, uint32_t player);
uint8_t characterSelectRosterIndex(const uint8_t* rdram, uint32_t player);
// The player count as the per-player loops use it: at most 4.
uint32_t characterSelectPlayers(const uint8_t* rdram);
// The roster index shown at a cursor position (characterSelectRosterOrder;
// the widgets' layout, position p showing index p - 1 and position 0 the
// extra character, while the table's address is not known).
uint8_t characterSelectRosterAt(const uint8_t* rdram, int32_t position);

// The skip over taken positions after a step from `oldPosition` to
// `newPosition` by `player` (of `players`) in `direction`: at most seven
// tries, each counting the other players on the position (and position 0
// while the extra character is locked); a try past the range goes back to the
// old position. Returns the position the cursor ends on.
int32_t skipTakenCharacterPositions(const std::array<int32_t, 4>& positions, uint32_t player, uint32_t players,
                                    int32_t oldPosition, int32_t newPosition, CharacterSelectStep direction,
                                    bool extraUnlocked);

void initCharacterSelectPlayerPanelFrames(uint8_t* rdram, uint32_t task);
void updateCharacterSelectPlayerPanelFrames(uint8_t* rdram, uint32_t task);
void drawCharacterSelectPlayerPanelFrames(uint8_t* rdram, uint32_t task);
void initCharacterSelectRosterIcons(uint8_t* rdram, uint32_t task);
void updateCharacterSelectRosterIcons(uint8_t* rdram, uint32_t task);
void drawCharacterSelectRosterIcons(uint8_t* rdram, uint32_t task);
void initCharacterSelectPlayerCursorMarkers(uint8_t* rdram, uint32_t task);
void updateCharacterSelectPlayerCursorMarkers(uint8_t* rdram, uint32_t task);
void drawCharacterSelectPlayerCursorMarkers(uint8_t* rdram, uint32_t task);
void initCharacterSelectPlayerStatsPanels(uint8_t* rdram, uint32_t task);
void updateCharacterSelectPlayerStatsPanels(uint8_t* rdram, uint32_t task);
void drawCharacterSelectPlayerStatsPanels(uint8_t* rdram, uint32_t task);
void initCharacterSelectSelectedCharacterTokens(uint8_t* rdram, uint32_t task);
void updateCharacterSelectSelectedCharacterTokens(uint8_t* rdram, uint32_t task);
void drawCharacterSelectSelectedCharacterTokens(uint8_t* rdram, uint32_t task);
void initCharacterSelectConfirmationBanner(uint8_t* rdram, uint32_t task);
void updateCharacterSelectConfirmationBanner(uint8_t* rdram, uint32_t task);
void drawCharacterSelectConfirmationBanner(uint8_t* rdram, uint32_t task);

}  // namespace game
