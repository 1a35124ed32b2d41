// The note manager's widgets and the message icon called directly on the
// drawing harness: their user areas after set-up, the highlight pulses by
// phase, the error prompt's states and levels, the delete confirm prompt's
// end, the queues they draw on, what they draw over synthetic sheets and
// fonts (and that nothing is drawn from an empty slot), their frames read
// back from the drawn list, and the glyph conversions of names, codes and
// numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace phc::test {
namespace pak_screen_widgets_test {

namespace addr = game::addr;
namespace fds = game::file_delete_state;
using Codes = std::vector<uint16_t>;
constexpr uint16_t E = game::glyph_script::kSpace;

using WidgetFunction = void (*)(uint8_t*, uint32_t);

Codes codes(const game::GlyphCodes& g) { return Codes(g.codes.begin(), g.codes.begin() + g.length); }

class Widgets : public ::testing::Test {
protected:
    Widgets() : memory(world.memory) { game::initCallbackTaskScheduler(rdram(), 0); }
    uint8_t* rdram() { return memory.rdram(); }
    uint32_t create(WidgetFunction init) {
        const uint32_t task = game::createCallbackTask(rdram(), addr::initControllerPakFileDeleteFreeSpaceInfo, 0, 99);
        init(rdram(), task);
        return task;
    }
    void setState(game::Field<uint8_t> field, uint8_t value) { memory.set_u8(game::fileDeleteStateCell(field), value); }
    // The draw function and data of the newest node of a queue, or {0, 0}.
    std::pair<uint32_t, uint32_t> newest(uint32_t queue) {
        const uint32_t node = memory.u32(queue);
        if (node == 0)
            return {0, 0};
        return {memory.u32(node + game::render_callback_node::drawFunction),
                memory.u32(node + game::render_callback_node::data)};
    }
    void emptyQueues() { game::resetRenderCallbackQueues(rdram()); }
    // Synthetic sheets in every slot the widgets draw from, the fonts and the
    // prompts' messages.
    void loadAssets() {
        menu_test::loadFrameScene(rdram());
        const std::vector<uint16_t> palette = menu_test::distinctPalette(2);
        std::vector<menu_test::FrameSpec> frames(25, menu_test::FrameSpec{16, 16});
        for (uint32_t slot : {game::kOptionsSlot, game::kPromptPartsSlot, game::kPromptFrameSlot})
            menu_test::placeInSlot(rdram(), slot, menu_test::sheetBytes(frames, palette));
        menu_test::placeInSlot(rdram(), game::kIconSlot, menu_test::tilemapAsset(6, 4, 16, false));
        for (uint32_t script : {game::deleteConfirmPromptScript, game::deleteErrorPromptScript}) {
            memory.set_u16(script, 3);
            memory.set_u16(script + 2, game::glyph_script::kEnd);
        }
    }
    uint32_t drawn(WidgetFunction draw, uint32_t task) {
        world.beginFrame(0, 0x8038E800);
        draw(rdram(), task);
        return world.cursor() - world.listStart();
    }

