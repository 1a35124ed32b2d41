#pragma once
// What the HUD's draw callbacks share: the asset block addresses, fetched anew
// for every sprite because the relocatable heap may move the blocks; numbers
// formatted with the game's formatter into host buffers; characters drawn as
// HUD images (image = character code - 5); the item icons with their pop-in
// shrink; ASCII text of a host buffer in the menu font. Render pass only.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace game {

// The current block addresses of raceHudAsset (slot 31) and the race asset (slot 28).
uint32_t raceHudAssetBase(const uint8_t* rdram);
uint32_t raceAssetBase(const uint8_t* rdram);

// A formatted number: room for any 32-bit value in any of the game's formats;
// bytes past the text are 0.
struct HudText {
    char text[48] = {};
    size_t length = 0;
    uint8_t at(size_t index) const { return index < sizeof text ? static_cast<uint8_t>(text[index]) : 0; }
};
HudText formatHudText(const uint8_t* rdram, uint32_t format, std::initializer_list<int32_t> values);

// Palette choice of a HUD sprite: the image's own, or one of the table's.
inline constexpr int32_t kOwnPalette = -1;

// Whether the loaded raceHudAsset has an entry `image` (its entry count).
bool raceHudImageListed(const uint8_t* rdram, uint32_t image);

// One HUD image at (x, y) from the drawing origin.
void drawHudImage(uint8_t* rdram, int32_t x, int32_t y, uint32_t image, int32_t palette = kOwnPalette);
// Character c of a formatted text as its image (c - 5).
inline constexpr uint32_t hudCharacterImage(uint8_t c) { return static_cast<uint32_t>(c) - 5u; }

enum class Spaces { Drawn, Skipped };
// The first `count` characters of text, one 8-pixel cell each from x.
void drawHudCharacters(uint8_t* rdram, int32_t x, int32_t y, const HudText& text, size_t count, Spaces spaces,
                       int32_t palette = kOwnPalette);

// The coin counters' sprite palettes: below 100 coins and from 100 on.
int32_t coinCounterPalette(int32_t coins);
// The coin counters' menu-font palettes.
uint16_t coinCounterFontPalette(int32_t coins);

// The item icons of racer `racer` (record address): first slot by kind and
// charges, second slot by kind.
uint32_t itemSlotAIcon(const uint8_t* rdram, uint32_t racer);
uint32_t itemSlotBIcon(const uint8_t* rdram, uint32_t racer);
// An icon while its pop-in counter runs: shrunk by the counter; full size at 0.
void drawPopInIcon(uint8_t* rdram, int32_t x, int32_t y, uint32_t image, int8_t popIn);

// The animated coin icon of the race asset, frame hudFramePhase / 2, and one
// image of the race asset (slot 28) with its own palette.
uint32_t animatedCoinIconImage(const uint8_t* rdram);
void drawAssetTableSpriteOfRace(uint8_t* rdram, int32_t x, int32_t y, uint32_t image);

// A host text in the menu ASCII font, walked as drawMenuAsciiTextDefaultScale
// walks a guest text: 10 starts a line 8 pixels lower, every other byte takes a cell.
void drawHudAsciiText(uint8_t* rdram, int32_t x, int32_t y, const char* text, uint16_t palette);

// The two-character time fields of the HUD's time rows: minutes, seconds and
// hundredths of `time` formatted with the three formats, first x at x, the
// colon (image 54) at x + 16 and the point (image 53) at x + 40.
struct TimeFormats {
    uint32_t minutes;
    uint32_t seconds;
    uint32_t hundredths;
};
struct RacePackedTime;
void drawHudTimeRow(uint8_t* rdram, const RacePackedTime& time, int32_t x, int32_t y, const TimeFormats& formats,
                    int32_t palette);

}  // namespace game
