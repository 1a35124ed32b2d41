// The race record save screen's widgets called directly on the drawing
// harness: the status table's structure, the widget timelines (slide-in,
// fades, the choice's opening and closing, the slide-outs), the score panel's
// icons by pass level (and a pak's out-of-range level and course bytes), the
// A-button icon's conditions, the prompt frame, the choice prompt and the
// status message as drawn, the frame and text hidden at status 8, and the
// choice prompt's hand-over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace phc::test {
namespace race_record_save_widgets_test {

namespace addr = game::addr;
using WidgetFunction = void (*)(uint8_t*, uint32_t);

// Runs the save screen's widgets without the scheduler's dispatch: a test creates a widget's task,
// then calls its update and draw functions itself, so one update call stands for one frame.
// Widgets and tests share state through guest memory, where the status, choice and message cells
// sit beside each task's own fields. A test can therefore post a status or choice state by writing
// its cell and read the effect after the next call. The order of calls matters, since updates
// advance the timelines and draws read the result, and the choice prompt's draw also changes
// shared cells.
class SaveWidgets : public ::testing::Test {
protected:
    // The reference binds to a member of world, which works because world is declared before
    // memory and so is constructed first. The scheduler must be initialised before create is
    // called, as create takes its tasks from it.
    SaveWidgets() : memory(world.memory) { game::initCallbackTaskScheduler(rdram(), 0); }
    uint8_t* rdram() { return memory.rdram(); }
    // The task is registered with the exit message's init id whichever widget is wanted, and then
    // the wanted init is called directly on it. The id is only a filler: the score panel test
    // checks that init has replaced it with the panel's own update. The priority decides the
    // task's place in the list.
    uint32_t create(WidgetFunction init, uint32_t priority = 99) {
        const uint32_t task =
            game::createCallbackTask(rdram(), addr::initControllerPakRaceRecordSaveExitMessage, 0, priority);
        init(rdram(), task);
        return task;
    }
    // A widget that ends its slide-out gives up its task, which shows as inUse reading 0. The
    // tests check this before each further update, so that they don't run a widget on a task that
    // has been released.
    bool alive(uint32_t task) { return memory.s16(task + game::callback_task::inUse) != 0; }
    void setStatus(uint16_t s) { memory.set_u16(game::pakStatusCell(0), s); }
    uint16_t status() { return memory.u16(game::pakStatusCell(0)); }
    uint16_t choice() { return memory.u16(game::pakChoiceState); }
    // Needed before any draw. The scripts, the money format and the icon table are read from guest
    // memory, so each gets a small known value here. The slot 33 sheet has 40 equal frames, enough
    // for the highest image number the tests expect, 30.
    void loadAssets() {
        menu_test::loadFrameScene(rdram());
        std::vector<menu_test::FrameSpec> frames(40, menu_test::FrameSpec{16, 16});
        sheet = menu_test::placeInSlot(rdram(), game::kRaceRecordSaveSheetSlot,
                                       menu_test::sheetBytes(frames, menu_test::distinctPalette(10)));
        for (uint32_t s = 0; s <= game::kSaveLastStatus; ++s) {
            // Each status text is one glyph followed by the end mark. The glyph number is the
            // status itself below 40, so status 7 draws glyph 7, which the drawing test further
            // down relies on.
            memory.set_u16(game::pakStatusText(s), static_cast<uint16_t>(s % 40));
            memory.set_u16(game::pakStatusText(s) + 2, game::glyph_script::kEnd);
        }
        memory.set_u16(game::raceRecordSaveExitScript, 4);
        memory.set_u16(game::raceRecordSaveExitScript + 2, game::glyph_script::kEnd);
        const char format[] = "%d";
        // The size of the array counts the terminating zero, so three bytes are copied and the
        // format ends properly in guest memory.
        memory.set_bytes(game::raceRecordSaveMoneyFormat, std::vector<uint8_t>(format, format + sizeof format));
        // Nine entries cover the largest course icon count, which the panel reaches at pass level
        // 3.
        for (uint32_t j = 0; j < 9; ++j)
            memory.set_u16(game::raceRecordSaveCourseIconTable + 2 * j, static_cast<uint16_t>(j));
    }
    // The bytes the draw appends to a fresh frame.
    uint32_t drawn(WidgetFunction draw, uint32_t task) {
        // Starting a new frame puts the cursor back at the list's start, so the difference holds
        // this draw's bytes alone. A result of 0 means the widget drew nothing, and two results
        // can be compared to see whether one draw added something.
        world.beginFrame(0, 0x8038E800);
        draw(rdram(), task);
        return world.cursor() - world.listStart();
    }

