// Four of the character select's widgets: the player panel frames (whose
// lower row opens and starts the roster), the roster strip, the players'
// cursor markers and the stats panels. They react to the screen through
// CharacterSelectState and reach each other through menuWidgetTasks.

#include <cstring>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/characters/CharacterSelect.h"
#include "game/screens/characters/FunctionIds.h"

namespace game {

namespace {

// Panel k sits in column k / 2 and row k % 2: panels 0 and 1 form the left column, 2 and 3 the
// right, and the odd ones are the lower row that moves.
constexpr int16_t kPanelX[4] = {-136, -136, 4, 4};
constexpr int16_t kPanelY[4] = {-96, 4, -96, 4};
// The lower stats panels start at 36, where the frames' lower row ends up once open. These heights
// only hold until the stats update copies the frames' live positions over them.
constexpr int16_t kStatsPanelY[4] = {-96, 36, -96, 36};
constexpr int16_t kOpenLowerY = 36;
// Full strength is 256, one more than a byte can hold, so alphas and shades are passed as 16-bit
// values.
constexpr uint16_t kFullAlpha = 256;

uint8_t state(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, characterSelectState + field); }
// Gives the task address held in one entry of the shared table. The callers here use entry 1 for
// the roster, 2 for the panel frames and 3 for the cursor markers, and treat 0 as "no such widget"
// before they touch its fields.
uint32_t widget(const uint8_t* rdram, uint32_t entry) { return load(rdram, menuWidgetTasks.at(entry)); }
bool confirmed(const uint8_t* rdram, uint32_t player) {
    return load(rdram, racePlayerRecord(player) + kConfirmed) != 0;
}

// The save bytes of the playing players' extra-character unlock: the roster
// takes bit 0 of each, the markers the whole bytes (they agree for 0 and 1).
uint8_t unlockBits(const uint8_t* rdram) {
    // The bits are ORed, so one playing player with the unlock opens the extra character for
    // everyone. Slots beyond the player count are not consulted.
    uint8_t bits = 0;
    for (uint32_t i = 0; i < characterSelectPlayers(rdram); ++i) {
        bits = static_cast<uint8_t>(
            bits | (load(rdram, controllerPakSaveImage(i) + controller_pak_save::rosterUnlockFlags) & 1));
    }
    return bits;
}
uint8_t unlockBytes(const uint8_t* rdram) {
    uint8_t bytes = 0;
    for (uint32_t i = 0; i < characterSelectPlayers(rdram); ++i) {
        bytes = static_cast<uint8_t>(bytes |
                                     load(rdram, controllerPakSaveImage(i) + controller_pak_save::rosterUnlockFlags));
    }
    return bytes;
}

// Sprites of one sheet, whose base is fetched before every call (heap
// compaction moves blocks); a slot without its sheet draws nothing.
void sprite(uint8_t* rdram, int32_t x, int32_t y, uint32_t slot, uint32_t frame) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        // Positions arrive as 32-bit sums of a panel origin and an offset, and are narrowed to 16
        // bits only here.
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, static_cast<uint16_t>(frame), 32,
                       32, 0, 0);
    }
}
void alphaSprite(uint8_t* rdram, int32_t x, int32_t y, uint32_t slot, uint32_t frame, uint32_t alpha,
                 uint32_t palette) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet,
                                static_cast<uint16_t>(frame), 32, 32, 0, static_cast<uint16_t>(alpha),
                                static_cast<uint8_t>(palette));
    }
}
void tile(uint8_t* rdram, int32_t x, int32_t y, uint32_t slot, uint32_t frame, uint32_t shade) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSpriteTile(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, static_cast<uint16_t>(frame),
                           0, static_cast<uint16_t>(shade));
    }
}
// A text of the ASCII font (the start-up flow's persistent sheet in slot 6).
void asciiText(uint8_t* rdram, int32_t x, int32_t y, uint32_t text, uint32_t brightness) {
    // The sheet is only tested for presence here; its base is not handed to the text call.
    if (screenAssetBase(rdram, kSharedMenuSpriteSlot) != 0) {
        drawMenuAsciiText(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), text, 0,
                          static_cast<uint16_t>(brightness));
    }
}
// `value` formatted with the format at `data` into the task's text buffer;
// false (nothing written) while the format's address is not known.
bool formatInto(uint8_t* rdram, uint32_t buffer, uint32_t size, ScreenData data, uint32_t value) {
    const uint32_t format = screenDataAddress(data);
    if (format == 0) {
        return false;
    }
    // The single value is passed as a one-element argument list, so the format may consume only
    // one argument.
    formatGameTextInto(rdram, buffer, size, format, {&value, 1});
    return true;
}

}  // namespace

