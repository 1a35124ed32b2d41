// The front-end races on the screens' scheduler passes with the race stack
// linked whole but no racer racing (racer and camera count 0): the title
// demo's per-pass trace (letterbox, keyframes with their pointer fields,
// camera cues and the freeze flag, START and the timeout fade), the recorded
// demo's fade and the demo index, the description panel's walk and its drawn
// frame, the preview zoom's numbers against a Python float32 peer, the
// preview run's ends, the selection grid's routes and the corner masks; the
// training dialogs', title panel's and lesson end menu's drawn frames.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/SdkMatrix.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/boards/BoardSelectMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace front_end_races_test {

namespace addr = game::addr;
using game::DemoData;
using Sounds = std::vector<int>;

constexpr uint32_t kDemo = game::kScreenTask;
constexpr uint32_t kStart = 0x1000, kA = 0x8000, kB = 0x4000;
constexpr uint32_t kKeyframeFrames = 0x80300000;
constexpr uint32_t kCueFrames = 0x80300040;
constexpr uint32_t kCueModes = 0x80300080;
constexpr uint32_t kKeyframes = 0x80310000;
constexpr uint32_t kDurations = 0x803000C0;
constexpr uint32_t kPreviewTable = 0x80300100;
constexpr uint32_t kScripts = 0x80300200;
constexpr uint32_t kTitles = 0x80300240;
constexpr uint32_t kText = 0x80300300;

class FrontEndRaces : public ScreenPasses {
protected:
    FrontEndRaces() {
        game::initMenuAssetHandles(rdram());
        // No racer races and no camera runs: the race frame's calls go by.
        kernel.memory.set_u8(game::raceSession + game::race_session::activeRacerCount, 0);
        kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 1);
        // No HUD layout: the HUD's update returns at once.
        kernel.memory.set_u16(game::raceSession + game::race_session::hudLayout, 0xFFFF);
        game::createGameTask(rdram(), game::kMainMenuTask, addr::initMainMenu, 100);
        game::suspendGameTask(rdram(), game::kMainMenuTask);
    }
    ~FrontEndRaces() override {
        for (uint32_t d = 0; d < static_cast<uint32_t>(DemoData::count); ++d)
            game::setDemoDataAddress(static_cast<DemoData>(d), 0);
    }
    void open(uint32_t phaseAddress, std::vector<int32_t> words) {
        game::createGameTask(rdram(), kDemo, phaseAddress, 100);
        words.resize(4, 0);
        for (uint32_t n = 0; n < 4; ++n)
            setWord(kDemo, n, words[n]);
    }
    uint32_t racer(uint32_t r) { return game::racePlayerRecord(r); }
    int16_t alpha() { return kernel.memory.s16(game::menuFadeAlpha); }
    uint8_t freeze() { return kernel.memory.u8(game::raceSession + game::race_session::freezeFlag); }
    int16_t cameraMode() { return kernel.memory.s16(game::raceCameraRecord(0) + game::race_camera::mode); }
    // The byte a snapshot holds at `offset` of racer r's keyframe k.
    static uint8_t snapshotByte(uint32_t r, uint32_t k, uint32_t offset) {
        return static_cast<uint8_t>(r * 16 + k + offset * 7);
    }
    void placeKeyframes(std::vector<int16_t> frames) {
        frames.resize(16, -1);
        for (uint32_t k = 0; k < 16; ++k)
            kernel.memory.set_u16(kKeyframeFrames + 2 * k, static_cast<uint16_t>(frames[k]));
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t k = 0; k < 16; ++k)
                for (uint32_t o = 0; o < game::kRacePlayerSnapshotSize; ++o)
                    kernel.memory.set_u8(kKeyframes + (r * 16 + k) * game::kRacePlayerSnapshotSize + o,
                                         snapshotByte(r, k, o));
        game::setDemoDataAddress(DemoData::titleDemoKeyframeFrames, kKeyframeFrames);
        game::setDemoDataAddress(DemoData::titleDemoKeyframes, kKeyframes);
    }
    void placeCues(const std::vector<int16_t>& frames, const std::vector<uint8_t>& modes) {
        for (size_t i = 0; i < frames.size(); ++i) {
            kernel.memory.set_u16(kCueFrames + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(frames[i]));
            kernel.memory.set_u8(kCueModes + static_cast<uint32_t>(i), modes[i]);
        }
        // One entry past the table's end that a run on would match.
        kernel.memory.set_u16(kCueFrames + 2 * static_cast<uint32_t>(frames.size()), 0);
        game::setDemoDataAddress(DemoData::titleDemoCameraCueFrames, kCueFrames, static_cast<uint32_t>(frames.size()));
        game::setDemoDataAddress(DemoData::titleDemoCameraCueModes, kCueModes);
    }
};

// ---- The title demo ----

TEST_F(FrontEndRaces, TheStartDelayIgnoresStartThenOpensTheViewFromNoHeight) {
    open(addr::waitForTitleDemoRaceIntroStart, {1185, 0, 0, 20});
    kernel.memory.set_u16(game::menuFadeAlpha, 255);
    for (int i = 1; i < 20; ++i) {
        pass(kStart);
        ASSERT_EQ(phase(kDemo), addr::waitForTitleDemoRaceIntroStart) << i;
        ASSERT_EQ(kernel.memory.u8(game::titleDemoFadeStep), 0);
    }
    EXPECT_EQ(alpha(), 255);
    pass();
    EXPECT_EQ(phase(kDemo), addr::updateTitleDemoRaceIntro);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(musicKind(), 1);
    EXPECT_EQ(musicValue(), 0);
}

TEST_F(FrontEndRaces, TheLetterboxOpensBySixteenAndThePromptComesAt176) {
    open(addr::updateTitleDemoRaceIntro, {1185, 0, 0, 0});
    std::vector<int> heights;
    for (int i = 0; i < 13; ++i) {
        pass();
        heights.push_back(kernel.memory.u8(game::titleDemoLetterboxHeight));
        // Viewport 0's height is the one the pass began with.
        const uint32_t v = game::viewports;
        const int top = kernel.memory.s16(v + 0xAA), bottom = kernel.memory.s16(v + 0xAE);
        ASSERT_EQ(bottom - top, i * 16 > 176 ? 176 : i * 16) << "pass " << i;
    }
    EXPECT_EQ(heights, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 176, 176}));
    uint32_t prompts = 0;
    for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
        const uint32_t t = game::callbackTaskRecord(i);
        prompts += kernel.memory.u16(t + game::callback_task::inUse) != 0 &&
                   kernel.memory.u32(t + game::callback_task::callback) == addr::updateTitleScreenStartPrompt;
    }
    EXPECT_EQ(prompts, 1u);
}

TEST_F(FrontEndRaces, KeyframesLandOnTheirPassesUpToTheTablesEndKeepingLivePointers) {
    // Keyframe k on pass 2k; entries 14 and 15 on passes 28 and 30. A
    // pointer the snapshot holds is replaced by the live one.
    std::vector<int16_t> frames;
    for (int16_t k = 0; k < 16; ++k)
        frames.push_back(static_cast<int16_t>(2 * k));
    placeKeyframes(frames);
    kernel.memory.set_u32(racer(2) + game::race_player::shadowMatrix, 0x80123450);
    open(addr::updateTitleDemoRaceIntro, {1185, 0, 0, 0});
    for (int p = 0; p < 40; ++p) {
        pass();
        const int32_t applied = word(kDemo, 2);
        ASSERT_EQ(applied, std::min(16, p / 2 + 1)) << "pass " << p;
        const uint32_t k = static_cast<uint32_t>(applied - 1);
        for (uint32_t r = 0; r < 4; ++r) {
            ASSERT_EQ(kernel.memory.u8(racer(r) + 0x100), snapshotByte(r, k, 0x100)) << p << " " << r;
            ASSERT_EQ(kernel.memory.u8(racer(r) + 0x60B), snapshotByte(r, k, 0x60B));
        }
        ASSERT_EQ(kernel.memory.u32(racer(2) + game::race_player::shadowMatrix), 0x80123450u);
    }
    EXPECT_EQ(word(kDemo, 1), 40);
}

TEST_F(FrontEndRaces, CameraCuesSetTheMaskedModeAndTheFreezeComesBack) {
    placeCues({3, 5, 9}, {4, 0x27, 11});
    open(addr::updateTitleDemoRaceIntro, {1185, 0, 0, 0});
    std::vector<int> modes;
    for (int p = 0; p < 12; ++p) {
        pass();
        modes.push_back(cameraMode());
        ASSERT_EQ(freeze(), 0) << "pass " << p;
    }
    EXPECT_EQ(modes, (std::vector<int>{0, 0, 0, 4, 4, 7, 7, 7, 7, 11, 11, 11}));
    EXPECT_EQ(word(kDemo, 3), 3) << "the cue index stops at the table's end";
    // A pass that found the race frozen leaves it frozen.
    kernel.memory.set_u8(game::raceSession + game::race_session::freezeFlag, 1);
    pass();
    EXPECT_EQ(freeze(), 1);
}

struct TitleFade {
    const char* name;
    int32_t timer;
    int startOnPass;  // 0: none
    int passesToBlack;
};
class TitleDemoFades : public FrontEndRaces, public ::testing::WithParamInterface<TitleFade> {};

TEST_P(TitleDemoFades, FadeToBlackThenTheFramesThenTheMenu) {
    const TitleFade& c = GetParam();
    open(addr::updateTitleDemoRaceIntro, {c.timer, 0, 0, 0});
    int passes = 0;
    int16_t before = 0;
    while (phase(kDemo) == addr::updateTitleDemoRaceIntro && passes < 1300) {
        ++passes;
        before = alpha();
        pass(passes == c.startOnPass ? kStart : 0);
        const int32_t timer = word(kDemo, 0);
        // START asks for the stop with 32; the last 64 passes ask with 130
        // on every pass (after a START's request on the same pass).
        if (timer <= 64) {
            ASSERT_EQ(musicKind(), 2) << passes;
            ASSERT_EQ(musicValue(), 130) << passes;
        } else if (passes == c.startOnPass) {
            ASSERT_EQ(musicValue(), 32) << passes;
        } else {
            ASSERT_EQ(musicKind(), 0) << passes;
        }
    }
    EXPECT_EQ(passes, c.passesToBlack);
    EXPECT_GT(before, 254 - 16) << "the last step took the fade past 254";
    EXPECT_EQ(alpha(), 255);
    EXPECT_EQ(holdAfterPass, 1);
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    pass();
    EXPECT_EQ(phase(kDemo), addr::finishTitleDemoRaceIntro);
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    pass();
    EXPECT_EQ(task(kDemo), 0u);
    EXPECT_EQ(state(game::kMainMenuTask), game::kGameTaskStarting);
}

const TitleFade kTitleFades[] = {
    // Left alone: 64 steps of 4 from the pass the timer reaches 64.
    {"TheTimeoutFadesOverTheLast64Passes", 1185, 0, 1184},
    {"StartInTheLetterboxFadesIn16", 1185, 3, 18},
    {"StartLateFadesIn16", 1185, 700, 715},
    // A START during the timeout's fade keeps its step of 4.
    {"StartDuringTheTimeoutFadeKeepsItsStep", 100, 50, 99},
};
INSTANTIATE_TEST_SUITE_P(Table, TitleDemoFades, ::testing::ValuesIn(kTitleFades),
                         [](const auto& info) { return std::string(info.param.name); });