    drawing_test::DrawingWorld world;
    GuestRdram& memory;
    uint32_t sheet = 0;  // the slot 33 sheet of loadAssets: 40 frames of 16 x 16, palette 0
};

TEST(SaveStatusTable, HoldsEveryStatusInOrderWithTheChoicesOutcomes) {
    // A row's status must equal its index, as the checks below and users of the table pick a row
    // by status number.
    for (uint32_t s = 0; s < game::kSaveStatusTable.size(); ++s)
        EXPECT_EQ(game::kSaveStatusTable[s].status, s);
    struct Outcome {
        uint16_t status, top, bottom;
    };
    // The top option's outcome comes before the bottom one's: at status 7 the top leads to 4 and
    // the bottom to 3. The last five rows share the pair 5 and 4, and 200 shows that a very large
    // status still gets that answer.
    for (const Outcome& o :
         {Outcome{7, 4, 3}, Outcome{8, 2, 15}, Outcome{10, 15, 4}, Outcome{17, 15, 4}, Outcome{15, 5, 0},
          Outcome{11, 5, 4}, Outcome{12, 5, 4}, Outcome{13, 5, 4}, Outcome{4, 5, 4}, Outcome{200, 5, 4}}) {
        SCOPED_TRACE(o.status);
        EXPECT_EQ(game::saveChoiceOutcome(o.status, game::kPakChoiceOnTop), o.top);
        EXPECT_EQ(game::saveChoiceOutcome(o.status, game::kPakChoiceOnBottom), o.bottom);
    }
    using game::SaveWait;
    // Says what a confirm does at each status. Four statuses open the choice (7, 13, 15 and 17), 4
    // and 16 restart, 14 and 18 post another status, and the rest ignore the button. Statuses 8 to
    // 12 are not listed, so a change to their rows would not be noticed by this test.
    const std::vector<std::pair<uint16_t, SaveWait>> waits = {
        {0, SaveWait::None},        {1, SaveWait::None},    {2, SaveWait::None},        {3, SaveWait::None},
        {4, SaveWait::Restart},     {5, SaveWait::None},    {6, SaveWait::None},        {7, SaveWait::OpenChoice},
        {13, SaveWait::OpenChoice}, {14, SaveWait::Post18}, {15, SaveWait::OpenChoice}, {16, SaveWait::Restart},
        {17, SaveWait::OpenChoice}, {18, SaveWait::Post0}};
    for (const auto& [s, wait] : waits)
        EXPECT_EQ(game::kSaveStatusTable[s].onConfirm, wait) << s;
}

// The panel starts the chain of widgets: the update that brings it to rest creates the prompt
// frame and the exit message, and the frame later creates the status message. Both halves of its
// life are run here, the way in and the way out.
TEST_F(SaveWidgets, TheScorePanelSlidesInForSevenFramesThenCreatesTheFrameAndTheExitMessage) {
    const uint32_t panel = create(game::initControllerPakRaceRecordSaveScorePanel, 97);
    EXPECT_EQ(memory.s16(panel + 0x18), 144);
    EXPECT_EQ(memory.s16(panel + 0x1A), -32);
    EXPECT_EQ(memory.u32(panel + game::callback_task::callback), addr::updateControllerPakRaceRecordSaveScorePanel);
    std::vector<int16_t> xs;
    for (int f = 0; f < 7; ++f) {
        // Checked before each update, so the frame's cell must still be 0 after six steps.
        // Together with the check after the loop this pins the creation to the seventh update.
        EXPECT_EQ(memory.u32(game::raceRecordSaveWidget(1)), 0u) << f;
        game::updateControllerPakRaceRecordSaveScorePanel(rdram(), panel);
        xs.push_back(memory.s16(panel + 0x18));
    }
    // From 144 the panel moves 32 to the left each frame. The sixth step reaches -48 and the
    // seventh would give -80, so it is held at the resting place, -68.
    EXPECT_EQ(xs, (std::vector<int16_t>{112, 80, 48, 16, -16, -48, -68}));
    const uint32_t frame = memory.u32(game::raceRecordSaveWidget(1));
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(memory.u32(frame + game::callback_task::callback), addr::initControllerPakRaceRecordSavePromptFrame);
    EXPECT_EQ(memory.u16(frame + game::callback_task::priority), 98);
    // The exit message was made too, at 99 (before the frame in the list).
    const uint32_t first = memory.u32(game::callbackTaskListHead + game::callback_task::next);
    EXPECT_EQ(memory.u32(first + game::callback_task::callback), addr::initControllerPakRaceRecordSaveExitMessage);
    EXPECT_EQ(memory.u16(first + game::callback_task::priority), 99);

    // Resting: it stays until the status is not 0 and the countdown is 20.
    memory.set_u8(game::raceRecordSaveExitCountdown, 20);
    // The countdown alone must not start the exit: with status 0 the panel keeps its place.
    game::updateControllerPakRaceRecordSaveScorePanel(rdram(), panel);
    EXPECT_EQ(memory.s16(panel + 0x18), -68);
    setStatus(5);
    int frames = 0;
    // The limit of 20 keeps a panel that fails to remove itself from hanging the test.
    while (alive(panel) && frames < 20) {
        game::updateControllerPakRaceRecordSaveScorePanel(rdram(), panel);
        ++frames;
    }
    EXPECT_FALSE(alive(panel));
    // Seven steps of 32 take x from -68 to -292, the first value past -279; the sixth step only
    // reaches -260.
    EXPECT_EQ(frames, 8) << "the phase change, then seven steps past -279";
}

// Both widgets fade in at the same rate, but their exits differ in length, because they rest at
// different places, have different limits, and the frame goes through one more phase first.
TEST_F(SaveWidgets, ThePromptFrameAndTheExitMessageFadeInAndSlideOutOnTheirOwnTimelines) {
    const uint32_t frame = create(game::initControllerPakRaceRecordSavePromptFrame, 98);
    const uint32_t exit = create(game::initControllerPakRaceRecordSaveExitMessage, 99);
    std::vector<int16_t> frameAlphas, exitAlphas;
    for (int f = 0; f < 7; ++f) {
        // The status message must not exist while the frame is still fading in, so its cell is
        // read before each of the seven updates.
        EXPECT_EQ(memory.u32(game::raceRecordSaveWidget(2)), 0u) << f;
        game::updateControllerPakRaceRecordSavePromptFrame(rdram(), frame);
        game::updateControllerPakRaceRecordSaveExitMessage(rdram(), exit);
        frameAlphas.push_back(memory.s16(frame + 0x1C));
        exitAlphas.push_back(memory.s16(exit + 0x1C));
    }
    // The alpha grows by 38 a frame. Six steps give 228, and the seventh would give 266, so it is
    // held at 256, full brightness.
    EXPECT_EQ(frameAlphas, (std::vector<int16_t>{38, 76, 114, 152, 190, 228, 256}));
    EXPECT_EQ(exitAlphas, frameAlphas);
    const uint32_t message = memory.u32(game::raceRecordSaveWidget(2));
    ASSERT_NE(message, 0u) << "the frame makes the status message at the end of its fade";
    EXPECT_EQ(memory.u32(message + game::callback_task::callback), addr::initControllerPakRaceRecordSaveStatusMessage);
    // The exit: status 5 with the countdown at 20.
    setStatus(5);
    memory.set_u8(game::raceRecordSaveExitCountdown, 20);
    int frameFrames = 0, exitFrames = 0;
    // Both widgets are offered 20 frames, more than either needs, and each counter stops when its
    // own task is released. The counts are thus the lengths of the two exits.
    for (int f = 0; f < 20; ++f) {
        if (alive(frame)) {
            game::updateControllerPakRaceRecordSavePromptFrame(rdram(), frame);
            ++frameFrames;
        }
        if (alive(exit)) {
            game::updateControllerPakRaceRecordSaveExitMessage(rdram(), exit);
            ++exitFrames;
        }
    }
    // From -68, seven steps of 32 end at -292, past -279. The two updates before them change the
    // phase without moving the frame, which makes nine.
    EXPECT_EQ(frameFrames, 1 + 1 + 7) << "phase 2, the change to 3, seven steps from -68 past -279";
    // From -36, six steps of 32 end at -228, past -215, while five would only reach -196. One
    // phase change comes first, which makes seven.
    EXPECT_EQ(exitFrames, 1 + 6) << "the change, six steps from -36 past -215";
}

TEST_F(SaveWidgets, TheStatusMessageFadesTheOldTextOutStoresTheStatusAndFadesTheNewOneIn) {
    const uint32_t message = create(game::initControllerPakRaceRecordSaveStatusMessage);
    EXPECT_EQ(memory.s16(game::pakMessageAlpha), 256);
    game::updateControllerPakRaceRecordSaveStatusMessage(rdram(), message);
    EXPECT_EQ(memory.u8(game::pakMessagePhase), game::kPakMessageShown) << "its first update lets the machine run";
    // A posted change.
    memory.set_u16(game::pakChoiceState, 5);
    memory.set_u8(game::pakMessagePhase, game::kPakMessageFadingOut);
    memory.set_u16(game::pakMessageAlpha, static_cast<uint16_t>(256));
    memory.set_u16(game::pakMessageId, 13);
    std::vector<int16_t> alphas;
    for (int f = 0; f < 14; ++f) {
        game::updateControllerPakRaceRecordSaveStatusMessage(rdram(), message);
        alphas.push_back(memory.s16(message + 0x1C));
        // After the sixth update the alpha is 28, so the old text can still be seen and the status
        // must not have changed. The seventh takes the alpha to 0 and, in that same update, stores
        // the new status and clears the choice state.
        if (f == 5) {
            EXPECT_EQ(status(), 0) << "the status changes only when the text is out";
            EXPECT_EQ(choice(), 5);
        }
        if (f == 6) {
            EXPECT_EQ(status(), 13);
            EXPECT_EQ(choice(), 0);
        }
    }
    // The way out is 256 less 38 a frame, held at 0 in place of -10. The way in is the same ramp
    // upwards, held at 256, so a change of text takes 14 updates.
    EXPECT_EQ(alphas, (std::vector<int16_t>{218, 180, 142, 104, 66, 28, 0, 38, 76, 114, 152, 190, 228, 256}));
    EXPECT_EQ(memory.u8(game::pakMessagePhase), game::kPakMessageShown);
    // The exit: it slides out and leaves the phase at 5.
    setStatus(5);
    memory.set_u8(game::raceRecordSaveExitCountdown, 20);
    for (int f = 0; f < 12 && alive(message); ++f)
        game::updateControllerPakRaceRecordSaveStatusMessage(rdram(), message);
    EXPECT_FALSE(alive(message));
    // The phase cell is shared and outlives the task, so it is what tells others that the message
    // has left.
    EXPECT_EQ(memory.u8(game::pakMessagePhase), game::kPakMessageGone);
}

// The positions follow from one openness value that moves by 8 a frame between 0 and 32. The
// bottom option lies at 12 plus the openness, and the top one stops once the openness reaches 16,
// at 28. Both therefore move together for two frames before the bottom one goes on alone.
TEST_F(SaveWidgets, TheChoicePromptOpensAndClosesInFourFramesAndPulsesItsCursorWhileOpen) {
    const uint32_t prompt = create(game::initControllerPakRaceRecordSaveStatusChoicePrompt, 96);
    namespace w = game::status_choice_widget;
    memory.set_u16(game::pakChoiceState, game::kPakChoiceOpeningBottom);
    std::vector<int16_t> tops, bottoms;
    for (int f = 0; f < 4; ++f) {
        game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
        tops.push_back(memory.s16(prompt + w::topY));
        bottoms.push_back(memory.s16(prompt + w::bottomY));
    }
    EXPECT_EQ(tops, (std::vector<int16_t>{20, 28, 28, 28}));
    EXPECT_EQ(bottoms, (std::vector<int16_t>{20, 28, 36, 44}));
    // The prompt itself ends the opening: the fourth update turns the opening state into the open
    // one for the same option.
    EXPECT_EQ(choice(), game::kPakChoiceOnBottom);
    EXPECT_EQ(memory.s16(prompt + w::cursorAlpha), 256);
    for (int f = 0; f < 16; ++f)
        game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
    // The cursor dims by 9 a frame from 256, so 16 frames leave 112.
    EXPECT_EQ(memory.s16(prompt + w::cursorAlpha), 256 - 16 * 9);
    // The outcome must be posted before the prompt closes, as the widget takes it into its own
    // field, checked after the closing.
    memory.set_u16(game::pakChoiceOutcome, 3);
    memory.set_u16(game::pakChoiceState, game::kPakChoiceClosingBottom);
    tops.clear();
    bottoms.clear();
    for (int f = 0; f < 4; ++f) {
        game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
        tops.push_back(memory.s16(prompt + w::topY));
        bottoms.push_back(memory.s16(prompt + w::bottomY));
    }
    // Closing runs the openness back through 24, 16, 8 and 0. The top option stays at 28 for two
    // frames until the bottom one reaches it, and then both go up to 12.
    EXPECT_EQ(tops, (std::vector<int16_t>{28, 28, 20, 12}));
    EXPECT_EQ(bottoms, (std::vector<int16_t>{36, 28, 20, 12}));
    EXPECT_EQ(memory.u16(prompt + w::outcome), 3);
    EXPECT_TRUE(alive(prompt)) << "the prompt never removes itself";
}

// The state is the session's first list selection, an s16 cell; the prompt
// compares it unsigned, so a state past 6 (as 0xFFFF) closes the prompt like 5
// and 6 do, where a signed reading would see -1 and leave it open.
TEST_F(SaveWidgets, TheChoicePromptTakesAStatePastSixAsClosing) {
    const uint32_t prompt = create(game::initControllerPakRaceRecordSaveStatusChoicePrompt, 96);
    namespace w = game::status_choice_widget;
    memory.set_u16(game::pakChoiceState, game::kPakChoiceOpeningTop);
    for (int f = 0; f < 4; ++f)
        game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
    ASSERT_EQ(memory.s16(prompt + w::openness), 32);
    memory.set_u16(game::pakChoiceState, 0xFFFF);
    game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
    EXPECT_EQ(memory.s16(prompt + w::openness), 24);
    EXPECT_EQ(memory.s16(prompt + w::bottomY), 36);
    // The update closes the prompt but leaves the state cell as it was; resetting it belongs to
    // the draw, once the prompt is closed.
    EXPECT_EQ(choice(), 0xFFFF);
}

// One outcome and the shared cells expected after the closed prompt's draw. The name becomes the
// end of the test's name, so it must be unique and made of letters, digits or underscores.
struct HandOverCase {
    const char* name;
    uint16_t outcome;
    uint8_t phase;       // pakMessagePhase after the draw
    uint16_t status;     // pakStatus[0] after the draw
    uint16_t messageId;  // pakMessageId after the draw
};

class HandOver : public SaveWidgets, public ::testing::WithParamInterface<HandOverCase> {};

// The cells start with values that can be recognised afterwards: status 15, alpha 77 and message
// id 99. Outcome 5 posts a change, so the id becomes 5 and the phase fading out, while the status
// stays 15 for the message to change later. Outcome 0 skips the fade: the status is 0 at once, the
// alpha 256, and the id stays 99.
TEST_P(HandOver, TheClosedPromptsDrawHandsTheOutcomeToTheStatusMessage) {
    const HandOverCase& c = GetParam();
    loadAssets();
    const uint32_t prompt = create(game::initControllerPakRaceRecordSaveStatusChoicePrompt, 96);
    setStatus(15);
    memory.set_u8(game::pakMessagePhase, game::kPakMessageShown);
    memory.set_u16(game::pakMessageAlpha, static_cast<uint16_t>(77));
    memory.set_u16(game::pakMessageId, 99);
    memory.set_u16(game::pakChoiceOutcome, c.outcome);
    memory.set_u16(game::pakChoiceState, game::kPakChoiceOpeningTop);
    for (int f = 0; f < 4; ++f)
        game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
    memory.set_u16(game::pakChoiceState, game::kPakChoiceClosingTop);
    // The draw has to run after each update, since the hand-over happens in the draw and not in
    // the update. The first three draws see an openness of 24, 16 and 8 and must leave the state
    // alone; the fourth sees 0 and hands over.
    for (int f = 0; f < 4; ++f) {
        game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
        game::drawControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
        if (f < 3) {
            EXPECT_EQ(choice(), game::kPakChoiceClosingTop) << "no hand-over before the prompt has closed";
        }
    }
    EXPECT_EQ(choice(), game::kPakChoiceIdle);
    EXPECT_EQ(memory.u8(game::pakMessagePhase), c.phase);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(memory.u16(game::pakMessageId), c.messageId);
    EXPECT_EQ(memory.s16(game::pakMessageAlpha), c.outcome == 0 ? 256 : 77);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HandOver,
                         ::testing::Values(HandOverCase{"FiveFadesTheTextOut", 5, game::kPakMessageFadingOut, 15, 5},
                                           HandOverCase{"ZeroRestartsAtOnce", 0, game::kPakMessageShown, 0, 99}),
                         [](const auto& info) { return std::string(info.param.name); });

// Expected icon counts for one pass level byte, which can hold any value from 0 to 255 because it
// comes from a pak.
struct PanelCase {
    uint8_t level;
    uint32_t passIcons;
    uint32_t brightPasses;
    uint32_t courseIcons;
};

TEST(ScorePanelIcons, TheIconCountsFollowThePassLevelAndOverridesOutOfRangeKeepTheImagesPalette) {
    // Below level 3 there is one dim icon after the bright ones, so level 2 has three icons with
    // two bright. Level 3 has three, all bright. From 4 on the dim one is back, up to 256 icons at
    // 255. The course icons number 6 plus the level up to 3, and 6 for higher levels.
    for (const PanelCase& c : {PanelCase{0, 1, 0, 6}, PanelCase{1, 2, 1, 7}, PanelCase{2, 3, 2, 8},
                               PanelCase{3, 3, 3, 9}, PanelCase{4, 5, 4, 6}, PanelCase{255, 256, 255, 6}}) {
        SCOPED_TRACE(int(c.level));
        EXPECT_EQ(game::scorePanelPassIconCount(c.level), c.passIcons);
        EXPECT_EQ(game::scorePanelCourseIconCount(c.level), c.courseIcons);
        uint32_t bright = 0;
        for (uint32_t i = 0; i < c.passIcons; ++i) {
            const game::PanelIcon icon = game::scorePanelPassIcon(c.level, i);
            bright += icon.alpha == 256 ? 1 : 0;
            EXPECT_EQ(icon.alpha == 256 || icon.alpha == 112, true);
            // The override counts down from 9 and reaches 0 at the tenth icon. Later icons stay at
            // 0, where a plain subtraction would go below zero.
            EXPECT_EQ(icon.palette, i <= 9 ? 9 - i : 0) << i;
            EXPECT_EQ(icon.dx, 4 + 16 * static_cast<int32_t>(i));
            EXPECT_EQ(icon.image, 25);
        }
        EXPECT_EQ(bright, c.brightPasses);
    }
    struct Course {
        uint8_t placing;
        uint16_t alpha;
        uint8_t palette;
    };
    // A placing of 0 gives a dim icon with palette 9. Other placings are bright with palette 6
    // plus the placing: 3 gives 9 and 248 gives 254. At 249 the sum would be 255, and from there
    // on the palette is 0.
    for (const Course& c : {Course{0, 112, 9}, Course{1, 256, 7}, Course{3, 256, 9}, Course{248, 256, 254},
                            Course{249, 256, 0}, Course{255, 256, 0}}) {
        const game::PanelIcon icon = game::scorePanelCourseIcon(4, c.placing);
        EXPECT_EQ(icon.alpha, c.alpha) << int(c.placing);
        EXPECT_EQ(icon.palette, c.palette) << int(c.placing);
        EXPECT_EQ(icon.image, 30);
        EXPECT_EQ(icon.dx, 4 + 14 * 4);
    }
}

TEST_F(SaveWidgets, APaksLevelAndCourseBytesAt255DrawInsideTheDisplayListArea) {
    loadAssets();
    const uint32_t panel = create(game::initControllerPakRaceRecordSaveScorePanel, 97);
    // A new panel is off to the right at 144, so it is put at its resting place directly in place
    // of running the seven updates.
    memory.set_u16(panel + game::score_panel_widget::x, static_cast<uint16_t>(-68));  // at rest
    const uint32_t image = game::controllerPakSaveImage(0);
    // Level 3 is the size to compare with: three pass icons and nine course icons. Level 255 asks
    // for 256 pass icons, so the second draw must be larger and still fit.
    memory.set_u8(image + game::controller_pak_save::passLevel, 3);
    const uint32_t normal = drawn(game::drawControllerPakRaceRecordSaveScorePanel, panel);
    EXPECT_GT(normal, 0u);
    memory.set_u8(image + game::controller_pak_save::passLevel, 255);
    for (uint32_t c = 0; c < 11; ++c)
        memory.set_u8(image + game::controller_pak_save::bestPlacings + c, 255);
    const uint32_t bytes = drawn(game::drawControllerPakRaceRecordSaveScorePanel, panel);
    EXPECT_GT(bytes, normal);
    // The limit is the room from the display list's offset to the end of the render task. A longer
    // list would write over whatever follows the task in guest memory.
    EXPECT_LE(bytes, game::kFramebufferRenderTaskSize - game::render_task::displayList);
}

TEST_F(SaveWidgets, TheMoneyTextHoldsAnyThirtyTwoBitValue) {
    loadAssets();
    const uint32_t panel = create(game::initControllerPakRaceRecordSaveScorePanel, 97);
    // INT32_MIN gives the longest text, a sign and ten digits, so the field needs twelve bytes
    // with its end mark.
    for (int32_t money : {0, 999999, INT32_MIN, INT32_MAX}) {
        memory.set_u32(game::racePlayerRecord(0) + game::race_player::money, static_cast<uint32_t>(money));
        memory.set_u8(panel + game::score_panel_widget::moneyText + 15, 0x5A);
        // The marker is put back before each draw, so the '1' found afterwards must have been
        // written by that draw and not left over from the one before.
        memory.set_u8(panel + game::score_panel_widget::digitText, 0x5A);
        drawn(game::drawControllerPakRaceRecordSaveScorePanel, panel);
        const std::string text = std::to_string(money);
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(memory.u8(panel + game::score_panel_widget::moneyText + static_cast<uint32_t>(i)), text[i]);
        // The end mark matters when a shorter text follows a longer one. INT32_MAX has ten
        // characters and comes after the eleven of INT32_MIN, so byte 10, which held the last
        // digit, must now be 0.
        EXPECT_EQ(memory.u8(panel + game::score_panel_widget::moneyText + static_cast<uint32_t>(text.size())), 0);
        EXPECT_EQ(memory.u8(panel + game::score_panel_widget::digitText), '1') << "the text after it is intact";
    }
}

struct IconCase {
    uint16_t status;
    uint16_t choiceState;
    int16_t alpha;
    bool icon;
};

// The icon needs three things at once: a status that waits for a confirm, a text alpha of 256 and
// an idle choice. The last two rows take status 10, which shows the icon, and break one condition
// each.
TEST_F(SaveWidgets, TheAButtonIconShowsOnlyOnAWaitingStatusWithTheTextInAndTheChoiceClosed) {
    loadAssets();
    const uint32_t message = create(game::initControllerPakRaceRecordSaveStatusMessage);
    const auto bytesFor = [&](uint16_t status, uint16_t choiceState, int16_t alpha) {
        setStatus(status);
        memory.set_u16(game::pakChoiceState, choiceState);
        // The alpha is written to the widget's own field, which the draw reads, as no update runs
        // here to fill it from the shared cell.
        memory.set_u16(message + game::status_message_widget::alpha, static_cast<uint16_t>(alpha));
        return drawn(game::drawControllerPakRaceRecordSaveStatusMessage, message);
    };
    for (const IconCase& c : {IconCase{0, 0, 256, false}, IconCase{1, 0, 256, false}, IconCase{2, 0, 256, false},
                              IconCase{3, 0, 256, false}, IconCase{5, 0, 256, false}, IconCase{4, 0, 256, true},
                              IconCase{7, 0, 256, true}, IconCase{10, 0, 256, true}, IconCase{18, 0, 256, true},
                              IconCase{10, 1, 256, false}, IconCase{10, 0, 218, false}}) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.choiceState) + "/" + std::to_string(c.alpha));
        // The same text with the choice open never has the icon.
        const uint32_t textOnly = bytesFor(c.status, game::kPakChoiceOnTop, c.alpha);
        EXPECT_EQ(bytesFor(c.status, c.choiceState, c.alpha) > textOnly, c.icon);
    }
}

