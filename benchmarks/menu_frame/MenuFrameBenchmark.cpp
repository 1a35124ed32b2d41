// Host time of building the heaviest menu frame: the full-window backdrop
// scrolled off the tile grid (19 x 14 tiles), 40 sprites with a brightness
// and 200 glyphs, appended into one frame's display list as the render queues
// would run them; and the Controller Pak note manager's frame with its delete
// prompt open (five rows of glyphs, both option rows, the free space and the
// prompt's frame); and the race record save screen's frame (the score panel
// with nine course icons and its money, a status text with its A-button icon
// and the open choice); the split-screen select's frame (five option cards
// of 21 tiles, the lead card's 36 border pieces and the six side widgets);
// the race setup screen's four-player save menu frame (four panels with
// their numbers and money, each player's level and course icons, three
// status texts and an open choice); the character select's four-player
// frame; and the mode previews' selection grid (the caption box, eleven cells
// and the back button). Target: under 0.2 ms per frame.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "benchmarks/MenuGuestMemory.h"
#include "execution/guest/GuestMemory.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FrameSubmission.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/characters/CharacterSelect.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "game/screens/select/SelectScreens.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/MenuFrameScene.h"

namespace {

using Widget = void (*)(uint8_t*, uint32_t);
using WidgetTasks = std::vector<std::pair<uint32_t, Widget>>;

// The menu guest memory with the menu frame's data loaded.
class MenuRdram : public phc::bench::MenuGuestMemory {
public:
    MenuRdram() { scene_ = menu_test::loadFrameScene(get()); }
    const menu_test::FrameScene& scene() const { return scene_; }

    // What the frame submission does before a frame's body.
    void beginFrame() { phc::bench::beginMenuFrame(get(), phc::bench::CallbackQueues::kept); }

private:
    menu_test::FrameScene scene_;
};

// One callback task a widget, each made and set up by the widget's init in
// the order given; the tasks with the widgets' draws.
template <size_t N>
WidgetTasks makeWidgetTasks(uint8_t* rdram, const std::pair<Widget, Widget> (&widgets)[N]) {
    WidgetTasks tasks;
    for (const auto& [init, draw] : widgets) {
        const uint32_t task = game::createCallbackTask(rdram, 0, 0, 99);
        init(rdram, task);
        tasks.emplace_back(task, draw);
    }
    return tasks;
}

// Runs the benchmark's frames, each built by frame(), and reports the display
// list bytes the last one appended.
template <class Frame>
void measureFrames(benchmark::State& state, uint8_t* rdram, Frame frame) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        frame();
        const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
        bytes = phc::guest::load(rdram, game::displayListCursor) - start;
        benchmark::ClobberMemory();
    }
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The frames whose widgets' draws run in the order of their tasks.
void measureWidgetFrames(benchmark::State& state, MenuRdram& memory, const WidgetTasks& tasks) {
    uint8_t* rdram = memory.get();
    measureFrames(state, rdram, [&] {
        memory.beginFrame();
        for (const auto& [task, draw] : tasks)
            draw(rdram, task);
    });
}

void BM_HeaviestMenuFrame(benchmark::State& state) {
    static MenuRdram memory;
    measureFrames(state, memory.get(), [] {
        memory.beginFrame();
        menu_test::drawHeaviestMenuFrame(memory.get(), memory.scene());
    });
}
BENCHMARK(BM_HeaviestMenuFrame)->Unit(benchmark::kMicrosecond);