// A snapshot of guest memory between two passes, loaded into a harness made
// afterwards, runs on to the same memory as the original, pass for pass.
TEST_F(FrontEndRaces, ASnapshotInTheTitleDemoOrTheZoomResumesInAFreshHarness) {
    struct Case {
        const char* name;
        uint32_t phaseAddress;
        std::vector<int32_t> words;
        int before, after;
        int startOnPass;  // of the passes after the snapshot
    };
    std::vector<int16_t> frames;
    for (int16_t k = 0; k < 16; ++k)
        frames.push_back(static_cast<int16_t>(3 * k + 1));
    placeKeyframes(frames);
    placeCues({2, 6, 13, 20}, {3, 9, 1, 30});
    game::setDemoDataAddress(DemoData::modePreviewZoomAspectStart, kPreviewTable);
    game::setDemoDataAddress(DemoData::modePreviewZoomAspectDelta, kPreviewTable + 8);
    kernel.memory.set_u64(kPreviewTable, std::bit_cast<uint64_t>(1.25));
    kernel.memory.set_u64(kPreviewTable + 8, std::bit_cast<uint64_t>(0.3));
    const std::vector<Case> cases = {
        {"the title demo in its letterbox and keyframes", addr::updateTitleDemoRaceIntro, {1185, 0, 0, 0}, 7, 30, 20},
        {"the preview zoom", addr::zoomMainMenuModePreviewRaceViewport, {0}, 5, 14, 0},
    };
    constexpr uint32_t kCopied = phc::guest::kConsoleMemorySize;
    const auto digest = [this] {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(rdram()), kCopied));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game::removeGameTask(rdram(), kDemo);
        open(c.phaseAddress, c.words);
        for (int p = 0; p < c.before; ++p)
            pass();
        const std::vector<uint8_t> snapshot(rdram(), rdram() + kCopied);
        std::vector<size_t> digests;
        std::vector<Sounds> sounds;
        for (int p = 1; p <= c.after; ++p) {
            sounds.push_back(pass(p == c.startOnPass ? kStart : 0));
            digests.push_back(digest());
        }
        // A fresh harness in place of this one, loaded with the snapshot.
        std::destroy_at(&kernel);
        std::construct_at(&kernel);
        std::memcpy(rdram(), snapshot.data(), kCopied);
        for (int p = 1; p <= c.after; ++p) {
            EXPECT_EQ(pass(p == c.startOnPass ? kStart : 0), sounds[static_cast<size_t>(p - 1)]) << p;
            ASSERT_EQ(digest(), digests[static_cast<size_t>(p - 1)]) << "pass " << p << " after the snapshot";
        }
    }
}

// ---- The recorded demos ----

TEST_F(FrontEndRaces, TheRecordedDemoFadesInAndEndsAfterItsRunOrOnStart) {
    open(addr::updateMainMenuDemoRaceIntro, {3, 0, 0, 0});
    kernel.memory.set_u16(game::menuFadeAlpha, 255);
    pass();
    EXPECT_EQ(alpha(), 239);
    pass();
    pass();
    EXPECT_EQ(word(kDemo, 0), 0);
    EXPECT_EQ(word(kDemo, 1), 0);
    pass(kA | kB);
    EXPECT_EQ(word(kDemo, 1), 4) << "the run used up: a fade by 4";
    EXPECT_EQ(musicValue(), 120);
    pass(kStart);
    EXPECT_EQ(word(kDemo, 1), 4) << "START during the fade keeps its step";
    setWord(kDemo, 1, 0);
    setWord(kDemo, 0, 100);
    pass();
    EXPECT_EQ(word(kDemo, 1), 0);
    pass(kStart);
    EXPECT_EQ(word(kDemo, 1), 16);
    EXPECT_EQ(musicValue(), 30);
}

TEST_F(FrontEndRaces, TheDemoIndexIsTakenModFiveAndAdvancesAfterEachDemo) {
    struct Case {
        uint8_t stored, after;
    };
    for (const Case c : {Case{0, 1}, Case{3, 4}, Case{4, 0}, Case{7, 3}, Case{255, 1}}) {
        kernel.memory.set_u8(game::mainMenuDemoIndexCell(), c.stored);
        // The board select's cells a player left (board 4 is column 1, not
        // the back entry): the demo's turn leaves them alone, so the next
        // board select keeps the player's board.
        kernel.memory.set_u8(game::courseSelectBackEntryState, 0);
        kernel.memory.set_u16(game::courseSelectMessage, 2);
        EXPECT_EQ(game::currentMainMenuDemo(rdram()), c.stored % 5u);
        game::suspendGameTask(rdram(), game::kMainMenuTask);
        open(addr::finishMainMenuDemoRaceIntro, {});
        kernel.memory.set_u8(game::freeFramebufferCount, 2);
        pass();
        EXPECT_EQ(kernel.memory.u8(game::mainMenuDemoIndexCell()), c.after) << int(c.stored);
        EXPECT_EQ(task(kDemo), 0u);
        EXPECT_EQ(kernel.memory.u8(game::courseSelectBackEntryState), 0) << int(c.stored);
        EXPECT_EQ(kernel.memory.u16(game::courseSelectMessage), 2) << int(c.stored);
    }
}

TEST(FrontEndRaceRanges, ARecordingMustEndAboveItsStartWithinTheCartridge) {
    EXPECT_TRUE(game::validRecordingRange(0x100000, 0x100010));
    EXPECT_FALSE(game::validRecordingRange(0x100000, 0x100000));
    EXPECT_FALSE(game::validRecordingRange(0x100010, 0x100000));
    EXPECT_FALSE(game::validRecordingRange(0x100000, 0x04000001));
    EXPECT_TRUE(game::validRecordingRange(0x03FFFF00, 0x04000000));
}

// ---- The description panel ----

class Panel : public FrontEndRaces {
protected:
    // Page 1: "ab" (a colour code and a new line between), page 2: " c", end.
    void placeText() {
        const std::vector<uint16_t> codes = {1, 0xFFFC, 3, 0xFFFD, 2, 0xFFFB, 0xFFFE, 5, 0xFFFF};
        for (size_t i = 0; i < codes.size(); ++i)
            kernel.memory.set_u16(kText + 2 * static_cast<uint32_t>(i), codes[i]);
        for (uint32_t n = 0; n <= 11; ++n) {
            kernel.memory.set_u32(kScripts + 4 * n, kText);
            kernel.memory.set_u32(kTitles + 4 * n, kText + 12);
        }
        game::setDemoDataAddress(DemoData::modePreviewDescriptionScripts, kScripts);
        game::setDemoDataAddress(DemoData::modePreviewTitleScripts, kTitles);
        kernel.memory.set_u8(game::previewRaceNumber, 3);
        panel = game::createCallbackTask(rdram(), addr::initMainMenuModeDescriptionPanel, 0, 100);
        game::initMainMenuModeDescriptionPanel(rdram(), panel);
    }
    // One pass of the widget: its update then its draw, as the frame runs them.
    void step(uint32_t pressed = 0) {
        kernel.memory.set_u32(game::inputPressed, pressed);
        const uint32_t callback = kernel.memory.u32(panel + game::callback_task::callback);
        if (callback == addr::updateMainMenuModeDescriptionPanel) {
            game::updateMainMenuModeDescriptionPanel(rdram(), panel);
        } else {
            game::scrollMainMenuModeDescriptionPanelOut(rdram(), panel);
        }
        if (kernel.memory.u16(panel + game::callback_task::inUse) != 0)
            game::drawMainMenuModeDescriptionPanel(rdram(), panel);
    }
    int revealed() { return kernel.memory.u8(panel + game::description_panel::revealed); }
    int panelState() { return kernel.memory.u8(panel + game::description_panel::state); }
    uint32_t page() { return kernel.memory.u32(panel + game::description_panel::page); }
    uint32_t panel = 0;
};

TEST_F(Panel, RevealsEveryFivePassesAndSeesThePageEndOneStepLate) {
    placeText();
    std::vector<int> counts, states;
    for (int p = 0; p < 12; ++p) {
        step();
        counts.push_back(revealed());
        states.push_back(panelState());
    }
    // Glyphs on passes 1 and 6 (colour and new line free); the page end is
    // found on pass 11, when the count is one past the page's two glyphs.
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3}));
    EXPECT_EQ(states, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2}));
    EXPECT_EQ(kernel.memory.u32(panel + game::description_panel::nextPage), kText + 12);
}

TEST_F(Panel, ConfirmRevealsTurnsAndEndsThenTheSlideOut) {
    placeText();
    kernel.memory.set_u32(kSoundEffectQueueWriteIndex, 0);
    step(kA);
    EXPECT_EQ(revealed(), 231);
    EXPECT_EQ(panelState(), 2) << "a skip finds the page end on the same pass";
    step(kB);
    EXPECT_EQ(panelState(), 2) << "B does nothing";
    step(kStart);
    EXPECT_EQ(page(), kText + 12);
    EXPECT_EQ(revealed(), 0);
    EXPECT_EQ(panelState(), 0);
    step();
    EXPECT_EQ(revealed(), 1) << "the new page starts from its first glyph on the next pass";
    EXPECT_EQ(panelState(), 0);
    step(kA);
    EXPECT_EQ(panelState(), 1);
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 0);
    step(kA);
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 1);
    EXPECT_EQ(kernel.memory.u32(kSoundEffectQueueWriteIndex), 4u) << "sound 24 for each confirm";
    std::vector<int> ys;
    for (int p = 0; p < 9 && kernel.memory.u16(panel + game::callback_task::inUse) != 0; ++p) {
        step(kA);
        ys.push_back(kernel.memory.s32(panel + game::description_panel::y));
    }
    EXPECT_EQ(ys, (std::vector<int>{20, 36, 52, 68, 84, 100, 116, 132}));
    EXPECT_EQ(kernel.memory.u16(panel + game::callback_task::inUse), 0);
}

// A page the walk cannot finish is the text's end, so A still closes the
// panel and the preview goes on.
TEST_F(Panel, APageThatCannotBeWalkedEndsTheTextAndAClosesThePanel) {
    constexpr uint32_t kLastHalfwords = phc::guest::kRdramBase + phc::guest::kUsableSize - 4;
    struct Row {
        const char* what;
        uint32_t page;
        std::vector<uint16_t> codes;  // placed at the page
    };
    for (const Row& r : {
             Row{"no description (entry 0)", 0, {}},
             Row{"a pointer outside memory", 0x10, {}},
             // New lines only, past the walk's reach: no glyph stops the walk.
             Row{"no end code within reach", kText, std::vector<uint16_t>(2100, 0xFFFD)},
             Row{"the page runs out of memory", kLastHalfwords, {0xFFFD, 0xFFFD}},
             Row{"a colour code at the end of memory", kLastHalfwords + 2, {0xFFFC}},
         }) {
        SCOPED_TRACE(r.what);
        placeText();
        for (size_t i = 0; i < r.codes.size(); ++i)
            kernel.memory.set_u16(r.page + 2 * static_cast<uint32_t>(i), r.codes[i]);
        kernel.memory.set_u32(panel + game::description_panel::page, r.page);
        kernel.memory.set_u8(game::menuSelectionDone, 0);
        step();
        EXPECT_EQ(panelState(), 1);
        step(kA);
        EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 1);
        for (int p = 0; p < 9 && kernel.memory.u16(panel + game::callback_task::inUse) != 0; ++p)
            step();
        EXPECT_EQ(kernel.memory.u16(panel + game::callback_task::inUse), 0);
        // The codes placed go again, for the next row's fixture.
        for (size_t i = 0; i < r.codes.size(); ++i)
            kernel.memory.set_u16(r.page + 2 * static_cast<uint32_t>(i), 0);
    }
}

