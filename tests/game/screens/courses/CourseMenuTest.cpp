// The course menu as game task 4 over the scripted OS side: the entries'
// set-up, list choice and cursor row, the list phase's input and ready test,
// the widgets' choreography pass by pass (plates, previews, cursors, the
// prompt), and whole round trips from the flows that open it to the handler
// that reads its result.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/select/FunctionIds.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace course_menu_test {

namespace addr = game::addr;
using Sounds = std::vector<int>;

// Puts the course menu's task and widgets through passes in emulated memory and compares the
// states, positions and sounds they leave there. CourseCells holds the shared reads, writes and
// waits, and two fixtures supply its step and screenPhase: one runs bare scheduler passes, the
// other whole game frames after a boot. The widget tests stand in for the screen by writing the
// shared menu state byte between passes, while the input and trip tests press pad buttons and let
// the game write it. Session values such as players, mode and remembered course must be set before
// the task is created, because its entry reads them. The exit-code word has two uses: while the
// list is open it counts the previews at rest, and when the screen ends it carries the result.
constexpr uint32_t kScreen = game::kScreenTask;
constexpr uint32_t kFlow = game::kRaceFlowTask;
constexpr uint32_t kA = 0x8000, kB = 0x4000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400;

// The synthetic course lists: level k holds 6 + k courses (the previews the
// lists create for that level), the limited lists the three courses 0, 1, 9
// and course 7.
const std::vector<int16_t> kLevelLists[4] = {
    {0, 1, 2, 3, 4, 9},
    {0, 1, 2, 3, 4, 5, 9},
    {0, 1, 2, 3, 4, 5, 6, 9},
    {0, 1, 2, 3, 4, 5, 6, 7, 9},
};

// What every fixture reads and writes of the screen: its cells, its widgets
// found by their callbacks, and the synthetic game data it needs.
class CourseCells {
protected:
    // Binds the reference and does nothing else. BootedCourseMenu hands over its own member, which
    // is constructed after its bases, so the harness must not be used in this constructor.
    explicit CourseCells(FrontEndHarness& harness) : k(harness) {}
    virtual ~CourseCells() = default;
    // Runs one pass with the given buttons held and returns the ids of the sounds queued during
    // it. waitFor and settle are built on it, so they work the same with or without frames.
    virtual std::vector<int> step(uint32_t held) = 0;
    virtual uint32_t screenPhase() = 0;

    // Lays down defaults for both fixtures: four level lists, the limited and single lists, two
    // aspect values and two players. Tests that need other values write them afterwards, as the
    // mismatched-list test does with level 0.
    void writeGameData() {
        expose_folder_functions<32>();
        for (uint32_t level = 0; level < 4; ++level)
            writeList(game::courseMenuLevelLists + game::kCourseMenuListStride * level, kLevelLists[level]);
        // The limited list and, eight bytes on, the single-course list.
        writeList(game::courseMenuLimitedList, {0, 1, 9, -1, 7});
        // 0x3FAAAAAB is the bit pattern of the float nearest 4/3. The word is written raw because
        // the cell holds a float in the game's memory.
        k.memory.set_u32(game::courseMenuRaceAspect, 0x3FAAAAAB);
        k.memory.set_u32(game::courseMenuPlayerSelectAspect, 0x3FAAAAAB);
        setPlayers(2);
    }
    // Fills a list to eleven 16-bit ids, 22 bytes, padding with -1. Six ids are followed by five
    // -1 entries, so the row after the last course reads as -1, which the trips use to recognise
    // the exit row. Ids past the eleventh would be dropped by the resize.
    void writeList(uint32_t at, std::vector<int16_t> ids) {
        ids.resize(11, -1);
        for (size_t i = 0; i < ids.size(); ++i)
            k.memory.set_u16(at + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(ids[i]));
    }
    // The screen's assets as small compressed sheets at their ROM ranges.
    void placeAssets() {
        // One sheet of 64 small frames serves for every asset, since the tests look at widget
        // state and draw commands and not at the pictures.
        std::vector<menu_test::FrameSpec> specs(64, menu_test::FrameSpec{8, 8});
        const std::vector<uint8_t> coded =
            encode_compressed_asset(menu_test::sheetBytes(specs, menu_test::distinctPalette(3)), 0);
        for (const auto& asset : game::kCourseMenuAssets) {
            // The coded sheet must fit the asset's own ROM range. If it were longer it would run
            // on past romEnd, into bytes that do not belong to this asset.
            ASSERT_LE(coded.size(), asset.romEnd - asset.romStart);
            k.os.place_rom(asset.romStart, coded);
        }
        k.os.place_rom(game::kCourseMenuLimitedAsset.romStart, coded);
    }
    void setPlayers(uint8_t n) { k.memory.set_u8(game::raceSession + game::race_session::playerCount, n); }
    void setMode(uint8_t m) { k.memory.set_u8(game::frontEndSession + game::front_end_session::gameMode, m); }
    void setChoice(uint8_t c) { k.memory.set_u8(game::frontEndSession + game::front_end_session::raceTypeChosen, c); }
    void setRaceType(uint8_t t) { k.memory.set_u8(game::raceSession + game::race_session::raceType, t); }
    // This halfword changes meaning with time: the remembered course id before the entry runs, the
    // cursor row while the list is open, and the resulting course id, or -1 from the exit row,
    // once the screen has ended.
    void setRow(int16_t r) { k.memory.set_u16(game::raceSession, static_cast<uint16_t>(r)); }
    void setLevel(uint8_t l) { k.memory.set_u8(game::courseProgressLevel, l); }
    int16_t row() { return k.memory.s16(game::raceSession); }
    // The byte the widgets and the screen talk through: 0 list open, 1 course chosen, 3 backing
    // out of the submenu, 4 submenu widgets gone, 5 list coming back, 6 the preview frame's answer
    // to 5, 7 leaving, 8 preview frame gone. Individual widgets have state bytes of their own with
    // other numbering.
    uint8_t menuState() { return k.memory.u8(game::frontEndMenuState); }
    uint16_t count() { return k.memory.u16(game::courseMenuCourseCount); }
    // While the list is open this is a tally and not a result: each preview widget at rest adds
    // one per pass. Tests that run widgets without the screen's phase clear it themselves before
    // the pass they measure.
    int32_t code() { return k.memory.s32(game::screenExitCode); }
    // 0 while the list cursor fades in, 1 while it pulses, 2 while it is held bright after a
    // press, 3 while it is hidden behind the submenu.
    uint8_t cursorState() { return k.memory.u8(game::courseMenuCursorState); }
    // 2 means the submenu's popup is fully open, 3 that the confirm prompt is up over it, 4 that
    // the prompt was answered. It goes back to 0 when the name popup is removed.
    uint8_t popupState() { return k.memory.u8(game::courseMenuPopupState); }
    // The prompt's progress as well as its answer: it turns to 3 in the pass that finishes the
    // opening, so waiting for 3 means waiting until the prompt can be answered.
    int16_t selection() { return k.memory.s16(game::frontEndSession + game::course_menu_session::promptSelection); }
    // The previews are the frame, the course panels and the exit panel, one more than the courses.
    // With six courses at level 0 that is 1 + 5 + 1 = 7, so the list is ready when the tally reads
    // 7.
    bool settled() { return cursorState() == 1 && code() == count() + 1; }
    // Passes until `done`, at most `limit`; whether it came.
    template <typename Done>
    bool waitFor(Done done, int limit = 200) {
        // The condition is tested before each pass, so one that already holds costs no pass. It is
        // tested again for the return value, so it must be free of side effects.
        for (int i = 0; i < limit && !done(); ++i)
            step(0);
        return done();
    }
    // The course id of the cursor row in the active list.
    int16_t highlighted() { return k.memory.s16(k.memory.u32(game::courseMenuCourseList) + 2 * row()); }

    // Accepts 0, which the lookups return for no widget, and answers false without reading memory.
    // A removed widget's record keeps its address, so callers can go on asking about the same
    // handle.
    bool live(uint32_t t) { return t != 0 && k.memory.s16(t + game::callback_task::inUse) != 0; }
    // The live widgets running `callback`.
    std::vector<uint32_t> widgets(uint32_t callback) {
        std::vector<uint32_t> found;
        // Walks the record table, so the result is in table order and not in the order of priority
        // in which widgets run.
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            if (live(t) && k.memory.u32(t + game::callback_task::callback) == callback)
                found.push_back(t);
        }
        return found;
    }
    // Gives the first match in table order, or 0. A widget carries its init function as callback
    // until its first run and its update function after that, so a search by init finds one that
    // was just created and a search by update finds one already running.
    uint32_t widget(uint32_t callback) {
        const auto found = widgets(callback);
        return found.empty() ? 0 : found.front();
    }
    uint32_t widgetCount() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i)
            n += live(game::callbackTaskRecord(i)) ? 1 : 0;
        return n;
    }
    // Passes until the list takes input (the cursor pulses and every preview
    // has settled), at most `limit`; the number of passes, -1 if never.
    int settle(int limit = 200) {
        // The phase test keeps a settled cursor from being accepted while an entry or the submenu
        // phase is in charge. Counting starts at 1, so a caller can tell success from the -1 of a
        // timeout with a simple greater-than-zero check.
        for (int i = 1; i <= limit; ++i) {
            step(0);
            if (cursorState() == 1 && screenPhase() == addr::updateCharacterSelectCourseMenu && code() == count() + 1)
                return i;
        }
        return -1;
    }

    FrontEndHarness& k;
};

