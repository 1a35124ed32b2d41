// The race HUD's test world and its readers.

#include "tests/game/race/hud/HudTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "tests/fixtures/MenuFrameScene.h"

namespace hud_test {

namespace {

// Image k is one flat block of colour index k % 15 + 1, so the index stays in 1..15, fits a 4-bit
// image and leaves 0 unused. Image 67, for instance, has colour 8 and palette 7.
std::vector<uint8_t> solidSheet(uint32_t count) {
    std::vector<menu_test::FrameSpec> frames;
    for (uint32_t k = 0; k < count; ++k) {
        const auto colour = static_cast<uint8_t>(k % 15 + 1);
        // The portraits of the results banner, 65..70, are 8-bit images.
        const bool eightBit = count == kHudImageCount && k >= 65 && k <= 70;
        // eightBit needs the full count of 160, which keeps images 65..69 of the race sheet and
        // those of a short HUD sheet 4-bit.
        frames.push_back({8, 8, static_cast<uint16_t>(k % kSheetPaletteCount), eightBit,
                          [colour](uint32_t, uint32_t) { return colour; }});
    }
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < kSheetPaletteCount; ++p) {
        const std::vector<uint16_t> palette = menu_test::distinctPalette(p);
        colours.insert(colours.end(), palette.begin(), palette.end());
    }
    return menu_test::sheetBytes(frames, colours);
}

// The word at table + 4 counts the entries and the palettes begin where the last entry ends, so
// the base depends on the sheet's image count.
uint32_t paletteBase(const uint8_t* rdram, uint32_t table) {
    return table + game::asset_table::entries + game::asset_table::entrySize * phc::guest::load_u32(rdram, table + 4);
}

}  // namespace

// Gives failure messages a readable form, with the character in place of the image number for the
// font: hud(45, palette 14, -104, -96, 8x8) against font('3', palette 2, 112, -48, 8x8).
std::string describe(const Drawn& d) {
    std::ostringstream out;
    const char* sheet = d.sheet == Sheet::Hud    ? "hud"
                        : d.sheet == Sheet::Race ? "race"
                        : d.sheet == Sheet::Font ? "font"
                                                 : "?";
    out << sheet << "(";
    if (d.sheet == Sheet::Font) {
        out << "'" << static_cast<char>(d.index) << "'";
    } else {
        out << d.index;
    }
    out << ", palette " << d.palette << ", " << d.x << ", " << d.y << ", " << d.w << "x" << d.h << ")";
    return out.str();
}

Drawn hud(int image, int palette, double x, double y, double size) {
    return {Sheet::Hud, image, palette, x, y, size, size};
}
Drawn race(int image, int palette, double x, double y, double size) {
    return {Sheet::Race, image, palette, x, y, size, size};
}
Drawn font(char c, int palette, double x, double y) { return {Sheet::Font, c, palette, x, y, 8, 8}; }