// A page longer than a skip shows: without an end code the text ends where
// the skip leaves it; an end code the count still reaches is found by the
// reveal as on a short page.
TEST_F(Panel, APageLongerThanASkipEndsItsTextOrRevealsOnToItsEndCode) {
    constexpr uint32_t kLongPage = kText + 0x100;
    const auto placePage = [&](uint32_t glyphs, uint16_t end) {
        placeText();
        for (uint32_t i = 0; i < glyphs; ++i)
            kernel.memory.set_u16(kLongPage + 2 * i, static_cast<uint16_t>(0x20 + i % 7));
        kernel.memory.set_u16(kLongPage + 2 * glyphs, end);
        kernel.memory.set_u32(panel + game::description_panel::page, kLongPage);
        kernel.memory.set_u8(game::menuSelectionDone, 0);
    };
    {
        SCOPED_TRACE("300 glyphs, no end code, A on every other pass");
        // The zeroed memory after the page is more glyphs.
        placePage(300, 0x0021);
        step(kA);
        EXPECT_EQ(revealed(), 231);
        EXPECT_EQ(panelState(), 1) << "nothing past the skip's 231 glyphs ends the page";
        for (int p = 1; p < 40 && kernel.memory.u16(panel + game::callback_task::inUse) != 0; ++p)
            step(p % 2 == 0 ? kA : 0);
        EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 1);
        EXPECT_EQ(kernel.memory.u16(panel + game::callback_task::inUse), 0) << "slid out: 8 passes after pass 2";
    }
    // The reveal after a start: the pass (from 0) that first finds the page's
    // state, with the count it has then. From 0, pass p shows 1 + p / 5
    // glyphs; from a skip on pass 0, 231 + p / 5.
    struct Reveal {
        const char* what;
        uint32_t glyphs;
        uint16_t end;  // the code after them
        bool skip;
        int pass, count, state;
    };
    for (const Reveal& r : {
             Reveal{"300 glyphs, no end code, no button: 231 on pass 1150", 300, 0x0021, false, 1150, 231, 1},
             // The end code after glyph 240 is still in the count's reach.
             Reveal{"240 glyphs then the text's end, one A: 241 on pass 50", 240, 0xFFFF, true, 50, 241, 1},
             // 255 on pass 5 x (255 - 231) = 120, the count's last value.
             Reveal{"255 glyphs then a page end, one A: 255 on pass 120", 255, 0xFFFB, true, 120, 255, 2},
         }) {
        SCOPED_TRACE(r.what);
        placePage(r.glyphs, r.end);
        step(r.skip ? kA : 0);
        for (int p = 1; p < r.pass; ++p)
            step();
        EXPECT_EQ(revealed(), r.count - 1);
        EXPECT_EQ(panelState(), 0);
        step();
        EXPECT_EQ(revealed(), r.count);
        EXPECT_EQ(panelState(), r.state);
        if (r.state == 2) {
            EXPECT_EQ(kernel.memory.u32(panel + game::description_panel::nextPage), kLongPage + 2 * (r.glyphs + 1));
        }
    }
}

TEST(PanelIcons, PreviewsOneToFiveThenSixToElevenSkipTwoBytes) {
    const uint32_t expected[12] = {0, 0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13};
    for (uint32_t n = 1; n <= 11; ++n)
        EXPECT_EQ(game::modePreviewIconByte(n), expected[n]) << n;
}

// The description panel as drawn, for preview 6 with no
// description or title script known (so the walk ends the text at once,
// state 1, and draws no glyph), over a window frame sheet of 10 frames of
// 16 x 16 texels in slot 42 and a number sheet of 4 frames of 32 x 16 in
// slot 31; the whole screen is the drawing area, origin (160, 120). The panel
// at rest, x = -128, y = 4: frame 2 at (x-4, y+20) = screen (28, 144), frame 4
// at (x+248, y+20) = (280, 144); for i = 0..14 frame 3 at (x+12+16i, y+20) =
// (44+16i, 144) then frame 8 at (44+16i, y+76 = 200); frame 7 at (28, 200),
// frame 9 at (280, 200); for j = 0..2 frame 5 at (28, 160+16j) then frame 6
// at (280, 160+16j). The page arrow at (x+244, y+72) = (276, 196), frame
// (counter >> 4) & 1: 1 at counter 0x10, 0 at 0x20. The icon of preview 6 is
// byte 6 + 2 = 8 of modePreviewIconFrames (3 here; byte 5, the wrong pick,
// holds 2), at (-16, -y-48) = screen (144, 68). One pass into the slide out
// (menuSelectionDone 1, y = 20): the frame 16 lower, no arrow, the icon 16
// higher, (144, 52).
TEST(PanelDrawn, TheFrameThePageArrowAndTheIconAtRestAndSlidingOut) {
    menu_test::MenuWorld world;
    world.setDrawArea(320, 240, 160, 120);
    uint8_t* rdram = world.rdram();
    constexpr uint32_t kWindowFrames = 10, kIconFrames = 4, kIcons = 0x80260200;
    const uint32_t window = world.placeInSlot(
        game::kMenuWindowFrameSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kWindowFrames, menu_test::FrameSpec{16, 16, 0}),
                              menu_test::distinctPalette(3)));
    const uint32_t numbers = world.placeInSlot(
        game::kMenuNumberSheetSlot,
        menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kIconFrames, menu_test::FrameSpec{32, 16, 0}),
                              menu_test::distinctPalette(7)));
    for (uint32_t k = 0; k < 16; ++k)
        world.memory.set_u8(kIcons + k, 0);
    world.memory.set_u8(kIcons + 5, 2);
    world.memory.set_u8(kIcons + 8, 3);
    game::setDemoDataAddress(DemoData::modePreviewDescriptionScripts, 0);
    game::setDemoDataAddress(DemoData::modePreviewTitleScripts, 0);
    game::setScreenDataAddress(game::ScreenData::modePreviewIconFrames, kIcons);
    world.memory.set_u8(game::previewRaceNumber, 6);
    world.memory.set_u8(game::menuSelectionDone, 0);
    game::initCallbackTaskScheduler(rdram, 0);
    const uint32_t panel = game::createCallbackTask(rdram, addr::initMainMenuModeDescriptionPanel, 0, 100);
    game::initMainMenuModeDescriptionPanel(rdram, panel);

    const auto piece = [&](int x, int y, uint32_t frame) {
        const uint32_t image = menu_test::frameImage(rdram, window, frame);
        return menu_test::DrawnSprite{x, y, 16, 16, image, menu_test::sheetPalette(window, kWindowFrames, 0), 256};
    };
    // The frame's 40 pieces with the panel's top edge at screen row `top`.
    const auto frame = [&](int top) {
        std::vector<menu_test::DrawnSprite> out = {piece(28, top, 2), piece(280, top, 4)};
        for (int i = 0; i < 15; ++i) {
            out.push_back(piece(44 + 16 * i, top, 3));
            out.push_back(piece(44 + 16 * i, top + 56, 8));
        }
        out.push_back(piece(28, top + 56, 7));
        out.push_back(piece(280, top + 56, 9));
        for (int j = 0; j < 3; ++j) {
            out.push_back(piece(28, top + 16 + 16 * j, 5));
            out.push_back(piece(280, top + 16 + 16 * j, 6));
        }
        return out;
    };
    const menu_test::DrawnSprite icon = {
        144, 68, 32, 16, menu_test::frameImage(rdram, numbers, 3), menu_test::sheetPalette(numbers, kIconFrames, 0),
        256};
    for (const auto& [counter, arrow] : {std::pair<int16_t, uint32_t>{0x10, 1}, {0x20, 0}}) {
        world.memory.set_u16(game::gameFrameCounter, static_cast<uint16_t>(counter));
        world.taken();
        game::drawMainMenuModeDescriptionPanel(rdram, panel);
        std::vector<menu_test::DrawnSprite> expected = frame(144);
        expected.push_back(piece(276, 196, arrow));
        expected.push_back(icon);
        EXPECT_EQ(menu_test::drawnSprites(world.taken()), expected) << "frame counter " << counter;
    }
    EXPECT_EQ(world.memory.u8(panel + game::description_panel::state), 1);

    world.memory.set_u8(game::menuSelectionDone, 1);
    game::scrollMainMenuModeDescriptionPanelOut(rdram, panel);
    world.taken();
    game::drawMainMenuModeDescriptionPanel(rdram, panel);
    std::vector<menu_test::DrawnSprite> sliding = frame(160);
    menu_test::DrawnSprite raised = icon;
    raised.y = 52;
    sliding.push_back(raised);
    EXPECT_EQ(menu_test::drawnSprites(world.taken()), sliding) << "one pass into the slide out";
    game::setScreenDataAddress(game::ScreenData::modePreviewIconFrames, 0);
}

// ---- The previews ----

// The zoom's placement for d = 1..16 with the doubles start 1.1 and delta
// 0.2333; the aspects are Python's double sum packed to float32 (struct 'f').
TEST(PreviewZoom, TheIntegerArgumentsAndTheNarrowedDoubleSum) {
    struct Row {
        int32_t y;
        uint32_t width, height, scale, aspectBits;
    };
    const Row rows[16] = {
        {82, 265, 125, 146, 0x3f8eaa99},  {85, 267, 131, 152, 0x3f908866},  {87, 268, 136, 158, 0x3f926632},
        {90, 270, 142, 165, 0x3f9443fe},  {92, 271, 147, 171, 0x3f9621cb},  {95, 273, 153, 177, 0x3f97ff97},
        {97, 274, 158, 183, 0x3f99dd64},  {100, 276, 164, 190, 0x3f9bbb30}, {102, 277, 169, 196, 0x3f9d98fc},
        {105, 279, 175, 202, 0x3f9f76c9}, {107, 280, 180, 208, 0x3fa15495}, {110, 282, 186, 215, 0x3fa33261},
        {112, 283, 191, 221, 0x3fa5102e}, {115, 285, 197, 227, 0x3fa6edfa}, {117, 286, 202, 233, 0x3fa8cbc7},
        {120, 288, 208, 240, 0x3faaa993},
    };
    const double start = std::bit_cast<double>(0x3ff199999999999aull);
    const double delta = std::bit_cast<double>(0x3fcddcc63f141206ull);
    for (int32_t d = 1; d <= 16; ++d) {
        const game::PreviewZoomPlacement z = game::previewZoomPlacement(d, start, delta);
        const Row& r = rows[d - 1];
        EXPECT_EQ(z.y, r.y) << d;
        EXPECT_EQ(z.width, r.width) << d;
        EXPECT_EQ(z.height, r.height) << d;
        EXPECT_EQ(z.scaleHeight, r.scale) << d;
        EXPECT_EQ(std::bit_cast<uint32_t>(z.aspect), r.aspectBits) << d;
    }
}

// Without the game's aspects the zoom runs from the window's projection
// (320 x 140: 16/7) to the screen's (320 x 240: 4/3), each undistorted.
TEST(PreviewZoom, TheFallbackAspectsAreThoseOfTheWindowAndTheScreen) {
    for (const int32_t d : {0, 16}) {
        const game::PreviewZoomPlacement z =
            game::previewZoomPlacement(d, game::kFrontEndWindowAspect, game::kFrontEndZoomAspectDelta);
        EXPECT_EQ(z.scaleHeight, d == 0 ? 140u : 240u);
        EXPECT_FLOAT_EQ(z.aspect, 320.0f / static_cast<float>(z.scaleHeight)) << d;
    }
}