// ---- Panel frames ----

void initCharacterSelectPlayerPanelFrames(uint8_t* rdram, uint32_t task) {
    // Puts the frames in their closed layout, with the lower row at y 4, and hands the task over
    // to the update. Nothing moves until the screen puts another state in the mailbox.
    for (uint32_t k = 0; k < 4; ++k) {
        store(rdram, task + panel_frames::x.at(k), kPanelX[k]);
        store(rdram, task + panel_frames::y.at(k), kPanelY[k]);
    }
    store(rdram, task + panel_frames::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectPlayerPanelFrames);
}

void updateCharacterSelectPlayerPanelFrames(uint8_t* rdram, uint32_t task) {
    uint8_t panelState = load(rdram, task + panel_frames::state);
    // A mailbox that differs from the task's own state is a request from the screen. The exit
    // slopes are taken along at that moment only, so they have to be in place before the screen
    // changes the mailbox.
    if (state(rdram, character_select::panelMailbox) != panelState) {
        panelState = state(rdram, character_select::panelMailbox);
        store(rdram, task + panel_frames::exitSlopeX, load(rdram, characterSelectState + character_select::exitSlopeX));
        store(rdram, task + panel_frames::exitSlopeY, load(rdram, characterSelectState + character_select::exitSlopeY));
    }
    if (panelState == 1) {
        // Opening moves only the lower row, 8 units per update: from 4 to 12, 20, 28 and then 36,
        // so it takes four updates.
        for (const uint32_t k : {1u, 3u}) {
            store(rdram, task + panel_frames::y.at(k),
                  static_cast<int16_t>(load(rdram, task + panel_frames::y.at(k)) + 8));
        }
        // Panel 3 can stand for both lower panels because they start at the same height and move
        // together.
        if (load(rdram, task + panel_frames::y[3]) >= kOpenLowerY) {
            panelState = 2;
            // The roster is started once, in the update that finishes the opening. If its task
            // does not exist, the panels still go on to state 2.
            if (const uint32_t roster = widget(rdram, 1); roster != 0) {
                store(rdram, roster + roster_icons::state, 1);
            }
        }
    }
    store(rdram, task + panel_frames::state, panelState);
    // The result goes back to the mailbox so that the two agree again. Otherwise the mailbox would
    // still hold 1 after the step to state 2, and the next update would take that for a new
    // request and move the row further down.
    store(rdram, characterSelectState + character_select::panelMailbox, panelState);
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectPlayerPanelFrames, task);
}