    drawing_test::DrawingWorld world;
    GuestRdram& memory;
};

// ---- Set-up ----

struct InitCase {
    const char* name;
    WidgetFunction init;
    uint32_t update;
    std::vector<std::pair<uint32_t, int16_t>> fields;  // offset, s16 value
};

TEST_F(Widgets, EachInitFillsItsUserAreaAndSwitchesToItsUpdate) {
    const InitCase cases[] = {
        {"main options",
         game::initControllerPakFileDeleteMainOptions,
         addr::updateControllerPakFileDeleteMainOptionsUi,
         {{0x18, -104}, {0x1A, -68}, {0x1C, 256}, {0x1E, 0}}},
        {"confirm options",
         game::initControllerPakFileDeleteConfirmOptions,
         addr::updateControllerPakFileDeleteConfirmOptionsUi,
         {{0x18, -104}, {0x1A, 72}, {0x1C, 256}, {0x1E, 0}}},
        {"free space",
         game::initControllerPakFileDeleteFreeSpaceInfo,
         addr::updateControllerPakFileDeleteFreeSpaceInfo,
         {{0x18, -36}, {0x1A, 52}, {0x1C, 92}, {0x1E, 52}}},
        {"note list",
         game::initControllerPakFileDeleteFileList,
         addr::updateControllerPakFileDeleteFileListUi,
         {{0x18, -132},
          {0x1A, -32},
          {0x1C, -106},
          {0x1E, -32},
          {0x20, 44},
          {0x22, -32},
          {0x24, 84},
          {0x26, -32},
          {0x28, 105},
          {0x2A, -32},
          {0x2C, -132},
          {0x2E, -31},
          {0x30, 256},
          {0x32, 0}}},
        {"error prompt",
         game::initControllerPakFileDeleteErrorPrompt,
         addr::updateControllerPakFileDeleteErrorPromptUi,
         {{0x18, -112}, {0x1A, -28}, {0x1C, 0}, {0x1E, 0}}},
        {"delete confirm prompt",
         game::initControllerPakDeleteConfirmPrompt,
         addr::updateControllerPakDeleteConfirmPrompt,
         {{0x18, -84}, {0x1A, -32}, {0x1C, 256}, {0x1E, 1}}},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t task = game::createCallbackTask(rdram(), addr::initControllerPakFileDeleteFreeSpaceInfo, 0, 99);
        // A record that held something before: every field is written.
        for (uint32_t at = 0x18; at < 0x40; ++at)
            memory.set_u8(task + at, 0xA5);
        c.init(rdram(), task);
        EXPECT_EQ(memory.u32(task + game::callback_task::callback), c.update);
        for (const auto& [offset, value] : c.fields)
            EXPECT_EQ(memory.s16(task + offset), value) << std::hex << offset;
    }
}

TEST_F(Widgets, TheIconsTakeTheirPositionFromTheTilemapAndDrawNothingWithoutIt) {
    const uint32_t messageIcon = create(game::initControllerPakMessageIcon);
    const uint32_t managerIcon = create(game::initControllerPakFileDeleteIcon);
    EXPECT_EQ(drawn(game::drawControllerPakMessageIcon, messageIcon), 0u);
    EXPECT_EQ(drawn(game::drawControllerPakFileDeleteIcon, managerIcon), 0u);

    loadAssets();
    game::initControllerPakMessageIcon(rdram(), messageIcon);
    game::initControllerPakFileDeleteIcon(rdram(), managerIcon);
    const uint32_t record = game::pak_icon::record;
    for (auto [task, scrollY] : {std::pair{messageIcon, 32}, std::pair{managerIcon, 16}}) {
        EXPECT_EQ(memory.s16(task + record + game::tilemap_record::scrollX), 16);
        EXPECT_EQ(memory.s16(task + record + game::tilemap_record::scrollY), scrollY);
        EXPECT_EQ(memory.s16(task + game::pak_icon::wrapColumns), 6);
        EXPECT_EQ(memory.s16(task + game::pak_icon::wrapRows), 4);
    }
    EXPECT_GT(drawn(game::drawControllerPakMessageIcon, messageIcon), 0u);
    EXPECT_GT(drawn(game::drawControllerPakFileDeleteIcon, managerIcon), 0u);

    // A new block in the slot (the message's second page): the draw sets the
    // record up from it, not from the released one.
    game::releaseMenuAssetHandles(rdram());
    const uint32_t second = menu_test::placeInSlot(rdram(), game::kIconSlot, menu_test::tilemapAsset(3, 2, 32, true));
    drawn(game::drawControllerPakMessageIcon, messageIcon);
    EXPECT_EQ(memory.u32(messageIcon + record + game::tilemap_record::descriptors),
              second + game::tilemap_asset::descriptors);
    EXPECT_EQ(memory.s16(messageIcon + game::pak_icon::wrapColumns), 3);
    EXPECT_EQ(memory.s16(messageIcon + record + game::tilemap_record::scrollY), 32);
}

// ---- Per frame ----

TEST_F(Widgets, EveryWidgetQueuesItsDrawOnTheOverlayAndTheIconsOnTheBackdrop) {
    struct QueueCase {
        WidgetFunction init;
        WidgetFunction update;
        uint32_t queue;
        uint32_t draw;
    };
    setState(fds::phase, game::kFileDeletePrompt);
    const QueueCase cases[] = {
        {game::initControllerPakFileDeleteMainOptions, game::updateControllerPakFileDeleteMainOptionsUi,
         game::screenOverlayRenderQueue, addr::drawControllerPakFileDeleteMainOptions},
        {game::initControllerPakFileDeleteConfirmOptions, game::updateControllerPakFileDeleteConfirmOptionsUi,
         game::screenOverlayRenderQueue, addr::drawControllerPakFileDeleteConfirmOptions},
        {game::initControllerPakFileDeleteFreeSpaceInfo, game::updateControllerPakFileDeleteFreeSpaceInfo,
         game::screenOverlayRenderQueue, addr::drawControllerPakFileDeleteFreeSpaceInfo},
        {game::initControllerPakFileDeleteFileList, game::updateControllerPakFileDeleteFileListUi,
         game::screenOverlayRenderQueue, addr::drawControllerPakFileDeleteFileList},
        {game::initControllerPakFileDeleteErrorPrompt, game::updateControllerPakFileDeleteErrorPromptUi,
         game::screenOverlayRenderQueue, addr::drawControllerPakFileDeleteErrorPrompt},
        {game::initControllerPakDeleteConfirmPrompt, game::updateControllerPakDeleteConfirmPrompt,
         game::screenOverlayRenderQueue, addr::drawControllerPakDeleteConfirmPrompt},
        {game::initControllerPakFileDeleteIcon, game::updateControllerPakFileDeleteIcon, game::preViewportRenderQueue,
         addr::drawControllerPakFileDeleteIcon},
        {game::initControllerPakMessageIcon, game::updateControllerPakMessageIcon, game::preViewportRenderQueue,
         addr::drawControllerPakMessageIcon},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.draw);
        emptyQueues();
        const uint32_t task = create(c.init);
        c.update(rdram(), task);
        EXPECT_EQ(newest(c.queue), std::make_pair(c.draw, task));
        const uint32_t other =
            c.queue == game::preViewportRenderQueue ? game::screenOverlayRenderQueue : game::preViewportRenderQueue;
        EXPECT_EQ(memory.u32(other), 0u);
    }
}