// The screen's phases and widgets over scheduler passes without a boot: no
// asset loads (the entries that continue another screen, and the widgets
// alone) and no frame built.
class CourseMenuPasses : public ScreenPasses, protected CourseCells {
protected:
    CourseMenuPasses() : CourseCells(kernel) {
        // A render scratch block: the pass resets the node cursor to it, and
        // the widgets queue their draws there (no frame runs them).
        game::initRelocatableHeap(rdram());
        game::initMenuAssetHandles(rdram());
        game::allocRenderCallbackScratchBuffer(rdram());
        // Comes after the allocation, since the reset points the allocator at the block made just
        // before.
        game::resetRenderScratchAllocator(rdram());
        writeGameData();
    }
    std::vector<int> step(uint32_t held) override { return pass(held); }
    uint32_t screenPhase() override { return phase(kScreen); }
    // One callback-task pass alone, as the phases end.
    void widgetPass() { kernel.call(game::fn::updateCallbackTasks); }
    // Widget passes while the widget lives, `most` at the most; how many ran.
    int passesUntilGone(uint32_t task, int most) {
        int passes = 0;
        // A widget that never goes gives the limit itself as result. Callers therefore pass a
        // limit above the number they expect, such as 10 for an expected 6, so that a stuck widget
        // fails the comparison.
        while (live(task) && passes < most) {
            widgetPass();
            ++passes;
        }
        return passes;
    }
    // Creates the widget without running it: its init is still to come in the next pass. The
    // limited and unlocked list tests use this where the exact number of updates does not matter.
    uint32_t make(uint32_t init, uint32_t priority) { return game::createCallbackTask(rdram(), init, 0, priority); }
    // A widget created and its init run by one pass: its updates follow.
    uint32_t spawn(uint32_t init, uint32_t priority) {
        const uint32_t t = make(init, priority);
        // This pass runs the other live widgets too, so a test that spawns a second widget moves
        // the first one on by an update.
        widgetPass();
        return t;
    }
};

// The booted game with its start-up flow gone: the full set-up's asset loads
// through the cartridge, port 0's pad through the controller thread, one game
// frame (with its display lists, so every draw runs) per pass.
class BootedCourseMenu : public ::testing::Test, protected CourseCells {
protected:
    // The member passed here does not exist yet, since bases are constructed first. That is fine
    // for binding a reference, and the harness is first used in SetUp.
    BootedCourseMenu() : CourseCells(kernel) {}
    void SetUp() override {
        // The sheets go into the ROM before the boot and the game data into memory after it, so
        // whatever the boot leaves in those cells is replaced by the test's values.
        placeAssets();
        kernel.boot();
        writeGameData();
        // With the start-up flow gone, the screen and flow tasks the tests create are the ones
        // that move the menu state and the exit code.
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
        // The screen before the menu set the widget scheduler up.
        game::initCallbackTaskScheduler(kernel.rdram(), 0);
    }
    uint8_t* rdram() { return kernel.rdram(); }
    std::vector<int> pass(uint32_t held = 0) {
        kernel.os.set_pad(0, static_cast<uint16_t>(held));
        // Remembers where the sound queue's write index stood, so the sounds of this pass can be
        // read back as the stretch between the old and the new index.
        const uint32_t before = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        const int16_t frame = kernel.memory.s16(game::gameFrameCounter);
        // A retrace does not always bring a new game frame, so up to four are tried until the
        // frame counter moves. Stopping at the first change keeps one call equal to one frame, on
        // which the pass counts in the tests rely.
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == frame; ++i)
            kernel.retrace();
        EXPECT_NE(kernel.memory.s16(game::gameFrameCounter), frame) << "no game frame ran";
        // Keeps the order in which the state byte changed, as seen at the end of a pass. A value
        // set and replaced within the same pass does not show, which is why the trips expect no 5.
        if (menuStates.empty() || menuStates.back() != menuState())
            menuStates.push_back(menuState());
        std::vector<int> sounds;
        // Follows the ring from the old write index to the new one, wrapping at the queue's
        // length. Entries are six bytes with the sound id in the second. The two indices being
        // equal means no sounds, so a pass must queue fewer than the whole ring.
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return sounds;
    }
    uint32_t task(uint32_t id) {
        // Tasks form a linked list ended by 0, and the id is compared in each record until one
        // matches. No match gives 0, which the trips take to mean that the screen has ended.
        for (uint32_t t = game::firstGameTask(rdram()); t != 0; t = game::nextGameTask(rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == id)
                return t;
        return 0;
    }
    // The phase function sits in the task's slot 0. A missing task gives 0, which differs from the
    // phase addresses compared with it, so waiting loops end when the task goes away.
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }
    // Reads a user word of a task that must exist: unlike phase, this does not check for a lookup
    // that found nothing.
    int32_t word(uint32_t id, uint32_t n) { return kernel.memory.s32(game::gameTaskUserWord(task(id), n)); }
    // A press held over two passes and let go (the controller thread hands
    // the pad over a frame late); the sounds of all three.
    std::vector<int> press(uint32_t buttons) {
        // Returning the sounds of the three passes together lets one comparison prove that a press
        // acts once. An expectation of a single 25 for Down also rules out a repeat in the second
        // held pass.
        std::vector<int> sounds = pass(buttons);
        for (uint32_t held : {buttons, 0u}) {
            const std::vector<int> more = pass(held);
            sounds.insert(sounds.end(), more.begin(), more.end());
        }
        return sounds;
    }
    std::vector<int> step(uint32_t held) override { return pass(held); }
    uint32_t screenPhase() override { return phase(kScreen); }

    FrontEndHarness kernel;
    std::vector<int> menuStates;  // frontEndMenuState after each pass, repeats left out
};

// ---- Entries ----

enum class Entry { PlayerSelect, Race, RaceTypeSelect };
// One row sets the session up as the flow would have left it, names the entry to run and lists
// what must be in memory afterwards.
struct EntryCase {
    const char* name;
    Entry entry;
    uint8_t players;
    uint8_t mode;        // FrontEndSession +0x02
    uint8_t choice;      // FrontEndSession +0x1D
    uint8_t raceType;    // RaceSession +0x0E
    int16_t remembered;  // RaceSession +0x00 going in
    int32_t fade;        // the task's fade level after the entry
    uint32_t list;       // courseMenuCourseList
    // The place of the remembered id in the chosen list: 9 is row 6 in the level 1 list and row 2
    // in the limited one. A remembered -1 is looked up as course 9, and an id the list lacks, such
    // as 8, stays as the row number.
    int16_t row;         // the cursor row
    // Courses up to the first -1, without the exit row: 7 for level 1, 3 for the limited list, 1
    // for the single-course list.
    uint16_t count;
    uint32_t listWidget;  // the list widget's update running after the entry pass, 0 none yet
    bool assets;          // the full set-up loaded the sheets
    bool exitCodeKept;
};

class CourseMenuEntry : public BootedCourseMenu, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(CourseMenuEntry, SetsTheScreenUpChoosesTheListAndPlacesTheCursor) {
    const EntryCase& c = GetParam();
    setPlayers(c.players);
    setMode(c.mode);
    setChoice(c.choice);
    setRaceType(c.raceType);
    setRow(c.remembered);
    setLevel(1);
    // From here on the cells get values the set-up would not produce, so a 0 found after the entry
    // shows that it was cleared and was not simply 0 all along.
    kernel.memory.set_u32(game::screenExitCode, 7);
    kernel.memory.set_u8(game::frontEndMenuState, 9);
    kernel.memory.set_u8(game::courseMenuCursorState, 3);
    kernel.memory.set_u32(game::frontEndWidgetTask1, 0x80123456);
    // Indexed by the Entry value, so the order here must follow the enum.
    const uint32_t entries[] = {addr::initCharacterSelectCourseMenuFromPlayerSelect,
                                addr::initCharacterSelectCourseMenuFromRace,
                                addr::initCharacterSelectCourseMenuFromRaceTypeSelect};
    const uint32_t entry = entries[static_cast<int>(c.entry)];
    game::createGameTask(rdram(), kScreen, entry, 100);
    // The full set-up may stay in its entry for several passes, so the loop runs until the task
    // has moved on to another phase. The first pass is run whatever the slot holds, and twenty
    // passes is the bound for an entry that never finishes.
    for (int i = 0; i < 20 && (i == 0 || phase(kScreen) == entry); ++i) {
        pass();
    }
    EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectCourseMenu);
    EXPECT_EQ(word(kScreen, game::course_menu_task::fadeLevel), c.fade);
    // The fade level lives twice, in the task's own word and in the alpha cell, and both must
    // agree. 255 is the black screen before the fade-in, 0 a screen already visible.
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), c.fade);
    EXPECT_EQ(kernel.memory.u32(game::courseMenuCourseList), c.list);
    EXPECT_EQ(row(), c.row);
    EXPECT_EQ(count(), c.count);
    EXPECT_EQ(menuState(), 0);
    EXPECT_EQ(cursorState(), 0);
    // The pointer planted above belongs to no live widget. If the entry left it there, later code
    // could take it for the submenu's popup.
    EXPECT_EQ(kernel.memory.u32(game::frontEndWidgetTask1), 0u);
    // The planted 7 must survive the race type select entry and be cleared to 0 by the other two.
    EXPECT_EQ(code(), c.exitCodeKept ? 7 : 0);
    // A handle of -1 means that no asset is loaded in that slot, so this tells the full set-up
    // from the entries that carry on from another screen.
    EXPECT_EQ(kernel.memory.s16(game::assetHandleAddress(33)) != -1, c.assets);
    if (c.listWidget != 0) {
        EXPECT_NE(widget(c.listWidget), 0u);
    } else {
        // Where the screen still has to fade in, neither kind of list may exist yet. The
        // two-player fade test covers when it appears.
        EXPECT_EQ(widget(addr::updateCharacterSelectUnlockedCourseList), 0u);
        EXPECT_EQ(widget(addr::updateCharacterSelectLimitedCourseList), 0u);
    }
    // The full set-up's scene: only the backdrop (and the new list) survive.
    EXPECT_EQ(widget(addr::updateScrollingMenuBackdropActor) != 0, c.assets);
}

// 22 bytes is one list of eleven 16-bit ids, so this is the list after level 0's.
constexpr uint32_t kLevel1 = game::courseMenuLevelLists + 22;
constexpr uint32_t kLimited = game::courseMenuLimitedList;
constexpr uint32_t kSingle = game::courseMenuSingleCourseList;
// These two are callbacks of the list widgets, whereas kLimited and kSingle are addresses of
// course ids. The pairs vary independently: flow mode 1 without a choice runs the limited widget
// over the level list.
const uint32_t kUnlocked = addr::updateCharacterSelectUnlockedCourseList;
const uint32_t kLimitedList = addr::updateCharacterSelectLimitedCourseList;