void drawCharacterSelectPlayerPanelFrames(uint8_t* rdram, uint32_t task) {
    const uint32_t players = characterSelectPlayers(rdram);
    for (uint32_t k = 0; k < 4; ++k) {
        const int32_t x = load(rdram, task + panel_frames::x.at(k));
        const int32_t y = load(rdram, task + panel_frames::y.at(k));
        // Slots without a player are still drawn, but dimmed to 80 out of 256, and their player
        // number takes the same brightness.
        const uint32_t alpha = k < players ? kFullAlpha : 80;
        // Three pieces side by side, at offsets 0, 64 and 128, make up one frame. Palette k + 1
        // gives each slot its own colouring.
        alphaSprite(rdram, x, y, kCharacterSelectWidgetSheetSlot, 35, alpha, k + 1);
        alphaSprite(rdram, x + 64, y, kCharacterSelectWidgetSheetSlot, 36, alpha, k + 1);
        alphaSprite(rdram, x + 128, y, kCharacterSelectWidgetSheetSlot, 12, alpha, k + 1);
        if (formatInto(rdram, task + panel_frames::text, panel_frames::kTextSize, ScreenData::playerNumberFormat,
                       k + 1)) {
            asciiText(rdram, x + 50, y + 2, task + panel_frames::text, alpha);
        }
        // An empty slot gets picture 144 on top, so this has to come after the frame pieces.
        if (k >= players) {
            alphaSprite(rdram, x + 2, y + 20, kCharacterSelectNumberSheetSlot, 144, 240, 0);
        }
    }
}

// ---- Roster icons ----

void initCharacterSelectRosterIcons(uint8_t* rdram, uint32_t task) {
    const uint8_t unlocked = unlockBits(rdram);
    store(rdram, task + roster_icons::x, 184);
    store(rdram, task + roster_icons::y, -16);
    store(rdram, task + roster_icons::extraUnlocked, unlocked);
    // The screen's shared state gets the same bit, so that it and the strip agree on whether the
    // extra character can be chosen.
    store(rdram, characterSelectState + character_select::extraUnlocked, unlocked);
    // With the extra character the row stops 16 units further right, half of the 32-unit icon
    // pitch. The extra icon then takes the place at -64 - 32 = -96, to the left of the first one.
    store(rdram, task + roster_icons::targetX, unlocked == 1 ? -64 : -80);
    store(rdram, task + roster_icons::state, 0);
    store(rdram, task + roster_icons::blink, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectRosterIcons);
}

// State 0 waits off to the right, 1 slides in and 2 is in place. The panel frames' update makes
// the step from 0 to 1 by writing this task's state directly.
void updateCharacterSelectRosterIcons(uint8_t* rdram, uint32_t task) {
    uint8_t rosterState = load(rdram, task + roster_icons::state);
    if (rosterState == 1) {
        int16_t x = static_cast<int16_t>(load(rdram, task + roster_icons::x) - 16);
        const int16_t target = load(rdram, task + roster_icons::targetX);
        // The distance is not a multiple of 16, so the last step is clamped. From 184 towards -64
        // the fifteenth step gives -56 and the sixteenth would give -72, which becomes -64.
        if (x <= target) {
            x = target;
            rosterState = 2;
        }
        store(rdram, task + roster_icons::x, x);
        store(rdram, task + roster_icons::state, rosterState);
    } else if (rosterState == 2) {
        // This is reached from the update after the arrival onwards and repeated on each one. The
        // flag is what makes the cursor markers, and through them the stats panels, appear.
        store(rdram, characterSelectState + character_select::rosterReady, 1);
    }
    if (rosterState != 0) {
        // The counter runs from 0 to 19 and wraps, giving a blink cycle of twenty updates that
        // already runs during the slide.
        store(rdram, task + roster_icons::blink,
              static_cast<uint8_t>((load(rdram, task + roster_icons::blink) + 1) % 20));
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectRosterIcons, task);
}