struct PulseCase {
    const char* name;
    WidgetFunction init;
    WidgetFunction update;
    uint32_t level;
    uint8_t phase;
    int16_t lowest;  // 0: the level is not pulsed in this phase
    int16_t steady;  // the level it shows when not pulsed (-1: left as it was)
};

class Pulses : public Widgets, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(Pulses, TheHighlightPulsesOnlyInItsPhase) {
    const PulseCase& c = GetParam();
    setState(fds::phase, c.phase);
    const uint32_t task = create(c.init);
    memory.set_u16(task + c.level, 200);  // a level left from another phase
    memory.set_u16(task + c.level + 2, 5);
    if (c.lowest == 0) {
        c.update(rdram(), task);
        EXPECT_EQ(memory.s16(task + c.level), c.steady < 0 ? 200 : c.steady);
        return;
    }
    memory.set_u16(task + c.level, 256);
    memory.set_u16(task + c.level + 2, 0);
    std::vector<int16_t> levels;
    for (int f = 0; f < 32; ++f) {
        c.update(rdram(), task);
        levels.push_back(memory.s16(task + c.level));
    }
    EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), c.lowest);
    EXPECT_EQ(levels[15], c.lowest);
    EXPECT_EQ(levels[31], 256);
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, Pulses,
    ::testing::Values(PulseCase{"MainOptionsInPhase0", game::initControllerPakFileDeleteMainOptions,
                                game::updateControllerPakFileDeleteMainOptionsUi, 0x1C, 0, 128, 0},
                      PulseCase{"MainOptionsSteadyInPhase1", game::initControllerPakFileDeleteMainOptions,
                                game::updateControllerPakFileDeleteMainOptionsUi, 0x1C, 1, 0, 256},
                      PulseCase{"MainOptionsSteadyInPhase2", game::initControllerPakFileDeleteMainOptions,
                                game::updateControllerPakFileDeleteMainOptionsUi, 0x1C, 2, 0, 256},
                      PulseCase{"MainOptionsLeftAloneInPhase3", game::initControllerPakFileDeleteMainOptions,
                                game::updateControllerPakFileDeleteMainOptionsUi, 0x1C, 3, 0, -1},
                      PulseCase{"ConfirmOptionsInPhase2", game::initControllerPakFileDeleteConfirmOptions,
                                game::updateControllerPakFileDeleteConfirmOptionsUi, 0x1C, 2, 128, 0},
                      PulseCase{"ConfirmOptionsLeftAloneInPhase1", game::initControllerPakFileDeleteConfirmOptions,
                                game::updateControllerPakFileDeleteConfirmOptionsUi, 0x1C, 1, 0, -1},
                      PulseCase{"NoteListInPhase1", game::initControllerPakFileDeleteFileList,
                                game::updateControllerPakFileDeleteFileListUi, 0x30, 1, 112, 0},
                      PulseCase{"NoteListSteadyInPhase0", game::initControllerPakFileDeleteFileList,
                                game::updateControllerPakFileDeleteFileListUi, 0x30, 0, 0, 256},
                      PulseCase{"NoteListSteadyInPhase4", game::initControllerPakFileDeleteFileList,
                                game::updateControllerPakFileDeleteFileListUi, 0x30, 4, 0, 256}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Widgets, TheDeleteConfirmPromptPulsesOnTheChoiceAndEndsInTheFirstFrameOutsideThePrompt) {
    setState(fds::phase, game::kFileDeletePrompt);
    setState(fds::deleteChoice, 0);
    const uint32_t task = create(game::initControllerPakDeleteConfirmPrompt);
    std::vector<int16_t> levels;
    for (int f = 0; f < 32; ++f) {
        game::updateControllerPakDeleteConfirmPrompt(rdram(), task);
        levels.push_back(memory.s16(task + game::delete_prompt_widget::level));
    }
    EXPECT_EQ(levels[15], 112);
    EXPECT_EQ(levels[31], 256);
    EXPECT_EQ(memory.u16(task + game::delete_prompt_widget::choice), 0);

    emptyQueues();
    setState(fds::phase, game::kFileDeleteConfirm);
    setState(fds::deleteChoice, 1);
    game::updateControllerPakDeleteConfirmPrompt(rdram(), task);
    EXPECT_EQ(memory.s16(task + game::callback_task::inUse), 0);
    EXPECT_EQ(memory.u32(game::screenOverlayRenderQueue), 0u) << "not drawn in the frame it ends";
}