// The note manager's widgets over sixteen notes with full names, the cursor
// on the fourth row and the delete prompt open, drawn in the order the
// overlay queue runs them.
void BM_NoteManagerFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    using phc::guest::store_u16;
    using phc::guest::store_u32;
    using phc::guest::store_u8;
    // Set up once: the benchmark runs this function more than once.
    static const WidgetTasks tasks = [rdram] {
        std::vector<menu_test::FrameSpec> frames(25, menu_test::FrameSpec{16, 16});
        for (uint32_t slot : {game::kOptionsSlot, game::kPromptPartsSlot, game::kPromptFrameSlot})
            menu_test::placeInSlot(rdram, slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        for (uint32_t n = 0; n < game::kControllerPakNoteCount; ++n) {
            const uint32_t note = game::controllerPakFileState(n);
            store(rdram, note + game::controller_pak_file_state::noteSize, 121 * 256);
            store(rdram, note + game::controller_pak_file_state::gameCode, 0x4E504845);
            store(rdram, note + game::controller_pak_file_state::companyCode, 0x5158);
            store(rdram, note + game::controller_pak_file_state::extName, 0x1A);
            for (uint32_t i = 0; i < 16; ++i)
                store_u8(rdram, note + game::controller_pak_file_state::gameName + i, static_cast<uint8_t>(0x1A + i));
        }
        store(rdram, game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeNotes, 12);
        store(rdram, game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeBytes, 2 * 256);
        store(rdram, game::fileDeleteStateCell(game::file_delete_state::selectedNote), 9);
        store(rdram, game::fileDeleteStateCell(game::file_delete_state::listRow), 3);
        store(rdram, game::fileDeleteStateCell(game::file_delete_state::phase), game::kFileDeletePrompt);
        for (uint32_t script : {game::deleteConfirmPromptScript, game::deleteErrorPromptScript}) {
            for (uint32_t i = 0; i < 12; ++i)
                store_u16(rdram, script + 2 * i, static_cast<uint16_t>(10 + i));
            store_u16(rdram, script + 24, game::glyph_script::kEnd);
        }
        game::initCallbackTaskScheduler(rdram, 0);
        const std::pair<Widget, Widget> widgets[] = {
            {game::initControllerPakFileDeleteFileList, game::drawControllerPakFileDeleteFileList},
            {game::initControllerPakFileDeleteFreeSpaceInfo, game::drawControllerPakFileDeleteFreeSpaceInfo},
            {game::initControllerPakFileDeleteConfirmOptions, game::drawControllerPakFileDeleteConfirmOptions},
            {game::initControllerPakFileDeleteMainOptions, game::drawControllerPakFileDeleteMainOptions},
            {game::initControllerPakDeleteConfirmPrompt, game::drawControllerPakDeleteConfirmPrompt},
        };
        return makeWidgetTasks(rdram, widgets);
    }();
    measureWidgetFrames(state, memory, tasks);
}
BENCHMARK(BM_NoteManagerFrame)->Unit(benchmark::kMicrosecond);

// The race record save screen at pass level 3 (three pass icons, nine course
// icons), a six-digit amount, the text of status 10 and the choice open, drawn
// in the order the overlay queue runs them.
void BM_RaceRecordSaveFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    using phc::guest::store_u16;
    using phc::guest::store_u32;
    using phc::guest::store_u8;
    static const WidgetTasks tasks = [rdram] {
        std::vector<menu_test::FrameSpec> frames(40, menu_test::FrameSpec{16, 16});
        menu_test::placeInSlot(rdram, game::kRaceRecordSaveSheetSlot,
                               menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        const uint32_t image = game::controllerPakSaveImage(0);
        store(rdram, image + game::controller_pak_save::passLevel, 3);
        for (uint32_t j = 0; j < 9; ++j) {
            store_u16(rdram, game::raceRecordSaveCourseIconTable + 2 * j, static_cast<uint16_t>(j));
            store_u8(rdram, image + game::controller_pak_save::bestPlacings + j, static_cast<uint8_t>(j % 4));
        }
        store(rdram, game::racePlayerRecord(0) + game::race_player::money, 999999);
        const char format[] = "%d";
        for (uint32_t i = 0; i < sizeof format; ++i)
            store_u8(rdram, game::raceRecordSaveMoneyFormat + i, static_cast<uint8_t>(format[i]));
        store(rdram, game::pakStatusCell(0), game::kSaveNoPak);
        for (uint32_t i = 0; i < 20; ++i)
            store_u16(rdram, game::pakStatusText(game::kSaveNoPak) + 2 * i, static_cast<uint16_t>(10 + i % 30));
        store_u16(rdram, game::pakStatusText(game::kSaveNoPak) + 40, game::glyph_script::kEnd);
        store(rdram, game::pakChoiceState, game::kPakChoiceOnTop);
        game::initCallbackTaskScheduler(rdram, 0);
        const std::pair<Widget, Widget> widgets[] = {
            {game::initControllerPakRaceRecordSaveStatusMessage, game::drawControllerPakRaceRecordSaveStatusMessage},
            {game::initControllerPakRaceRecordSaveScorePanel, game::drawControllerPakRaceRecordSaveScorePanel},
            {game::initControllerPakRaceRecordSaveStatusChoicePrompt,
             game::drawControllerPakRaceRecordSaveStatusChoicePrompt},
        };
        const WidgetTasks tasks = makeWidgetTasks(rdram, widgets);
        // At rest: the panel slid in, the choice open.
        store(rdram, tasks[1].first + game::score_panel_widget::x, static_cast<uint16_t>(-68));
        store(rdram, tasks[2].first + game::status_choice_widget::openness, 32);
        store(rdram, tasks[2].first + game::status_choice_widget::topY, 28);
        store(rdram, tasks[2].first + game::status_choice_widget::bottomY, 44);
        store(rdram, tasks[2].first + game::status_choice_widget::cursorAlpha, 200);
        return tasks;
    }();
    measureWidgetFrames(state, memory, tasks);
}
BENCHMARK(BM_RaceRecordSaveFrame)->Unit(benchmark::kMicrosecond);