// The prompt frame as drawn: image 8 at (x - 2, y + 12) and
// image 9 at (x + 62, y + 12) of the slot 33 sheet in its own palette 0, at
// the frame alpha as their brightness, the screen origin at (160, 120). At
// rest x = -68, y = -30: (-70, -18) = screen (90, 102) and (-6, -18) =
// (154, 102). The fade-in raises the alpha by 38 a frame: 38 after the first
// update, 152 after the fourth, 256 (drawn as stored) after the seventh. The
// first slide-out step (status 5, exit countdown 20: phase 1 to 2, 2 to 3,
// then x -= 32) puts x at -100: (58, 102) and (122, 102).
TEST_F(SaveWidgets, ThePromptFramesTwoHalvesFadeInAtTheirPlacesThenSlideLeft) {
    loadAssets();
    setStatus(7);
    const uint32_t frame = create(game::initControllerPakRaceRecordSavePromptFrame, 98);
    const auto halves = [&](int left, int shade) {
        const uint32_t palette = menu_test::sheetPalette(sheet, 40, 0);
        return std::vector<menu_test::DrawnSprite>{
            {left, 102, 16, 16, menu_test::frameImage(rdram(), sheet, 8), palette, shade},
            {left + 64, 102, 16, 16, menu_test::frameImage(rdram(), sheet, 9), palette, shade}};
    };
    // The whole list of sprites is compared, so an extra sprite or a changed drawing order fails
    // as well as a wrong place or shade.
    const auto drawnNow = [&] {
        world.beginFrame(0, 0x8038E800);
        game::drawControllerPakRaceRecordSavePromptFrame(rdram(), frame);
        return menu_test::drawnSprites(world.words());
    };
    struct Moment {
        int updates;  // before this draw
        int shade;
    };
    // The updates add up from one moment to the next: 1, then 4, then 7 in all.
    for (const Moment& m : {Moment{1, 38}, Moment{3, 152}, Moment{3, 256}}) {
        for (int u = 0; u < m.updates; ++u)
            game::updateControllerPakRaceRecordSavePromptFrame(rdram(), frame);
        EXPECT_EQ(drawnNow(), halves(90, m.shade)) << "alpha " << m.shade;
    }
    setStatus(5);
    memory.set_u8(game::raceRecordSaveExitCountdown, 20);
    for (int u = 0; u < 3; ++u)
        game::updateControllerPakRaceRecordSavePromptFrame(rdram(), frame);
    EXPECT_EQ(drawnNow(), halves(58, 256)) << "the first slide-out step";
}