TEST_F(Widgets, TheErrorPromptOpensAndClosesInSevenFramesAndVanishesInTheFrameItReachesZero) {
    setState(fds::errorPromptState, game::kErrorPromptOpening);
    const uint32_t task = create(game::initControllerPakFileDeleteErrorPrompt);
    const auto update = [&] {
        emptyQueues();
        game::updateControllerPakFileDeleteErrorPromptUi(rdram(), task);
        return std::make_pair(memory.s16(task + game::error_prompt_widget::level),
                              memory.u8(game::fileDeleteStateCell(fds::errorPromptState)));
    };
    using Frame = std::pair<int16_t, uint8_t>;
    std::vector<Frame> frames;
    for (int f = 0; f < 7; ++f)
        frames.push_back(update());
    EXPECT_EQ(frames, (std::vector<Frame>{{40, 0}, {80, 0}, {120, 0}, {160, 0}, {200, 0}, {240, 0}, {256, 1}}));
    // Shown: the confirm mark's counter runs 0..15.
    for (int f = 0; f < 20; ++f)
        update();
    EXPECT_EQ(memory.u16(task + game::error_prompt_widget::blink), 20 % 16);
    setState(fds::errorPromptState, game::kErrorPromptClosing);
    frames.clear();
    for (int f = 0; f < 7; ++f)
        frames.push_back(update());
    EXPECT_EQ(frames, (std::vector<Frame>{{216, 2}, {176, 2}, {136, 2}, {96, 2}, {56, 2}, {16, 2}, {0, 3}}));
    EXPECT_EQ(memory.s16(task + game::callback_task::inUse), 0);
    EXPECT_EQ(memory.u32(game::screenOverlayRenderQueue), 0u);
}

// ---- Drawing ----

TEST_F(Widgets, EveryDrawAppendsOverSyntheticSheetsAndNothingFromEmptySlots) {
    struct DrawCase {
        WidgetFunction init;
        WidgetFunction draw;
    };
    const DrawCase cases[] = {
        {game::initControllerPakFileDeleteMainOptions, game::drawControllerPakFileDeleteMainOptions},
        {game::initControllerPakFileDeleteConfirmOptions, game::drawControllerPakFileDeleteConfirmOptions},
        {game::initControllerPakFileDeleteFileList, game::drawControllerPakFileDeleteFileList},
        {game::initControllerPakDeleteConfirmPrompt, game::drawControllerPakDeleteConfirmPrompt},
        {game::initControllerPakFileDeleteErrorPrompt, game::drawControllerPakFileDeleteErrorPrompt},
    };
    setState(fds::phase, game::kFileDeleteConfirm);
    for (const DrawCase& c : cases)
        EXPECT_EQ(drawn(c.draw, create(c.init)), 0u);
    loadAssets();
    for (const DrawCase& c : cases)
        EXPECT_GT(drawn(c.draw, create(c.init)), 0u);
}

TEST_F(Widgets, TheNoteListDrawsItsHighlightOutsidePhaseZeroAndNamesPastTheFontAsEmptyCells) {
    loadAssets();
    // Sixteen notes whose names use the bytes from 0x10 to 0xF1.
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t state = game::controllerPakFileState(n);
        memory.set_u16(state + game::controller_pak_file_state::companyCode, 0x3031);
        memory.set_u32(state + game::controller_pak_file_state::gameCode, 0x4E504845);
        memory.set_u32(state + game::controller_pak_file_state::noteSize, 0x7900);
        memory.set_u8(state + game::controller_pak_file_state::extName, static_cast<uint8_t>(0xF0 + n));
        for (uint32_t i = 0; i < 16; ++i)
            memory.set_u8(state + game::controller_pak_file_state::gameName + i,
                          static_cast<uint8_t>(0x10 + 14 * n + i));
    }
    setState(fds::selectedNote, 15);
    setState(fds::listRow, 4);
    const uint32_t task = create(game::initControllerPakFileDeleteFileList);
    setState(fds::phase, game::kFileDeleteMainOptions);
    const uint32_t withoutHighlight = drawn(game::drawControllerPakFileDeleteFileList, task);
    setState(fds::phase, game::kFileDeleteNoteList);
    const uint32_t withHighlight = drawn(game::drawControllerPakFileDeleteFileList, task);
    EXPECT_GT(withHighlight, withoutHighlight);

    // The font holds 48 glyphs: 0x40 and up become empty cells.
    const game::NoteRowGlyphs row = game::noteRowGlyphs(rdram(), 15, 48);
    ASSERT_EQ(row.name.length, 18u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(row.name.codes[i], E) << i;
    EXPECT_EQ(row.name.codes[16], 44);
    EXPECT_EQ(row.name.codes[17], E);
    EXPECT_EQ(codes(row.pages), (Codes{1, 2, 1}));
}

// ---- Drawn frames ----