// The split-screen select with every card on the stack (highlight 4, so all
// five draw their 21 tiles), the lead card's border, the cursor, the five
// icons, the corners, the description, the arrow and the entry fee panel,
// drawn in the order the overlay queue runs them.
void BM_SplitscreenSelectFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    using phc::guest::store_u16;
    using phc::guest::store_u8;
    constexpr uint32_t kTiles = 0x80300000, kScripts = 0x80300100, kFormat = 0x80300500;
    static const WidgetTasks tasks = [rdram] {
        std::vector<menu_test::FrameSpec> frames(60, menu_test::FrameSpec{16, 16});
        for (uint32_t k = 20; k <= 40; ++k)
            frames[k] = menu_test::FrameSpec{32, 32, 0, true};
        menu_test::placeInSlot(rdram, game::kSelectWidgetSheetSlot,
                               menu_test::sheetBytes(frames, std::vector<uint16_t>(256, 0xF801)));
        for (uint32_t e = 0; e < 5; ++e)
            for (uint32_t n = 0; n < 21; ++n)
                store_u16(rdram, kTiles + game::kSelectCardTileEntrySize * e + 2 * n, static_cast<uint16_t>(20 + n));
        for (uint32_t e = 0; e < 6; ++e) {
            const uint32_t script = kScripts + game::kSelectPortraitScriptSize * e;
            for (uint32_t i = 0; i < 30; ++i)
                store_u16(rdram, script + 2 * i, static_cast<uint16_t>(10 + i % 30));
            store_u16(rdram, script + 60, game::glyph_script::kEnd);
        }
        const char format[] = "%d";
        for (uint32_t i = 0; i < sizeof format; ++i)
            store_u8(rdram, kFormat + i, static_cast<uint8_t>(format[i]));
        game::setScreenDataAddress(game::ScreenData::splitscreenCardTileTable, kTiles);
        game::setScreenDataAddress(game::ScreenData::splitscreenSelectPortraitScripts, kScripts);
        game::setScreenDataAddress(game::ScreenData::splitscreenSelectEntryFeeFormat, kFormat);
        store(rdram, game::splitscreenSelectHighlight, 4);
        phc::guest::store(rdram, game::selectPlayerMoney, 999999);
        game::initCallbackTaskScheduler(rdram, 0);
        const std::pair<Widget, Widget> widgets[] = {
            {game::initRaceSplitscreenSelectOption0Frame, game::drawRaceSplitscreenSelectOption0Frame},
            {game::initRaceSplitscreenSelectOption1Frame, game::drawRaceSplitscreenSelectOption1Frame},
            {game::initRaceSplitscreenSelectOption2Frame, game::drawRaceSplitscreenSelectOption2Frame},
            {game::initRaceSplitscreenSelectOption3Frame, game::drawRaceSplitscreenSelectOption3Frame},
            {game::initRaceSplitscreenSelectCornerSprites, game::drawRaceSplitscreenSelectCornerSprites},
            {game::initRaceSplitscreenSelectOption4Frame, game::drawRaceSplitscreenSelectOption4Frame},
            {game::initRaceSplitscreenSelectPlayerCountIcons, game::drawRaceSplitscreenSelectPlayerCountIcons},
            {game::initRaceSplitscreenSelectEntryFee, game::drawRaceSplitscreenSelectEntryFee},
            {game::initRaceSplitscreenSelectArrowPrompt, game::drawRaceSplitscreenSelectArrowPrompt},
            {game::initRaceSplitscreenSelectPortrait, game::drawRaceSplitscreenSelectPortrait},
            {game::initRaceSplitscreenSelectCursor, game::drawRaceSplitscreenSelectCursor},
        };
        const WidgetTasks tasks = makeWidgetTasks(rdram, widgets);
        // At rest: the cards on the stack, the icons in, the widgets opaque.
        for (size_t i : {0, 1, 2, 3, 5}) {
            store(rdram, tasks[i].first + game::select_stacked_card::x, static_cast<uint16_t>(-8));
            store(rdram, tasks[i].first + game::select_stacked_card::y, static_cast<uint16_t>(-72));
        }
        store(rdram, tasks[4].first + game::select_corners::x, static_cast<uint16_t>(-136));
        for (uint32_t r = 0; r < 5; ++r)
            store_u16(rdram, tasks[6].first + game::select_icons::x + 2 * r, static_cast<uint16_t>(-124));
        store(rdram, tasks[6].first + game::select_icons::shown, 5);
        for (size_t i : {7, 8, 9})
            store(rdram, tasks[i].first + game::select_panel::alpha, 256);
        store(rdram, tasks[10].first + game::select_cursor::alpha, 200);
        return tasks;
    }();
    measureWidgetFrames(state, memory, tasks);
}
BENCHMARK(BM_SplitscreenSelectFrame)->Unit(benchmark::kMicrosecond);