HudWorld::HudWorld() {
    uint8_t* ram = rdram();
    game::initCallbackTaskScheduler(ram, 1);
    // Allocated ahead of the sheets so that they lie behind it in the heap. Once moveSheets frees
    // it, compaction slides them into the gap.
    filler_ = game::allocRelocatableHeapBlock(ram, 0x1000);
    menu_test::placeInSlot(ram, game::kRaceHudAssetSlot, solidSheet(kHudImageCount));
    menu_test::placeInSlot(ram, game::kRaceAssetSlot, solidSheet(kRaceImageCount));
    std::vector<uint16_t> fontColours;
    for (uint32_t p = 0; p < kFontPaletteCount; ++p) {
        const std::vector<uint16_t> palette = menu_test::distinctPalette(p + 3);
        fontColours.insert(fontColours.end(), palette.begin(), palette.end());
    }
    // A single 64 x 64 image holds the font as 8 rows of 8 cells, characters 32 to 95, in the grid
    // drawnSince assumes. Lower-case letters have no cell, so the labels below keep to upper case.
    menu_test::placeInSlot(ram, 6, menu_test::sheetBytes({{64, 64, 0}}, fontColours));
    memory.set_u16(game::menuDrawExtentX, 320);
    memory.set_u16(game::menuDrawExtentY, 240);
    // Has to follow the filling of slot 6, because enterViewport ends by setting up the font
    // texture. (160, 120) is the centre of the 320 x 240 extent and the default origin of
    // drawnSince.
    enterViewport(0, 160, 120);

    namespace data = game::race_hud_data;
    for (uint32_t f :
         {data::packedTimeMinutesFormat, data::packedTimeSecondsFormat, data::packedTimeHundredthsFormat,
          data::timeTrialMinutesFormat, data::timeTrialSecondsFormat, data::timeTrialHundredthsFormat,
          data::targetTimeMinutesFormat, data::targetTimeSecondsFormat, data::targetTimeHundredthsFormat,
          data::trickAttackMinutesFormat, data::trickAttackSecondsFormat, data::trickAttackHundredthsFormat,
          data::scoreAttackMinutesFormat, data::scoreAttackSecondsFormat, data::scoreAttackHundredthsFormat}) {
        writeText(f, "%02d");
    }
    for (uint32_t f : {data::singlePlayerCoinFormat, data::twoPlayerCoinFormat, data::trainingCoinFormat}) {
        // Padding to five characters keeps the units digit in the fifth cell: 99 becomes three
        // spaces and two digits.
        writeText(f, "%5d");
    }
    writeText(data::multiplayerCoinFormat, "%d");
    writeText(data::timeTrialElapsedLabel, "TIME");
    writeText(data::timeTrialBestLabel, "BEST");
    writeText(data::timeTrialBestTimeFormat, "%d:%02d.%02d");
    writeText(data::targetTimeMarkersFormat, "%d");
    writeText(data::targetTimeLabel, "TIME");
    writeText(data::targetTimeCourseLabel, "GOAL");
    writeText(data::targetTimeCourseTimeFormat, "%d:%02d.%02d");
    writeText(data::targetTimeMarkerTotalsFormat, "%2d/%2d");
    writeText(data::trickAttackPointsFormat, "%4d");
    writeText(data::trickAttackCountFormat, "%2d");
    writeText(data::trickAttackPointsLabel, "PTS");
    writeText(data::trickAttackTimeLabel, "TIME");
    writeText(data::scoreAttackRingsFormat, "%2d");
    writeText(data::scoreAttackTimeLabel, "TIME");
    writeText(data::scoreAttackRingTotalFormat, "/%d");
    for (uint32_t kind = 0; kind < 8; ++kind) {
        // The table holds the image for one charge and further charges count up from it: kind 1
        // with 2 charges is 100 + 4 + 1 = 105. From kind 5 on these numbers overlap the second
        // slot's 120..127, so there a sprite's position tells the slots apart.
        memory.set_u8(data::itemSlotAIconTable + kind, static_cast<uint8_t>(100 + 4 * kind));
        memory.set_u8(data::itemSlotBIconTable + kind, static_cast<uint8_t>(120 + kind));
    }
    for (uint32_t character = 0; character < 6; ++character) {
        for (uint32_t blink = 0; blink < 6; ++blink) {
            // A character's row is six 16-bit entries, 12 bytes. Character 2 at blink step 3 sits
            // at offset 24 + 6 = 30 and holds image 81 + 12 + 3 = 96.
            memory.set_u16(data::progressMeterIconTable + 12 * character + 2 * blink,
                           static_cast<uint16_t>(meterImage(static_cast<int>(character), static_cast<int>(blink))));
        }
        memory.set_u16(data::progressMeterPaletteTable + 2 * character,
                       static_cast<uint16_t>(meterPalette(static_cast<int>(character))));
    }
}

// The origin is stored as its 16-bit pattern, so a negative one survives. drawOf and drawnSince do
// not read these fields back; they need the same origin passed in, or the rectangles come out
// shifted.
void HudWorld::enterViewport(uint32_t index, int16_t originX, int16_t originY) {
    memory.set_u8(game::renderViewportIndex, static_cast<uint8_t>(index));
    memory.set_u16(game::menuDrawOriginX, static_cast<uint16_t>(originX));
    memory.set_u16(game::menuDrawOriginY, static_cast<uint16_t>(originY));
    game::initMenuAsciiFontTexture(rdram());
}