// The widgets' frames read back from the drawn list over sheets of 16 x 16
// frames (slots 33, 36, 41) and level fonts (slot 34 with 16-pixel cells,
// slot 35 with 8-pixel ones); the origin at (160, 120). A glyph's shade is
// the white of its palette copy: 31 at 256, 31 * 224 / 256 = 27.1 -> 27 for
// the list's rows, 31 * 120 / 256 = 14.5 -> 14.
class DrawnWidgets : public Widgets {
protected:
    DrawnWidgets() {
        menu_test::loadFrameScene(rdram());
        const auto sheet = [&](uint32_t slot, uint32_t frames) {
            return menu_test::placeInSlot(
                rdram(), slot,
                menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(frames, menu_test::FrameSpec{16, 16, 0}),
                                      menu_test::distinctPalette(slot)));
        };
        options = sheet(game::kOptionsSlot, 25);
        parts = sheet(game::kPromptPartsSlot, 25);
        frame = sheet(game::kPromptFrameSlot, 12);
        const std::vector<uint8_t> large = menu_test::levelFontBytes(48, 16), small = menu_test::levelFontBytes(48, 8);
        largeFont = menu_test::placeInSlot(rdram(), game::kPakLargeFontSlot, large);
        largeEnd = largeFont + static_cast<uint32_t>(large.size());
        smallFont = menu_test::placeInSlot(rdram(), game::kPakSmallFontSlot, small);
        smallEnd = smallFont + static_cast<uint32_t>(small.size());
    }
    std::vector<menu_test::DrawnSprite> sprites(WidgetFunction draw, uint32_t task) {
        drawn(draw, task);
        return menu_test::withGlyphLevels(
            rdram(), menu_test::withGlyphLevels(rdram(), menu_test::drawnSprites(world.words()), largeFont, largeEnd),
            smallFont, smallEnd);
    }
    menu_test::DrawnSprite sprite(uint32_t sheet, uint32_t frames, uint32_t image, int x, int y, int shade) {
        return {
            x,    y, 16, 16, menu_test::frameImage(rdram(), sheet, image), menu_test::sheetPalette(sheet, frames, 0),
            shade};
    }
    menu_test::DrawnSprite option(uint32_t image, int x, int y, int shade) {
        return sprite(options, 25, image, x, y, shade);
    }
    menu_test::DrawnSprite smallGlyph(uint32_t code, int x, int y, uint32_t palette, int level) {
        return {x, y, 8, 16, menu_test::frameImage(rdram(), smallFont, code), palette, level};
    }
    menu_test::DrawnSprite largeGlyph(uint32_t code, int x, int y, uint32_t palette, int level) {
        return {x, y, 16, 16, menu_test::frameImage(rdram(), largeFont, code), palette, level};
    }
    uint32_t options = 0, parts = 0, frame = 0, largeFont = 0, largeEnd = 0, smallFont = 0, smallEnd = 0;
};