// The aspect a zoom step gives the projection, with the game's unknown: the
// ratio of the perspective matrix's y and x scales. Step 1 is 16/7 + (4/3 -
// 16/7) / 16 = 2.2857143 - 0.0595238 = 2.2261905 (the window's 264/120 was
// 2.2); the full screen after step 16 is 4/3.
TEST_F(FrontEndRaces, WithoutTheGamesAspectsTheZoomStepsFromTheWindowsAspect) {
    kernel.memory.set_u64(game::kDegreesToRadiansAddress, std::bit_cast<uint64_t>(std::numbers::pi / 180.0));
    const auto projectionAspect = [&] {
        const uint32_t m = game::viewportRecord(0) + game::viewport::sceneProjection;
        const auto element = [&](uint32_t row, uint32_t column) {
            const uint32_t at = 8 * row + 2 * column;
            return kernel.memory.s16(m + at) + kernel.memory.u16(m + 32 + at) / 65536.0;
        };
        return element(1, 1) / element(0, 0);
    };
    for (const auto& [phaseAddress, next] :
         {std::pair{addr::zoomMainMenuModePreviewRaceViewport, addr::runMainMenuModePreviewRace},
          std::pair{addr::zoomTrainingCourseRaceViewport, addr::runTrainingCourseUntilLessonEnd}}) {
        game::removeGameTask(rdram(), kDemo);
        open(phaseAddress, {0});
        pass();
        EXPECT_NEAR(projectionAspect(), 2.2261905, 1e-4);
        setWord(kDemo, 0, 15);
        pass();
        ASSERT_EQ(phase(kDemo), next);
        EXPECT_NEAR(projectionAspect(), 4.0 / 3, 1e-4);
    }
}

TEST_F(FrontEndRaces, TheZoomConfiguresTwiceOnStepSixteenAndTheRunCountsFromOne) {
    open(addr::zoomMainMenuModePreviewRaceViewport, {14});
    pass();
    EXPECT_EQ(word(kDemo, 0), 15);
    pass();
    EXPECT_EQ(phase(kDemo), addr::runMainMenuModePreviewRace);
    EXPECT_EQ(word(kDemo, 0), 0);
    EXPECT_EQ(musicValue(), 15);
    const uint32_t v = game::viewports;
    EXPECT_EQ(kernel.memory.s16(v + 0xAE) - kernel.memory.s16(v + 0xAA), 208) << "the full-screen view";
    kernel.memory.set_u8(game::previewRaceNumber, 4);
    kernel.memory.set_u16(kDurations + 8, 3);
    game::setDemoDataAddress(DemoData::modePreviewRaceDurations, kDurations);
    kernel.memory.set_u32(game::screenExitCode, 1);
    for (int i = 1; i <= 3; ++i) {
        pass();
        ASSERT_EQ(word(kDemo, 0), i);
        ASSERT_EQ(kernel.memory.s32(game::screenExitCode), 0);
        ASSERT_EQ(phase(kDemo), i == 3 ? addr::fadeOutMainMenuModePreviewRace : addr::runMainMenuModePreviewRace);
    }
    EXPECT_EQ(musicValue(), 64);
}

TEST_F(FrontEndRaces, ADurationThatIsNotPositiveEndsTheRunOnItsFirstPass) {
    for (int16_t duration : {0, -5}) {
        kernel.memory.set_u8(game::previewRaceNumber, 2);
        kernel.memory.set_u16(kDurations + 4, static_cast<uint16_t>(duration));
        game::setDemoDataAddress(DemoData::modePreviewRaceDurations, kDurations);
        game::removeGameTask(rdram(), kDemo);
        open(addr::runMainMenuModePreviewRace, {0});
        pass();
        EXPECT_EQ(phase(kDemo), addr::fadeOutMainMenuModePreviewRace) << duration;
    }
}

TEST_F(FrontEndRaces, APreviewNumberOutsideOneToElevenGoesBackToTheGrid) {
    game::setDemoDataAddress(DemoData::modePreviewRaceTable, kPreviewTable);
    for (uint8_t n : {0, 12, 13, 200}) {
        kernel.memory.set_u8(game::previewRaceNumber, n);
        game::removeGameTask(rdram(), kDemo);
        open(addr::initMainMenuModePreviewRace, {});
        pass();
        EXPECT_EQ(phase(kDemo), addr::initMainMenuModePreviewRaceSelectionMenu) << int(n);
    }
}

// The preview's and the training's waits behind their opening texts.
TEST_F(FrontEndRaces, TheWaitDarkensTheWindowAndTheConfirmStartsTheZoom) {
    for (const auto& [wait, zoom] :
         {std::pair{addr::waitForMainMenuModePreviewRaceStart, addr::zoomMainMenuModePreviewRaceViewport},
          std::pair{addr::waitForTrainingCourseStartSelection, addr::zoomTrainingCourseRaceViewport}}) {
        game::removeGameTask(rdram(), kDemo);
        kernel.memory.set_u8(game::menuSelectionDone, 0);
        open(wait, {9});
        kernel.memory.set_u16(game::viewports + 0x08, 0);
        pass();
        EXPECT_EQ(kernel.memory.s16(game::viewports + 0x08), 128);
        EXPECT_EQ(phase(kDemo), wait);
        kernel.memory.set_u16(game::viewports + 0x08, 0);
        kernel.memory.set_u8(game::menuSelectionDone, 1);
        pass();
        EXPECT_EQ(phase(kDemo), zoom);
        EXPECT_EQ(word(kDemo, 0), 0);
        EXPECT_EQ(musicValue(), 32);
        EXPECT_EQ(kernel.memory.s16(game::viewports + 0x08), 128) << "on the confirm's pass too";
    }
}

struct GridExit {
    const char* name;
    uint8_t preview;
    bool stopsMusic;
    uint32_t next;  // 0: back to the main menu
};
class GridExits : public FrontEndRaces, public ::testing::WithParamInterface<GridExit> {};

TEST_P(GridExits, TheChoiceFadesOutWaitsForTheFramesAndRoutes) {
    const GridExit& c = GetParam();
    kernel.memory.set_u8(game::previewRaceNumber, c.preview);
    kernel.memory.set_u8(game::menuSelectionDone, 1);
    open(addr::updateMainMenuModePreviewRaceSelectionMenu, {});
    pass();
    EXPECT_EQ(musicKind() == 2 && musicValue() == 60, c.stopsMusic);
    EXPECT_EQ(phase(kDemo), addr::fadeOutMainMenuModePreviewRaceSelectionMenu);
    for (int i = 1; i <= 16; ++i) {
        pass();
        ASSERT_EQ(phase(kDemo), i == 16 ? addr::exitMainMenuModePreviewRaceSelectionMenu
                                        : addr::fadeOutMainMenuModePreviewRaceSelectionMenu);
    }
    EXPECT_EQ(holdAfterPass, 1);
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    for (int i = 0; i < 3; ++i) {
        pass();
        ASSERT_EQ(phase(kDemo), addr::exitMainMenuModePreviewRaceSelectionMenu);
    }
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    pass();
    EXPECT_EQ(holdAfterPass, 0);
    if (c.next == 0) {
        EXPECT_EQ(task(kDemo), 0u);
        EXPECT_EQ(state(game::kMainMenuTask), game::kGameTaskStarting);
    } else {
        EXPECT_EQ(phase(kDemo), c.next);
    }
}

const GridExit kGridExits[] = {
    {"BackStopsTheMusicAndResumesTheMenu", 12, true, 0},
    {"APreviewKeepsTheMusicAndStartsItsRace", 5, false, addr::initMainMenuModePreviewRace},
};
INSTANTIATE_TEST_SUITE_P(Table, GridExits, ::testing::ValuesIn(kGridExits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontEndRaces, TheFlowStartsOnPreviewOneAndAPreviewReturnsToItsOwnCell) {
    open(addr::startMainMenuModePreviewRaceFlow, {});
    pass();
    EXPECT_EQ(kernel.memory.u8(game::previewRaceNumber), 1);
    EXPECT_EQ(phase(kDemo), addr::initMainMenuModePreviewRaceSelectionMenu);
    game::removeGameTask(rdram(), kDemo);
    kernel.memory.set_u8(game::previewRaceNumber, 7);
    open(addr::returnToMainMenuModePreviewRaceSelectionMenu, {});
    kernel.memory.set_u8(game::freeFramebufferCount, 0);
    pass();
    EXPECT_EQ(phase(kDemo), addr::returnToMainMenuModePreviewRaceSelectionMenu);
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    pass();
    EXPECT_EQ(phase(kDemo), addr::initMainMenuModePreviewRaceSelectionMenu);
    EXPECT_EQ(kernel.memory.u8(game::previewRaceNumber), 7);
}

TEST_F(FrontEndRaces, TheCornerMasksGoOnThePassTheConfirmIsSeen) {
    const uint32_t masks = game::createCallbackTask(rdram(), addr::initRaceSetupPreviewCornerMasks, 0, 100);
    game::initRaceSetupPreviewCornerMasks(rdram(), masks);
    game::updateRaceSetupPreviewCornerMasks(rdram(), masks);
    EXPECT_NE(kernel.memory.u16(masks + game::callback_task::inUse), 0);
    kernel.memory.set_u8(game::menuSelectionDone, 1);
    game::updateRaceSetupPreviewCornerMasks(rdram(), masks);
    EXPECT_EQ(kernel.memory.u16(masks + game::callback_task::inUse), 0);
}

// ---- No unknown game table traps the player ----

// A preview from its fade-in (the description panel and the corner masks as
// the set-up creates them) with A every other frame must come back to the
// grid's set-up, and the grid's B must leave for the main menu, whichever of
// their game tables is known: the description pages (an unknown one once
// held the preview), the titles, the durations, the grid's neighbours.
struct UnknownTables {
    const char* name;
    bool descriptions, titles, durations, neighbours;
};
class NoTrap : public FrontEndRaces, public ::testing::WithParamInterface<UnknownTables> {
protected:
    void SetUp() override {
        // The race frame resets the frame's render scratch: this run has one.
        game::initRelocatableHeap(rdram());
        game::initMenuAssetHandles(rdram());
        game::allocRenderCallbackScratchBuffer(rdram());
        game::resetRenderScratchAllocator(rdram());
        const UnknownTables& c = GetParam();
        kernel.memory.set_u16(kText, 1);
        kernel.memory.set_u16(kText + 2, 0xFFFF);
        for (uint32_t n = 0; n <= 11; ++n) {
            kernel.memory.set_u32(kScripts + 4 * n, kText);
            kernel.memory.set_u32(kTitles + 4 * n, kText);
            kernel.memory.set_u16(kDurations + 2 * n, 3);
        }
        if (c.descriptions)
            game::setDemoDataAddress(DemoData::modePreviewDescriptionScripts, kScripts);
        if (c.titles)
            game::setDemoDataAddress(DemoData::modePreviewTitleScripts, kTitles);
        if (c.durations)
            game::setDemoDataAddress(DemoData::modePreviewRaceDurations, kDurations);
        constexpr uint32_t kNeighbours = 0x80300400;
        for (uint32_t i = 0; i < 64; ++i)
            kernel.memory.set_u8(kNeighbours + i, static_cast<uint8_t>(i % 16));
        if (c.neighbours)
            game::setScreenDataAddress(game::ScreenData::modePreviewGridNeighbours, kNeighbours);
        kernel.memory.set_u8(game::freeFramebufferCount, 2);
    }
    void TearDown() override { game::setScreenDataAddress(game::ScreenData::modePreviewGridNeighbours, 0); }
    uint32_t withCallback(uint32_t callback) {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            if (kernel.memory.u16(t + game::callback_task::inUse) != 0 &&
                kernel.memory.u32(t + game::callback_task::callback) == callback)
                return t;
        }
        return 0u;
    }
    // A pass, then the panel's draw, whose walk sets its page state.
    void framePass(uint32_t pad) {
        pass(pad);
        if (const uint32_t p = withCallback(addr::updateMainMenuModeDescriptionPanel); p != 0)
            game::drawMainMenuModeDescriptionPanel(rdram(), p);
    }
};

