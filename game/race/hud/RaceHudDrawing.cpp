// The HUD's shared drawing pieces.

#include "game/race/hud/RaceHudDrawing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/TextFormatting.h"
#include "game/race/hud/RaceHudMemoryMap.h"

namespace game {

namespace {
// Turns race numbers and item state into sprites and menu-font characters. Numbers are read from
// guest memory, formatted into host buffers, and laid out in 8-pixel cells. drawHudTimeRow shows
// the full path: formatHudText makes the text, drawHudCharacters maps each byte to an image
// number, and drawHudImage looks up the table and draws it. The functions keep no state of their
// own between calls, so position, palette and text are passed in each time.
constexpr int32_t kCell = 8;
constexpr uint8_t kLineBreak = 10;
constexpr int32_t kCoinColourChange = 100;
constexpr int32_t kFewCoinsPalette = 16;
constexpr int32_t kManyCoinsPalette = 14;
constexpr uint16_t kFewCoinsFontPalette = 1;
constexpr uint16_t kManyCoinsFontPalette = 2;
// The separators are drawn by image number because the character mapping gives something else: ':'
// is code 58 and would map to 58 - 5 = 53, which is the point here.
constexpr uint32_t kColonImage = 54;
constexpr uint32_t kPointImage = 53;
constexpr uint32_t kFirstCoinIconImage = 4;

// Keeps the low 16 bits and reads them as signed, so a coordinate out of range wraps instead of
// clamping: 40000 becomes -25536.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value)); }
}  // namespace

RacePackedTime loadRacePackedTime(const uint8_t* rdram, uint32_t address) {
    return RacePackedTime::fromWord(load_u32(rdram, address));
}

void storeRacePackedTime(uint8_t* rdram, uint32_t address, RacePackedTime time) {
    store_u32(rdram, address, time.word());
}

uint32_t raceHudAssetBase(const uint8_t* rdram) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kRaceHudAssetSlot));
}

uint32_t raceAssetBase(const uint8_t* rdram) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kRaceAssetSlot));
}

// Negative values travel as their two's complement word, -1 as 0xFFFFFFFF, leaving the sign to the
// format.
HudText formatHudText(const uint8_t* rdram, uint32_t format, std::initializer_list<int32_t> values) {
    std::vector<uint32_t> words;
    for (const int32_t value : values) {
        words.push_back(static_cast<uint32_t>(value));
    }
    // At most the buffer's room less its terminating 0.
    const std::string formatted = formatGameText(rdram, format, words, sizeof(HudText::text) - 1);
    // Starts out all zeros, so the copy of at most 47 characters needs no terminator added.
    HudText text;
    std::copy(formatted.begin(), formatted.end(), text.text);
    text.length = formatted.size();
    return text;
}

// drawHudImage makes no such check itself, so a caller unsure of an image number has to ask here
// first.
bool raceHudImageListed(const uint8_t* rdram, uint32_t image) {
    return image < load(rdram, raceHudAssetBase(rdram) + asset_table::entryCount);
}

void drawHudImage(uint8_t* rdram, int32_t x, int32_t y, uint32_t image, int32_t palette) {
    const uint32_t table = raceHudAssetBase(rdram);
    const auto index = static_cast<uint16_t>(image);
    if (palette == kOwnPalette) {
        drawAssetTableSprite(rdram, low16(x), low16(y), table, index);
    } else {
        drawAssetTableSpriteWithExplicitPalette(rdram, low16(x), low16(y), table, index,
                                                static_cast<uint16_t>(palette));
    }
}

void drawHudCharacters(uint8_t* rdram, int32_t x, int32_t y, const HudText& text, size_t count, Spaces spaces,
                       int32_t palette) {
    // count is taken as given, not cut to text.length. A skipped space still uses up its cell,
    // which keeps right-aligned numbers in place: " 7" at x = 100 draws only image 50, at 108.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = text.at(i);
        if (spaces == Spaces::Skipped && c == ' ') {
            continue;
        }
        drawHudImage(rdram, x + kCell * static_cast<int32_t>(i), y, hudCharacterImage(c), palette);
    }
}