void HudWorld::writeText(uint32_t address, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    memory.set_bytes(address, bytes);
}

// Goes through the asset handle at the time of the call. The address is good until the heap moves
// the block or the slot is filled again, so do not keep it across moveSheets.
uint32_t HudWorld::hudSheet() const {
    return game::getRelocatableHeapBlockBase(memory.rdram(),
                                             game::getAssetHandle(memory.rdram(), game::kRaceHudAssetSlot));
}
uint32_t HudWorld::raceSheet() const {
    return game::getRelocatableHeapBlockBase(memory.rdram(),
                                             game::getAssetHandle(memory.rdram(), game::kRaceAssetSlot));
}

// First maps the address of an image to its sheet and number, then walks the decoded commands up
// to the cursor and resolves the rectangles. The map reflects where the sheets lie now, so read
// the draws back before the heap moves again.
std::vector<Drawn> HudWorld::drawnSince(uint32_t from, int16_t originX, int16_t originY) const {
    const uint8_t* ram = memory.rdram();
    struct Image {
        Sheet sheet;
        int index;
        uint32_t palettes;
    };
    std::map<uint32_t, Image> images;
    const uint32_t hudTable = hudSheet();
    const uint32_t raceTable = raceSheet();
    // Limits the walk to the entries the table really has, since a sheet from useShortHudSheet can
    // end before kHudImageCount.
    const uint32_t hudImages = std::min(kHudImageCount, phc::guest::load_u32(ram, hudTable + 4));
    for (uint32_t k = 0; k < hudImages; ++k) {
        images[game::assetTableImage(ram, hudTable, static_cast<uint16_t>(k))] = {Sheet::Hud, static_cast<int>(k),
                                                                                  paletteBase(ram, hudTable)};
    }
    for (uint32_t k = 0; k < kRaceImageCount; ++k) {
        images[game::assetTableImage(ram, raceTable, static_cast<uint16_t>(k))] = {Sheet::Race, static_cast<int>(k),
                                                                                   paletteBase(ram, raceTable)};
    }
    const uint32_t fontTable = game::getRelocatableHeapBlockBase(ram, game::getAssetHandle(ram, 6));
    images[game::assetTableImage(ram, fontTable, 0)] = {Sheet::Font, 0, paletteBase(ram, fontTable)};

    std::vector<Drawn> drawn;
    // A rectangle is drawn with the image and palette set last before it. Both start at 0, so a
    // callback relying on a texture set before `from` yields Sheet::Unknown.
    uint32_t image = 0;
    uint32_t palette = 0;
    for (const std::string& line : phc::test::gbi::decode_range(ram, from, cursor())) {
        unsigned address = 0;
        double x0, y0, x1, y1, s, t;
        unsigned tile;
        // The suppressed conversions skip pixel size and width, so 4-bit and 8-bit images both
        // match and the count is 1. The format tells an image (CI) from a palette (RGBA).
        if (std::sscanf(line.c_str(), "gsDPSetTextureImage(G_IM_FMT_CI, %*[^,], %*u, 0x%x)", &address) == 1) {
            image = address;
        } else if (std::sscanf(line.c_str(), "gsDPSetTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, 0x%x)", &address) ==
                   1) {
            palette = address;
        } else if (std::sscanf(line.c_str(), "gsSPTextureRectangle(%lf, %lf, %lf, %lf, %u, %lf, %lf", &x0, &y0, &x1,
                               &y1, &tile, &s, &t) == 7) {
            // Starts out as unknown and is kept even when no image matches, so a stray draw makes
            // a comparison fail instead of vanishing.
            Drawn d{Sheet::Unknown, -1, -1, x0 - originX, y0 - originY, x1 - x0, y1 - y0};
            if (auto found = images.find(image); found != images.end()) {
                d.sheet = found->second.sheet;
                d.index = found->second.index;
                // A palette is 16 colours of 2 bytes: one that starts 96 bytes past the base is
                // palette 3.
                d.palette = static_cast<int>((palette - found->second.palettes) / 32);
                if (d.sheet == Sheet::Font) {
                    // Undoes the font's layout, 8 cells to a row from character 32. For s = 8 and
                    // t = 32 it gives 32 + 4 x 8 + 1 = 65, the letter A.
                    d.index = 32 + static_cast<int>(t / 8) * 8 + static_cast<int>(s / 8);
                }
            }
            drawn.push_back(d);
        }
    }
    return drawn;
}