// The status choice prompt for status 7 (options 20 over 21) at x -40,
// screen 120, both options from y 12; opened toward the bottom option
// (state 2): after one frame both at 20 (screen 140), the bottom one bright
// (256) and the top one at 96, no cursor; after four, state 4, the top at 28
// (148) and the bottom at 44 (164), the cursor (image 18, palette override
// 7) at 28 + 16 * 4 - 48 = 44 (164) at 256; one frame more pulses it to 247.
// The status message for status 7 at (-66, -14), screen (94, 106): its text
// (glyph 7, small font, colour 0) at 256 (white 31) and, with the choice
// idle, the A icon, image 5 (blink 1), at (x + 112, y + 16) = (206, 122).
TEST_F(SaveWidgets, TheChoiceOpensTowardsTheBottomOptionWithTheCursorAndTheMessageShowsItsAIcon) {
    loadAssets();
    const std::vector<uint8_t> fontBytes = menu_test::levelFontBytes(48, 8);
    const uint32_t font = menu_test::placeInSlot(rdram(), game::kPakSmallFontSlot, fontBytes);
    const uint32_t fontEnd = font + static_cast<uint32_t>(fontBytes.size());
    setStatus(7);
    // The image table holds two bytes for each status, the top option's image and then the bottom
    // one's.
    memory.set_u8(game::pakChoiceImageTable + 2 * 7, 20);
    memory.set_u8(game::pakChoiceImageTable + 2 * 7 + 1, 21);
    const uint32_t prompt = create(game::initControllerPakRaceRecordSaveStatusChoicePrompt, 96);
    const auto drawnNow = [&](WidgetFunction draw, uint32_t task) {
        world.beginFrame(0, 0x8038E800);
        draw(rdram(), task);
        return menu_test::withGlyphLevels(rdram(), menu_test::drawnSprites(world.words()), font, fontEnd);
    };
    // The palette here is the sheet's own index, one less than the override the widget uses: the
    // cursor's override 7 is expected as palette 6. An image without an override is expected with
    // palette 0.
    const auto image = [&](uint32_t frame, int x, int y, uint32_t palette, int shade) {
        return menu_test::DrawnSprite{
            x,    y, 16, 16, menu_test::frameImage(rdram(), sheet, frame), menu_test::sheetPalette(sheet, 40, palette),
            shade};
    };
    memory.set_u16(game::pakChoiceState, game::kPakChoiceOpeningBottom);
    game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
    EXPECT_EQ(drawnNow(game::drawControllerPakRaceRecordSaveStatusChoicePrompt, prompt),
              (std::vector<menu_test::DrawnSprite>{image(21, 120, 140, 0, 256), image(20, 120, 140, 0, 96)}))
        << "opening";
    for (int f = 0; f < 3; ++f)
        game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
    // The bottom option is drawn before the top one and the cursor comes last, which is why the
    // pulse below changes the last entry.
    std::vector<menu_test::DrawnSprite> open = {image(21, 120, 164, 0, 256), image(20, 120, 148, 0, 96),
                                                image(18, 120, 164, 6, 256)};
    EXPECT_EQ(drawnNow(game::drawControllerPakRaceRecordSaveStatusChoicePrompt, prompt), open) << "open";
    game::updateControllerPakRaceRecordSaveStatusChoicePrompt(rdram(), prompt);
    open.back().shade = 247;
    EXPECT_EQ(drawnNow(game::drawControllerPakRaceRecordSaveStatusChoicePrompt, prompt), open) << "pulsing";

    // The prompt has left the choice state open, which would hide the A icon, so it is set back to
    // idle before the message is drawn.
    memory.set_u16(game::pakChoiceState, game::kPakChoiceIdle);
    const uint32_t message = create(game::initControllerPakRaceRecordSaveStatusMessage);
    game::updateControllerPakRaceRecordSaveStatusMessage(rdram(), message);
    EXPECT_EQ(drawnNow(game::drawControllerPakRaceRecordSaveStatusMessage, message),
              (std::vector<menu_test::DrawnSprite>{{94, 106, 8, 16, menu_test::frameImage(rdram(), font, 7), 0, 31},
                                                   image(5, 206, 122, 0, 256)}));
}