// clang-format off
const EntryCase kEntryCases[] = {
    // From player select: two players build the screen black; one player continues the split-screen select.
    {"PlayerSelectTwoPlayers", Entry::PlayerSelect, 2, 0, 0, 0, 3, 255, kLevel1, 3, 7, 0, true, false},
    {"PlayerSelectOnePlayer", Entry::PlayerSelect, 1, 0, 0, 0, 5, 0, kLevel1, 5, 7, kUnlocked, false, false},
    {"PlayerSelectForgottenCourseIsNine", Entry::PlayerSelect, 1, 0, 0, 0, -1, 0, kLevel1, 6, 7, kUnlocked, false, false},
    {"PlayerSelectUnknownCourseIsKept", Entry::PlayerSelect, 1, 0, 0, 0, 8, 0, kLevel1, 8, 7, kUnlocked, false, false},
    // After a race: the limited list in flow mode 1, else the unlocked list after the fade-in.
    {"RaceMode0", Entry::Race, 1, 0, 0, 0, 9, 255, kLevel1, 6, 7, 0, true, false},
    {"RaceMode1RaceType0", Entry::Race, 1, 1, 1, 0, 9, 0, kLimited, 2, 3, kLimitedList, true, false},
    {"RaceMode1RaceType1OtherCourseIsNine", Entry::Race, 1, 1, 1, 1, 4, 0, kLimited, 2, 3, kLimitedList, true, false},
    {"RaceMode1RaceType2IsCourseSeven", Entry::Race, 1, 1, 1, 2, 0, 0, kSingle, 0, 1, kLimitedList, true, false},
    {"RaceMode1WithoutChoiceUsesTheLevelList", Entry::Race, 1, 1, 0, 2, 1, 0, kLevel1, 1, 7, kLimitedList, true, false},
    // From the race type select: the exit code stays.
    {"RaceTypeSelectType0Course1", Entry::RaceTypeSelect, 1, 1, 1, 0, 1, 0, kLimited, 1, 3, kLimitedList, false, true},
    {"RaceTypeSelectType3", Entry::RaceTypeSelect, 1, 1, 1, 3, 2, 0, kSingle, 0, 1, kLimitedList, false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, CourseMenuEntry, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The level afterwards is the highest of the level before and the saves of the ports in play. With
// three players and saves 0, 2, 1, 3 the result is 2, because port 3 is not counted.
struct LevelCase {
    const char* name;
    uint8_t players;
    uint8_t saved[4];
    uint8_t before;
    uint8_t after;
};
class CourseMenuLevel : public CourseMenuPasses, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CourseMenuLevel, IsRaisedFromThePlayersSavesAndNeverLowered) {
    const LevelCase& c = GetParam();
    setPlayers(c.players);
    setLevel(c.before);
    // The four ports are filled whatever the player count, so a case can hide a higher level in a
    // port that must be ignored.
    for (uint32_t p = 0; p < 4; ++p)
        kernel.memory.set_u8(game::controllerPakSaveImage(p) + game::controller_pak_save::passLevel, c.saved[p]);
    setChoice(1);  // the limited list: the level's list is not needed
    game::createGameTask(rdram(), kScreen, addr::initCharacterSelectCourseMenuFromRaceTypeSelect, 100);
    // One pass is enough: this entry carries on from another screen and has no assets to wait for.
    pass();
    EXPECT_EQ(kernel.memory.u8(game::courseProgressLevel), c.after);
}

const LevelCase kLevelCases[] = {
    {"OnePlayerReadsPortZeroOnly", 1, {1, 3, 3, 3}, 0, 1},
    {"ThreePlayersTakeTheHighest", 3, {0, 2, 1, 3}, 0, 2},
    {"NeverLowered", 2, {0, 1, 0, 0}, 3, 3},
    {"NoPlayersChangeNothing", 0, {3, 3, 3, 3}, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, CourseMenuLevel, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The list phase ----

TEST_F(BootedCourseMenu, TwoPlayersFadeInForEightPassesThenTheUnlockedListStarts) {
    setLevel(0);
    game::createGameTask(rdram(), kScreen, addr::initCharacterSelectCourseMenuFromPlayerSelect, 100);
    for (int i = 0; i < 20 && (i == 0 || phase(kScreen) == addr::initCharacterSelectCourseMenuFromPlayerSelect); ++i)
        pass();
    ASSERT_EQ(phase(kScreen), addr::updateCharacterSelectCourseMenu);
    std::vector<int> fades;
    for (int i = 0; i < 8; ++i) {
        // Looked up before the pass, so the last round proves that the list is still missing going
        // into the pass that ends the fade.
        EXPECT_EQ(widget(kUnlocked), 0u) << "pass " << i;
        pass();
        fades.push_back(word(kScreen, game::course_menu_task::fadeLevel));
    }
    // Each pass takes 36 from 255: 219, 183 and so on down to 3. The eighth would give -33 and is
    // held at 0.
    EXPECT_EQ(fades, (std::vector<int>{219, 183, 147, 111, 75, 39, 3, 0}));
    EXPECT_NE(widget(kUnlocked), 0u) << "created in the pass the fade reaches 0, and run in it";
}

// The unlocked list's slide-in with five courses: a plate every second pass,
// the previews with the exit plate in pass 10, row 0 home in pass 9.
TEST_F(CourseMenuPasses, ThePlatesStartEverySecondPassAndThePreviewsComeWithTheExitPlate) {
    // No screen phase runs here to count the courses, so the test writes the number the list
    // widget reads.
    kernel.memory.set_u16(game::courseMenuCourseCount, 5);
    setLevel(0);
    const uint32_t list = spawn(addr::initCharacterSelectUnlockedCourseList, 99);
    std::vector<int> shown, rowZero;
    int previewsAt = 0;
    for (int p = 1; p <= 12; ++p) {
        widgetPass();
        shown.push_back(kernel.memory.u8(list + game::course_list::rowsShown));
        rowZero.push_back(kernel.memory.s16(list + game::course_list::rowX));
        // The search is for the frame's update function, so it succeeds once the frame's init has
        // run.
        if (previewsAt == 0 && widget(addr::updateCharacterSelectCoursePreviewFrame) != 0)
            previewsAt = p;
    }
    // After pass p the rows shown are p / 2 + 1, rounded down, up to 6 for five courses and the
    // exit plate. Pass 9 gives 5 and pass 10 gives 6.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6}));
    // Row 0 moves 16 a pass. From -132 the next step would be -116, past its home, so it is set to
    // -124 and stays.
    EXPECT_EQ(rowZero, (std::vector<int>{-244, -228, -212, -196, -180, -164, -148, -132, -124, -124, -124, -124}));
    EXPECT_EQ(previewsAt, 10);
    EXPECT_EQ(kernel.memory.u32(game::frontEndWidgetTask2), widget(addr::updateCharacterSelectCoursePreviewFrame));
}

// The panels depend on the level for the unlocked list and on the race type for the limited one.
// The course count is the same in all rows, which shows that it does not choose the panels.
struct PreviewSetCase {
    const char* name;
    bool limited;
    uint8_t level;
    uint8_t raceType;
    std::vector<uint32_t> panels;  // the panel numbers created
};
class CourseMenuPreviewSet : public CourseMenuPasses, public ::testing::WithParamInterface<PreviewSetCase> {};

TEST_P(CourseMenuPreviewSet, TheListCreatesTheFramePanelsAndExitPanelWithRisingPriorities) {
    const PreviewSetCase& c = GetParam();
    setLevel(c.level);
    setRaceType(c.raceType);
    // A short list brings the exit plate, and the previews with it, early. In the unlocked list
    // two courses put it in the fourth update, well within the twelve passes below.
    kernel.memory.set_u16(game::courseMenuCourseCount, 2);
    make(c.limited ? addr::initCharacterSelectLimitedCourseList : addr::initCharacterSelectUnlockedCourseList, 99);
    for (int p = 0; p < 12; ++p)
        widgetPass();
    const uint32_t frame = widget(addr::updateCharacterSelectCoursePreviewFrame);
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(kernel.memory.u16(frame + game::callback_task::priority), c.limited ? 89 : 88);
    // Panel n is found at index n - 1. Panel 9 is looked up as well, so a list that created it
    // would fail, as no case names it.
    const uint32_t updates[] = {
        addr::updateCharacterSelectCoursePreviewPanel1, addr::updateCharacterSelectCoursePreviewPanel2,
        addr::updateCharacterSelectCoursePreviewPanel3, addr::updateCharacterSelectCoursePreviewPanel4,
        addr::updateCharacterSelectCoursePreviewPanel5, addr::updateCharacterSelectCoursePreviewPanel6,
        addr::updateCharacterSelectCoursePreviewPanel7, addr::updateCharacterSelectCoursePreviewPanel8,
        addr::updateCharacterSelectCoursePreviewPanel9};
    std::vector<uint32_t> created;
    for (uint32_t n = 1; n <= 9; ++n) {
        const uint32_t t = widget(updates[n - 1]);
        if (t != 0) {
            created.push_back(n);
            // Priorities rise with the panel number above the frame's: 88 + 3 = 91 for panel 3 of
            // the unlocked list, 89 + 2 = 91 for the last panel of the limited one.
            EXPECT_EQ(kernel.memory.u16(t + game::callback_task::priority), (c.limited ? 89 : 88) + n);
        }
    }
    EXPECT_EQ(created, c.panels);
    const uint32_t exitPanel = widget(addr::updateCharacterSelectCourseExitPreviewPanel);
    ASSERT_NE(exitPanel, 0u);
    // The exit panel comes after the highest panel its list can have, 88 + 8 = 96 or 89 + 2 = 91.
    // For the unlocked list it stays at 97 even when fewer panels exist.
    EXPECT_EQ(kernel.memory.u16(exitPanel + game::callback_task::priority), c.limited ? 92 : 97);
}

// The unlocked list makes panels 1 to 5 + level, with the level capped at 3, so a stored 7 still
// gives eight. In the limited list race type 2 has a single course, for which the frame and the
// exit panel are enough.
const PreviewSetCase kPreviewSets[] = {
    {"UnlockedLevel0", false, 0, 0, {1, 2, 3, 4, 5}},
    {"UnlockedLevel1", false, 1, 0, {1, 2, 3, 4, 5, 6}},
    {"UnlockedLevel2", false, 2, 0, {1, 2, 3, 4, 5, 6, 7}},
    {"UnlockedLevel3", false, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"UnlockedLevel7CountsAsThree", false, 7, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"LimitedRaceType1", true, 0, 1, {1, 2}},
    {"LimitedRaceType2", true, 0, 2, {}},
};
INSTANTIATE_TEST_SUITE_P(Table, CourseMenuPreviewSet, ::testing::ValuesIn(kPreviewSets),
                         [](const auto& info) { return std::string(info.param.name); });

// A cursor row past the list's eleven rows (a remembered course id the list
// does not hold, kept as the row) has no plate to raise: the list plays the
// choice without writing past its row arrays.
TEST_F(CourseMenuPasses, ACursorRowPastTheRowsRaisesNoPlateAndWritesNothingPastTheRows) {
    setLevel(0);
    setRow(120);  // its y would lie at +0x11E, in the next task record
    kernel.memory.set_u16(game::courseMenuCourseCount, 6);
    const uint32_t list = spawn(addr::initCharacterSelectUnlockedCourseList, 99);
    // Lets the rows finish sliding in first, so that what changes after the snapshots below comes
    // from the choice and not from the entry.
    for (int p = 0; p < 30; ++p)
        widgetPass();
    const std::vector<uint8_t> before = kernel.memory.bytes(list + game::course_list::homeY, 6);
    const std::vector<uint8_t> beyond = kernel.memory.bytes(list + game::kCallbackTaskSize, 0x18);
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    for (int p = 0; p < 10 && kernel.memory.u8(list + game::course_list::state) != 4; ++p)
        widgetPass();
    EXPECT_EQ(kernel.memory.u8(list + game::course_list::state), 4);
    EXPECT_EQ(kernel.memory.bytes(list + game::course_list::homeY, 2),
              std::vector<uint8_t>(before.begin(), before.begin() + 2));
    EXPECT_EQ(kernel.memory.bytes(list + game::kCallbackTaskSize, 0x18), beyond);
    // This 4 is the shared byte's value for the submenu having gone, which calls the rows back.
    // The 4 awaited above is the list's own state for rows that are out of the way.
    kernel.memory.set_u8(game::frontEndMenuState, 4);
    for (int p = 0; p < 12 && kernel.memory.u8(list + game::course_list::state) != 1; ++p)
        widgetPass();
    EXPECT_EQ(kernel.memory.u8(list + game::course_list::state), 1) << "the rows came back";
}

// ---- The previews ----

TEST_F(CourseMenuPasses, TheFrameLandsOnItsFifthUpdateAndBringsTheCursorsAndTheBadge) {
    setRow(0);
    const uint32_t frame = spawn(addr::initCharacterSelectCoursePreviewFrame, 88);
    std::vector<int> xs;
    for (int u = 1; u <= 5; ++u) {
        widgetPass();
        xs.push_back(kernel.memory.s16(frame + game::course_preview::x));
        // Task0 must stay empty until the frame has landed. The cursors would otherwise show over
        // a frame that is still moving.
        EXPECT_EQ(kernel.memory.u32(game::frontEndWidgetTask0) != 0, u == 5) << "update " << u;
    }
    // The frame moves 38 to the left per update, from 150. The fifth step would reach -40 and is
    // stopped at -8.
    EXPECT_EQ(xs, (std::vector<int>{112, 74, 36, -2, -8}));
    EXPECT_EQ(kernel.memory.u8(game::courseMenuPreviewState), 3);
    // The cursor is found by its init function because the frame created it in this very pass and
    // it has not run yet.
    EXPECT_EQ(kernel.memory.u32(game::frontEndWidgetTask0), widget(addr::initCharacterSelectCourseListCursor));
    EXPECT_NE(widget(addr::initCharacterSelectCourseTitleCursor), 0u);
    // The frame at rest counts itself once a pass.
    kernel.memory.set_u32(game::screenExitCode, 0);
    // No panels were spawned, so the 1 that follows comes from the frame alone.
    widgetPass();
    EXPECT_EQ(code(), 1);
}

TEST_F(CourseMenuPasses, TheFrameFreezesAnswersFiveWithSixAndLeavesWithEight) {
    setRow(0);
    const uint32_t frame = spawn(addr::initCharacterSelectCoursePreviewFrame, 88);
    for (int u = 0; u < 5; ++u)
        widgetPass();
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    // The frame takes up the choice in this pass. The tally is cleared after it, so the next pass
    // measures a frame that is already frozen.
    widgetPass();
    kernel.memory.set_u32(game::screenExitCode, 0);
    widgetPass();
    EXPECT_EQ(code(), 0) << "frozen, it does not count";
    kernel.memory.set_u8(game::frontEndMenuState, 5);
    // The answer comes in the same pass as the 5. The 6 tells the screen that the previews are
    // back, after which it can return the byte to 0.
    widgetPass();
    EXPECT_EQ(menuState(), 6);
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    std::vector<int> xs;
    for (int u = 0; u < 6 && live(frame); ++u) {
        widgetPass();
        xs.push_back(kernel.memory.s16(frame + game::course_preview::x));
    }
    // Enters 5 on the first update, moves on the next five, sets 8 and goes on the seventh.
    EXPECT_EQ(xs, (std::vector<int>{-8, 24, 56, 88, 120, 152}));
    EXPECT_TRUE(live(frame));
    widgetPass();
    EXPECT_FALSE(live(frame));
    EXPECT_EQ(menuState(), 8);
}

TEST_F(CourseMenuPasses, APanelSlidesDownInSevenUpdatesAndUpAgainWhenTheHighlightMovesAbove) {
    // A panel is down while the cursor row is at or below its number in the list, so row 3 brings
    // panel 3 down and row 2 sends it up again.
    setRow(3);
    const uint32_t panel = spawn(addr::initCharacterSelectCoursePreviewPanel3, 91);
    std::vector<int> ys;
    for (int u = 1; u <= 8; ++u) {
        // The tally is cleared before each update so that the check sees this update's
        // contribution and not a sum.
        kernel.memory.set_u32(game::screenExitCode, 0);
        widgetPass();
        ys.push_back(kernel.memory.s16(panel + game::course_preview::y));
        EXPECT_EQ(code(), u == 8 ? 1 : 0) << "counts only at rest, update " << u;
    }
    // From -320 the panel comes down 36 an update. Six steps give -104, the seventh would give -68
    // and is held at -72, and the eighth finds it at rest and counts.
    EXPECT_EQ(ys, (std::vector<int>{-284, -248, -212, -176, -140, -104, -72, -72}));
    setRow(2);
    int updates = 0;
    while (kernel.memory.s16(panel + game::course_preview::y) != -320 && updates < 20) {
        widgetPass();
        ++updates;
    }
    // The way up has the same length: 248 at 36 an update takes seven steps, the last one cut
    // short at -320. Seven also shows that the first update after the row changes already moves
    // it.
    EXPECT_EQ(updates, 7);
    // A panel below the highlight stays hidden and rests from its first update.
    const uint32_t hidden = spawn(addr::initCharacterSelectCoursePreviewPanel9, 97);
    kernel.memory.set_u32(game::screenExitCode, 0);
    widgetPass();
    EXPECT_EQ(kernel.memory.u8(hidden + game::course_preview::state), 3);
    EXPECT_EQ(kernel.memory.s16(hidden + game::course_preview::y), -320);
}

TEST_F(CourseMenuPasses, TheExitPanelBouncesAfterItLandsAndCountsOnlyOnceStill) {
    kernel.memory.set_u16(game::courseMenuCourseCount, 6);
    // Row 6 is the exit row of six courses, the row on which the exit panel comes down.
    setRow(6);
    const uint32_t panel = spawn(addr::initCharacterSelectCourseExitPreviewPanel, 97);
    std::vector<int> ys;
    int counted = 0;
    for (int u = 1; u <= 16; ++u) {
        kernel.memory.set_u32(game::screenExitCode, 0);
        widgetPass();
        ys.push_back(kernel.memory.s16(panel + game::course_exit_preview::y));
        counted += code();
    }
    // Seven updates of sliding are followed by eight of bouncing, in which the panel goes up by 8,
    // 4, 2 and 1 and returns to -72 after each. The tally stays at 0 throughout, so the list takes
    // no input until the bounce is over.
    EXPECT_EQ(ys,
              (std::vector<int>{-284, -248, -212, -176, -140, -104, -72, -80, -72, -76, -72, -74, -72, -73, -72, -72}));
    EXPECT_EQ(counted, 1) << "only the sixteenth update rests";
    // Leaving at -320 from hidden: removed on the fifth move, without a last draw.
    setRow(0);
    for (int u = 0; u < 7; ++u)
        widgetPass();
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    const int moves = passesUntilGone(panel, 10);
    EXPECT_EQ(moves, 6) << "enters 5, then five moves";
}

// ---- The cursors ----

TEST_F(CourseMenuPasses, TheListCursorIsFullOnItsSeventhUpdateThenPulsesDownToOneHundredTwelve) {
    setLevel(2);
    const uint32_t cursor = spawn(addr::initCharacterSelectCourseListCursor, 100);
    EXPECT_EQ(kernel.memory.s16(cursor + game::course_list_cursor::rowZeroY), -96);
    EXPECT_EQ(kernel.memory.u8(cursor + game::course_list_cursor::spacing), 22);
    std::vector<int> shades;
    for (int u = 1; u <= 7; ++u) {
        widgetPass();
        shades.push_back(kernel.memory.s16(cursor + game::course_list_cursor::shade));
        EXPECT_EQ(cursorState(), u == 7 ? 1 : 0);
    }
    // The shade rises by 38 an update: six give 228, and the seventh would give 266 and is held at
    // 256. The cursor state turns to 1 in that same update, which is half of the list's ready
    // test.
    EXPECT_EQ(shades, (std::vector<int>{38, 76, 114, 152, 190, 228, 256}));
    for (int u = 0; u < 16; ++u)
        widgetPass();
    // From 256 to 112 is 144 in sixteen passes, nine a pass on average, and the next sixteen climb
    // back to full.
    EXPECT_EQ(kernel.memory.s16(cursor + game::course_list_cursor::shade), 112);
    for (int u = 0; u < 16; ++u)
        widgetPass();
    EXPECT_EQ(kernel.memory.s16(cursor + game::course_list_cursor::shade), 256);
    // The screen holds it (2, shade 256); the choice hides it; 7 ends it.
    kernel.memory.set_u8(game::courseMenuCursorState, 2);
    // The press sets the shade together with the state, so the held cursor is at full brightness
    // wherever in its pulse it was caught.
    kernel.memory.set_u16(game::courseMenuCursorShade, 256);
    widgetPass();
    EXPECT_EQ(kernel.memory.u8(cursor + game::course_list_cursor::state), 2);
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    widgetPass();
    EXPECT_EQ(cursorState(), 3);
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    // Once hidden, the cursor has nothing to slide or fade, so a single pass removes it.
    widgetPass();
    EXPECT_FALSE(live(cursor));
}

TEST_F(CourseMenuPasses, TheConfirmPromptOpensToSixtyThreeAndSeventyNineAndClosesInItsDraw) {
    const uint32_t selection = game::frontEndSession + game::course_menu_session::promptSelection;
    // A 1 stands while the prompt opens. The widget itself raises it to 3 in the pass in which
    // both options are in place.
    kernel.memory.set_u16(selection, 1);
    const uint32_t prompt = spawn(addr::initCharacterSelectCourseConfirmCursor, 97);
    std::vector<std::pair<int, int>> ys;
    for (int u = 1; u <= 4; ++u) {
        widgetPass();
        ys.emplace_back(kernel.memory.s16(prompt + game::course_confirm_cursor::firstY),
                        kernel.memory.s16(prompt + game::course_confirm_cursor::secondY));
        EXPECT_EQ(kernel.memory.s16(selection), u == 4 ? 3 : 1);
    }
    // Both options start together at 47 and move 8 an update. The first stops at 63 and the second
    // goes on alone to 79, which takes four updates.
    EXPECT_EQ(ys, (std::vector<std::pair<int, int>>{{55, 55}, {63, 63}, {63, 71}, {63, 79}}));
    // With an answer in the cell the options retrace their path: the second comes up to the first,
    // then both return to 47.
    kernel.memory.set_u16(selection, 6);
    ys.clear();
    for (int u = 1; u <= 4; ++u) {
        widgetPass();
        ys.emplace_back(kernel.memory.s16(prompt + game::course_confirm_cursor::firstY),
                        kernel.memory.s16(prompt + game::course_confirm_cursor::secondY));
    }
    EXPECT_EQ(ys, (std::vector<std::pair<int, int>>{{63, 71}, {63, 63}, {55, 55}, {47, 47}}));
    EXPECT_TRUE(live(prompt)) << "the update never removes it";
    // Called directly, because the passes of this fixture queue draws without running them. The
    // removal therefore would not happen here on its own.
    game::drawCharacterSelectCourseConfirmCursor(rdram(), prompt);
    EXPECT_FALSE(live(prompt)) << "its draw does, once closed after an answer";
}

TEST_F(CourseMenuPasses, TheTitleCursorFollowsTheChoiceAndSlidesAwayWhenTheMenuIsLeft) {
    const uint32_t title = spawn(addr::initCharacterSelectCourseTitleCursor, 98);
    const auto state = [&] { return kernel.memory.u8(title + game::course_title_cursor::state); };
    for (int u = 0; u < 7; ++u)
        widgetPass();
    EXPECT_EQ(state(), 1);
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    widgetPass();
    EXPECT_EQ(state(), 2);
    // The title waits in state 2 while a course is chosen, and the list's return puts it straight
    // back to 1 in one pass, with no second fade-in.
    kernel.memory.set_u8(game::frontEndMenuState, 5);
    widgetPass();
    EXPECT_EQ(state(), 1);
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    const int passes = passesUntilGone(title, 20);
    EXPECT_EQ(passes, 6) << "3 at once, then -8 to 152 in five moves";
}

// ---- The submenu's frames and popups ----

TEST_F(CourseMenuPasses, TheSubmenuFrameBringsTheNamePopupAndTakesABackOutOnlyOnceShown) {
    const uint32_t frame = spawn(addr::initCharacterSelectCourseSubmenuFrame, 98);
    kernel.memory.set_u8(game::frontEndMenuState, 3);  // a back-out while it enters
    std::vector<int> xs;
    for (int u = 1; u <= 4; ++u) {
        widgetPass();
        xs.push_back(kernel.memory.s16(frame + game::course_text_frame::x));
    }
    EXPECT_EQ(xs, (std::vector<int>{-232, -200, -168, -136}));
    // The popup was created in the landing pass and has not run yet, so it still carries its init.
    // The frame also stores its address in Task1, where the rest of the submenu can find it.
    EXPECT_EQ(kernel.memory.u32(game::frontEndWidgetTask1), widget(addr::initCharacterSelectCourseNamePopup));
    EXPECT_NE(kernel.memory.u32(game::frontEndWidgetTask1), 0u);
    xs.clear();
    int updates = 0;
    // The back-out has been standing in the state byte since before the entry. It is taken up now
    // that the frame is shown, so a back-out made early is delayed and not lost.
    while (live(frame) && updates < 10) {
        widgetPass();
        ++updates;
        xs.push_back(kernel.memory.s16(frame + game::course_text_frame::x));
    }
    // Shown 1 -> 2 on the next update, four moves (3 on the last), 3 -> 4 and its end.
    EXPECT_EQ(xs, (std::vector<int>{-136, -168, -200, -232, -264, -264}));
}

TEST_F(CourseMenuPasses, TheRecordsFrameHidesOnAChoiceReturnsOnFiveAndLeavesOnSeven) {
    const uint32_t frame = spawn(addr::initCharacterSelectCourseRecordsFrame, 98);
    const auto x = [&] { return kernel.memory.s16(frame + game::course_text_frame::x); };
    const auto state = [&] { return kernel.memory.u8(frame + game::course_text_frame::state); };
    for (int u = 0; u < 5; ++u)
        widgetPass();
    EXPECT_EQ(x(), -136);
    EXPECT_EQ(state(), 1);
    EXPECT_NE(widget(addr::initCharacterSelectCourseDescriptionPopup), 0u);
    // 3 and 4 belong to the submenu's way out. This frame is part of the list, so it must not
    // leave on them as the submenu's frame does.
    for (uint8_t ignored : {3, 4}) {
        kernel.memory.set_u8(game::frontEndMenuState, ignored);
        widgetPass();
        EXPECT_EQ(state(), 1) << "ignores " << int{ignored};
    }
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    // One update takes up the choice and five moves of 32 follow, from -136 to -296. Hiding keeps
    // the widget alive, unlike leaving, which stops at -264 and removes it.
    for (int u = 0; u < 6; ++u)
        widgetPass();
    EXPECT_EQ(x(), -296);
    EXPECT_EQ(state(), 3);
    kernel.memory.set_u8(game::frontEndMenuState, 5);
    for (int u = 0; u < 6; ++u)
        widgetPass();
    EXPECT_EQ(x(), -136);
    EXPECT_EQ(state(), 1);
    // The popup was created on the first landing. Coming back to the same place must not create a
    // second one.
    EXPECT_EQ(widgets(addr::updateCharacterSelectCourseDescriptionPopup).size(), 1u) << "one popup per build";
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    const int updates = passesUntilGone(frame, 12);
    EXPECT_EQ(updates, 6) << "5, four moves to -264 (6 on the last), 7 and its end";
}

TEST_F(CourseMenuPasses, TheNamePopupCarriesTheSubmenuStateAndStepThroughTheMirror) {
    const uint32_t popup = spawn(addr::initCharacterSelectCourseNamePopup, 99);
    // The submenu frame normally stores this pointer. The popup is spawned alone here, so the test
    // does it, and the popup is expected to clear it when it goes.
    kernel.memory.set_u32(game::frontEndWidgetTask1, popup);
    const auto brightness = [&] { return kernel.memory.s16(popup + game::course_popup::brightness); };
    std::vector<int> seen;
    for (int u = 1; u <= 8; ++u) {
        widgetPass();
        seen.push_back(brightness());
    }
    // The brightening starts in the third update and adds 48 each time. Five steps give 240, and
    // the sixth would give 288 and is held at 256, where the popup counts as open.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 48, 96, 144, 192, 240, 256}));
    EXPECT_EQ(kernel.memory.u8(game::courseMenuPopupState), 2);
    // The phase opens the prompt: the step is held at 0; a back-out is not looked at.
    kernel.memory.set_u8(game::courseMenuPopupState, 3);
    kernel.memory.set_u8(game::frontEndMenuState, 3);
    widgetPass();
    widgetPass();
    EXPECT_EQ(kernel.memory.u8(game::courseMenuPopupState), 3);
    EXPECT_EQ(kernel.memory.u8(game::courseMenuPopupStep), 0);
    // Answered: the step counts on from the mirrored 0.
    kernel.memory.set_u8(game::frontEndMenuState, 0);
    kernel.memory.set_u8(game::courseMenuPopupState, 4);
    seen.clear();
    for (int u = 0; u < 4; ++u) {
        widgetPass();
        seen.push_back(kernel.memory.u8(game::courseMenuPopupStep));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    const int updates = passesUntilGone(popup, 10);
    EXPECT_EQ(updates, 5) << "4 -> 5, then four moves, removed on the last";
    // The popup clears its pointer and both shared cells as it goes, so the next submenu does not
    // begin with an old state or step.
    EXPECT_EQ(kernel.memory.u32(game::frontEndWidgetTask1), 0u);
    EXPECT_EQ(kernel.memory.u8(game::courseMenuPopupState), 0);
    EXPECT_EQ(kernel.memory.u8(game::courseMenuPopupStep), 0);
}

TEST_F(CourseMenuPasses, TheExitPopupOpensWithoutABrighteningAndBlinksOnlyWhileOpen) {
    const uint32_t popup = spawn(addr::initCharacterSelectCourseExitPopup, 98);
    std::vector<int> xs;
    for (int u = 1; u <= 4; ++u) {
        widgetPass();
        xs.push_back(kernel.memory.s16(popup + game::course_popup::x));
    }
    EXPECT_EQ(xs, (std::vector<int>{-232, -200, -168, -136}));
    // This popup is open in the pass in which it lands, the fourth. The name popup needs eight,
    // since it has to brighten as well.
    EXPECT_EQ(kernel.memory.u8(game::courseMenuPopupState), 2);
    std::vector<int> steps;
    for (int u = 0; u < 17; ++u) {
        widgetPass();
        steps.push_back(kernel.memory.u8(game::courseMenuPopupStep));
    }
    // The step counts modulo 16: fifteen is followed by 0, and the seventeenth update is at 1
    // again.
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}));
    kernel.memory.set_u8(game::frontEndMenuState, 3);
    const int updates = passesUntilGone(popup, 10);
    // One update takes up the back-out and four moves of 32 lead from -136 to -264, the last of
    // which removes the popup.
    EXPECT_EQ(updates, 5);
    // The record can still be read after the removal: freeing it marks it unused and leaves the
    // last position in place.
    EXPECT_EQ(kernel.memory.s16(popup + game::course_popup::x), -264);
}

TEST_F(CourseMenuPasses, TheDescriptionPopupHidesWithTheChoiceAndLeavesOnlyFromTheList) {
    const uint32_t popup = spawn(addr::initCharacterSelectCourseDescriptionPopup, 99);
    const auto state = [&] { return kernel.memory.u8(popup + game::course_popup::state); };
    for (int u = 0; u < 8; ++u)
        widgetPass();
    EXPECT_EQ(state(), 2);
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    // One update takes up the choice, then five moves of 32 go from -132 to -292. The way back
    // below takes the same six.
    for (int u = 0; u < 6; ++u)
        widgetPass();
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(kernel.memory.s16(popup + game::course_popup::x), -292);
    // The same 7 is tried twice, hidden here and shown further down. Hidden, the popup ignores it
    // and stays alive.
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    widgetPass();
    EXPECT_EQ(state(), 4) << "a confirmed course leaves it hidden";
    kernel.memory.set_u8(game::frontEndMenuState, 5);
    for (int u = 0; u < 6; ++u)
        widgetPass();
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(kernel.memory.s16(popup + game::course_popup::x), -132);
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    const int updates = passesUntilGone(popup, 12);
    EXPECT_EQ(updates, 7) << "3, five moves (7 on the last), 8 and its end";
}

// ---- The stats badge and the player stats panel ----

TEST_F(CourseMenuPasses, TheBadgeFadesInFollowsTheChoiceAndSlidesAwayWhenTheMenuIsLeft) {
    const uint32_t badge = spawn(addr::initCharacterSelectCourseStatsBadge, 98);
    const auto state = [&] { return kernel.memory.u8(badge + game::course_stats_badge::state); };
    for (int u = 0; u < 7; ++u)
        widgetPass();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(kernel.memory.s16(badge + game::course_stats_badge::shade), 256);
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    widgetPass();
    EXPECT_EQ(state(), 2);
    kernel.memory.set_u8(game::frontEndMenuState, 5);
    widgetPass();
    EXPECT_EQ(state(), 1);
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    std::vector<int> xs;
    while (live(badge) && xs.size() < 6) {
        widgetPass();
        xs.push_back(kernel.memory.s16(badge + game::course_stats_badge::x));
    }
    // The badge moves in steps of 32 and is removed in the fourth pass, the one that brings it to
    // 168.
    EXPECT_EQ(xs, (std::vector<int>{72, 104, 136, 168}));
    EXPECT_FALSE(live(badge));
}

struct StatsPanelCase {
    const char* name;
    uint8_t players;
    // Where the panel stops depends on the number of players, so the last step of the entry has a
    // different length in the two cases.
    int16_t rest;
};
class CourseStatsPanel : public CourseMenuPasses, public ::testing::WithParamInterface<StatsPanelCase> {};

TEST_P(CourseStatsPanel, EntersToItsRestTakesABackOutOnceInAndAnswersItWhenGone) {
    setPlayers(GetParam().players);
    const uint32_t panel = spawn(addr::initCharacterSelectCoursePlayerStatsPanel, 97);
    kernel.memory.set_u8(game::frontEndMenuState, 3);  // a back-out while it enters
    std::vector<int> xs;
    for (int u = 0; u < 5; ++u) {
        widgetPass();
        xs.push_back(kernel.memory.s16(panel + game::course_stats_panel::x));
    }
    // Four steps of 32 lead from -264 to -136. A fifth would reach -104, beyond either rest, and
    // is held at -120 or -128.
    EXPECT_EQ(xs, (std::vector<int>{-232, -200, -168, -136, GetParam().rest}));
    int updates = 0;
    while (live(panel) && updates < 10) {
        // The state byte must stay at 3 until the panel has gone. An earlier 4 would call the list
        // back while the panel is still on the screen.
        EXPECT_EQ(menuState(), 3);
        widgetPass();
        ++updates;
    }
    EXPECT_EQ(updates, 6) << "1 -> 2, then five moves to below -263, removed on the last";
    EXPECT_EQ(menuState(), 4) << "the submenu widgets have gone";
}

const StatsPanelCase kStatsPanels[] = {{"OnePlayer", 1, -120}, {"TwoPlayers", 2, -128}};
INSTANTIATE_TEST_SUITE_P(Table, CourseStatsPanel, ::testing::ValuesIn(kStatsPanels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CourseMenuPasses, TheStatsPanelLeavesALeavingMenuAsItIs) {
    const uint32_t panel = spawn(addr::initCharacterSelectCoursePlayerStatsPanel, 97);
    for (int u = 0; u < 5; ++u)
        widgetPass();
    // A 7 removes the panel too, but the answer 4 is for a back-out. Written over the 7, it would
    // tell the remaining widgets that the list is to return while the menu is being left.
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    for (int u = 0; u < 8 && live(panel); ++u)
        widgetPass();
    EXPECT_FALSE(live(panel));
    EXPECT_EQ(menuState(), 7);
}

struct RecordsPopupCase {
    const char* name;
    uint8_t flowMode;
    uint8_t raceType;
    // -138 applies in flow mode 2 and for race type 0 in flow mode 1, -136 in the other cases.
    // Race type 0 alone does not decide it, as the last row shows.
    int16_t rest;
};
class CourseRecordsPopup : public CourseMenuPasses, public ::testing::WithParamInterface<RecordsPopupCase> {};

TEST_P(CourseRecordsPopup, EntersToItsRestLeavesInFourAndAnswersABackOutWhenGone) {
    setMode(GetParam().flowMode);
    setRaceType(GetParam().raceType);
    const uint32_t popup = spawn(addr::initCharacterSelectCourseRecordsPopup, 99);
    std::vector<int> xs;
    for (int u = 0; u < 4; ++u) {
        widgetPass();
        xs.push_back(kernel.memory.s16(popup + game::course_records_popup::x));
    }
    // Three steps of 32 from -240 reach -144. The fourth would be -112 and is held at the rest
    // position.
    EXPECT_EQ(xs, (std::vector<int>{-208, -176, -144, GetParam().rest}));
    kernel.memory.set_u8(game::frontEndMenuState, 3);
    xs.clear();
    while (live(popup) && xs.size() < 10) {
        widgetPass();
        xs.push_back(kernel.memory.s16(popup + game::course_records_popup::x));
    }
    EXPECT_EQ(xs.size(), 6u) << "1 -> 2, four moves (the fourth clamped, state 3), 4 and its end";
    // Entry 0 is the update that takes up the back-out, entries 1 to 4 are the moves. From -136
    // three moves give -232, and the fourth would give -264 and is held at -240.
    EXPECT_EQ(xs[4], -240);
    EXPECT_EQ(menuState(), 4);
}

const RecordsPopupCase kRecordsPopups[] = {
    {"TimeTrial", 2, 0, -138},
    {"RaceTypeZeroAfterTheRaceTypeSelect", 1, 0, -138},
    {"RaceTypeOne", 1, 1, -136},
    {"RaceTypeZeroInFlowMode0", 0, 0, -136},
};
INSTANTIATE_TEST_SUITE_P(Table, CourseRecordsPopup, ::testing::ValuesIn(kRecordsPopups),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Input ----

class CourseMenuInput : public CourseMenuPasses {
protected:
    // The list phase over a settled level-0 list with the widgets in place.
    void openSettled(uint8_t players, int16_t remembered) {
        // The three values go in before the task is created, since its entry picks the list and
        // the cursor row from them. With one player it carries on from another screen, so no
        // assets are needed.
        setPlayers(players);
        setRow(remembered);
        setLevel(0);
        game::createGameTask(rdram(), kScreen, addr::initCharacterSelectCourseMenuFromPlayerSelect, 100);
        ASSERT_GT(settle(), 0);
    }
};

TEST_F(CourseMenuInput, AHeldDownMovesAtThePressElevenPassesLaterAndThenEveryThird) {
    openSettled(1, 0);
    std::vector<int> moves;
    for (int t = 0; t < 20; ++t) {
        const Sounds sounds = pass(kDown);
        // A move always makes a sound, so a pass with any sound is taken as a move. The row
        // checked at the end confirms that the four sounds were four steps down.
        if (!sounds.empty())
            moves.push_back(t);
    }
    EXPECT_EQ(moves, (std::vector<int>{0, 11, 14, 17}));
    EXPECT_EQ(row(), 4);
    pass();
    // Letting go clears the repeat counter, so the next press starts again with the long delay of
    // eleven passes.
    EXPECT_EQ(kernel.memory.u16(game::menuRepeatCounter), 0);
}

TEST_F(CourseMenuInput, UpOnTheFirstRowAndDownOnTheExitRowAreSilent) {
    openSettled(1, 0);
    EXPECT_TRUE(pass(kUp).empty());
    EXPECT_EQ(row(), 0);
    // An empty pass between the two presses lets the buttons go, so that Down arrives as a new
    // press.
    pass();
    setRow(6);  // the exit row of six courses
    EXPECT_TRUE(pass(kDown).empty());
    EXPECT_EQ(row(), 6);
}

TEST_F(CourseMenuInput, AListWhosePreviewsDoNotMatchItsLengthNeverTakesInput) {
    // The level 0 panels are made whatever the list holds. The tally therefore reaches 7 while the
    // ready test wants 5 + 1 = 6, and the two never agree.
    writeList(game::courseMenuLevelLists, {0, 1, 2, 3, 4});  // five courses, seven previews
    setPlayers(1);
    setRow(0);
    setLevel(0);
    game::createGameTask(rdram(), kScreen, addr::initCharacterSelectCourseMenuFromPlayerSelect, 100);
    for (int i = 0; i < 60; ++i)
        pass();
    // The cursor is pulsing, so it is the preview tally alone that keeps A and B from being taken
    // below.
    EXPECT_EQ(cursorState(), 1);
    EXPECT_TRUE(pass(kA).empty());
    pass();
    EXPECT_TRUE(pass(kB).empty());
    EXPECT_EQ(menuState(), 0);
    EXPECT_EQ(phase(kScreen), addr::updateCharacterSelectCourseMenu);
}

TEST_F(CourseMenuInput, ACourseRowFlashesSevenPassesBeforeTheChoiceIsPlayed) {
    openSettled(1, 2);
    EXPECT_EQ(pass(kA), Sounds{1});
    EXPECT_EQ(cursorState(), 2);
    // The state is checked before each pass, so it must still be 0 going into the seventh, and
    // that pass turns it to 1.
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(menuState(), 0) << "pass " << i;
        pass();
    }
    EXPECT_EQ(menuState(), 1);
}

// The heaviest frame: level 3 with every preview panel sliding at once over
// the frame, the exit panel, the list, the cursors and the backdrop. The list
// cursor is queued first and so drawn last: its plate over row 8, beside the
// row's own plate, shows that no draw was cut off by the display-list limit
// or the render scratch.
TEST_F(BootedCourseMenu, TheHeaviestFrameFitsTheDisplayListAndTheRenderScratch) {
    setLevel(3);
    setRow(0);
    game::createGameTask(rdram(), kScreen, addr::initCharacterSelectCourseMenuFromPlayerSelect, 100);
    ASSERT_GT(settle(), 0);
    // Jumping from row 0 to row 8 puts the highlight past the eight panels in one go, so they
    // start sliding in the same pass. Ordinary input moves one row at a time.
    setRow(8);
    // Rectangles with their corner at row 8's plate in a frame record's list.
    const auto rowEightRectangles = [&](uint32_t record) {
        const uint32_t start = game::framebufferRenderTask(record) + game::render_task::displayList;
        const uint32_t end = game::framebufferRenderTask(record) + game::kFramebufferRenderTaskSize;
        uint32_t at = start;
        // Commands are eight bytes long. The walk stops at the first whose top byte is 0xB8, or at
        // the end of the record, so bytes left behind the list by a longer earlier frame are not
        // decoded.
        while (at < end && k.memory.u32(at) >> 24 != 0xB8)
            at += 8;
        uint32_t n = 0;
        // rfind with position 0 matches at the start of the line only, which makes it a prefix
        // test on the decoded command and its first two arguments.
        for (const std::string& line : gbi::decode_range(rdram(), start, at))
            n += line.rfind("gsSPTextureRectangle(36, 176,", 0) == 0 ? 1 : 0;
        return n;
    };
    for (int p = 0; p < 4; ++p) {
        pass();
        // Two records take turns holding a frame, and one may still have a frame from before the
        // row changed, with the row's plate but not the cursor's. The larger count belongs to the
        // newer frame.
        EXPECT_EQ(std::max(rowEightRectangles(0), rowEightRectangles(1)), 2u) << "pass " << p;
    }
    uint32_t sliding = 0;
    for (uint32_t n = 1; n <= 8; ++n) {
        const uint32_t updates[] = {
            addr::updateCharacterSelectCoursePreviewPanel1, addr::updateCharacterSelectCoursePreviewPanel2,
            addr::updateCharacterSelectCoursePreviewPanel3, addr::updateCharacterSelectCoursePreviewPanel4,
            addr::updateCharacterSelectCoursePreviewPanel5, addr::updateCharacterSelectCoursePreviewPanel6,
            addr::updateCharacterSelectCoursePreviewPanel7, addr::updateCharacterSelectCoursePreviewPanel8};
        const uint32_t t = widget(updates[n - 1]);
        // Sliding down takes a panel seven updates, so after four passes each must still be in
        // state 2. This proves that the frames measured above were the crowded ones.
        sliding += t != 0 && kernel.memory.u8(t + game::course_preview::state) == 2 ? 1 : 0;
    }
    EXPECT_EQ(sliding, 8u) << "all eight still sliding after four passes";
}

// ---- Round trips through the flows ----

// How the players leave: the exit row, B, a course confirmed through the
// submenu's prompt, or back out of the submenu (B, or the prompt's second
// option) and then B from the list.
enum class Leave { ExitRow, B, Confirm, BackOutThenB, CancelThenB };
// One row is a whole visit: how the flow opens the menu, the session it finds, the way out, and
// what the flow and session must hold afterwards.
struct TripCase {
    const char* name;
    uint32_t open;  // the flow phase that opens the menu
    uint8_t players;
    uint8_t mode;
    uint8_t choice;
    uint8_t raceType;
    uint8_t level;
    int16_t remembered;
    Leave leave;
    uint32_t handlerNext;  // the flow's phase after its handler read the result
    // The id under the cursor on a confirm and -1 from the exit row. B keeps the course. With race
    // type 2 the remembered 3 is not in the single-course list, so the confirmed course is 7.
    int16_t courseAfter;   // RaceSession +0x00 after the screen
    uint8_t exitFlag;
};

class CourseMenuTrip : public BootedCourseMenu, public ::testing::WithParamInterface<TripCase> {};

TEST_P(CourseMenuTrip, TheMenuIsBrowsedAndLeftWithTheExitCodeAndCourse) {
    const TripCase& c = GetParam();
    setPlayers(c.players);
    setMode(c.mode);
    setChoice(c.choice);
    setRaceType(c.raceType);
    setLevel(c.level);
    setRow(c.remembered);
    // The trip starts in the flow's own phase, so the flow creates the screen task and later reads
    // its result, as it does in play.
    game::createGameTask(rdram(), kFlow, c.open, 100);
    pass();
    ASSERT_NE(task(kScreen), 0u);
    ASSERT_GT(settle(), 0) << "the list never took input";
    if (c.leave == Leave::ExitRow) {
        // Walks down until the id under the cursor is the -1 behind the last course. From row 0 of
        // the level 0 list that is six presses, and each must make exactly one sound.
        for (int i = 0; i < 12 && highlighted() != -1; ++i)
            EXPECT_EQ(press(kDown), Sounds{25});
        // The moves set panels sliding again, which takes the tally below the ready value. A is
        // ignored until it is back, so the press has to wait for it.
        for (int i = 0; i < 40 && code() != count() + 1; ++i)
            pass();
        EXPECT_EQ(press(kA), Sounds{1});
    } else if (c.leave == Leave::B) {
        EXPECT_EQ(press(kB), Sounds{1});
    } else {
        const int16_t chosenRow = row();
        EXPECT_EQ(press(kStart), Sounds{1});
        // Both conditions are needed: the submenu phase starts before its popup has opened, and a
        // press in between would be too early.
        ASSERT_TRUE(waitFor([&] {
            return phase(kScreen) == addr::updateCharacterSelectCourseSubmenu && popupState() == 2;
        })) << "the submenu never opened";
        if (c.leave == Leave::BackOutThenB) {
            EXPECT_EQ(press(kB), Sounds{1});
        } else {
            EXPECT_EQ(press(kA), Sounds{1});
            ASSERT_TRUE(waitFor([&] { return selection() == 3; })) << "the prompt never opened";
            if (c.leave == Leave::CancelThenB) {
                // Moves from the prompt's first option to its second. Both answers make the same
                // sound, so what follows, and not the sound, tells a confirm from a cancel.
                EXPECT_EQ(press(kDown), Sounds{25});
            }
            EXPECT_EQ(press(kA), Sounds{24});
        }
        if (c.leave != Leave::Confirm) {
            // The phase alone is not enough, as the cursor and the previews need time to return. B
            // is taken only once the list is ready again.
            ASSERT_TRUE(waitFor([&] { return phase(kScreen) == addr::updateCharacterSelectCourseMenu && settled(); }))
                << "the list never came back";
            EXPECT_EQ(row(), chosenRow) << "back on the same row";
            EXPECT_EQ(menuState(), 0);
            EXPECT_EQ(press(kB), Sounds{1});
        }
    }
    // The one-player back paths hand the screen's task to the split-screen or
    // race type select, which take over from there (their own tests run them).
    const auto handedToSelect = [&] {
        return task(kScreen) != 0 && (phase(kScreen) == addr::returnToRaceSplitscreenSelectMenu ||
                                      phase(kScreen) == addr::returnToRaceTypeSelectMenu);
    };
    for (int i = 0; i < 200 && task(kScreen) != 0 && !handedToSelect(); ++i)
        pass();
    // The task lives on as another screen here, so its end, the state cycle and the widget checks
    // below do not apply. The course and the exit flag are already final and are checked.
    if (handedToSelect()) {
        EXPECT_EQ(row(), c.courseAfter);
        EXPECT_EQ(kernel.memory.u8(game::frontEndExitFlag), c.exitFlag);
        return;
    }
    ASSERT_EQ(task(kScreen), 0u) << "the screen never ended";
    // The shared state byte's cycle as each pass leaves it: a choice 0 -> 1, a
    // back-out 3 -> 4 -> 6 -> 0 (the list's 5 is answered with 6 by the preview
    // frame later in the same widget pass), leaving 7 -> 8.
    std::vector<int> cycle = {0};
    if (c.leave != Leave::ExitRow && c.leave != Leave::B)
        cycle.push_back(1);
    if (c.leave == Leave::BackOutThenB || c.leave == Leave::CancelThenB)
        cycle.insert(cycle.end(), {3, 4, 6, 0});
    // The finished sequence is 0, 7, 8 for a plain B, 0, 1, 7, 8 for a confirm, and 0, 1, 3, 4, 6,
    // 0, 7, 8 for a back-out followed by B.
    cycle.insert(cycle.end(), {7, 8});
    EXPECT_EQ(menuStates, cycle);
    EXPECT_EQ(row(), c.courseAfter);
    EXPECT_EQ(kernel.memory.u8(game::frontEndExitFlag), c.exitFlag);
    // The list, the previews and the cursors have all left (the limited
    // list's records frame and description popup may stay hidden).
    for (uint32_t update :
         {addr::updateCharacterSelectUnlockedCourseList, addr::updateCharacterSelectLimitedCourseList,
          addr::updateCharacterSelectCoursePreviewFrame, addr::updateCharacterSelectCourseExitPreviewPanel,
          addr::updateCharacterSelectCourseListCursor, addr::updateCharacterSelectCourseTitleCursor,
          addr::updateCharacterSelectCourseNamePopup, addr::updateCharacterSelectCourseExitPopup})
        EXPECT_EQ(widget(update), 0u);
    // The screen's result waits in the exit code until the flow's handler runs. One more pass lets
    // the handler read it and choose the next phase.
    pass();
    EXPECT_EQ(phase(kFlow), c.handlerNext);
}

const uint32_t kPlayerSelectFlow = addr::openPlayerSelectCourseMenuFlow;
const uint32_t kRaceFlow = addr::openRaceCourseMenuFlow;

// clang-format off
const TripCase kTrips[] = {
    // Two or more players: back is exit code 1, a confirmed course 0.
    {"TwoPlayersExitRow", kPlayerSelectFlow, 2, 0, 0, 0, 0, 0, Leave::ExitRow, addr::openRaceCharacterSelectMenuFlow, -1, 1},
    {"TwoPlayersBFromAnyRowKeepsTheCourse", kPlayerSelectFlow, 2, 0, 0, 0, 1, 3, Leave::B, addr::openRaceCharacterSelectMenuFlow, 3, 1},
    {"TwoPlayersConfirmLevel0", kPlayerSelectFlow, 2, 0, 0, 0, 0, 4, Leave::Confirm, addr::openMultiplayerCourseSelectFlow, 4, 0},
    {"ThreePlayersConfirmLevel1", kPlayerSelectFlow, 3, 0, 0, 0, 1, 5, Leave::Confirm, addr::openMultiplayerCourseSelectFlow, 5, 0},
    {"TwoPlayersConfirmLevel2Mode2", kPlayerSelectFlow, 2, 2, 0, 0, 2, 6, Leave::Confirm, addr::openMultiplayerCourseSelectFlow, 6, 0},
    {"FourPlayersConfirmLevel3", kPlayerSelectFlow, 4, 0, 0, 0, 3, 7, Leave::Confirm, addr::openMultiplayerCourseSelectFlow, 7, 0},
    // After a race with one player: the back path hands the task to the split-screen select, keeping the course.
    {"OnePlayerRaceBackKeepsTheCourse", kRaceFlow, 1, 0, 0, 0, 0, 2, Leave::B, addr::openMultiplayerCourseSelectFlow, 2, 0},
    {"OnePlayerRaceConfirmMode3", kRaceFlow, 1, 3, 0, 0, 0, 1, Leave::Confirm, addr::openSinglePlayerCourseSelectFlow, 1, 0},
    // The limited lists after a race in flow mode 1.
    {"LimitedRaceType0Confirm", kRaceFlow, 1, 1, 1, 0, 0, 9, Leave::Confirm, addr::openMultiplayerCourseSelectFlow, 9, 0},
    {"LimitedRaceType1ExitRow", kRaceFlow, 1, 1, 1, 1, 0, 0, Leave::ExitRow, addr::openMultiplayerCourseSelectFlow, -1, 0},
    {"LimitedRaceType2Confirm", kRaceFlow, 1, 1, 1, 2, 0, 3, Leave::Confirm, addr::openMultiplayerCourseSelectFlow, 7, 0},
    // Backing out of the submenu returns to the list on the same row, on each list.
    {"TwoPlayersBackOutThenB", kPlayerSelectFlow, 2, 0, 0, 0, 0, 3, Leave::BackOutThenB, addr::openRaceCharacterSelectMenuFlow, 3, 1},
    {"TwoPlayersCancelThenB", kPlayerSelectFlow, 2, 0, 0, 0, 1, 5, Leave::CancelThenB, addr::openRaceCharacterSelectMenuFlow, 5, 1},
    {"Mode2BackOutThenB", kPlayerSelectFlow, 2, 2, 0, 0, 0, 0, Leave::BackOutThenB, addr::openRaceCharacterSelectMenuFlow, 0, 1},
    {"LimitedCancelThenB", kRaceFlow, 1, 1, 1, 0, 0, 1, Leave::CancelThenB, addr::openMultiplayerCourseSelectFlow, 1, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, CourseMenuTrip, ::testing::ValuesIn(kTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// The handlers the menu's flows resume, on the codes the screen can leave and
// one it cannot (any non-zero code is back from player select).
struct HandlerCase {
    const char* name;
    uint32_t handler;
    // The handlers tell 0 from non-zero: 2 leads back from player select just as 1 does. Where 0
    // leads can also depend on the flow mode, as mode 3 shows.
    int32_t code;
    uint8_t mode;
    uint32_t next;
};
class CourseMenuHandlers : public CourseMenuPasses, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(CourseMenuHandlers, RouteByTheExitCode) {
    const HandlerCase& c = GetParam();
    setMode(c.mode);
    kernel.memory.set_u32(game::screenExitCode, static_cast<uint32_t>(c.code));
    game::createGameTask(rdram(), kFlow, c.handler, 100);
    pass();
    EXPECT_EQ(phase(kFlow), c.next);
    // The handler clears the code after reading it, so the next screen does not begin with the
    // result of this one.
    EXPECT_EQ(code(), 0);
}

// clang-format off
const HandlerCase kHandlers[] = {
    {"PlayerSelectBack", addr::handlePlayerSelectCourseMenuFlow, 1, 0, addr::openRaceCharacterSelectMenuFlow},
    {"PlayerSelectCode2IsBack", addr::handlePlayerSelectCourseMenuFlow, 2, 0, addr::openRaceCharacterSelectMenuFlow},
    {"PlayerSelectOn", addr::handlePlayerSelectCourseMenuFlow, 0, 0, addr::openMultiplayerCourseSelectFlow},
    {"RaceTypeBack", addr::handleRaceTypeSelectFlow, 1, 1, addr::openRaceSplitscreenSelectFlow},
    {"RaceTypeOn", addr::handleRaceTypeSelectFlow, 0, 1, addr::openMultiplayerCourseSelectFlow},
    {"SplitscreenBack", addr::handleRaceSplitscreenSelectFlow, 1, 0, addr::openRaceCharacterSelectMenuFlow},
    {"SplitscreenMode3On", addr::handleRaceSplitscreenSelectFlow, 0, 3, addr::openSinglePlayerCourseSelectFlow},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, CourseMenuHandlers, ::testing::ValuesIn(kHandlers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Quirks of the list ----

struct RaisedPlateCase {
    const char* name;
    int16_t row;
    // Passes from the 7 to the list's removal: 1 means that it goes without sliding its raised
    // plate out, 6 that the slide is played.
    int passesToGo;
};
class CourseMenuRaisedPlate : public CourseMenuPasses, public ::testing::WithParamInterface<RaisedPlateCase> {};

TEST_P(CourseMenuRaisedPlate, LeavingFromTheSubmenuDropsTheRaisedPlateAtOnceOffRowZero) {
    setLevel(0);
    setRow(GetParam().row);
    kernel.memory.set_u16(game::courseMenuCourseCount, 6);
    const uint32_t list = spawn(addr::initCharacterSelectUnlockedCourseList, 99);
    for (int p = 0; p < 30; ++p)
        widgetPass();
    ASSERT_EQ(kernel.memory.u8(list + game::course_list::state), 1);
    kernel.memory.set_u8(game::frontEndMenuState, 1);
    // Waits for the list's state 4, in which the other rows are away and the chosen plate stands
    // alone. Leaving from this state, and not from the open list, is what the test is about.
    for (int p = 0; p < 20 && kernel.memory.u8(list + game::course_list::state) != 4; ++p)
        widgetPass();
    ASSERT_EQ(kernel.memory.u8(list + game::course_list::state), 4);
    // The chosen plate ends at y -96 whichever row it came from. The positions are 16-bit values,
    // so row 3 lies six bytes into the array.
    EXPECT_EQ(kernel.memory.s16(list + game::course_list::rowY + 2 * GetParam().row), -96);
    kernel.memory.set_u8(game::frontEndMenuState, 7);
    const int passes = passesUntilGone(list, 20);
    EXPECT_EQ(passes, GetParam().passesToGo);
}

const RaisedPlateCase kRaisedPlates[] = {
    {"RowThreeVanishesAtOnce", 3, 1},
    {"RowZeroSlidesOut", 0, 6},
};
INSTANTIATE_TEST_SUITE_P(Table, CourseMenuRaisedPlate, ::testing::ValuesIn(kRaisedPlates),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace course_menu_test
}  // namespace phc::test