// Main options at (-104, -68), screen (56, 52); confirm options at (-104,
// 72), screen (56, 192); the note list's number column at (-132, -32), so
// row r's [empty cell, digit] starts at (-136, -32 + 16r): the digit at
// screen (24 + 8, 88 + 16r), in colour 8; the free space's notes at (-36,
// 52), screen (124, 172), its pages at (92, 52), screen (252, 172).
// - Phase 0, exit chosen, two updates: image 1 at (56, 52) at 128, image 2 at
//   (56 + 112, 52) at 256, the highlight (5) on it at 256 - 8 - 8 = 240; the
//   confirm options 3 and 4 at (56, 192) and (168, 192) at 128 and no
//   highlight; notes 1 to 5 (empty slots: numbers only) at 224 and no row
//   highlight; 16 free notes as glyphs 1, 6 at 124 and 132, 1380 free bytes
//   as 1380 / 256 = 5 pages in the third of three cells, 252 + 16 = 268.
// - Phase 1, note 7 selected on row 2 (notes 5 to 9 shown), one update: note
//   7 is "AB" (bytes 0x1A, 0x1B: glyphs 10, 11) at the name column (-106, 0),
//   screen (54, 120); game code "NA1E" (23, 10, 1, 14) from (44, 0), screen
//   204; company "01" (0, 1) from 244; 0x1E00 bytes = 30 pages [empty, 3, 0]
//   from 265, so 273 and 281; its row at 256, the others at 224. The row
//   highlight, images 6 and 7 at (-132, -31 + 32) = screen (28, 121) and
//   (28 + 128, 121), at 256 - 9 = 247. The main options steady at 256 on the
//   note list (image 1), image 2 at 128.
TEST_F(DrawnWidgets, TheOptionsTheListRowsTheirHighlightAndTheFreeSpaceAtTheirPlaces) {
    const uint32_t mainOptions = create(game::initControllerPakFileDeleteMainOptions);
    const uint32_t confirmOptions = create(game::initControllerPakFileDeleteConfirmOptions);
    const uint32_t list = create(game::initControllerPakFileDeleteFileList);
    const uint32_t freeSpace = create(game::initControllerPakFileDeleteFreeSpaceInfo);
    memory.set_u32(game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeNotes, 16);
    memory.set_u32(game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeBytes, 1380);
    for (uint32_t n = 0; n < 16; ++n)
        memory.set_u16(game::controllerPakFileState(n) + game::controller_pak_file_state::companyCode, 0);
    setState(fds::phase, game::kFileDeleteMainOptions);
    setState(fds::mainOption, 1);
    setState(fds::selectedNote, 0);
    setState(fds::listRow, 0);
    for (int u = 0; u < 2; ++u) {
        game::updateControllerPakFileDeleteMainOptionsUi(rdram(), mainOptions);
        game::updateControllerPakFileDeleteConfirmOptionsUi(rdram(), confirmOptions);
        game::updateControllerPakFileDeleteFileListUi(rdram(), list);
    }
    EXPECT_EQ(sprites(game::drawControllerPakFileDeleteMainOptions, mainOptions),
              (std::vector<menu_test::DrawnSprite>{option(1, 56, 52, 128), option(2, 168, 52, 256),
                                                   option(5, 168, 52, 240)}));
    EXPECT_EQ(sprites(game::drawControllerPakFileDeleteConfirmOptions, confirmOptions),
              (std::vector<menu_test::DrawnSprite>{option(3, 56, 192, 128), option(4, 168, 192, 128)}));
    std::vector<menu_test::DrawnSprite> rows;
    for (int r = 0; r < 5; ++r)
        rows.push_back(smallGlyph(static_cast<uint32_t>(r + 1), 32, 88 + 16 * r, 8, 27));
    EXPECT_EQ(sprites(game::drawControllerPakFileDeleteFileList, list), rows) << "phase 0";
    EXPECT_EQ(sprites(game::drawControllerPakFileDeleteFreeSpaceInfo, freeSpace),
              (std::vector<menu_test::DrawnSprite>{smallGlyph(1, 124, 172, 8, 31), smallGlyph(6, 132, 172, 8, 31),
                                                   smallGlyph(5, 268, 172, 8, 31)}));

    namespace fs = game::controller_pak_file_state;
    const uint32_t note = game::controllerPakFileState(6);
    memory.set_u32(note + fs::noteSize, 0x1E00);
    memory.set_u32(note + fs::gameCode, 0x4E413145);  // "NA1E"
    memory.set_u16(note + fs::companyCode, 0x3031);   // "01"
    for (uint32_t i = 0; i < 4; ++i)
        memory.set_u8(note + fs::extName + i, 0);
    for (uint32_t i = 0; i < 16; ++i)
        memory.set_u8(note + fs::gameName + i, i == 0 ? 0x1A : i == 1 ? 0x1B : 0);
    setState(fds::phase, game::kFileDeleteNoteList);
    setState(fds::mainOption, 0);
    setState(fds::selectedNote, 6);
    setState(fds::listRow, 2);
    game::updateControllerPakFileDeleteMainOptionsUi(rdram(), mainOptions);
    game::updateControllerPakFileDeleteFileListUi(rdram(), list);
    EXPECT_EQ(
        sprites(game::drawControllerPakFileDeleteMainOptions, mainOptions),
        (std::vector<menu_test::DrawnSprite>{option(1, 56, 52, 256), option(2, 168, 52, 128), option(5, 56, 52, 256)}));
    rows.clear();
    for (int r = 0; r < 5; ++r) {
        const int y = 88 + 16 * r, level = r == 2 ? 31 : 27;
        rows.push_back(smallGlyph(static_cast<uint32_t>(r + 5), 32, y, 8, level));
        if (r != 2)
            continue;
        for (const auto& [code, x] : std::vector<std::pair<uint32_t, int>>{
                 {10, 54}, {11, 62}, {23, 204}, {10, 212}, {1, 220}, {14, 228}, {0, 244}, {1, 252}, {3, 273}, {0, 281}})
            rows.push_back(smallGlyph(code, x, y, 8, level));
    }
    rows.push_back(option(6, 28, 121, 247));
    rows.push_back(option(7, 156, 121, 247));
    EXPECT_EQ(sprites(game::drawControllerPakFileDeleteFileList, list), rows) << "phase 1";
}