TEST_P(NoTrap, ThePreviewComesBackToTheGridAndTheGridsBLeaves) {
    kernel.memory.set_u8(game::previewRaceNumber, 3);
    kernel.memory.set_u16(game::menuFadeAlpha, 255);
    kernel.memory.set_u8(game::menuSelectionDone, 0);
    open(addr::fadeInMainMenuModePreviewRace, {});
    game::createCallbackTask(rdram(), addr::initMainMenuModeDescriptionPanel, 0, 100);
    game::createCallbackTask(rdram(), addr::initRaceSetupPreviewCornerMasks, 0, 100);
    int frames = 0;
    for (; frames < 300 && phase(kDemo) != addr::initMainMenuModePreviewRaceSelectionMenu; ++frames)
        framePass(frames % 2 == 0 ? kA : 0);
    ASSERT_EQ(phase(kDemo), addr::initMainMenuModePreviewRaceSelectionMenu) << "after " << frames << " frames";

    // The grid at rest: B takes the back cell and leaves for the main menu.
    game::removeGameTask(rdram(), kDemo);
    game::initCallbackTaskScheduler(rdram(), 0);
    kernel.memory.set_u16(game::menuFadeAlpha, 0);
    kernel.memory.set_u8(game::menuSelectionDone, 0);
    open(addr::updateMainMenuModePreviewRaceSelectionMenu, {});
    game::createCallbackTask(rdram(), addr::initMainMenuModeSelectGrid, 0, 100);
    pass();
    for (frames = 0; frames < 60 && task(kDemo) != 0; ++frames)
        pass(frames == 0 ? kB : 0);
    EXPECT_EQ(task(kDemo), 0u) << "after " << frames << " frames";
    EXPECT_EQ(state(game::kMainMenuTask), game::kGameTaskStarting);
}

const UnknownTables kUnknownTables[] = {
    {"EveryTableKnown", true, true, true, true},   {"NoDescriptions", false, true, true, true},
    {"NoTitles", true, false, true, true},         {"NoDurations", true, true, false, true},
    {"NoGridNeighbours", true, true, true, false}, {"NoTableKnown", false, false, false, false},
};
INSTANTIATE_TEST_SUITE_P(Table, NoTrap, ::testing::ValuesIn(kUnknownTables),
                         [](const auto& info) { return std::string(info.param.name); });

// The training course's opening dialog with its scripts known or not: A
// every other frame once the course has faded in gets the player through to
// the lesson's run.
TEST_P(NoTrap, TheTrainingDialogLetsThePlayerThroughToTheLesson) {
    constexpr uint32_t kSlots = 0x80300600;
    kernel.memory.set_u16(kSlots, 10);
    kernel.memory.set_u16(kSlots + 2, 0xFFFF);
    if (GetParam().descriptions)
        game::setDemoDataAddress(DemoData::trainingDialogScripts, kSlots);
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 1);
    kernel.memory.set_u16(game::menuFadeAlpha, 255);
    open(addr::fadeInTrainingCourseRace, {0});
    game::createCallbackTask(rdram(), addr::initTrainingCourseOpeningDialog, 0, 100);
    game::createCallbackTask(rdram(), addr::initTrainingCourseLessonTitlePanel, 0, 99);
    game::createCallbackTask(rdram(), addr::initRaceSetupPreviewCornerMasks, 0, 100);
    int frames = 0;
    for (; frames < 300 && phase(kDemo) != addr::runTrainingCourseUntilLessonEnd; ++frames) {
        pass(frames >= 20 && frames % 2 == 0 ? kA : 0);
        if (const uint32_t d = withCallback(addr::updateTrainingCourseDialog); d != 0)
            game::drawTrainingCourseDialog(rdram(), d);
    }
    EXPECT_EQ(phase(kDemo), addr::runTrainingCourseUntilLessonEnd) << "after " << frames << " frames";
}

// ---- The training course ----

TEST(TrainingLessons, TheTableOfCoursesRacersAndEndSections) {
    struct Row {
        int16_t course;
        uint8_t racers;
        int16_t end;
    };
    const Row expected[9] = {{0, 1, 80},  {0, 1, 156}, {0, 1, 156}, {0, 1, 156}, {0, 1, 156},
                             {0, 1, 180}, {9, 4, 22},  {9, 4, 22},  {9, 1, 54}};
    for (uint32_t n = 0; n < 9; ++n) {
        EXPECT_EQ(game::kTrainingLessons[n].course, expected[n].course) << n + 1;
        EXPECT_EQ(game::kTrainingLessons[n].racers, expected[n].racers) << n + 1;
        EXPECT_EQ(game::kTrainingLessons[n].endSection, expected[n].end) << n + 1;
    }
}

TEST_F(FrontEndRaces, ALessonNumberOutsideOneToNineIsHeldWithinThem) {
    const uint32_t cell = game::raceSession + game::race_session::trainingFlag;
    for (const auto& [stored, lesson] :
         std::vector<std::pair<uint8_t, uint32_t>>{{0, 1}, {1, 1}, {5, 5}, {9, 9}, {10, 9}, {255, 9}}) {
        kernel.memory.set_u8(cell, stored);
        EXPECT_EQ(game::trainingLesson(rdram()), lesson) << int(stored);
    }
}

TEST_F(FrontEndRaces, TheFlowStartsOnLessonOneAfterAnEmptyQueuePass) {
    open(addr::startTrainingCourseFlow, {});
    pass();
    EXPECT_EQ(kernel.memory.u8(game::raceSession + game::race_session::trainingFlag), 1);
    EXPECT_EQ(phase(kDemo), addr::queueTrainingCourseRaceInit);
    pass();
    EXPECT_EQ(phase(kDemo), addr::initTrainingCourseRace);
}

TEST_F(FrontEndRaces, OnlyEqualityWithTheEndSectionEndsALesson) {
    struct Case {
        uint8_t lesson;
        std::vector<int16_t> sections;
        int endsOnPass;  // 0: never
    };
    const std::vector<Case> cases = {
        {1, {10, 79, 156, 81, 80}, 5},
        {1, {156, 156, 200}, 0},
        {7, {21, 23, 22}, 3},
        {9, {22, 53, 55, 60}, 0},
    };
    for (const Case& c : cases) {
        game::removeGameTask(rdram(), kDemo);
        kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, c.lesson);
        open(addr::runTrainingCourseUntilLessonEnd, {7});
        int ended = 0;
        for (size_t p = 0; p < c.sections.size() && ended == 0; ++p) {
            kernel.memory.set_u16(racer(0) + game::race_player::surfaceHint, static_cast<uint16_t>(c.sections[p]));
            kernel.memory.set_u32(game::screenExitCode, 1);
            pass();
            EXPECT_EQ(word(kDemo, 0), 0);
            EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 0);
            if (phase(kDemo) == addr::fadeInTrainingCourseLessonEndMenu) {
                ended = static_cast<int>(p) + 1;
                EXPECT_EQ(musicValue(), 64);
            }
        }
        EXPECT_EQ(ended, c.endsOnPass) << "lesson " << int(c.lesson);
    }
}

TEST_F(FrontEndRaces, TheTrainingZoomEndsOnItsSixteenthStepInTheRun) {
    open(addr::zoomTrainingCourseRaceViewport, {0});
    for (int d = 1; d <= 16; ++d) {
        pass();
        ASSERT_EQ(phase(kDemo), d == 16 ? addr::runTrainingCourseUntilLessonEnd : addr::zoomTrainingCourseRaceViewport);
        if (d == 8) {
            const uint32_t v = game::viewports;
            EXPECT_EQ(kernel.memory.s16(v + 0xAE) - kernel.memory.s16(v + 0xAA), 164);
            EXPECT_EQ((kernel.memory.s16(v + 0xAE) + kernel.memory.s16(v + 0xAA)) / 2, 100);
        }
    }
    EXPECT_EQ(musicValue(), 15);
}

// ---- The lesson end menu ----

struct MenuPress {
    uint32_t pressed;
    uint16_t option;
    Sounds sounds;
};
struct LessonEndMenuCase {
    const char* name;
    uint8_t lesson;
    uint16_t startOption;
    std::vector<MenuPress> presses;
    uint8_t choice;  // menuSelectionDone after the last press
};
class LessonEndMenus : public FrontEndRaces, public ::testing::WithParamInterface<LessonEndMenuCase> {};

TEST_P(LessonEndMenus, TheOfferedOptionsTheCursorAndTheChoice) {
    const LessonEndMenuCase& c = GetParam();
    namespace em = game::lesson_end_menu;
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, c.lesson);
    kernel.memory.set_u32(kSoundEffectQueueWriteIndex, 0);
    const uint32_t menu = game::createCallbackTask(rdram(), addr::initTrainingCourseLessonEndMenu, 0, 100);
    game::initTrainingCourseLessonEndMenu(rdram(), menu);
    EXPECT_EQ(kernel.memory.u16(menu + em::option), c.startOption);
    EXPECT_EQ(kernel.memory.s16(menu + em::cursorY), c.lesson == 9 ? -18 : -26);
    uint32_t soundsBefore = 0;
    for (const MenuPress& p : c.presses) {
        kernel.memory.set_u32(game::inputPressed, p.pressed);
        game::updateTrainingCourseLessonEndMenu(rdram(), menu);
        EXPECT_EQ(kernel.memory.u16(menu + em::option), p.option) << std::hex << p.pressed;
        Sounds sounds;
        for (uint32_t i = soundsBefore; i < kernel.memory.u32(kSoundEffectQueueWriteIndex); ++i)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        soundsBefore = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        EXPECT_EQ(sounds, p.sounds) << std::hex << p.pressed;
    }
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), c.choice);
    EXPECT_EQ(kernel.memory.u32(menu + game::callback_task::callback), addr::redrawTrainingCourseLessonEndMenu);
}

constexpr uint32_t kMenuUpPress = 0x0800, kMenuDownPress = 0x20000;
const LessonEndMenuCase kLessonEndMenus[] = {
    {"UpOnNextAndDownOnQuitAreSilent",
     3,
     0,
     {{kMenuUpPress, 0, {}},
      {kMenuDownPress, 1, {25}},
      {kMenuDownPress, 2, {25}},
      {kMenuDownPress, 2, {}},
      {kA, 2, {1}}},
     3},
    {"BothDirectionsAtOnceApplyUpFirst", 5, 0, {{kMenuUpPress | kMenuDownPress, 1, {25}}, {kStart, 1, {1}}}, 2},
    {"AfterLessonNineTheCursorStartsOnQuitAndCannotReachNext",
     9,
     2,
     {{kMenuUpPress, 1, {25}}, {kMenuUpPress, 1, {}}, {kA, 1, {1}}},
     2},
    {"NextLesson", 8, 0, {{kA | kB, 0, {1}}}, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, LessonEndMenus, ::testing::ValuesIn(kLessonEndMenus),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontEndRaces, TheCursorPulsesBetween256And112OverThirtyTwoPasses) {
    namespace em = game::lesson_end_menu;
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 2);
    const uint32_t menu = game::createCallbackTask(rdram(), addr::initTrainingCourseLessonEndMenu, 0, 100);
    game::initTrainingCourseLessonEndMenu(rdram(), menu);
    kernel.memory.set_u32(game::inputPressed, 0);
    std::vector<int> alphas;
    for (int p = 0; p < 32; ++p) {
        game::updateTrainingCourseLessonEndMenu(rdram(), menu);
        alphas.push_back(kernel.memory.s16(menu + em::cursorAlpha));
    }
    EXPECT_EQ(alphas[15], 112);
    EXPECT_EQ(alphas[31], 256);
    EXPECT_EQ(kernel.memory.u16(menu + em::pulse), 0);
}

