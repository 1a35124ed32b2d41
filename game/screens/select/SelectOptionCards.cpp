// The option cards of the two select screens: nine cards of three kinds. The
// lead card (index 0) slides in from the right, carries the frame border,
// brings in the side widgets and, once it has left, tells the screen to hand
// over; the stacked cards drop onto the stack when the highlight reaches
// their index and rise out of view when it leaves it; the race type screen's
// card 3 bounces when it lands. Every settled card adds 1 to screenExitCode,
// which the screen zeroes before each run of the widgets.

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/select/FunctionIds.h"
#include "game/screens/select/SelectScreens.h"

namespace game {

namespace {

// The two heights are 248 apart, and other code tests for them with equality, so a moving card has
// to stop on exactly these values.
constexpr int16_t kRestY = -72;
constexpr int16_t kWaitY = -320;
constexpr int16_t kRestX = -8;
// Entering, the lead card goes from 148 through 116, 84, 52 and 20 to -12, which is then set to
// kRestX: five passes.
constexpr int16_t kSlide = 32;
// Seven passes cover the way between waiting and resting. A drop reaches -104 after six, and the
// seventh would give -68, so it is cut to -72.
constexpr int16_t kDrop = 36;
// The bounce height halves each time, 8, 4, 2, 1, and the card settles when the half becomes 0.
constexpr int16_t kFirstBounce = 8;
constexpr uint32_t kWidgetPriority = 100;
constexpr uint32_t kCornerPriority = 99;
constexpr uint16_t kUnshaded = 256;
constexpr int16_t kClipX = 160;
constexpr int16_t kClipY = 73;

// The kind selects both the record layout, in cellsOf, and the update routine, in updateCard.
enum class CardKind { lead, stacked, bounce };

// The widgets a lead card brings in.
struct LeadWidgets {
    // These are the ids of init callbacks. The corners are created on the first entering pass and
    // the other four when the card arrives.
    uint32_t corners;
    uint32_t cursor;
    uint32_t portrait;
    uint32_t arrow;
    uint32_t entryFee;
};

// One card: its kind, index, highlight, tiles and functions.
struct CardRow {
    CardKind kind;
    uint16_t index;
    // The screen's highlight cell, shared by its cards; each card compares it with its own index.
    Cell<uint8_t> highlight;
    ScreenData tileTable;
    // The card's row in the tile table, counted in entries of kSelectCardTileEntrySize bytes.
    uint32_t tileEntry;
    uint32_t sheetSlot;
    bool zeroesCount;  // split-screen card 4, which runs first
    // initCard installs update as the task's callback, and queueOrRemove queues draw on each pass
    // that keeps the card.
    uint32_t update;
    uint32_t draw;
    // Null for stacked and bounce cards. updateLead reads through it without a test, so a lead row
    // must supply it.
    const LeadWidgets* widgets;
};

// The ids are matched to the fields by position, so their order must follow LeadWidgets.
const LeadWidgets kSplitscreenWidgets{addr::initRaceSplitscreenSelectCornerSprites,
                                      addr::initRaceSplitscreenSelectCursor, addr::initRaceSplitscreenSelectPortrait,
                                      addr::initRaceSplitscreenSelectArrowPrompt,
                                      addr::initRaceSplitscreenSelectEntryFee};
const LeadWidgets kRaceTypeWidgets{addr::initRaceTypeSelectCornerSprites, addr::initRaceTypeSelectCursor,
                                   addr::initRaceTypeSelectPortrait, addr::initRaceTypeSelectArrowPrompt,
                                   addr::initRaceTypeSelectEntryFee};

constexpr Cell<uint8_t> kSplit = splitscreenSelectHighlight;
constexpr Cell<uint8_t> kRace = raceTypeSelectHighlight;
constexpr ScreenData kSplitTiles = ScreenData::splitscreenCardTileTable;
constexpr ScreenData kRaceTiles = ScreenData::raceTypeCardTileTable;

// clang-format off
const CardRow kCards[] = {
    {CardKind::lead, 0, kSplit, kSplitTiles, 0, kSelectWidgetSheetSlot, false, addr::updateRaceSplitscreenSelectOption0Frame, addr::drawRaceSplitscreenSelectOption0Frame, &kSplitscreenWidgets},
    {CardKind::stacked, 1, kSplit, kSplitTiles, 1, kSelectWidgetSheetSlot, false, addr::updateRaceSplitscreenSelectOption1Frame, addr::drawRaceSplitscreenSelectOption1Frame, nullptr},
    {CardKind::stacked, 2, kSplit, kSplitTiles, 2, kSelectWidgetSheetSlot, false, addr::updateRaceSplitscreenSelectOption2Frame, addr::drawRaceSplitscreenSelectOption2Frame, nullptr},
    {CardKind::stacked, 3, kSplit, kSplitTiles, 3, kSelectWidgetSheetSlot, false, addr::updateRaceSplitscreenSelectOption3Frame, addr::drawRaceSplitscreenSelectOption3Frame, nullptr},
    {CardKind::stacked, 4, kSplit, kSplitTiles, 4, kSelectWidgetSheetSlot, true, addr::updateRaceSplitscreenSelectOption4Frame, addr::drawRaceSplitscreenSelectOption4Frame, nullptr},
    {CardKind::lead, 0, kRace, kRaceTiles, 0, kRaceTypeCardSheetSlot, false, addr::updateRaceTypeSelectOption0Frame, addr::drawRaceTypeSelectOption0Frame, &kRaceTypeWidgets},
    {CardKind::stacked, 1, kRace, kRaceTiles, 1, kRaceTypeCardSheetSlot, false, addr::updateRaceTypeSelectOption1Frame, addr::drawRaceTypeSelectOption1Frame, nullptr},
    {CardKind::stacked, 2, kRace, kRaceTiles, 2, kRaceTypeCardSheetSlot, false, addr::updateRaceTypeSelectOption2Frame, addr::drawRaceTypeSelectOption2Frame, nullptr},
    {CardKind::bounce, 3, kRace, kRaceTiles, 3, kSelectWidgetSheetSlot, false, addr::updateRaceTypeSelectOption3Frame, addr::drawRaceTypeSelectOption3Frame, nullptr},
};
// clang-format on

void addSettled(uint8_t* rdram) { store(rdram, screenExitCode, load(rdram, screenExitCode) + 1); }
// A value of 1 sends settled cards away. The lead card replaces it with 2 once it is out of view.
uint8_t leaveSignal(const uint8_t* rdram) { return load(rdram, selectLeaveSignal); }

// The card's position and state cells by kind.
struct CardCells {
    Cell<int16_t> x, y;
    Cell<uint8_t> state;
};
// The three kinds keep these values at offsets of their own, so a task must be read with the kind
// it was initialised with. The cells are addresses only; nothing is loaded here.
CardCells cellsOf(uint32_t task, CardKind kind) {
    switch (kind) {
        case CardKind::lead:
            return {task + select_lead_card::x, task + select_lead_card::y, task + select_lead_card::state};
        case CardKind::stacked:
            return {task + select_stacked_card::x, task + select_stacked_card::y, task + select_stacked_card::state};
        case CardKind::bounce:
            break;
    }
    return {task + select_bounce_card::x, task + select_bounce_card::y, task + select_bounce_card::state};
}

void initCard(uint8_t* rdram, uint32_t task, const CardRow& card) {
    const CardCells c = cellsOf(task, card.kind);
    if (card.kind == CardKind::lead) {
        // The lead card starts to the right at its final height and so has only x to travel. The
        // other kinds start at their final x, waiting above, and have only y to travel.
        store(rdram, c.x, 148);
        store(rdram, c.y, kRestY);
        phc::guest::store(rdram, task + select_lead_card::index, 0);
        store(rdram, task + select_lead_card::enteringCount, 0);
    } else {
        store(rdram, c.x, kRestX);
        store(rdram, c.y, kWaitY);
        if (card.kind == CardKind::stacked) {
            phc::guest::store(rdram, task + select_stacked_card::index, card.index);
        } else {
            store(rdram, task + select_bounce_card::bounceStep, 0);
        }
    }
    store(rdram, c.state, select_card_state::entering);
    // From the next run the task goes to the card's update, so this set-up is done once.
    setCallbackTaskCallback(rdram, task, card.update);
}

// A rising or dropping pass; true when it handled the state.
bool moveVertically(uint8_t* rdram, const CardCells& c, uint8_t& state) {
    // The caller's state changes only when the card arrives. For any state but rising and
    // dropping, y is left alone and false tells the caller to handle the state itself.
    auto y = load(rdram, c.y);
    if (state == select_card_state::rising) {
        y = static_cast<int16_t>(y - kDrop);
        // Same as y <= kWaitY. From -72 six rises reach -288 and the seventh gives -324, which is
        // cut to -320 so that later comparisons with kWaitY hold.
        if (y < kWaitY + 1) {
            y = kWaitY;
            state = select_card_state::settled;
        }
    } else if (state == select_card_state::dropping) {
        y = static_cast<int16_t>(y + kDrop);
        if (y >= kRestY) {
            y = kRestY;
            state = select_card_state::settled;
        }
    } else {
        return false;
    }
    store(rdram, c.y, y);
    return true;
}

// A leaving pass: 32 to the right, gone past x 159.
void slideRight(uint8_t* rdram, const CardCells& c, uint8_t& state) {
    // From -8 the card passes 24, 56, 88, 120 and 152, and the sixth pass reaches 184 and marks it
    // gone.
    const auto x = static_cast<int16_t>(load(rdram, c.x) + kSlide);
    store(rdram, c.x, x);
    if (x > 159) {
        state = select_card_state::gone;
    }
}

// A settled stacked or bounce card: counts, and leaves on the signal (at
// once when it waits out of view).
void settledPass(uint8_t* rdram, const CardCells& c, uint8_t& state) {
    // The card is still counted on the pass in which it sees the signal; from the next pass on it
    // no longer adds to the total.
    addSettled(rdram);
    if (leaveSignal(rdram) == 1) {
        // A card at kWaitY is already off the screen and has nothing to slide, so it goes straight
        // to gone and its task is removed in the same pass.
        state = load(rdram, c.y) == kWaitY ? select_card_state::gone : select_card_state::leaving;
    }
}

void queueOrRemove(uint8_t* rdram, uint32_t task, const CardRow& card, bool remove) {
    // A removed card returns before queueing, so no draw is left pointing at its record.
    if (remove) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, card.draw, task);
}

void updateLead(uint8_t* rdram, uint32_t task, const CardRow& card) {
    const CardCells c = cellsOf(task, card.kind);
    uint8_t state = load(rdram, c.state);
    const int16_t y = load(rdram, c.y);
    // The highlight (unsigned) is never below the lead card's index 0, so the
    // card's target is always its resting height.
    if (state != select_card_state::entering) {
        if (y != kRestY) {
            state = select_card_state::dropping;
        } else if (state >= select_card_state::rising && state <= select_card_state::settled) {
            // The range test leaves the leaving and gone states alone, so it depends on the
            // numeric order of the select_card_state values.
            state = select_card_state::settled;
        }
    }
    if (state == select_card_state::entering) {
        const auto x = static_cast<int16_t>(load(rdram, c.x) - kSlide);
        store(rdram, c.x, x);
        const Cell<uint8_t> entering = task + select_lead_card::enteringCount;
        // The count is 0 on the first entering pass alone, which creates the corner sprites once,
        // while the card is still sliding.
        if (load(rdram, entering) == 0) {
            createCallbackTask(rdram, card.widgets->corners, 0, kCornerPriority);
        }
        store(rdram, entering, static_cast<uint8_t>(load(rdram, entering) + 1));
        // The pass that steps to -12 ends the slide. The card is put at -8, and the settled count
        // begins with the next pass.
        if (x < -7) {
            store(rdram, c.x, kRestX);
            state = select_card_state::settled;
            // The cursor's task is the one kept, in menuWidgetTasks[0]; the results of the other
            // creations are not stored.
            store(rdram, menuWidgetTasks[0], createCallbackTask(rdram, card.widgets->cursor, 0, kWidgetPriority));
            createCallbackTask(rdram, card.widgets->portrait, 0, kWidgetPriority);
            createCallbackTask(rdram, card.widgets->arrow, 0, kWidgetPriority);
            createCallbackTask(rdram, card.widgets->entryFee, 0, kWidgetPriority);
        }
    } else if (!moveVertically(rdram, c, state)) {
        if (state == select_card_state::settled) {
            addSettled(rdram);
            // The card adds itself to the count before it looks at the signal, as the other kinds
            // do in settledPass.
            if (leaveSignal(rdram) == 1) {
                state = select_card_state::leaving;
            }
        } else if (state == select_card_state::leaving) {
            slideRight(rdram, c, state);
        } else if (state == select_card_state::gone) {
            // Reached one pass after slideRight marked the card gone. Writing 2 here also
            // satisfies the removal test below, so the task ends in this same pass.
            store(rdram, selectLeaveSignal, 2);
        }
    }
    store(rdram, c.state, state);
    // On the pass in which slideRight sets gone, the signal is not yet 2 and the card is still
    // queued; the pass after that removes it.
    queueOrRemove(rdram, task, card, state == select_card_state::gone && leaveSignal(rdram) == 2);
}

void updateStacked(uint8_t* rdram, uint32_t task, const CardRow& card) {
    // Clearing has to come before settledPass further down, or this card's own contribution would
    // be lost.
    if (card.zeroesCount) {
        store(rdram, screenExitCode, 0);
    }
    const CardCells c = cellsOf(task, card.kind);
    uint8_t state = load(rdram, c.state);
    const uint8_t highlight = load(rdram, card.highlight);
    const int16_t y = load(rdram, c.y);
    // The direction is worked out anew on each pass, so a card can turn round midway. Card 2 stays
    // down for highlights 2, 3 and 4 and rises for 0 and 1; if the highlight falls to 1 during its
    // drop, it starts rising on the next pass.
    if (highlight >= card.index && y != kRestY) {
        state = select_card_state::dropping;
    } else if (highlight < card.index && y != kWaitY) {
        state = select_card_state::rising;
    } else if (state < select_card_state::leaving) {
        // Reached when the card is already at its target height. A card that is leaving keeps its
        // state because of the comparison.
        state = select_card_state::settled;
    }
    if (!moveVertically(rdram, c, state)) {
        if (state == select_card_state::settled) {
            settledPass(rdram, c, state);
        } else if (state == select_card_state::leaving) {
            slideRight(rdram, c, state);
        }
    }
    store(rdram, c.state, state);
    // Unlike the lead card, a stacked card is removed on the pass in which it becomes gone,
    // without a further signal.
    queueOrRemove(rdram, task, card, state == select_card_state::gone);
}

void updateBounce(uint8_t* rdram, uint32_t task, const CardRow& card) {
    const CardCells c = cellsOf(task, card.kind);
    const Cell<int16_t> stepCell = task + select_bounce_card::bounceStep;
    uint8_t state = load(rdram, c.state);
    // The match is exact here, whereas stacked cards stay down for any highlight at or above their
    // index.
    const bool chosen = load(rdram, card.highlight) == card.index;
    auto y = load(rdram, c.y);
    // A bounce in progress is never interrupted.
    if (chosen && y != kRestY && state < select_card_state::bounceUp) {
        // Landing continues into the bounce states rather than straight to settled, which is why
        // this kind handles dropping itself below.
        state = select_card_state::dropping;
    } else if (!chosen && y != kWaitY && state < select_card_state::bounceUp) {
        state = select_card_state::rising;
    } else if (state < select_card_state::leaving) {
        // The bounce states must be numbered at or above leaving, or this line would settle the
        // card in the middle of a bounce.
        state = select_card_state::settled;
    }
    if (state == select_card_state::dropping) {
        y = static_cast<int16_t>(y + kDrop);
        if (y >= kRestY) {
            y = kRestY;
            // The card lands exactly at rest and the first upward step of 8 follows on the next
            // pass.
            store(rdram, stepCell, kFirstBounce);
            state = select_card_state::bounceUp;
        }
        store(rdram, c.y, y);
    } else if (state == select_card_state::bounceUp) {
        // The step cell is left unchanged, so the next pass comes down by the same amount and y
        // returns exactly to -72.
        store(rdram, c.y, static_cast<int16_t>(y - load(rdram, stepCell)));
        state = select_card_state::bounceDown;
    } else if (state == select_card_state::bounceDown) {
        const int16_t step = load(rdram, stepCell);
        store(rdram, c.y, static_cast<int16_t>(y + step));
        // Integer halving gives 4, 2, 1 and then 0, so there are four bounces of two passes each.
        // The heights reached are -80, -76, -74 and -73.
        const auto half = static_cast<int16_t>(step / 2);
        store(rdram, stepCell, half);
        state = half != 0 ? select_card_state::bounceUp : select_card_state::settled;
    } else if (!moveVertically(rdram, c, state)) {
        // Dropping was dealt with above, so moveVertically has had just the rising state to handle
        // for this card.
        if (state == select_card_state::settled) {
            settledPass(rdram, c, state);
        } else if (state == select_card_state::leaving) {
            slideRight(rdram, c, state);
        }
    }
    store(rdram, c.state, state);
    queueOrRemove(rdram, task, card, state == select_card_state::gone);
}

void updateCard(uint8_t* rdram, uint32_t task, const CardRow& card) {
    switch (card.kind) {
        case CardKind::lead:
            updateLead(rdram, task, card);
            return;
        case CardKind::stacked:
            updateStacked(rdram, task, card);
            return;
        case CardKind::bounce:
            updateBounce(rdram, task, card);
            return;
    }
}

// The 21 tiles in four rows of four, the right column, the bottom row and the
// corner; then the lead card's border. The sheet's address is fetched before
// every sprite: heap compaction moves blocks.
void drawCard(uint8_t* rdram, uint32_t task, const CardRow& card) {
    const CardCells c = cellsOf(task, card.kind);
    const int32_t x = load(rdram, c.x);
    const int32_t y = load(rdram, c.y);
    const bool lead = card.kind == CardKind::lead;
    // Without a tile table the tiles are skipped, but the lead card's border below is still drawn.
    if (const uint32_t table = screenDataAddress(card.tileTable); table != 0) {
        const TableCell<uint16_t> entry{table + kSelectCardTileEntrySize * card.tileEntry};
        // Tile n takes its image number from the nth 16-bit value of the card's table row. A sheet
        // address of 0 skips that one tile.
        const auto tile = [&](uint32_t n, int32_t tx, int32_t ty) {
            const uint32_t sheet = screenAssetBase(rdram, card.sheetSlot);
            if (sheet == 0) {
                return;
            }
            const uint16_t frame = load(rdram, entry.at(n));
            const auto px = static_cast<int16_t>(tx);
            const auto py = static_cast<int16_t>(ty);
            // The lead card is drawn unclipped; the others, which travel in from above, go through
            // the clipped call with the bounds kClipX and kClipY.
            if (lead) {
                drawMenuSpriteTile(rdram, px, py, sheet, frame, 0, kUnshaded);
            } else {
                drawMenuSpriteTileClipped(rdram, px, py, sheet, frame, 0, kUnshaded, kClipX, kClipY);
            }
        };
        // Tiles 0 to 15 lie 32 apart, row by row: tile 6 is column 2 of row 1, at x + 64, y + 32.
        for (uint32_t n = 0; n < 16; ++n) {
            tile(n, x + 32 * static_cast<int32_t>(n % 4), y + 32 * static_cast<int32_t>(n / 4));
        }
        // Tiles 16 and 17 go down the right column at y and y + 64, and tiles 18 and 19 along the
        // bottom at x and x + 64. The step of 64 lets two tiles cover each side.
        for (int32_t j = 0; j < 2; ++j) {
            tile(16 + static_cast<uint32_t>(j), x + 128, y + 64 * j);
            tile(18 + static_cast<uint32_t>(j), x + 64 * j, y + 128);
        }
        tile(20, x + 128, y + 128);
    }
    if (!lead) {
        return;
    }
    const auto piece = [&](uint16_t frame, int32_t px, int32_t py) {
        // The border comes from the shared widget sheet whatever the card's sheetSlot is; the race
        // type lead card takes its tiles from another slot.
        if (const uint32_t sheet = screenAssetBase(rdram, kSelectWidgetSheetSlot); sheet != 0) {
            drawMenuSprite(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, frame, 32, 32, 0, 0);
        }
    };
    // The four corners come first, at offsets -4 and 140 from the card's position.
    piece(51, x - 4, y - 4);
    piece(56, x - 4, y + 140);
    piece(53, x + 140, y - 4);
    piece(58, x + 140, y + 140);
    // Eight pieces per side at offsets 12 to 124 in steps of 16; one more step would be 140, where
    // the corner piece stands.
    for (int32_t e = 0; e <= 112; e += 16) {
        piece(52, x + 12 + e, y - 4);
        piece(57, x + 12 + e, y + 140);
        piece(54, x - 4, y + 12 + e);
        piece(55, x + 140, y + 12 + e);
    }
}

}  // namespace