// The delete confirm prompt at (-84, -32), screen (76, 88): its frame of
// slot 41 pieces, 160 x 64 (corners at 76 and 76 + 144 = 220, rows at 88,
// 104, 120 and 136); the message (glyphs 12, 13 in the small font) at (x +
// 28, y + 4) = (104, 92) in colour 0; delete (23) at (x + 44, y + 24) =
// (120, 112) at 96 and keep (24) at (120, 128) at 256, keep being chosen;
// the cursor (18) on keep at (120, 112 + 16), at 256 - 9 = 247 after one
// update.
// The error prompt at (-112, -28), screen (48, 92): slot 36 images 0 at (48,
// 92), 1 at (112, 92) and (168, 92), 2 at (224, 92); the message (glyph 7,
// large font, colour 0) at (52, 96). Three updates open it to 120; seven
// reach 256 and the shown state, eight more count to 8: the mark, image 6,
// at (x + 212, y + 36) = (260, 128), drawn as stored.
TEST_F(DrawnWidgets, TheDeleteConfirmPromptsFrameMessageAndCursorAndTheErrorPromptOpeningToItsMark) {
    memory.set_u16(game::deleteConfirmPromptScript, 12);
    memory.set_u16(game::deleteConfirmPromptScript + 2, 13);
    memory.set_u16(game::deleteConfirmPromptScript + 4, game::glyph_script::kEnd);
    memory.set_u16(game::deleteErrorPromptScript, 7);
    memory.set_u16(game::deleteErrorPromptScript + 2, game::glyph_script::kEnd);
    setState(fds::phase, game::kFileDeletePrompt);
    setState(fds::deleteChoice, 1);
    const uint32_t prompt = create(game::initControllerPakDeleteConfirmPrompt);
    game::updateControllerPakDeleteConfirmPrompt(rdram(), prompt);
    std::vector<menu_test::DrawnSprite> expected;
    const auto piece = [&](int x, int y, uint32_t image) { expected.push_back(sprite(frame, 12, image, x, y, 256)); };
    piece(76, 88, 2);
    piece(220, 88, 4);
    for (int k = 0; k < 8; ++k) {
        piece(92 + 16 * k, 88, 3);
        piece(92 + 16 * k, 136, 8);
    }
    piece(76, 136, 7);
    piece(220, 136, 9);
    for (int y : {104, 120}) {
        piece(76, y, 5);
        piece(220, y, 6);
        for (int k = 0; k < 8; ++k)
            piece(92 + 16 * k, y, 11);
    }
    expected.push_back(smallGlyph(12, 104, 92, 0, 31));
    expected.push_back(smallGlyph(13, 112, 92, 0, 31));
    expected.push_back(sprite(parts, 25, 23, 120, 112, 96));
    expected.push_back(sprite(parts, 25, 24, 120, 128, 256));
    expected.push_back(sprite(parts, 25, 18, 120, 128, 247));
    EXPECT_EQ(sprites(game::drawControllerPakDeleteConfirmPrompt, prompt), expected);

    setState(fds::errorPromptState, game::kErrorPromptOpening);
    const uint32_t error = create(game::initControllerPakFileDeleteErrorPrompt);
    const auto errorPrompt = [&](int shade, int level) {
        return std::vector<menu_test::DrawnSprite>{
            sprite(parts, 25, 0, 48, 92, shade), sprite(parts, 25, 1, 112, 92, shade),
            sprite(parts, 25, 1, 168, 92, shade), sprite(parts, 25, 2, 224, 92, shade),
            largeGlyph(7, 52, 96, 0, level)};
    };
    for (int u = 0; u < 3; ++u)
        game::updateControllerPakFileDeleteErrorPromptUi(rdram(), error);
    EXPECT_EQ(sprites(game::drawControllerPakFileDeleteErrorPrompt, error), errorPrompt(120, 14)) << "opening";
    for (int u = 0; u < 4 + 8; ++u)
        game::updateControllerPakFileDeleteErrorPromptUi(rdram(), error);
    expected = errorPrompt(256, 31);
    expected.push_back(sprite(parts, 25, 6, 260, 128, 256));
    EXPECT_EQ(sprites(game::drawControllerPakFileDeleteErrorPrompt, error), expected) << "shown";
}

// The icons over a 6 x 4 map of 16-pixel tiles (cell (c, r) holds tile 1 +
// (c + r) % 3, tile n image n in palette n - 1), in the default window of 288
// x 208 at (-144, -104), screen (16, 16) to (304, 224): scroll x 16 and no
// remainder, so (288 + 14) >> 4 = 18 columns from map column 1, and (208 +
// 14) >> 4 = 13 rows; tile (i, j) at (16 + 16i, 16 + 16j), the last column
// and row cut one pixel short by the window's end (x1 = 304 - 1). The file
// manager's icon scrolls 16 down, from map row 1, in 4-bit tiles (image n at
// (n - 1) * 16 * 16 / 2 past the images); the message icon 32 down, from row
// 2, in 8-bit tiles ((n - 1) * 16 * 16).
TEST_F(DrawnWidgets, TheIconsTilesStartAColumnIntoTheMapAndTheMessageIconARowFurtherDown) {
    struct IconCase {
        const char* what;
        void (*init)(uint8_t*, uint32_t);
        WidgetFunction draw;
        bool eightBit;
        uint32_t firstRow;
    };
    for (const IconCase& c :
         {IconCase{"file manager", game::initControllerPakFileDeleteIcon, game::drawControllerPakFileDeleteIcon, false,
                   1},
          IconCase{"message", game::initControllerPakMessageIcon, game::drawControllerPakMessageIcon, true, 2}}) {
        SCOPED_TRACE(c.what);
        const uint32_t asset =
            menu_test::placeInSlot(rdram(), game::kIconSlot, menu_test::tilemapAsset(6, 4, 16, c.eightBit));
        const uint32_t palettes = asset + memory.u16(asset + 0x0C), images = asset + memory.u16(asset + 0x0E);
        const uint32_t icon = create(c.init);
        std::vector<menu_test::DrawnSprite> expected;
        for (uint32_t j = 0; j < 13; ++j) {
            for (uint32_t i = 0; i < 18; ++i) {
                const uint32_t tile = 1 + ((1 + i) % 6 + (c.firstRow + j) % 4) % 3;
                expected.push_back({16 + 16 * static_cast<int>(i), 16 + 16 * static_cast<int>(j), i == 17 ? 15 : 16,
                                    j == 12 ? 15 : 16, images + (tile - 1) * (c.eightBit ? 256 : 128),
                                    palettes + (tile - 1) * 32, 256});
            }
        }
        EXPECT_EQ(sprites(c.draw, icon), expected);
        game::releaseMenuAssetHandles(rdram());
    }
}