std::vector<Drawn> HudWorld::drawOf(phc::continuation::FunctionId callback, int16_t originX, int16_t originY) {
    // The kernel loads the font anew before each queue it runs.
    game::initMenuAsciiFontTexture(rdram());
    const uint32_t from = cursor();
    call(callback, {0});
    return drawnSince(from, originX, originY);
}

// Reads back from the default origin (160, 120), so it suits callbacks that draw from the screen's
// centre.
std::vector<Drawn> HudWorld::drawWith(phc::continuation::FunctionId callback, uint32_t data) {
    game::initMenuAsciiFontTexture(rdram());
    const uint32_t from = cursor();
    call(callback, {data});
    return drawnSince(from);
}

void HudWorld::writeResultScreenData() {
    namespace data = game::race_hud_data;
    for (uint32_t f : {data::scoreAttackRingsHitFormat, data::scoreAttackRecordFormat}) {
        writeText(f, "%2d");
    }
    for (uint32_t f :
         {data::scoreAttackHitPrizeFormat, data::scoreAttackPerfectBonusFormat, data::scoreAttackCompleteBonusFormat,
          data::scoreAttackMoneyFormat, data::scoreAttackCourseRingsFormat, data::trickAttackResultPointsFormat,
          data::trickAttackResultTricksFormat, data::trickAttackTrickPrizeFormat, data::trickAttackMakeBonusFormat,
          data::trickAttackCompleteBonusFormat, data::trickAttackMoneyFormat, data::courseRecordTimePrizeFormat,
          data::courseRecordSpeedFanFormat, data::courseRecordPerfectBonusFormat, data::courseRecordFinalPrizeFormat,
          data::courseRecordMoneyFormat}) {
        writeText(f, "%d");
    }
    writeText(data::trickAttackRecordFormat, "%4d");
    writeText(data::courseRecordTargetTimeFormat, "%d:%02d.%02d");
    writeText(data::courseRecordMarginFormat, "-%d:%02d.%02d");
    const std::vector<std::pair<uint32_t, const char*>> labels = {
        {data::scoreAttackCourseRingsText, "OF"},   {data::scoreAttackOverTimeText, "OT"},
        {data::scoreAttackOverTimeLabel, "O"},      {data::scoreAttackHitPrizeLabel, "H"},
        {data::scoreAttackPerfectBonusLabel, "P"},  {data::scoreAttackCompleteBonusLabel, "C"},
        {data::scoreAttackMoneyLabel, "M"},         {data::trickAttackResultPointsLabel, "PT"},
        {data::trickAttackResultTricksLabel, "TR"}, {data::trickAttackOverTimeText, "OT"},
        {data::trickAttackTrickPrizeLabel, "T"},    {data::trickAttackMakeBonusLabel, "K"},
        {data::trickAttackCompleteBonusLabel, "C"}, {data::trickAttackMoneyLabel, "M"},
        {data::courseRecordElapsedLabel, "E"},      {data::courseRecordTargetLabel, "G"},
        {data::courseRecordMarginLabel, "D"},       {data::courseRecordOverTimeText, "OT"},
        {data::courseRecordTimePrizeLabel, "T"},    {data::courseRecordSpeedFanLabel, "S"},
        {data::courseRecordPerfectBonusLabel, "P"}, {data::courseRecordFinalPrizeLabel, "F"},
        {data::courseRecordMoneyLabel, "M"},        {data::courseStatsTitle, "LAP"},
    };
    for (const auto& [address, label] : labels)
        writeText(address, label);
    for (uint32_t r = 0; r < 5; ++r) {
        writeText(data::scoreAttackRecordRowLabels[r], std::string(1, static_cast<char>('1' + r)));
        writeText(data::trickAttackRecordRowLabels[r], std::string(1, static_cast<char>('1' + r)));
    }
}