void drawCharacterSelectRosterIcons(uint8_t* rdram, uint32_t task) {
    if (load(rdram, task + roster_icons::state) == 0) {
        return;
    }
    const int32_t x = load(rdram, task + roster_icons::x);
    const int32_t y = load(rdram, task + roster_icons::y);
    const bool unlocked = load(rdram, task + roster_icons::extraUnlocked) != 0;
    const uint8_t blink = load(rdram, task + roster_icons::blink);
    const uint32_t players = characterSelectPlayers(rdram);
    // The extra character has the last index, so leaving the loop there is enough to hide it while
    // it is locked.
    for (uint32_t s = 0; s <= kExtraCharacterRosterIndex; ++s) {
        if (s == kExtraCharacterRosterIndex && !unlocked) {
            break;
        }
        // Although last in index, the extra icon is placed to the left of the row. With x at -64
        // it lands on -96, while index 0 is at -64 and index 1 at -32.
        const int32_t at = s == kExtraCharacterRosterIndex ? x - 32 : x + 32 * static_cast<int32_t>(s);
        bool taken = false;
        for (uint32_t i = 0; i < players; ++i) {
            // A record's roster index counts only once its player has confirmed, so merely
            // pointing at a character does not mark it as taken.
            taken = taken || (confirmed(rdram, i) && load(rdram, racePlayerRecord(i) + kRosterIndex) == s);
        }
        if (taken) {
            // A taken character is shown by a still picture from the other sheet at shade 96; the
            // rest alternate between two pictures, ten updates each.
            tile(rdram, at, y, kCharacterSelectNumberSheetSlot, s + 65, 96);
        } else {
            tile(rdram, at, y, kCharacterSelectWidgetSheetSlot, blink <= 9 ? s + 55 : s + 61, 256);
        }
    }
}

// ---- Cursor markers ----

void initCharacterSelectPlayerCursorMarkers(uint8_t* rdram, uint32_t task) {
    // The base lies one icon pitch left of the roster's resting place: -96 against -64, or -112
    // against -80. Cursor value 1 therefore falls on the first icon and value 0 on the extra
    // icon's place. These numbers must change together with the roster's targets.
    const int16_t base = unlockBytes(rdram) == 1 ? -96 : -112;
    store(rdram, task + cursor_markers::baseX, base);
    // All four positions are filled, whether or not the slot is playing; the update then refreshes
    // only those of the playing ones.
    for (uint32_t i = 0; i < 4; ++i) {
        store(rdram, task + cursor_markers::x.at(i), static_cast<int16_t>(base + 32 * characterSelectCursor(rdram, i)));
    }
    store(rdram, task + cursor_markers::y, -24);
    store(rdram, task + cursor_markers::alpha, 256);
    store(rdram, task + cursor_markers::visible, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectPlayerCursorMarkers);
}

void updateCharacterSelectPlayerCursorMarkers(uint8_t* rdram, uint32_t task) {
    uint8_t visible = load(rdram, task + cursor_markers::visible);
    // After this the markers' visibility equals the roster's ready flag, so they stay hidden until
    // the roster has finished sliding in.
    if (state(rdram, character_select::rosterReady) != visible) {
        visible = state(rdram, character_select::rosterReady);
    }
    if (visible != 0) {
        const int16_t base = load(rdram, task + cursor_markers::baseX);
        for (uint32_t i = 0; i < characterSelectPlayers(rdram); ++i) {
            // The extra character is tied to the base position by its roster index, without
            // looking at the cursor value. Others are placed by cursor, for example -96 + 32 * 3 =
            // 0.
            const int16_t x = characterSelectRosterIndex(rdram, i) == kExtraCharacterRosterIndex
                                  ? base
                                  : static_cast<int16_t>(base + 32 * characterSelectCursor(rdram, i));
            store(rdram, task + cursor_markers::x.at(i), x);
        }
        const uint8_t pulse = load(rdram, task + cursor_markers::pulse);
        const int16_t alpha = load(rdram, task + cursor_markers::alpha);
        // Sixteen steps of -9 are followed by sixteen of +9. Starting at 256 with pulse 0, the
        // alpha falls to 112 and climbs back to 256. There is no clamp, so the step size and the
        // two halves of the count must stay balanced or the alpha would drift.
        store(rdram, task + cursor_markers::alpha, static_cast<int16_t>(pulse <= 15 ? alpha - 9 : alpha + 9));
        store(rdram, task + cursor_markers::pulse, static_cast<uint8_t>((pulse + 1) % 32));
    }
    store(rdram, task + cursor_markers::visible, visible);
    store(rdram, characterSelectState + character_select::rosterReady, visible);
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectPlayerCursorMarkers, task);
}