int32_t coinCounterPalette(int32_t coins) { return coins < kCoinColourChange ? kFewCoinsPalette : kManyCoinsPalette; }

uint16_t coinCounterFontPalette(int32_t coins) {
    return coins < kCoinColourChange ? kFewCoinsFontPalette : kManyCoinsFontPalette;
}

uint32_t itemSlotAIcon(const uint8_t* rdram, uint32_t racer) {
    const int8_t kind = load(rdram, racer + race_player::heldItemKind);
    const int8_t charges = load(rdram, racer + race_player::heldItemCount);
    const uint8_t first = load(rdram, race_hud_data::itemSlotAIconTable.at(static_cast<uint32_t>(kind)));
    // The icons of one kind are consecutive, ordered by charges: with a first icon of 10, three
    // charges give 12. The count must be at least 1 to stay within the kind's own run.
    return static_cast<uint32_t>(first + charges - 1);
}

uint32_t itemSlotBIcon(const uint8_t* rdram, uint32_t racer) {
    const int8_t kind = load(rdram, racer + race_player::heldActionKind);
    return load(rdram, race_hud_data::itemSlotBIconTable.at(static_cast<uint32_t>(kind)));
}

void drawPopInIcon(uint8_t* rdram, int32_t x, int32_t y, uint32_t image, int8_t popIn) {
    const uint32_t table = raceHudAssetBase(rdram);
    // The counter itself is passed on as the shrink amount.
    if (popIn != 0) {
        drawScaledAssetTableSprite(rdram, low16(x), low16(y), table, static_cast<uint16_t>(image),
                                   static_cast<uint16_t>(popIn));
    } else {
        drawAssetTableSprite(rdram, low16(x), low16(y), table, static_cast<uint16_t>(image));
    }
}

uint32_t animatedCoinIconImage(const uint8_t* rdram) {
    // Each image lasts two phases: 0 and 1 give image 4, 2 and 3 give image 5. The number belongs
    // to the race asset, so it goes with drawAssetTableSpriteOfRace, not drawHudImage.
    return kFirstCoinIconImage + static_cast<uint32_t>(load(rdram, raceSession + race_session::hudFramePhase) / 2);
}

void drawAssetTableSpriteOfRace(uint8_t* rdram, int32_t x, int32_t y, uint32_t image) {
    drawAssetTableSprite(rdram, low16(x), low16(y), raceAssetBase(rdram), static_cast<uint16_t>(image));
}

void drawHudAsciiText(uint8_t* rdram, int32_t x, int32_t y, const char* text, uint16_t palette) {
    int32_t atX = x;
    int32_t atY = y;
    for (const char* at = text; *at != 0; ++at) {
        const auto c = static_cast<uint8_t>(*at);
        if (c == kLineBreak) {
            atX = x;
            atY += kCell;
            continue;
        }
        drawMenuAsciiCharImpl(rdram, low16(atX), low16(atY), c, palette);
        atX += kCell;
    }
}

void drawHudTimeRow(uint8_t* rdram, const RacePackedTime& time, int32_t x, int32_t y, const TimeFormats& formats,
                    int32_t palette) {
    // The row is eight cells wide. With x = 100, minutes fill 100 and 108, the colon 116, seconds
    // 124 and 132, the point 140, hundredths 148 and 156. Each format must yield two characters,
    // since exactly two are drawn.
    drawHudCharacters(rdram, x, y, formatHudText(rdram, formats.minutes, {time.minutes}), 2, Spaces::Drawn, palette);
    drawHudCharacters(rdram, x + 3 * kCell, y, formatHudText(rdram, formats.seconds, {time.seconds}), 2, Spaces::Drawn,
                      palette);
    drawHudCharacters(rdram, x + 6 * kCell, y, formatHudText(rdram, formats.hundredths, {time.hundredths()}), 2,
                      Spaces::Drawn, palette);
    drawHudImage(rdram, x + 2 * kCell, y, kColonImage, palette);
    drawHudImage(rdram, x + 5 * kCell, y, kPointImage, palette);
}

}  // namespace game