TEST_F(FrontEndRaces, TheRampFreezesAndDarkensTheRaceAndCreatesTheMenuOnItsEighthPass) {
    open(addr::fadeInTrainingCourseLessonEndMenu, {0});
    for (int p = 1; p <= 8; ++p) {
        kernel.memory.set_u8(game::raceSession + game::race_session::freezeFlag, 0);
        pass();
        ASSERT_EQ(freeze(), 1);
        ASSERT_EQ(kernel.memory.s16(game::viewports + 0x08), 16 * p);
        ASSERT_EQ(phase(kDemo),
                  p == 8 ? addr::waitForTrainingCourseLessonEndMenuSelection : addr::fadeInTrainingCourseLessonEndMenu);
    }
    // Created after the pass's race frame, the menu first runs on the next.
    const auto menusWith = [this](uint32_t callback) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            n += kernel.memory.u16(t + game::callback_task::inUse) != 0 &&
                 kernel.memory.u32(t + game::callback_task::callback) == callback;
        }
        return n;
    };
    EXPECT_EQ(menusWith(addr::initTrainingCourseLessonEndMenu), 1u);
    pass();
    EXPECT_EQ(menusWith(addr::updateTrainingCourseLessonEndMenu), 1u);
    EXPECT_EQ(kernel.memory.s16(game::viewports + 0x08), 128);
}

struct LessonEndRoute {
    const char* name;
    uint8_t lesson;
    uint8_t choice;
    uint8_t lessonAfter;
    uint32_t next;
};
class LessonEndRoutes : public FrontEndRaces, public ::testing::WithParamInterface<LessonEndRoute> {};

TEST_P(LessonEndRoutes, TheFadeToBlackTheWaitForTheFramesAndTheChoice) {
    const LessonEndRoute& c = GetParam();
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, c.lesson);
    kernel.memory.set_u8(game::menuSelectionDone, c.choice);
    open(addr::waitForTrainingCourseLessonEndMenuSelection, {});
    pass();
    EXPECT_EQ(freeze(), 1);
    EXPECT_EQ(phase(kDemo), addr::fadeOutTrainingCourseLessonEndMenu);
    for (int p = 1; p <= 16; ++p) {
        pass();
        ASSERT_EQ(freeze(), 1);
        ASSERT_EQ(phase(kDemo), p == 16 ? addr::handleTrainingCourseLessonEndMenuSelection
                                        : addr::fadeOutTrainingCourseLessonEndMenu);
    }
    EXPECT_EQ(holdAfterPass, 1);
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    pass();
    EXPECT_EQ(phase(kDemo), addr::handleTrainingCourseLessonEndMenuSelection);
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    pass();
    EXPECT_EQ(holdAfterPass, 0);
    EXPECT_EQ(phase(kDemo), c.next);
    EXPECT_EQ(kernel.memory.u8(game::raceSession + game::race_session::trainingFlag), c.lessonAfter);
    // (After lesson 9 the way out loads the closing screen's sheets, which
    // this harness cannot: the set-up world's test follows it.)
    if (c.next == addr::finishTrainingCourse && c.lesson != 9) {
        pass();
        EXPECT_EQ(phase(kDemo), addr::returnToMainMenuFromTrainingCourse);
        pass();
        EXPECT_EQ(task(kDemo), 0u);
        EXPECT_EQ(state(game::kMainMenuTask), game::kGameTaskStarting);
    }
}

const LessonEndRoute kLessonEndRoutes[] = {
    {"NextAfterLessonEightIsLessonNineThroughTheQueue", 8, 1, 9, addr::queueTrainingCourseRaceInit},
    {"NextNeverPassesNine", 9, 1, 9, addr::queueTrainingCourseRaceInit},
    {"RetryGoesStraightToTheSetUp", 4, 2, 4, addr::initTrainingCourseRace},
    {"QuitAfterLessonThreeGoesToTheMenu", 3, 3, 3, addr::finishTrainingCourse},
    {"QuitAfterLessonNineShowsTheEndingDialog", 9, 3, 9, addr::finishTrainingCourse},
    {"AStrayChoiceQuits", 2, 7, 2, addr::finishTrainingCourse},
};
INSTANTIATE_TEST_SUITE_P(Table, LessonEndRoutes, ::testing::ValuesIn(kLessonEndRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The training dialog and the lesson title panel ----

constexpr uint32_t kDialogSlots = 0x80320000;
constexpr uint32_t kHeader = 0x80321E00;

class Dialog : public FrontEndRaces {
protected:
    // Lesson 2's text: page 1 "a" (colour 3) new line "b", a space; page 2
    // "c". The ending text (slot 9): "d".
    void placeTexts() {
        const std::vector<uint16_t> lesson = {10, 0xFFFC, 3, 0xFFFD, 11, 0xFFFE, 0xFFFB, 12, 0xFFFF};
        for (size_t i = 0; i < lesson.size(); ++i)
            kernel.memory.set_u16(kDialogSlots + 760 + 2 * static_cast<uint32_t>(i), lesson[i]);
        kernel.memory.set_u16(kDialogSlots + 760 * 9, 13);
        kernel.memory.set_u16(kDialogSlots + 760 * 9 + 2, 0xFFFF);
        game::setDemoDataAddress(DemoData::trainingDialogScripts, kDialogSlots);
        kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 2);
    }
    uint32_t make(uint32_t init) {
        dialog = game::createCallbackTask(rdram(), init, 0, 100);
        if (init == addr::initTrainingCourseOpeningDialog)
            game::initTrainingCourseOpeningDialog(rdram(), dialog);
        else
            game::initTrainingCourseEndingDialog(rdram(), dialog);
        return dialog;
    }
    // One frame: the update, then (while the task lives) the draw.
    void frame(uint32_t pressed = 0) {
        kernel.memory.set_u32(game::inputPressed, pressed);
        const uint32_t callback = kernel.memory.u32(dialog + game::callback_task::callback);
        if (callback == addr::updateTrainingCourseDialog)
            game::updateTrainingCourseDialog(rdram(), dialog);
        else if (callback == addr::updateTrainingCourseDialogScrollOut)
            game::updateTrainingCourseDialogScrollOut(rdram(), dialog);
        else
            game::redrawTrainingCourseDialog(rdram(), dialog);
        if (kernel.memory.u16(dialog + game::callback_task::inUse) != 0)
            game::drawTrainingCourseDialog(rdram(), dialog);
    }
    int steps() { return kernel.memory.u8(dialog + game::training_dialog::steps); }
    int dialogState() { return kernel.memory.u8(dialog + game::training_dialog::state); }
    uint32_t dialog = 0;
};

TEST_F(Dialog, TypesOneStepEveryFourFramesAndCompletesThePageInTheDraw) {
    placeTexts();
    make(addr::initTrainingCourseOpeningDialog);
    EXPECT_EQ(kernel.memory.u32(dialog + game::training_dialog::page), kDialogSlots + 760);
    std::vector<int> s, st;
    for (int f = 0; f < 14; ++f) {
        frame();
        s.push_back(steps());
        st.push_back(dialogState());
    }
    // Three steps on the page (colour and new line free, the space counted);
    // the fourth reaches the page end in the draw of frame 13.
    EXPECT_EQ(s, (std::vector<int>{1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4}));
    EXPECT_EQ(st, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2}));
}

// Untouched, the page completes in frame 13's draw. A press in that frame
// meets the update while the page is still typing: the recount (three steps)
// reveals it silently and turns nothing, and the page end comes when the
// timer next adds a step, four frames later.
TEST_F(Dialog, APressInTheFrameThePageWouldCompleteCountsAsAPressWhileTyping) {
    placeTexts();
    make(addr::initTrainingCourseOpeningDialog);
    kernel.memory.set_u32(kSoundEffectQueueWriteIndex, 0);
    for (int f = 0; f < 12; ++f)
        frame();
    ASSERT_EQ(dialogState(), 0);
    ASSERT_EQ(steps(), 4);
    frame(kA);
    EXPECT_EQ(dialogState(), 0);
    EXPECT_EQ(steps(), 3);
    EXPECT_EQ(kernel.memory.u32(dialog + game::training_dialog::page), kDialogSlots + 760);
    EXPECT_EQ(kernel.memory.u32(kSoundEffectQueueWriteIndex), 0u);
    int frames = 0;
    while (dialogState() == 0 && frames < 8) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(dialogState(), 2);
    frame(kA);
    EXPECT_EQ(kernel.memory.u32(dialog + game::training_dialog::page), kDialogSlots + 760 + 14);
    EXPECT_EQ(kernel.memory.u32(kSoundEffectQueueWriteIndex), 1u);
}

TEST_F(Dialog, TheArrowsBlinkCountsModSixteenWhileThePageWaitsAndRestartsOnTheTurn) {
    placeTexts();
    make(addr::initTrainingCourseOpeningDialog);
    for (int f = 0; f < 13; ++f)
        frame();
    ASSERT_EQ(dialogState(), 2);
    std::vector<int> blinks;
    for (int f = 0; f < 17; ++f) {
        frame();
        blinks.push_back(kernel.memory.u8(dialog + game::training_dialog::blink));
    }
    EXPECT_EQ(blinks, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}));
    frame(kA);
    EXPECT_EQ(kernel.memory.u8(dialog + game::training_dialog::blink), 0);
    EXPECT_EQ(dialogState(), 0);
}

TEST_F(Dialog, ConfirmWhileTypingRevealsThePageWithoutTurningItThenTurnsAndCloses) {
    placeTexts();
    make(addr::initTrainingCourseOpeningDialog);
    kernel.memory.set_u32(kSoundEffectQueueWriteIndex, 0);
    frame();
    frame(kA);
    EXPECT_EQ(steps(), 3) << "the recount: two glyphs and the space";
    EXPECT_EQ(dialogState(), 0);
    EXPECT_EQ(kernel.memory.u32(kSoundEffectQueueWriteIndex), 0u) << "no sound for the reveal";
    frame();
    frame();  // the timer's fourth frame adds the step that reaches the page end
    EXPECT_EQ(dialogState(), 0);
    frame();
    EXPECT_EQ(dialogState(), 2);
    frame(kStart);
    EXPECT_EQ(kernel.memory.u32(dialog + game::training_dialog::page), kDialogSlots + 760 + 14);
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(dialogState(), 0);
    EXPECT_EQ(kernel.memory.u32(kSoundEffectQueueWriteIndex), 1u);
    for (int f = 0; f < 4; ++f)
        frame();
    EXPECT_EQ(dialogState(), 1);
    frame(kA);
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 1);
    std::vector<int> ys;
    for (int f = 0; f < 9 && kernel.memory.u16(dialog + game::callback_task::inUse) != 0; ++f) {
        frame();
        ys.push_back(kernel.memory.s16(dialog + game::training_dialog::y));
    }
    EXPECT_EQ(ys, (std::vector<int>{20, 36, 52, 68, 84, 100, 116, 132}));
    EXPECT_EQ(kernel.memory.u16(dialog + game::callback_task::inUse), 0);
}

TEST_F(Dialog, TheEndingDialogStartsOnTheTextAfterTheNinthAndStaysDrawnWhenClosed) {
    placeTexts();
    make(addr::initTrainingCourseEndingDialog);
    EXPECT_EQ(kernel.memory.u32(dialog + game::training_dialog::page), kDialogSlots + 760 * 9);
    EXPECT_EQ(kernel.memory.s16(dialog + game::training_dialog::y), -36);
    EXPECT_EQ(kernel.memory.s16(dialog + game::training_dialog::colour), 7);
    for (int f = 0; f < 6; ++f)
        frame();
    EXPECT_EQ(dialogState(), 1);
    frame(kA);
    EXPECT_EQ(kernel.memory.u32(dialog + game::callback_task::callback), addr::redrawTrainingCourseDialog);
}

