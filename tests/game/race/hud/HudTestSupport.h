#pragma once
// The race HUD's test world: the kernel's drawing world with the HUD's images
// in asset slot 31 (image k an 8 x 8 block of colour k % 15 + 1 in its own
// palette k % 20; the banner's portraits 65..70 8-bit, the rest 4-bit), the race asset in slot 28 (the same for its 70
// images), the menu ASCII font in slot 6, the number formats, texts and tables of the game data at their addresses, the
// callback task pool in quota layout 1; and the reading back of what the HUD did: the callbacks of a render queue in
// the order they were queued, the live tasks with one callback, and every sprite the frame's display list draws (which
// sheet, image or character, palette, rectangle from the drawing origin), through the display-list decoder.

#include <cstdint>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace hud_test {

inline constexpr uint32_t kHudImageCount = 160;
inline constexpr uint32_t kRaceImageCount = 70;
inline constexpr uint32_t kSheetPaletteCount = 20;
inline constexpr uint32_t kFontPaletteCount = 8;

enum class Sheet { Hud, Race, Font, Unknown };

// One drawn rectangle. index: the image for Hud and Race, the character for Font.
struct Drawn {
    Sheet sheet;
    int index;
    int palette;
    double x, y, w, h;
    bool operator==(const Drawn&) const = default;
};
std::string describe(const Drawn& drawn);

// A sprite of the HUD sheet at (x, y), 8 x 8 unless given.
Drawn hud(int image, int palette, double x, double y, double size = 8);
Drawn race(int image, int palette, double x, double y, double size = 8);
Drawn font(char c, int palette, double x, double y);
// The image's own palette in the synthetic sheets.
constexpr int ownPalette(int image) { return image % static_cast<int>(kSheetPaletteCount); }

// Item icon images of the synthetic tables: first slot 100 + 4 x kind + charges
// - 1, second slot 120 + kind; meter icons 81 + 6 x character + blink step;
// the meter's alternate palette 10 + character.
constexpr int itemSlotAImage(int kind, int charges) { return 100 + 4 * kind + charges - 1; }
constexpr int itemSlotBImage(int kind) { return 120 + kind; }
constexpr int meterImage(int character, int blink) { return 81 + 6 * character + blink; }
constexpr int meterPalette(int character) { return 10 + character; }

class HudWorld : public drawing_test::DrawingWorld {
public:
    HudWorld();

    // The drawing origin and renderViewportIndex of one viewport pass, with the
    // menu font's per-queue state reset as the kernel resets it.
    void enterViewport(uint32_t index, int16_t originX, int16_t originY);
    void writeText(uint32_t address, const std::string& text);

    // The block addresses of the two sheets now.
    uint32_t hudSheet() const;
    uint32_t raceSheet() const;

    // Every rectangle drawn since `from` (a display-list address), relative to the origin.
    std::vector<Drawn> drawnSince(uint32_t from, int16_t originX = 160, int16_t originY = 120) const;
    // The draws of one callback: runs it at the current cursor and returns what it drew.
    std::vector<Drawn> drawOf(phc::continuation::FunctionId callback, int16_t originX = 160, int16_t originY = 120);
    // The same with `data` as the callback's data (a widget's task).
    std::vector<Drawn> drawWith(phc::continuation::FunctionId callback, uint32_t data);

    // A block allocated before the sheets: freeing it and compacting the heap
    // moves both sheets.
    void moveSheets();

    // The callbacks of a render queue, first queued first.
    std::vector<uint32_t> queued(uint32_t queue) const;
    // The live callback tasks whose callback is `callback`, in list order.
    std::vector<uint32_t> tasksWith(uint32_t callback) const;

    // The result screens' game data: number formats of the game's kind ("%2d"
    // for the rings, "%4d" for a record's trick points, "%d" for amounts,
    // "%d:%02d.%02d" for the target time, "-%d:%02d.%02d" for the margin) and
    // short upper-case labels ("H", "P", "C", "M", ..., the row labels "1".."5").
    void writeResultScreenData();
    // Slot 31 holds a sheet of only `count` images instead (a HUD sheet shorter
    // than the indices a save byte can name).
    void useShortHudSheet(uint32_t count);

private:
    int16_t filler_ = -1;
};

// A sound request: the effect and its second argument.
struct Sound {
    int32_t id, priority;
    bool operator==(const Sound&) const = default;
};

// The HUD world run frame by frame as the kernel runs the widgets: the HUD's
// functions reachable by address, every viewport in use, one player.
class WidgetWorld : public HudWorld {
public:
    WidgetWorld();
    // One frame's task pass, with the frame's queues empty before it.
    void frame();
    // The sound requests made since the last call.
    std::vector<Sound> sounds();
    // The ids of those requests, each checked to carry 50.
    std::vector<int> soundIds();
    bool live(uint32_t task) const;
    void press(uint32_t port, uint32_t buttons);
};

}  // namespace hud_test