// ---- Glyph conversions ----

TEST(PakGlyphs, NamesCodesAndNumbersConvertAsTheTablesSay) {
    struct CharacterCase {
        uint8_t byte;
        uint32_t font;
        uint16_t glyph;
    };
    for (const CharacterCase& c :
         {CharacterCase{0x00, 256, E}, CharacterCase{0x0F, 256, E}, CharacterCase{0x10, 256, 0},
          CharacterCase{0x3C, 256, 44}, CharacterCase{0xFF, 256, 0xEF}, CharacterCase{0xFF, 0xEF, E},
          CharacterCase{0x3F, 48, 47}, CharacterCase{0x40, 48, E}, CharacterCase{0x3F, 0, E}})
        EXPECT_EQ(game::pakCharacterGlyph(c.byte, c.font), c.glyph) << int(c.byte) << " " << c.font;

    struct NumberCase {
        int32_t value;
        uint32_t cells;
        Codes glyphs;
    };
    for (const NumberCase& c : {NumberCase{0, 3, {E, E, 0}}, NumberCase{7, 2, {E, 7}}, NumberCase{16, 2, {1, 6}},
                                NumberCase{123, 3, {1, 2, 3}}, NumberCase{1234, 3, {2, 3, 4}},
                                NumberCase{100, 2, {0, 0}}, NumberCase{-5, 3, {E, E, 0}}})
        EXPECT_EQ(codes(game::rightAlignedNumberGlyphs(c.value, c.cells)), c.glyphs) << c.value;

    struct CodeCase {
        uint32_t code;
        uint32_t bytes;
        Codes glyphs;
    };
    for (const CodeCase& c :
         {CodeCase{0x4E504845, 4, {23, 25, 17, 14}}, CodeCase{0x30395A41, 4, {0, 9, 35, 10}},
          CodeCase{0x617A2F3A, 4, {E, E, E, E}}, CodeCase{0x5158, 2, {26, 33}}, CodeCase{0x0040, 2, {E, E}}})
        EXPECT_EQ(codes(game::noteCodeGlyphs(c.code, c.bytes)), c.glyphs) << std::hex << c.code;

    int32_t offset = 0;
    EXPECT_EQ(codes(game::noteNumberGlyphs(0, offset)), (Codes{E, 1}));
    EXPECT_EQ(offset, -4);
    EXPECT_EQ(codes(game::noteNumberGlyphs(8, offset)), (Codes{E, 9}));
    EXPECT_EQ(codes(game::noteNumberGlyphs(9, offset)), (Codes{1, 0}));
    EXPECT_EQ(offset, 0);

    // A name with a zero in its middle and an extension: the full stop takes
    // the zero's place and the script ends after the extension.
    std::array<uint8_t, 16> name{};
    name[0] = 0x1A;
    name[1] = 0x05;  // below 0x10: an empty cell
    name[2] = 0x1B;
    name[4] = 0x1C;  // after the first zero: dropped
    EXPECT_EQ(codes(game::noteNameGlyphs(name, 0x11, 64)), (Codes{10, E, 11, 44, 1}));
    EXPECT_EQ(codes(game::noteNameGlyphs(name, 0, 64)), (Codes{10, E, 11, E, 12, E, E, E, E, E, E, E, E, E, E, E}));
}

// A table stores each start at its own field's width and sign, in order: the
// byte field's neighbour keeps what it held, and the later of two entries for
// one field wins.
TEST(WidgetFields, EachStartIsStoredAtItsFieldsWidthInTableOrder) {
    GuestRdram memory;
    constexpr uint32_t task = 0x80200000;
    for (uint32_t at = 0x18; at < 0x28; ++at)
        memory.set_u8(task + at, 0xA5);
    constexpr auto fields = game::widgetFields(
        game::initialField(game::Field<int16_t>{0x18}, -2), game::initialField(game::Field<uint8_t>{0x1A}, 0xC3),
        game::initialField(game::Field<uint16_t>{0x1C}, 40000), game::initialField(game::Field<int32_t>{0x20}, -70000),
        game::initialField(game::Field<uint8_t>{0x1A}, 0x3C));
    game::storeWidgetFields(memory.rdram(), task, fields);
    const std::vector<uint8_t> expected{0xFF, 0xFE, 0x3C, 0xA5, 0x9C, 0x40, 0xA5, 0xA5,
                                        0xFF, 0xFE, 0xEE, 0x90, 0xA5, 0xA5, 0xA5, 0xA5};
    std::vector<uint8_t> bytes;
    for (uint32_t at = 0x18; at < 0x28; ++at)
        bytes.push_back(memory.u8(task + at));
    EXPECT_EQ(bytes, expected);
}

}  // namespace pak_screen_widgets_test
}  // namespace phc::test