// The closing screen after lesson 9: each pass the phase step, then the
// callback tasks, so the ending dialog's close is seen by the wait on the
// pass after it; 16 passes of fade-in, the wait, 16 passes of fade-out to
// the frame hold, the exit once no frame is in flight, and the main menu.
TEST_F(Dialog, TheClosingScreenFadesInWaitsForTheEndingDialogFadesOutAndReturnsToTheMenu) {
    placeTexts();
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 9);
    kernel.memory.set_u16(game::menuFadeAlpha, 255);
    kernel.memory.set_u8(game::menuSelectionDone, 0);
    open(addr::fadeInTrainingCourseEndingDialog, {});
    dialog = game::createCallbackTask(rdram(), addr::initTrainingCourseEndingDialog, 0, 100);
    for (int p = 1; p <= 16; ++p) {
        pass();
        ASSERT_EQ(alpha(), p == 16 ? 0 : 255 - 16 * p);
        ASSERT_EQ(phase(kDemo),
                  p == 16 ? addr::waitForTrainingCourseEndingDialog : addr::fadeInTrainingCourseEndingDialog);
    }
    EXPECT_EQ(kernel.memory.u32(dialog + game::callback_task::callback), addr::updateTrainingCourseDialog);
    pass();
    EXPECT_EQ(phase(kDemo), addr::waitForTrainingCourseEndingDialog);
    // The text's last page complete, as the draw leaves it: A closes it.
    kernel.memory.set_u8(dialog + game::training_dialog::state, 1);
    EXPECT_EQ(pass(kA), (Sounds{1}));
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 1);
    EXPECT_EQ(phase(kDemo), addr::waitForTrainingCourseEndingDialog) << "the wait ran before the dialog";
    EXPECT_EQ(kernel.memory.u32(dialog + game::callback_task::callback), addr::redrawTrainingCourseDialog);
    pass();
    EXPECT_EQ(phase(kDemo), addr::fadeOutTrainingCourseEndingDialog);
    for (int p = 1; p <= 16; ++p) {
        pass();
        ASSERT_EQ(alpha(), p == 16 ? 255 : 16 * p);
        ASSERT_EQ(phase(kDemo),
                  p == 16 ? addr::exitTrainingCourseEndingDialog : addr::fadeOutTrainingCourseEndingDialog);
    }
    EXPECT_EQ(holdAfterPass, 1);
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    pass();
    EXPECT_EQ(phase(kDemo), addr::exitTrainingCourseEndingDialog) << "a frame still in flight";
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    pass();
    EXPECT_EQ(holdAfterPass, 0);
    EXPECT_EQ(phase(kDemo), addr::returnToMainMenuFromTrainingCourse);
    pass();
    EXPECT_EQ(task(kDemo), 0u);
    EXPECT_EQ(state(game::kMainMenuTask), game::kGameTaskStarting);
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 0);
}

TEST_F(Dialog, AWalkStopsAtTheEndOfItsSlot) {
    placeTexts();
    // Slot 0 (lesson 1) holds glyphs only, no end code.
    for (uint32_t i = 0; i < 380; ++i)
        kernel.memory.set_u16(kDialogSlots + 2 * i, 5);
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 1);
    make(addr::initTrainingCourseOpeningDialog);
    frame(kA);
    EXPECT_EQ(steps(), 380 % 256) << "380 glyphs counted within the slot, the count a byte";
    kernel.memory.set_u8(dialog + game::training_dialog::steps, 255);
    frame();
    EXPECT_EQ(dialogState(), 0);
}

// Lesson 1 from its fade-in through the dialog, the zoom, a scripted end
// section, the end menu's retry back to the set-up, and then its quit to the
// main menu (the widgets' draws run after each pass, as the frame runs them).
TEST_F(Dialog, LessonOneThroughItsDialogZoomAndEndMenuToRetryThenQuit) {
    // The race frame resets the frame's render scratch: this run has one.
    game::initRelocatableHeap(rdram());
    game::initMenuAssetHandles(rdram());
    game::allocRenderCallbackScratchBuffer(rdram());
    game::resetRenderScratchAllocator(rdram());
    kernel.memory.set_u16(kDialogSlots, 10);
    kernel.memory.set_u16(kDialogSlots + 2, 0xFFFF);
    game::setDemoDataAddress(DemoData::trainingDialogScripts, kDialogSlots);
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 1);
    kernel.memory.set_u16(game::menuFadeAlpha, 255);
    open(addr::fadeInTrainingCourseRace, {0});
    game::createCallbackTask(rdram(), addr::initTrainingCourseOpeningDialog, 0, 100);
    game::createCallbackTask(rdram(), addr::initTrainingCourseLessonTitlePanel, 0, 99);
    game::createCallbackTask(rdram(), addr::initRaceSetupPreviewCornerMasks, 0, 100);
    const auto withCallback = [this](uint32_t callback) {
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t t = game::callbackTaskRecord(i);
            if (kernel.memory.u16(t + game::callback_task::inUse) != 0 &&
                kernel.memory.u32(t + game::callback_task::callback) == callback)
                return t;
        }
        return 0u;
    };
    const auto framePass = [&](uint32_t pad = 0) {
        pass(pad);
        if (const uint32_t d = withCallback(addr::updateTrainingCourseDialog); d != 0)
            game::drawTrainingCourseDialog(rdram(), d);
    };
    for (int p = 1; p <= 16; ++p) {
        framePass();
        ASSERT_EQ(phase(kDemo), p == 16 ? addr::waitForTrainingCourseStartSelection : addr::fadeInTrainingCourseRace);
    }
    EXPECT_EQ(alpha(), 0);
    for (int p = 0; p < 8; ++p)
        framePass();
    EXPECT_EQ(phase(kDemo), addr::waitForTrainingCourseStartSelection) << "the dialog is still open";
    framePass(kA);
    framePass();
    EXPECT_EQ(phase(kDemo), addr::zoomTrainingCourseRaceViewport);
    EXPECT_EQ(withCallback(addr::updateRaceSetupPreviewCornerMasks), 0u) << "the masks went with the confirm";
    EXPECT_NE(withCallback(addr::updateTrainingCourseLessonTitlePanelScrollOut), 0u);
    for (int p = 0; p < 16; ++p)
        framePass();
    EXPECT_EQ(phase(kDemo), addr::runTrainingCourseUntilLessonEnd);
    kernel.memory.set_u16(racer(0) + game::race_player::surfaceHint, 156);
    framePass();
    EXPECT_EQ(phase(kDemo), addr::runTrainingCourseUntilLessonEnd) << "156 does not end lesson 1";
    kernel.memory.set_u16(racer(0) + game::race_player::surfaceHint, 80);
    framePass();
    EXPECT_EQ(phase(kDemo), addr::fadeInTrainingCourseLessonEndMenu);
    for (int p = 0; p < 9; ++p)
        framePass();
    EXPECT_EQ(phase(kDemo), addr::waitForTrainingCourseLessonEndMenuSelection);
    framePass(kMenuDownPress);
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    framePass(kA);
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 2);
    EXPECT_EQ(phase(kDemo), addr::fadeOutTrainingCourseLessonEndMenu);
    for (int p = 0; p < 16; ++p)
        framePass();
    EXPECT_EQ(phase(kDemo), addr::handleTrainingCourseLessonEndMenuSelection);
    framePass();
    EXPECT_EQ(phase(kDemo), addr::handleTrainingCourseLessonEndMenuSelection) << "a frame still in flight";
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    framePass();
    EXPECT_EQ(phase(kDemo), addr::initTrainingCourseRace) << "retry: the same lesson's set-up";
    EXPECT_EQ(kernel.memory.u8(game::raceSession + game::race_session::trainingFlag), 1);
    // Quit from the same menu state: straight back to the main menu.
    kernel.memory.set_u8(game::menuSelectionDone, 3);
    kernel.memory.set_u32(game::gameTaskSlot(task(kDemo), 0), addr::handleTrainingCourseLessonEndMenuSelection);
    framePass();
    framePass();
    framePass();
    EXPECT_EQ(task(kDemo), 0u);
    EXPECT_EQ(state(game::kMainMenuTask), game::kGameTaskStarting);
}

TEST_F(FrontEndRaces, TheTitlePanelWritesTheLessonDigitAndScrollsUpTwelveFrames) {
    for (uint32_t i = 0; i < 12; ++i)
        kernel.memory.set_u16(kHeader + 2 * i, static_cast<uint16_t>(20 + i));
    kernel.memory.set_u16(kHeader + 24, 0xFFFF);
    game::setDemoDataAddress(DemoData::trainingLessonHeaderScript, kHeader);
    kernel.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 6);
    const uint32_t panel = game::createCallbackTask(rdram(), addr::initTrainingCourseLessonTitlePanel, 0, 99);
    game::initTrainingCourseLessonTitlePanel(rdram(), panel);
    game::updateTrainingCourseLessonTitlePanel(rdram(), panel);
    game::drawTrainingCourseLessonTitlePanel(rdram(), panel);
    EXPECT_EQ(kernel.memory.u16(kHeader + 0x12), 6);
    kernel.memory.set_u8(game::menuSelectionDone, 1);
    game::updateTrainingCourseLessonTitlePanel(rdram(), panel);
    int drawn = 0;
    while (kernel.memory.u16(panel + game::callback_task::inUse) != 0 && drawn < 20) {
        game::updateTrainingCourseLessonTitlePanelScrollOut(rdram(), panel);
        drawn += kernel.memory.u16(panel + game::callback_task::inUse) != 0;
    }
    EXPECT_EQ(drawn, 12);
}

// ---- The training widgets as drawn ----

// The window frame sheet (slot 42) and the level font in the caption glyph
// slot (41) on a 320 x 240 area with its origin at (160, 120).
struct TrainingDrawn {
    TrainingDrawn() : rdram(world.rdram()) {
        world.setDrawArea(320, 240, 160, 120);
        game::initCallbackTaskScheduler(rdram, 0);
        window = world.placeInSlot(
            game::kMenuWindowFrameSlot,
            menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kWindowFrames, menu_test::FrameSpec{16, 16, 0}),
                                  menu_test::distinctPalette(3)));
        const std::vector<uint8_t> fontBytes = menu_test::levelFontBytes(48, 16);
        font = world.placeInSlot(game::kMenuTextGlyphSlot, fontBytes);
        fontEnd = font + static_cast<uint32_t>(fontBytes.size());
    }
    ~TrainingDrawn() {
        for (uint32_t d = 0; d < static_cast<uint32_t>(DemoData::count); ++d)
            game::setDemoDataAddress(static_cast<DemoData>(d), 0);
    }
    void codes(uint32_t at, const std::vector<uint16_t>& list) {
        for (uint16_t c : list) {
            world.memory.set_u16(at, c);
            at += 2;
        }
    }
    std::vector<menu_test::DrawnSprite> drawn(void (*draw)(uint8_t*, uint32_t), uint32_t task) {
        world.taken();
        draw(rdram, task);
        return menu_test::withGlyphLevels(rdram, menu_test::drawnSprites(world.taken()), font, fontEnd);
    }
    menu_test::DrawnSprite piece(int x, int y, uint32_t frame, int shade = 256) {
        return {x,
                y,
                16,
                16,
                menu_test::frameImage(rdram, window, frame),
                menu_test::sheetPalette(window, kWindowFrames, 0),
                shade};
    }
    // Glyphs in a fixed colour at full brightness (white 31).
    menu_test::DrawnSprite glyph(uint32_t code, int x, int y, uint32_t colour) {
        return {x, y, 16, 16, menu_test::frameImage(rdram, font, code), colour, 31};
    }
    // The dialog's frame with its top-left corner at screen (left, top): 15
    // edges across (16 pixels from left + 16), three rows down, no fill.
    std::vector<menu_test::DrawnSprite> dialogFrame(int left, int top) {
        std::vector<menu_test::DrawnSprite> out = {piece(left, top, 2), piece(left + 252, top, 4)};
        for (int i = 0; i < 15; ++i) {
            out.push_back(piece(left + 16 + 16 * i, top, 3));
            out.push_back(piece(left + 16 + 16 * i, top + 56, 8));
        }
        out.push_back(piece(left, top + 56, 7));
        out.push_back(piece(left + 252, top + 56, 9));
        for (int j = 0; j < 3; ++j) {
            out.push_back(piece(left, top + 16 + 16 * j, 5));
            out.push_back(piece(left + 252, top + 16 + 16 * j, 6));
        }
        return out;
    }
    static constexpr uint32_t kWindowFrames = 25;
    menu_test::MenuWorld world;
    uint8_t* rdram;
    uint32_t window = 0, font = 0, fontEnd = 0;
};