// The race setup screen's save menu with four players at unlock level 3
// (three level icons, nine course icons each), six-digit amounts, player 1's
// choice open and the other three players' status texts (one ASCII), drawn in
// the order the overlay queue runs them.
void BM_FourPlayerSaveMenuFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    using phc::guest::store_u16;
    using phc::guest::store_u32;
    using phc::guest::store_u8;
    static const WidgetTasks tasks = [rdram] {
        std::vector<menu_test::FrameSpec> frames(40, menu_test::FrameSpec{16, 16});
        menu_test::placeInSlot(rdram, game::kRaceSetupWidgetSheetSlot,
                               menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        std::vector<menu_test::FrameSpec> numbers(145, menu_test::FrameSpec{16, 16});
        menu_test::placeInSlot(rdram, game::kRaceSetupNumberSheetSlot,
                               menu_test::sheetBytes(numbers, menu_test::distinctPalette(2)));
        // The formats and the no-pak text in free memory of the game's data.
        constexpr uint32_t kText = 0x80260000;
        const char format[] = "%d";
        const char noPak[] = "NO CONTROLLER PAK";
        for (uint32_t i = 0; i < sizeof format; ++i)
            store_u8(rdram, kText + i, static_cast<uint8_t>(format[i]));
        for (uint32_t i = 0; i < sizeof noPak; ++i)
            store_u8(rdram, kText + 16 + i, static_cast<uint8_t>(noPak[i]));
        game::setScreenDataAddress(game::ScreenData::saveMenuPanelNumberFormat, kText);
        game::setScreenDataAddress(game::ScreenData::saveMenuPanelMoneyFormat, kText);
        game::setScreenDataAddress(game::ScreenData::saveMenuNoPakText, kText + 16);
        store(rdram, game::raceSession + game::race_session::playerCount, 4);
        const int16_t states[] = {game::kSaveMenuSaveRead, game::kSaveMenuNoNote, game::kSaveMenuNoPak,
                                  game::kSaveMenuUnreadable};
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t image = game::controllerPakSaveImage(i);
            store(rdram, image + game::controller_pak_save::passLevel, 3);
            for (uint32_t c = 0; c < 11; ++c)
                store_u8(rdram, image + game::controller_pak_save::bestPlacings + c, static_cast<uint8_t>(c % 4));
            store(rdram, game::racePlayerRecord(i) + game::race_player::money, 999999);
            store(rdram, game::saveMenuStateCell(i), static_cast<uint16_t>(states[i]));
            const uint32_t script = game::saveMenuStatusScripts + game::kSaveMenuStatusScriptSize * states[i];
            for (uint32_t g = 0; g < 20; ++g)
                store_u16(rdram, script + 2 * g, static_cast<uint16_t>(10 + g % 30));
            store_u16(rdram, script + 40, game::glyph_script::kEnd);
        }
        for (uint32_t j = 0; j < 9; ++j)
            store_u16(rdram, game::saveMenuCourseIconOrder + 2 * j, static_cast<uint16_t>(j));
        store(rdram, game::saveMenuPromptCell(0), game::kSavePromptOnUpper);
        store_u8(rdram, game::saveMenuChoiceFrames + 16, 20);
        store_u8(rdram, game::saveMenuChoiceFrames + 17, 21);
        game::initCallbackTaskScheduler(rdram, 0);
        // The count prompt gone, so the A icons and the choice are drawn.
        const uint32_t prompt = game::createCallbackTask(rdram, 0, 0, 100);
        store(rdram, prompt + game::race_setup_prompt::phase, 8);
        store(rdram, game::menuWidgetTask(game::kPlayerCountPromptEntry), prompt);
        const std::pair<Widget, Widget> widgets[] = {
            {game::initRaceSetupSaveStatusWidgets, game::drawRaceSetupSaveStatusWidgets},
            {game::initRaceSetupSavePanelIcons, game::drawRaceSetupSavePanelIcons},
            {game::initRaceSetupSavePanelFrame, game::drawRaceSetupSavePlayerPanels},
            {game::initRaceSetupSaveChoicePrompts, game::drawRaceSetupSaveChoicePrompts},
        };
        const WidgetTasks tasks = makeWidgetTasks(rdram, widgets);
        // At rest: the panels slid in (every widget follows them), the choice open.
        const int16_t restX[] = {-136, -136, 4, 4}, restY[] = {-96, 4, -96, 4};
        for (uint32_t w = 0; w < 3; ++w) {
            for (uint32_t k = 0; k < 4; ++k) {
                store_u16(rdram, tasks[w].first + game::save_panel_frame::x + 2 * k, static_cast<uint16_t>(restX[k]));
                store_u16(rdram, tasks[w].first + game::save_panel_frame::y + 2 * k, static_cast<uint16_t>(restY[k]));
            }
        }
        store(rdram, tasks[3].first + game::save_choice::size[0], 32);
        store(rdram, tasks[3].first + game::save_choice::cursorAlpha[0], 200);
        // Drawn newest first, as the queue runs them.
        return WidgetTasks(tasks.rbegin(), tasks.rend());
    }();
    measureWidgetFrames(state, memory, tasks);
}
BENCHMARK(BM_FourPlayerSaveMenuFrame)->Unit(benchmark::kMicrosecond);