void drawCharacterSelectPlayerCursorMarkers(uint8_t* rdram, uint32_t task) {
    const uint32_t frames = screenDataAddress(ScreenData::cursorMarkerFrames);
    // The frame table's address may be unknown, and without it there is no frame to pick, so no
    // marker is drawn.
    if (load(rdram, task + cursor_markers::visible) == 0 || frames == 0) {
        return;
    }
    const uint32_t players = characterSelectPlayers(rdram);
    for (uint32_t i = 0; i < players; ++i) {
        // A confirmed player's marker stops pulsing and stays at full alpha; the others share the
        // one pulsing value.
        const uint32_t alpha =
            confirmed(rdram, i) ? kFullAlpha : static_cast<uint16_t>(load(rdram, task + cursor_markers::alpha));
        // The index records who else is on the same cursor place: 1 for an even-numbered player, 2
        // for an odd one, 3 for both. If players 0 and 1 meet, player 0 gets index 2 and player 1
        // gets index 1. The table therefore needs four entries.
        uint32_t index = 0;
        for (uint32_t k = 0; k < players; ++k) {
            if (k != i && characterSelectCursor(rdram, k) == characterSelectCursor(rdram, i)) {
                index |= k % 2 == 0 ? 1 : 2;
            }
        }
        alphaSprite(rdram, load(rdram, task + cursor_markers::x.at(i)), -24, kCharacterSelectWidgetSheetSlot,
                    load(rdram, TableCell<uint16_t>{frames}.at(index)), alpha, 0);
    }
}

// ---- Stats panels ----

void initCharacterSelectPlayerStatsPanels(uint8_t* rdram, uint32_t task) {
    for (uint32_t k = 0; k < 4; ++k) {
        store(rdram, task + stats_panels::x.at(k), kPanelX[k]);
        store(rdram, task + stats_panels::y.at(k), kStatsPanelY[k]);
    }
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectPlayerStatsPanels);
}

void updateCharacterSelectPlayerStatsPanels(uint8_t* rdram, uint32_t task) {
    // The stats panels have no motion of their own but copy the frames' positions on each update,
    // so they follow the opening row. Without the frames task they keep their last position.
    if (const uint32_t frames = widget(rdram, 2); frames != 0) {
        for (uint32_t k = 0; k < 4; ++k) {
            store(rdram, task + stats_panels::x.at(k), load(rdram, frames + panel_frames::x.at(k)));
            store(rdram, task + stats_panels::y.at(k), load(rdram, frames + panel_frames::y.at(k)));
        }
    }
    for (uint32_t k = 0; k < 4; ++k) {
        // Confirming freezes the slot's blink counter at its current value; the counter goes on
        // from there if the confirmation is withdrawn.
        if (!confirmed(rdram, k)) {
            store(rdram, task + stats_panels::blink.at(k),
                  static_cast<uint8_t>((load(rdram, task + stats_panels::blink.at(k)) + 1) % 20));
        }
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectPlayerStatsPanels, task);
}