// Lesson 2's opening dialog at (-128, 4), screen X = 32, Y = 124: the frame's
// corner at (X - 4, Y + 20) = (28, 144), its bottom row at Y + 76 = 200; the
// text from (X, Y + 24) = (32, 148) in colour 7. Its page: glyph 10, colour
// 3, a new line, glyph 11, a space, the page end; then glyph 12.
// 1. The first draw shows one step: glyph 10 at (32, 148).
// 2. Confirm while typing reveals three steps: glyph 10, then glyph 11 in
//    colour 3 one line down at (32, 164); the space draws nothing; no arrow.
// 3. Three draws later the timer's fourth count adds the fourth step, which
//    meets the page end: the arrow, frame 0 (blink 0), at (X + 244, Y + 72) =
//    (276, 196).
// 4. Eight updates waiting count the blink to 8: frame 1 (above 7).
// 5. Confirm turns the page: glyph 12 alone, back in colour 7.
TEST(TrainingDialogDrawn, TheFrameTheTypedGlyphsInTheirColoursAndTheBlinkingArrow) {
    TrainingDrawn t;
    constexpr uint32_t kSlots = 0x80320000;
    t.codes(kSlots + 760, {10, 0xFFFC, 3, 0xFFFD, 11, 0xFFFE, 0xFFFB, 12, 0xFFFF});
    game::setDemoDataAddress(DemoData::trainingDialogScripts, kSlots);
    t.world.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 2);
    t.world.memory.set_u8(game::menuSelectionDone, 0);
    const uint32_t dialog = game::createCallbackTask(t.rdram, addr::initTrainingCourseOpeningDialog, 0, 100);
    game::initTrainingCourseOpeningDialog(t.rdram, dialog);
    const auto frame = [&](uint32_t pressed) {
        t.world.memory.set_u32(game::inputPressed, pressed);
        game::updateTrainingCourseDialog(t.rdram, dialog);
        return t.drawn(game::drawTrainingCourseDialog, dialog);
    };
    const auto with = [&](std::vector<menu_test::DrawnSprite> tail) {
        std::vector<menu_test::DrawnSprite> out = t.dialogFrame(28, 144);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    EXPECT_EQ(frame(0), with({t.glyph(10, 32, 148, 7)})) << "one step";
    const std::vector<menu_test::DrawnSprite> page = {t.glyph(10, 32, 148, 7), t.glyph(11, 32, 164, 3)};
    EXPECT_EQ(frame(kA), with(page)) << "revealed";
    frame(0);
    frame(0);
    std::vector<menu_test::DrawnSprite> waiting = page;
    waiting.push_back(t.piece(276, 196, 0));
    EXPECT_EQ(frame(0), with(waiting)) << "the page end reached";
    for (int f = 0; f < 7; ++f)
        frame(0);
    waiting.back() = t.piece(276, 196, 1);
    EXPECT_EQ(frame(0), with(waiting)) << "blink 8";
    EXPECT_EQ(frame(kA), with({t.glyph(12, 32, 148, 7)})) << "the next page";
}

// Lesson 3's title panel at (-72, -72): the header from (x - 16, y) = (-88,
// -72), screen (72, 48), in colour 5: glyph 30, a space, glyph 31 at 72 + 32
// = 104, then the lesson digit as its tenth code, glyph 3, at 72 + 9 * 16 =
// 216. The title (glyphs 33, 34) at the title x of lesson 3, -40 (screen
// 120, 136), and y + 24 = -48 (screen 72), in colour 4. Once the dialog is
// closed the first scroll-out pass raises both lines by 10; the title's x
// stays.
// The ending dialog at (-128, -36), screen (32, 84): the frame from (28,
// 104), glyph 13 at (32, 108) in colour 7; the end code reached, the arrow at
// (276, 156); after confirm it stays drawn without the arrow.
TEST(TrainingDialogDrawn, TheTitlePanelScrollsUpWithItsDigitAndTheEndingDialogStaysWithoutItsArrow) {
    TrainingDrawn t;
    constexpr uint32_t kSlots = 0x80320000, kHeaderScript = 0x80321E00, kTitleScripts = 0x80321F00,
                       kTitleX = 0x80322000;
    t.codes(kHeaderScript, {30, 0xFFFE, 31, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0, 0xFFFF});
    t.codes(kTitleScripts + 40 * 2, {33, 34, 0xFFFF});
    t.codes(kTitleX, {0, 100, 100, static_cast<uint16_t>(-40), 100});
    game::setDemoDataAddress(DemoData::trainingLessonHeaderScript, kHeaderScript);
    game::setDemoDataAddress(DemoData::trainingLessonTitleScripts, kTitleScripts);
    game::setDemoDataAddress(DemoData::trainingLessonTitleX, kTitleX);
    t.world.memory.set_u8(game::raceSession + game::race_session::trainingFlag, 3);
    t.world.memory.set_u8(game::menuSelectionDone, 0);
    const uint32_t panel = game::createCallbackTask(t.rdram, addr::initTrainingCourseLessonTitlePanel, 0, 99);
    game::initTrainingCourseLessonTitlePanel(t.rdram, panel);
    game::updateTrainingCourseLessonTitlePanel(t.rdram, panel);
    const auto lines = [&](int y) {
        return std::vector<menu_test::DrawnSprite>{t.glyph(30, 72, y, 5), t.glyph(31, 104, y, 5), t.glyph(3, 216, y, 5),
                                                   t.glyph(33, 120, y + 24, 4), t.glyph(34, 136, y + 24, 4)};
    };
    EXPECT_EQ(t.drawn(game::drawTrainingCourseLessonTitlePanel, panel), lines(48)) << "shown";
    t.world.memory.set_u8(game::menuSelectionDone, 1);
    game::updateTrainingCourseLessonTitlePanel(t.rdram, panel);
    game::updateTrainingCourseLessonTitlePanelScrollOut(t.rdram, panel);
    EXPECT_EQ(t.drawn(game::drawTrainingCourseLessonTitlePanel, panel), lines(38)) << "the first step up";

    t.codes(kSlots + 760 * 9, {13, 0xFFFF});
    game::setDemoDataAddress(DemoData::trainingDialogScripts, kSlots);
    t.world.memory.set_u8(game::menuSelectionDone, 0);
    const uint32_t dialog = game::createCallbackTask(t.rdram, addr::initTrainingCourseEndingDialog, 0, 100);
    game::initTrainingCourseEndingDialog(t.rdram, dialog);
    const auto frame = [&](uint32_t pressed) {
        t.world.memory.set_u32(game::inputPressed, pressed);
        if (t.world.memory.u32(dialog + game::callback_task::callback) == addr::updateTrainingCourseDialog)
            game::updateTrainingCourseDialog(t.rdram, dialog);
        else
            game::redrawTrainingCourseDialog(t.rdram, dialog);
        return t.drawn(game::drawTrainingCourseDialog, dialog);
    };
    std::vector<menu_test::DrawnSprite> shown = t.dialogFrame(28, 104);
    shown.push_back(t.glyph(13, 32, 108, 7));
    for (int f = 0; f < 4; ++f)
        frame(0);
    std::vector<menu_test::DrawnSprite> waiting = shown;
    waiting.push_back(t.piece(276, 156, 0));
    EXPECT_EQ(frame(0), waiting) << "the end code reached";
    EXPECT_EQ(frame(kA), shown) << "closed, still drawn";
}

// The lesson end menu's box at (-48, -48), screen (112, 72): corners at
// (112, 72) and (112 + 80, 72), edges and fill on the 16-pixel grid to row
// 72 + 64 = 136; the label (frame 21) at (120, 76), the digit (frame 11 + n)
// at (112 + 68, 76) = (180, 76); the cursor (frame 10) from (-44, first y),
// screen (116, 120 + first y).
// - Lesson 3, Down once: options 22, 23, 24 at (120, 96), (120, 112), (120,
//   128), the highlighted 23 at 256 and the others at 96; the cursor on it at
//   (116, 94 + 16) = (116, 110) at 256 - 9 = 247.
// - Lesson 9, Up twice: only 23 and 24, at (120, 104) and (120, 120); the
//   highlight held on 23, the first offered; the cursor at (116, 120 - 18) =
//   (116, 102) at 256 - 9 - 9 = 238. Confirm puts it back at 256.
TEST(TrainingLessonEndMenuDrawn, TheBoxTheLessonDigitTheOfferedOptionsAndThePulsingCursor) {
    TrainingDrawn t;
    const auto box = [&](uint32_t lesson) {
        std::vector<menu_test::DrawnSprite> out = {t.piece(112, 72, 2), t.piece(192, 72, 4)};
        for (int i = 0; i < 4; ++i) {
            out.push_back(t.piece(128 + 16 * i, 72, 3));
            out.push_back(t.piece(128 + 16 * i, 136, 8));
        }
        out.push_back(t.piece(112, 136, 7));
        out.push_back(t.piece(192, 136, 9));
        for (int j = 0; j < 3; ++j) {
            out.push_back(t.piece(112, 88 + 16 * j, 5));
            out.push_back(t.piece(192, 88 + 16 * j, 6));
            for (int i = 0; i < 4; ++i)
                out.push_back(t.piece(128 + 16 * i, 88 + 16 * j, 11));
        }
        out.push_back(t.piece(120, 76, 21));
        out.push_back(t.piece(180, 76, 11 + lesson));
        return out;
    };
    const auto menuFor = [&](uint32_t lesson) {
        t.world.memory.set_u8(game::raceSession + game::race_session::trainingFlag, static_cast<uint8_t>(lesson));
        const uint32_t menu = game::createCallbackTask(t.rdram, addr::initTrainingCourseLessonEndMenu, 0, 100);
        game::initTrainingCourseLessonEndMenu(t.rdram, menu);
        return menu;
    };
    const auto update = [&](uint32_t menu, uint32_t pressed) {
        t.world.memory.set_u32(game::inputPressed, pressed);
        game::updateTrainingCourseLessonEndMenu(t.rdram, menu);
    };
    constexpr uint32_t kDpadDown = 0x0400, kDpadUp = 0x0800;

    const uint32_t third = menuFor(3);
    update(third, kDpadDown);
    std::vector<menu_test::DrawnSprite> expected = box(3);
    expected.push_back(t.piece(120, 96, 22, 96));
    expected.push_back(t.piece(120, 112, 23, 256));
    expected.push_back(t.piece(120, 128, 24, 96));
    expected.push_back(t.piece(116, 110, 10, 247));
    EXPECT_EQ(t.drawn(game::drawTrainingCourseLessonEndMenu, third), expected) << "lesson 3 on retry";

    game::initCallbackTaskScheduler(t.rdram, 0);
    const uint32_t ninth = menuFor(9);
    update(ninth, kDpadUp);
    update(ninth, kDpadUp);
    expected = box(9);
    expected.push_back(t.piece(120, 104, 23, 256));
    expected.push_back(t.piece(120, 120, 24, 96));
    expected.push_back(t.piece(116, 102, 10, 238));
    EXPECT_EQ(t.drawn(game::drawTrainingCourseLessonEndMenu, ninth), expected) << "lesson 9 held on retry";
    update(ninth, kA);
    expected.back().shade = 256;
    EXPECT_EQ(t.drawn(game::drawTrainingCourseLessonEndMenu, ninth), expected) << "confirmed";
}

}  // namespace front_end_races_test
}  // namespace phc::test