// Each use defines one card's init, update and draw functions, all tied to the same kCards row,
// and passes each to PHC_PLAIN_FUNCTION. The names are pasted from screen and n, while row alone
// decides the behaviour.
#define PHC_SELECT_CARD_(screen, n, row)                                                                           \
    void init##screen##Option##n##Frame(uint8_t* rdram, uint32_t task) { initCard(rdram, task, kCards[row]); }     \
    void update##screen##Option##n##Frame(uint8_t* rdram, uint32_t task) { updateCard(rdram, task, kCards[row]); } \
    void draw##screen##Option##n##Frame(uint8_t* rdram, uint32_t task) { drawCard(rdram, task, kCards[row]); }     \
    PHC_PLAIN_FUNCTION(init##screen##Option##n##Frame)                                                             \
    PHC_PLAIN_FUNCTION(update##screen##Option##n##Frame)                                                           \
    PHC_PLAIN_FUNCTION(draw##screen##Option##n##Frame)

// The last argument must follow the order of kCards: rows 0 to 4 are the split-screen cards and
// rows 5 to 8 the race type cards, so race type card 3 uses row 8. A wrong row would still compile
// and give the card another card's data.
PHC_SELECT_CARD_(RaceSplitscreenSelect, 0, 0)
PHC_SELECT_CARD_(RaceSplitscreenSelect, 1, 1)
PHC_SELECT_CARD_(RaceSplitscreenSelect, 2, 2)
PHC_SELECT_CARD_(RaceSplitscreenSelect, 3, 3)
PHC_SELECT_CARD_(RaceSplitscreenSelect, 4, 4)
PHC_SELECT_CARD_(RaceTypeSelect, 0, 5)
PHC_SELECT_CARD_(RaceTypeSelect, 1, 6)
PHC_SELECT_CARD_(RaceTypeSelect, 2, 7)
PHC_SELECT_CARD_(RaceTypeSelect, 3, 8)

#undef PHC_SELECT_CARD_

}  // namespace game
