#pragma once
// The layout of a player's board list column, from the two layout tables in
// game data: the icon list, the cursors and the row menu place their columns
// by it, so cursor and icons agree.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/screens/boards/BoardSelect.h"

namespace game {

struct IconColumnLayout {
    uint8_t spacing;  // distance between icons
    int16_t topY;     // y of icon 0 at rest
    int16_t headY;    // y of the head of a column without the extra entry
    int16_t hiddenX;  // x the icons slide in from
    int16_t restX;    // x of the resting column
};

// The layout index: 0 for one player, 1 for two, 2 for three or four.
inline uint32_t iconColumnLayoutIndex(uint32_t players) { return players <= 1 ? 0 : (players == 2 ? 1 : 2); }
inline uint32_t iconColumnYRecord(uint32_t players) {
    return courseIconColumnYTable + icon_column_y_layout::size * iconColumnLayoutIndex(players);
}
// Screen row r's record of that layout (r is 0 or 1).
inline uint32_t iconColumnYRow(uint32_t players, uint32_t row) {
    return iconColumnYRecord(players) + icon_column_y_layout::rows + icon_column_y_row::size * row;
}
inline uint32_t iconColumnXRecord(uint32_t players) {
    return courseIconColumnXTable + icon_column_x_layout::size * iconColumnLayoutIndex(players);
}

// Player p's column: with the extra entry (shown and not character 5) the
// spacing and top y of a five-entry column, whatever the shop mode.
inline IconColumnLayout iconColumnLayout(const uint8_t* rdram, uint32_t p) {
    const uint32_t players = boardSelectPlayers(rdram);
    const bool extra = phc::guest::load(rdram, courseSelectExtraEntryShown.at(p)) != 0 &&
                       phc::guest::load(rdram, racePlayerRecord(p) + race_player::setupCharacter) != 5;
    const uint32_t e = extra ? 1 : 0;
    const uint32_t y = iconColumnYRecord(players);
    const uint32_t x = iconColumnXRecord(players) + (p >= 2 ? icon_column_x_layout::columnSize : 0);
    const uint32_t row = iconColumnYRow(players, p & 1);
    return {
        phc::guest::load(rdram, y + (extra ? icon_column_y_layout::spacingWithExtra : icon_column_y_layout::spacing)),
        phc::guest::load(rdram, row + icon_column_y_row::columnTopY.at(e)),
        phc::guest::load(rdram, row + icon_column_y_row::columnTopY[0]),
        phc::guest::load(rdram, x + icon_column_x_layout::hiddenX),
        phc::guest::load(rdram, x + icon_column_x_layout::restX)};
}

// The clip distance left of the origin by the player count.
inline int32_t iconListClipLeft(uint32_t players) { return players <= 1 ? 160 : (players == 2 ? 126 : 136); }

}  // namespace game