// The character select with four players choosing: the panels open, the
// roster in, every marker, stats panel with its icon, label, number and
// ratings, two tokens landed and two in flight, and the banner's question;
// the six widgets' updates in the screen's order, then their draws in the
// order the overlay queue runs them. Every frame starts from the same state.
void BM_CharacterSelectFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    using phc::guest::store_u16;
    using phc::guest::store_u8;
    namespace cs = game::character_select;
    constexpr uint32_t kData = 0x80390000;
    struct Frame {
        uint32_t tasks[6];
        std::vector<uint8_t> saved;  // the widgets' user areas and the screen's record
    };
    static Frame frame = [rdram] {
        std::vector<menu_test::FrameSpec> frames(160, menu_test::FrameSpec{16, 16});
        for (uint32_t slot : {game::kCharacterSelectWidgetSheetSlot, game::kCharacterSelectNumberSheetSlot,
                              game::kCharacterSelectWindowFrameSlot})
            menu_test::placeInSlot(rdram, slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        const uint32_t order = kData, voices = kData + 0x10, ratings = kData + 0x20, numbers = kData + 0x40,
                       format = kData + 0x50, markers = kData + 0x60, scripts = kData + 0x80;
        for (uint32_t p = 0; p < 6; ++p) {
            store_u16(rdram, order + 2 * p, static_cast<uint16_t>(p == 0 ? 5 : p - 1));
            store_u16(rdram, voices + 2 * p, static_cast<uint16_t>(40 + p));
            store_u16(rdram, numbers + 2 * p, static_cast<uint16_t>(10 + p));
            for (uint32_t row = 0; row < 3; ++row)
                store_u8(rdram, ratings + 3 * p + row, 5);
        }
        for (uint32_t f = 0; f < 4; ++f)
            store_u16(rdram, markers + 2 * f, static_cast<uint16_t>(14 + f));
        store_u8(rdram, format, '%');
        store_u8(rdram, format + 1, 'd');
        store_u8(rdram, format + 2, 0);
        for (uint32_t i = 0; i < 40; ++i)
            store_u16(rdram, scripts + 2 * i, static_cast<uint16_t>(i < 27 ? 10 + i % 30 : game::glyph_script::kEnd));
        for (uint32_t i = 0; i < 28; ++i)
            store_u16(rdram, scripts + game::kCharacterSelectBannerScriptSize + 2 * i,
                      static_cast<uint16_t>(i < 27 ? 10 + i % 30 : game::glyph_script::kEnd));
        const std::pair<game::ScreenData, uint32_t> data[] = {
            {game::ScreenData::characterSelectRosterOrder, order},
            {game::ScreenData::characterSelectVoiceSounds, voices},
            {game::ScreenData::characterStatRatings, ratings},
            {game::ScreenData::characterPanelNumbers, numbers},
            {game::ScreenData::characterNumberFormat, format},
            {game::ScreenData::playerNumberFormat, format},
            {game::ScreenData::cursorMarkerFrames, markers},
            {game::ScreenData::characterSelectBannerScripts, scripts},
        };
        for (const auto& [entry, address] : data)
            game::setScreenDataAddress(entry, address);
        store(rdram, game::raceSession + game::race_session::playerCount, 4);
        game::initCallbackTaskScheduler(rdram, 0);
        const std::pair<uint32_t, Widget> widgets[] = {
            {0, game::initCharacterSelectConfirmationBanner},  {4, game::initCharacterSelectSelectedCharacterTokens},
            {3, game::initCharacterSelectPlayerCursorMarkers}, {1, game::initCharacterSelectRosterIcons},
            {5, game::initCharacterSelectPlayerStatsPanels},   {2, game::initCharacterSelectPlayerPanelFrames},
        };
        Frame f{};
        for (const auto& [entry, init] : widgets) {
            f.tasks[entry] = game::createCallbackTask(rdram, 0, 0, entry == 2 ? 99 : 100);
            init(rdram, f.tasks[entry]);
            if (entry < 5)
                phc::guest::store_u32(rdram, game::menuWidgetTasks + 4 * entry, f.tasks[entry]);
        }
        const uint32_t state = game::characterSelectState;
        store(rdram, state + cs::panelMailbox, 2);
        store(rdram, f.tasks[2] + game::panel_frames::state, 2);
        for (const uint32_t k : {1u, 3u})
            store_u16(rdram, f.tasks[2] + game::panel_frames::y + 2 * k, 36);
        store(rdram, f.tasks[1] + game::roster_icons::state, 2);
        store(rdram, f.tasks[1] + game::roster_icons::x, static_cast<uint16_t>(-80));
        store(rdram, state + cs::rosterReady, 1);
        store(rdram, state + cs::phase, game::kCharacterSelectQuestion);
        store(rdram, f.tasks[0] + game::banner::state, game::kCharacterSelectQuestion);
        store(rdram, f.tasks[0] + game::banner::progress, 256);
        store(rdram, state + cs::bannerProgress, 256);
        store(rdram, f.tasks[0] + game::banner::pulseAlpha, 200);
        for (uint32_t i = 0; i < 4; ++i) {
            store_u8(rdram, state + cs::cursorPositions + i, static_cast<uint8_t>(i + 1));
            store(rdram, game::racePlayerRecord(i) + game::race_player::setupCharacter, static_cast<uint8_t>(i));
            store(rdram, game::racePlayerRecord(i) + game::race_player::menuHighlight, 1);
            store_u8(rdram, state + cs::tokenStates + i, i < 2 ? game::kTokenArrived : game::kTokenStart);
        }
        // One pass starts players 3's and 4's flights; every frame flies them.
        game::updateCharacterSelectSelectedCharacterTokens(rdram, f.tasks[4]);
        for (uint32_t i = 0; i < 6; ++i) {
            const std::vector<uint8_t> area = [&] {
                std::vector<uint8_t> bytes(game::kCallbackTaskUserAreaSize);
                phc::guest::read_bytes(rdram, f.tasks[i] + game::callback_task::userArea, bytes.data(),
                                       static_cast<uint32_t>(bytes.size()));
                return bytes;
            }();
            f.saved.insert(f.saved.end(), area.begin(), area.end());
        }
        std::vector<uint8_t> record(cs::size);
        phc::guest::read_bytes(rdram, state, record.data(), cs::size);
        f.saved.insert(f.saved.end(), record.begin(), record.end());
        return f;
    }();
    measureFrames(state, rdram, [rdram] {
        for (uint32_t i = 0; i < 6; ++i)
            phc::guest::write_bytes(rdram, frame.tasks[i] + game::callback_task::userArea,
                                    frame.saved.data() + game::kCallbackTaskUserAreaSize * i,
                                    game::kCallbackTaskUserAreaSize);
        phc::guest::write_bytes(rdram, game::characterSelectState,
                                frame.saved.data() + game::kCallbackTaskUserAreaSize * 6, cs::size);
        memory.beginFrame();
        game::updateCharacterSelectConfirmationBanner(rdram, frame.tasks[0]);
        game::updateCharacterSelectSelectedCharacterTokens(rdram, frame.tasks[4]);
        game::updateCharacterSelectPlayerCursorMarkers(rdram, frame.tasks[3]);
        game::updateCharacterSelectRosterIcons(rdram, frame.tasks[1]);
        game::updateCharacterSelectPlayerStatsPanels(rdram, frame.tasks[5]);
        game::updateCharacterSelectPlayerPanelFrames(rdram, frame.tasks[2]);
        game::drawCharacterSelectPlayerPanelFrames(rdram, frame.tasks[2]);
        game::drawCharacterSelectPlayerStatsPanels(rdram, frame.tasks[5]);
        game::drawCharacterSelectRosterIcons(rdram, frame.tasks[1]);
        game::drawCharacterSelectPlayerCursorMarkers(rdram, frame.tasks[3]);
        game::drawCharacterSelectSelectedCharacterTokens(rdram, frame.tasks[4]);
        game::drawCharacterSelectConfirmationBanner(rdram, frame.tasks[0]);
    });
}
BENCHMARK(BM_CharacterSelectFrame)->Unit(benchmark::kMicrosecond);