TEST_F(SaveWidgets, AtStatus8OnlyTheChoiceIsSeen) {
    loadAssets();
    const uint32_t frame = create(game::initControllerPakRaceRecordSavePromptFrame, 98);
    const uint32_t message = create(game::initControllerPakRaceRecordSaveStatusMessage);
    const uint32_t prompt = create(game::initControllerPakRaceRecordSaveStatusChoicePrompt, 96);
    // A new frame has not faded in yet, so full alpha is set by hand. Otherwise an empty draw
    // could come from the alpha and not from status 8.
    memory.set_u16(frame + game::prompt_frame_widget::alpha, static_cast<uint16_t>(256));
    memory.set_u16(game::pakChoiceState, game::kPakChoiceOnTop);
    // Status 7 is the control: with the same widgets and cells the frame and the text do draw
    // there, so the empty draws at 8 are due to the status alone.
    for (uint16_t s : {uint16_t{7}, uint16_t{8}}) {
        setStatus(s);
        const bool hidden = s == 8;
        EXPECT_EQ(drawn(game::drawControllerPakRaceRecordSavePromptFrame, frame) == 0, hidden) << s;
        EXPECT_EQ(drawn(game::drawControllerPakRaceRecordSaveStatusMessage, message) == 0, hidden) << s;
        EXPECT_GT(drawn(game::drawControllerPakRaceRecordSaveStatusChoicePrompt, prompt), 0u) << s;
    }
    // The status is still 8 from the loop, so the state is the one thing that changed since the
    // prompt last drew something.
    memory.set_u16(game::pakChoiceState, game::kPakChoiceIdle);
    EXPECT_EQ(drawn(game::drawControllerPakRaceRecordSaveStatusChoicePrompt, prompt), 0u) << "idle: nothing";
}

}  // namespace race_record_save_widgets_test
}  // namespace phc::test