void HudWorld::useShortHudSheet(uint32_t count) {
    menu_test::placeInSlot(rdram(), game::kRaceHudAssetSlot, solidSheet(count));
}

WidgetWorld::WidgetWorld() {
    // Tasks and queue nodes hold their callbacks as guest addresses, so a function must be
    // registered under its address before it can be run from there.
    for (const auto& row : game::detail::FolderTable<25>::rows()) {
        phc::continuation::add_test_function_address(row.address, row.func);
    }
    // The result screens' phases, reached through their tasks' callbacks.
    for (const auto& row : game::detail::FolderTable<23>::rows()) {
        phc::continuation::add_test_function_address(row.address, row.func);
    }
    for (uint32_t v = 0; v < 4; ++v) {
        memory.set_u8(game::viewports + game::kViewportSize * v, 1);
    }
    memory.set_u8(game::raceSession + game::race_session::playerCount, 1);
}

void WidgetWorld::frame() {
    // Both resets come before the task pass, so what the tasks queue is still there for queued()
    // after frame() returns, with nothing left from the frame before.
    game::resetRenderScratchAllocator(rdram());
    game::resetRenderCallbackQueues(rdram());
    call(game::fn::updateCallbackTasks);
}

std::vector<Sound> WidgetWorld::sounds() {
    std::vector<Sound> out;
    // Taking a read index also uses up the request, and -1 means the queue is empty. A second call
    // straight afterwards returns nothing.
    for (int32_t i = game::reserveSoundEffectQueueReadIndex(rdram()); i != -1;
         i = game::reserveSoundEffectQueueReadIndex(rdram())) {
        const uint32_t entry = game::audio::soundEffectQueueEntry(static_cast<uint32_t>(i));
        out.push_back({memory.u8(entry + game::audio::sound_effect_request::effect),
                       memory.u8(entry + game::audio::sound_effect_request::priority)});
    }
    return out;
}

// Drains the queue through sounds(), so use one or the other for a given frame. Effect 12 with
// priority 40 comes back as -12, which matches no positive id.
std::vector<int> WidgetWorld::soundIds() {
    std::vector<int> ids;
    for (const Sound& s : sounds()) {
        if (s.priority != 50) {
            ids.push_back(-s.id);  // shows as a mismatch
        } else {
            ids.push_back(s.id);
        }
    }
    return ids;
}

bool WidgetWorld::live(uint32_t task) const { return memory.u16(task + game::callback_task::inUse) != 0; }

// Replaces the port's whole word of pressed buttons and does not add to it. frame() has no step of
// its own that clears it, so a test ends a press by writing 0.
void WidgetWorld::press(uint32_t port, uint32_t buttons) { memory.set_u32(game::inputPressed + 4 * port, buttons); }

void HudWorld::moveSheets() {
    filler_ = game::freeRelocatableHeapBlock(rdram(), filler_);
    game::compactRelocatableHeap(rdram());
}

std::vector<uint32_t> HudWorld::queued(uint32_t queue) const {
    std::vector<uint32_t> callbacks;
    // The head is the newest node, so inserting at the front turns the list round: with A queued
    // before B it reads B, A and returns A, B. The limit of 1000 ends the walk should the links
    // form a ring.
    for (uint32_t node = memory.u32(queue); node != 0 && callbacks.size() < 1000;
         node = memory.u32(node + game::render_callback_node::next)) {
        callbacks.insert(callbacks.begin(), memory.u32(node + game::render_callback_node::drawFunction));
    }
    return callbacks;
}

std::vector<uint32_t> HudWorld::tasksWith(uint32_t callback) const {
    std::vector<uint32_t> tasks;
    // Begins behind the head, which anchors the list and is not counted as a task. The pool's size
    // bounds the walk, as a list without a ring cannot be longer.
    uint32_t task = memory.u32(game::callbackTaskListHead + game::callback_task::next);
    for (uint32_t steps = 0; task != 0 && steps < game::kCallbackTaskCount; ++steps) {
        if (memory.u32(task + game::callback_task::callback) == callback) {
            tasks.push_back(task);
        }
        task = memory.u32(task + game::callback_task::next);
    }
    return tasks;
}

}  // namespace hud_test