void drawCharacterSelectPlayerStatsPanels(uint8_t* rdram, uint32_t task) {
    const uint32_t markers = widget(rdram, 3);
    // The markers' visibility also gates the stats, so the portraits do not show while the panels
    // are opening or the roster is sliding in.
    if (markers == 0 || load(rdram, markers + cursor_markers::visible) == 0) {
        return;
    }
    for (uint32_t k = 0; k < characterSelectPlayers(rdram); ++k) {
        const uint32_t r = characterSelectRosterIndex(rdram, k);
        const int32_t x = load(rdram, task + stats_panels::x.at(k));
        const int32_t y = load(rdram, task + stats_panels::y.at(k));
        if (confirmed(rdram, k)) {
            // A confirmed portrait uses the roster's "taken" picture, but at full shade instead of
            // 96.
            tile(rdram, x + 6, y + 13, kCharacterSelectNumberSheetSlot, r + 65, 256);
        } else {
            // The second picture shows for counter values 11 to 19, so one picture holds for
            // eleven updates and the other for nine. The result is also stored in the task, by the
            // draw and not by the update.
            const bool flag = load(rdram, task + stats_panels::blink.at(k)) > 10;
            store(rdram, task + stats_panels::blinkFlag.at(k), flag ? 1 : 0);
            tile(rdram, x + 6, y + 13, kCharacterSelectWidgetSheetSlot, flag ? r + 61 : r + 55, 256);
        }
        sprite(rdram, x + 2, y + 40, kCharacterSelectNumberSheetSlot, r + 145);
        // The extra character's number is "??": the two bytes and, so the
        // walker stops, a terminator.
        bool number = true;
        if (r == kExtraCharacterRosterIndex) {
            const uint8_t unknown[] = {'?', '?', 0};
            // The text buffer is shared by all panels and refilled on each pass, so a panel's text
            // has to be written just before its own text call.
            write_bytes(rdram, task + stats_panels::text, unknown, sizeof(unknown));
        } else if (const uint32_t numbers = screenDataAddress(ScreenData::characterPanelNumbers); numbers != 0) {
            number = formatInto(rdram, task + stats_panels::text, stats_panels::kTextSize,
                                ScreenData::characterNumberFormat, load(rdram, TableCell<uint16_t>{numbers}.at(r)));
        } else {
            // With no number table the text is skipped, because the buffer may still hold what an
            // earlier panel wrote.
            number = false;
        }
        if (number) {
            asciiText(rdram, x + 112, y + 13, task + stats_panels::text, 256);
        }
        const uint32_t ratings = screenDataAddress(ScreenData::characterStatRatings);
        // Missing ratings leave out only the stat rows; the portrait and name picture above are
        // already drawn, and the next player still gets a turn.
        if (ratings == 0) {
            continue;
        }
        for (uint32_t row = 0; row < 3; ++row) {
            // Each character owns three consecutive bytes, one per row: character 2, row 1 reads
            // byte 3 * 2 + 1 = 7. The rows are 12 units apart, at y + 22, y + 34 and y + 46.
            const uint32_t v = load(rdram, TableCell<uint8_t>{ratings}.at(3 * r + row));
            const int32_t rowY = y + 22 + 12 * static_cast<int32_t>(row);
            // Ratings count in halves. A 5 draws two whole symbols at x + 93 and x + 105, then a
            // half one at x + 117. The counter is declared outside the loop because the half
            // symbol goes at the place where the loop stopped; a 0 draws nothing.
            uint32_t place = 0;
            for (; place < v / 2; ++place) {
                sprite(rdram, x + 93 + 12 * static_cast<int32_t>(place), rowY, kCharacterSelectWidgetSheetSlot, 37);
            }
            if (v % 2 == 1) {
                sprite(rdram, x + 93 + 12 * static_cast<int32_t>(place), rowY, kCharacterSelectWidgetSheetSlot, 38);
            }
        }
    }
}

PHC_PLAIN_FUNCTION(initCharacterSelectPlayerPanelFrames)
PHC_PLAIN_FUNCTION(updateCharacterSelectPlayerPanelFrames)
PHC_PLAIN_FUNCTION(drawCharacterSelectPlayerPanelFrames)
PHC_PLAIN_FUNCTION(initCharacterSelectRosterIcons)
PHC_PLAIN_FUNCTION(updateCharacterSelectRosterIcons)
PHC_PLAIN_FUNCTION(drawCharacterSelectRosterIcons)
PHC_PLAIN_FUNCTION(initCharacterSelectPlayerCursorMarkers)
PHC_PLAIN_FUNCTION(updateCharacterSelectPlayerCursorMarkers)
PHC_PLAIN_FUNCTION(drawCharacterSelectPlayerCursorMarkers)
PHC_PLAIN_FUNCTION(initCharacterSelectPlayerStatsPanels)
PHC_PLAIN_FUNCTION(updateCharacterSelectPlayerStatsPanels)
PHC_PLAIN_FUNCTION(drawCharacterSelectPlayerStatsPanels)

}  // namespace game