// The mode previews' selection grid with preview 7 highlighted: the caption
// box with its script, the eleven cells with their icons and the back button,
// drawn in the order the overlay queue runs them.
void BM_PreviewGridFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    static const uint32_t task = [rdram] {
        constexpr uint32_t kCaption = 0x80230000;
        constexpr uint32_t kIcons = 0x80230100;
        std::vector<menu_test::FrameSpec> frames(16, menu_test::FrameSpec{16, 16});
        for (uint32_t slot : {game::kMenuWindowFrameSlot, game::kMenuNumberSheetSlot, game::kModeSelectSheetSlot})
            menu_test::placeInSlot(rdram, slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        std::vector<menu_test::FrameSpec> glyphs(48, menu_test::FrameSpec{16, 16});
        menu_test::placeInSlot(rdram, game::kMenuTextGlyphSlot,
                               menu_test::sheetBytes(glyphs, menu_test::distinctPalette(2)));
        for (uint32_t i = 0; i < 13; ++i)
            phc::guest::store_u16(rdram, kCaption + 2 * i, static_cast<uint16_t>(i + 3));
        phc::guest::store_u16(rdram, kCaption + 26, game::glyph_script::kEnd);
        for (uint32_t i = 0; i < 16; ++i)
            phc::guest::store_u8(rdram, kIcons + i, static_cast<uint8_t>(i % 16));
        game::setScreenDataAddress(game::ScreenData::modePreviewGridCaptionScript, kCaption);
        game::setScreenDataAddress(game::ScreenData::modePreviewIconFrames, kIcons);
        phc::guest::store(rdram, game::previewRaceNumber, 7);
        game::initCallbackTaskScheduler(rdram, 0);
        const uint32_t grid = game::createCallbackTask(rdram, 0, 0, 100);
        game::initMainMenuModeSelectGrid(rdram, grid);
        phc::guest::store(rdram, grid + game::mode_select_grid::brightness, 200);
        return grid;
    }();
    measureFrames(state, rdram, [rdram] {
        memory.beginFrame();
        game::drawMainMenuModeSelectFrame(rdram, task);
        game::drawMainMenuModeSelectIcons(rdram, task);
    });
}
BENCHMARK(BM_PreviewGridFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
