// The pass award's widgets called alone: the podium's and the backdrop's
// command words by user id and viewport, the winner's silent still pose and
// its one voice, the opponents' delays, the banner's flight with its trail of
// afterimages, the quad's commands, the sprite's glint and the label's fade
// and palettes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/FixedMath.h"
#include "tests/game/screens/award/AwardTestSupport.h"

namespace phc::test::award_test {
namespace {

namespace addr = game::addr;
namespace bm = game::banner_model;
namespace sm = game::scene_model;
using gbi::Command;
using Commands = std::vector<Command>;

// Calls the pass award's update and draw functions on hand-made callback tasks and compares the
// display list words, render queues and task fields they leave behind. A test fills a task, picks
// a viewport and draws; drawn() empties the list before and after, so the words of two draws never
// mix. Render queues keep their entries from one update to the next until beginFrame, so several
// expected sizes are running totals. The character tests add an animation bank for the scene
// models, and the banner's flight runs through the whole callback task pass, as its afterimages
// are tasks of their own.
class Widgets : public AwardWorld {
protected:
    Widgets() { game::initCallbackTaskScheduler(rdram(), 2); }
    // The commands a direct draw appends, from an empty list.
    template <typename Draw>
    Commands drawn(Draw draw) {
        // Cleared first so that the result holds this draw's commands alone, and again after the
        // copy so that nothing is left in the list for a later check.
        clearCommands();
        draw();
        Commands out = words();
        clearCommands();
        return out;
    }
    void noUnknownCommands() {
        for (const std::string& line : commands())
            EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
    }
    // Walks the sound queue as a ring from a saved write index to the present one and collects the
    // second byte of each 6-byte entry. With a length of L, a mark of L - 1 and two new sounds, it
    // reads entries L - 1 and 0. Equal indices mean that nothing was queued.
    std::vector<int> soundsSince(uint32_t before) {
        std::vector<int> out;
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength)
            out.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return out;
    }
    uint32_t soundMark() { return kernel.memory.u32(kSoundEffectQueueWriteIndex); }
    uint32_t callback(uint32_t t) { return kernel.memory.u32(t + game::callback_task::callback); }
    // Five images cover the widgets here: the banner uses image 0 and the label images 1 to 4. The
    // last test leaves this call out, as it needs the slot empty.
    uint32_t sheet() {
        std::vector<menu_test::FrameSpec> frames(5, menu_test::FrameSpec{16, 8});
        return menu_test::placeInSlot(rdram(), game::kPassAwardSheetSlot,
                                      menu_test::sheetBytes(frames, menu_test::distinctPalette(2)));
    }
};

// ---- Podium and backdrop ----

TEST_F(Widgets, ThePodiumAndTheBackdropWriteTheirListsWordForWordInViewport0Only) {
    const uint32_t podium = menu_test::placeInSlot(rdram(), game::kPodiumModelSlot, std::vector<uint8_t>(64, 1));
    const uint32_t podiumTextures =
        menu_test::placeInSlot(rdram(), game::kPodiumTextureSlot, std::vector<uint8_t>(64, 2));
    const uint32_t backdrop =
        menu_test::placeInSlot(rdram(), game::kCourseBackdropModelSlot, std::vector<uint8_t>(64, 3));
    const uint32_t backdropTextures =
        menu_test::placeInSlot(rdram(), game::kCourseBackdropTextureSlot, std::vector<uint8_t>(64, 4));
    beginFrame(0);
    const Commands head = {
        {0xE7000000, 0}, {0xBC000806, podium}, {0xBC000C06, podiumTextures}, {0x01020040, 0x800DEE50}};
    // One list for each of the levels 0 to 2, the level being the task's user id. Level 3 has no
    // list and must not index this array: its draw ends after the four head commands.
    const uint32_t lists[] = {0x02000000, 0x020006C8, 0x02000D78};
    for (int16_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const uint32_t t = newTask(addr::renderPassAwardPodium, 0, level);
        Commands expected = head;
        if (level < 3)
            expected.push_back({0x06000000, lists[level]});
        EXPECT_EQ(drawn([&] { game::drawPassAwardPodiumModels(rdram(), t); }), expected);
        EXPECT_EQ(drawn([&] { game::drawPassAwardCourseBackdrop(rdram(), t); }),
                  (Commands{{0xE7000000, 0},
                            {0xBC000806, backdrop},
                            {0xBC000C06, backdropTextures},
                            {0x01020040, 0x800DEE50},
                            {0x06000000, 0x020058A8}}));
        for (uint8_t viewport : {1, 2, 3}) {
            setViewport(viewport);
            EXPECT_TRUE(drawn([&] {
                            game::drawPassAwardPodiumModels(rdram(), t);
                            game::drawPassAwardCourseBackdrop(rdram(), t);
                        }).empty())
                << "viewport " << int{viewport};
        }
        // Back to viewport 0 for the next level; left in viewport 3, both draws would write
        // nothing and the comparisons above would fail.
        setViewport(0);
    }
    // Drawn straight into the list and not through drawn(), which would clear the commands before
    // the next line can look at them.
    game::drawPassAwardPodiumModels(rdram(), newTask(addr::renderPassAwardPodium, 0, 1));
    noUnknownCommands();
}

TEST_F(Widgets, ThePodiumQueuesTheBackdropOnTheFarQueueAndItselfOnTheSecondLayerEachFrame) {
    beginFrame();
    const uint32_t t = newTask(addr::initPassAwardPodium, 0, 1);
    game::initPassAwardPodium(rdram(), t);
    EXPECT_EQ(callback(t), addr::renderPassAwardPodium);
    EXPECT_TRUE(queued(0x801248F8).empty()) << "the first frame only switches";
    for (int frame = 1; frame <= 2; ++frame) {
        game::renderPassAwardPodium(rdram(), t);
        uint32_t data = 0;
        // No beginFrame comes between the two renders, so the queue holds one entry after frame 1
        // and two after frame 2. The backdrop is queued with the podium's task as its data, since
        // it is drawn from that same task.
        EXPECT_EQ(queued(0x801248F8, &data), std::vector<uint32_t>(frame, addr::drawPassAwardCourseBackdrop));
        EXPECT_EQ(data, t);
        EXPECT_EQ(queued(0x801248A4, &data), std::vector<uint32_t>(frame, addr::drawPassAwardPodiumModels));
        EXPECT_EQ(data, t);
    }
}

// ---- The characters ----

class Characters : public Widgets {
protected:
    Characters() { kernel.call(game::fn::loadMainMenuSceneModelAnimationBank, {1}); }
    // Where the record will read its next pose. It moves on by sm::kFrameSize for each frame
    // played, so two equal readings mean that the model stood still.
    uint32_t nextFrame(int16_t slot) {
        return kernel.memory.u32(game::getMainMenuSceneModel(rdram(), slot) + sm::nextFrame);
    }
    uint16_t viewportOf(int16_t slot) {
        return kernel.memory.u16(game::getMainMenuSceneModel(rdram(), slot) + sm::viewport);
    }
};

TEST_F(Characters, TheWinnerStandsStillAndSilentDuringTheFadeThenSpeaksOnceAndMoves) {
    const uint32_t t = newTask(addr::initPassAwardWinner, 0, 3);
    kernel.call(game::fn::initPassAwardWinner, {t});
    ASSERT_NE(game::getMainMenuSceneModel(rdram(), 0), 0u);
    EXPECT_EQ(kernel.memory.u8(t + game::pass_award_winner::voicePending), 1);
    EXPECT_EQ(callback(t), addr::updatePassAwardWinner);
    const uint32_t record = game::getMainMenuSceneModel(rdram(), 0);
    EXPECT_EQ(s16(record + sm::character), 3);
    EXPECT_EQ(s16(record + sm::frameCount), static_cast<int16_t>(kAnimationFrames));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(s32(record + sm::position + 4 * axis), 0);
        EXPECT_EQ(s16(record + sm::angles + 2 * axis), 0);
    }
    const uint32_t pose = nextFrame(0);
    beginFrame();
    // A fade alpha of 8 stands for a fade still running; the winner is held until the alpha is 0.
    kernel.memory.set_u16(game::menuFadeAlpha, 8);
    const uint32_t mark = soundMark();
    for (int i = 0; i < 4; ++i)
        game::updatePassAwardWinner(rdram(), t);
    EXPECT_EQ(nextFrame(0), pose) << "unanimated during the fade";
    EXPECT_TRUE(soundsSince(mark).empty());
    EXPECT_EQ(queued(game::sceneModelRenderQueue).size(), 4u) << "drawn every frame";
    kernel.memory.set_u16(game::menuFadeAlpha, 0);
    game::updatePassAwardWinner(rdram(), t);
    // The mark dates from before the held frames, so a single entry shows both that the voice came
    // now and that it did not come earlier. Its number is the base plus the user id, 3. The same
    // update also moves the pose on and hands over to the stop callback.
    EXPECT_EQ(soundsSince(mark), std::vector<int>{static_cast<int>(kWinnerVoiceBase) + 3});
    EXPECT_EQ(nextFrame(0), pose + sm::kFrameSize);
    EXPECT_EQ(callback(t), addr::stopPassAwardWinner);
    EXPECT_EQ(viewportOf(0), 0);
    for (int i = 0; i < 5; ++i)
        game::stopPassAwardWinner(rdram(), t);
    EXPECT_EQ(soundsSince(mark).size(), 1u) << "the voice plays once";
    // The queue was last emptied by beginFrame above: four held frames, the speaking frame and
    // five frames of the stop callback make 10.
    EXPECT_EQ(queued(game::sceneModelRenderQueue).size(), 4u + 1u + 5u);
}

TEST_F(Characters, EachOpponentHoldsItsFirstPoseFifteenFramesPerPlaceAndIsDrawnInViewport1) {
    // Slot 0 is the winner's, so the opponents use slots 1 to 4. The user id is one more than the
    // slot, so mixing up the two would show in the character.
    for (int32_t k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        game::createPassAwardOpponent(rdram(), k, k + 1);
        const uint32_t t = tasksWith(addr::initPassAwardOpponent).back();
        EXPECT_EQ(s16(t + game::callback_task::userId), k + 1);
        EXPECT_EQ(s32(t + game::pass_award_opponent::modelSlot), k);
        kernel.call(game::fn::initPassAwardOpponent, {t});
        const auto slot = static_cast<int16_t>(k);
        const uint32_t record = game::getMainMenuSceneModel(rdram(), slot);
        ASSERT_NE(record, 0u);
        EXPECT_EQ(s16(record + sm::character), k + 1);
        // x comes from a table indexed by place, while the other two are the same for all four:
        // read as 16.16, 0xFFB50000 is -75 and 0x00A00000 is 160.
        EXPECT_EQ(s32(record + sm::position + 0), s32(game::passAwardOpponentX + 4 * k));
        EXPECT_EQ(kernel.memory.u32(record + sm::position + 4), 0xFFB50000u);
        EXPECT_EQ(kernel.memory.u32(record + sm::position + 8), 0x00A00000u);
        EXPECT_EQ(s16(record + sm::angles + 2), 2048);
        EXPECT_EQ(s16(t + game::pass_award_opponent::startDelay), 15 * k);
        EXPECT_EQ(callback(t), addr::updatePassAwardOpponent);
        const uint32_t pose = nextFrame(slot);
        // Place 1 holds for 15 updates and moves on the 16th; place 4 holds for 60 and moves on
        // the 61st.
        for (int frame = 1; frame <= 15 * k; ++frame) {
            game::updatePassAwardOpponent(rdram(), t);
            ASSERT_EQ(nextFrame(slot), pose) << "frame " << frame;
            ASSERT_EQ(viewportOf(slot), 1);
        }
        game::updatePassAwardOpponent(rdram(), t);
        EXPECT_EQ(nextFrame(slot), pose + sm::kFrameSize) << "moving from frame " << 15 * k + 1;
        EXPECT_EQ(viewportOf(slot), 1);
    }
}

TEST_F(Widgets, AnOpponentWithoutARecordIsSimplyLeftOut) {
    // Takes task records until newTask() returns 0, so that none is left for the opponent.
    while (newTask(addr::renderPassAwardPodium) != 0) {
    }
    const size_t live = liveTasks().size();
    game::createPassAwardOpponent(rdram(), 2, 1);
    EXPECT_EQ(liveTasks().size(), live);
}

// ---- The banner ----

// The flight frame by frame through the callback task pass: the model drawn
// for 63 frames with an afterimage left each frame, each afterimage drawn five
// times fading by 32 (at most six alive), the sprite from the 64th frame.
TEST_F(Widgets, TheBannerFliesSixtyThreeFramesLeavingFadingAfterimagesThenBecomesTheSprite) {
    const uint32_t model = newTask(addr::initCongratulationsBannerModel);
    game::initCongratulationsBannerModel(rdram(), model);
    // The flight starts at counter 0, where the sine a quarter turn ahead is 4096: y is 112 - 64 =
    // 48, or 0x0030 in the upper half of a 16.16 word, and z is 236, or 0x00EC.
    EXPECT_EQ(s32(model + bm::y), 0x00300000);
    EXPECT_EQ(s32(model + bm::z), 0x00EC0000);
    EXPECT_EQ(s16(model + bm::alpha), 255);
    // Read while the model already holds its record, so an equal count at the end allows for one
    // record in use, by then the sprite's.
    const uint16_t freeBefore = kernel.memory.u16(game::callbackTaskKindFreeCounter(0));
    int mostAlive = 0;
    for (int f = 1; f <= 80; ++f) {
        SCOPED_TRACE(::testing::Message() << "frame " << f);
        // Starts the frame with empty render queues, as the sizes below are counts for one frame
        // and not running totals.
        beginFrame();
        kernel.call(game::fn::updateCallbackTasks);
        const std::vector<uint32_t> afterimages = tasksWith(addr::updateCongratulationsBannerAfterimage);
        const int alive = static_cast<int>(afterimages.size());
        mostAlive = std::max(mostAlive, alive);
        // An afterimage left on frame i lives through frames i to i + 5, and one is left on each
        // of frames 1 to 63. On frame 3 those of 1 to 3 are alive, on frame 10 those of 5 to 10
        // (six), on frame 65 those of 60 to 63 (four), and from frame 69 on none.
        EXPECT_EQ(alive, std::max(0, std::min(f, 63) - std::max(1, f - 5) + 1));
        // The one left this frame is not queued until the next, so the count stops at f - 1: on
        // frame 10 five are drawn, those of 5 to 9, beside the model itself.
        const int drawnAfterimages = std::max(0, std::min(f - 1, 63) - std::max(1, f - 5) + 1);
        EXPECT_EQ(queued(game::bannerModelRenderQueue).size(),
                  static_cast<size_t>((f <= 63 ? 1 : 0) + drawnAfterimages));
        EXPECT_EQ(queued(game::bannerSpriteRenderQueue).size(), f >= 64 ? 1u : 0u);
        EXPECT_EQ(tasksWith(addr::updateCongratulationsBannerModel).size(), f <= 63 ? 1u : 0u);
        for (uint32_t a : afterimages) {
            const int16_t alpha = s16(a + bm::alpha);
            EXPECT_TRUE(alpha == 192 || alpha == 160 || alpha == 128 || alpha == 96 || alpha == 64 || alpha == 32)
                << alpha;
        }
        if (f <= 63) {
            // The newest afterimage (behind the older ones) holds this frame's place and roll.
            const uint32_t newest = afterimages.back();
            EXPECT_EQ(s16(newest + bm::alpha), 192);
            // The flight counter goes up by 16 a frame from 0, so frame 63 compares at 992, where
            // z has come from 236 down to about 82.
            EXPECT_EQ(s32(newest + bm::y), game::congratulationsBannerY(rdram(), 16 * (f - 1)));
            EXPECT_EQ(s32(newest + bm::z), game::congratulationsBannerZ(16 * (f - 1)));
            EXPECT_EQ(s16(newest + bm::roll), game::congratulationsBannerRoll(rdram(), 16 * (f - 1)));
        }
    }
    EXPECT_EQ(mostAlive, 6);
    EXPECT_EQ(kernel.memory.u16(game::callbackTaskKindFreeCounter(0)), freeBefore)
        << "the model's record went to the sprite; every afterimage's came back";
}

// The quad's commands for a record, only while viewport 2 is drawn.
TEST_F(Widgets, TheBannerQuadIsDrawnInViewport2OnlyWithItsMatrixAndTexture) {
    const uint32_t table = sheet();
    const uint32_t t = newTask(addr::updateCongratulationsBannerAfterimage);
    kernel.memory.set_words(t + bm::x, {0x00010000, 0x00500000, 0x00C00000});
    kernel.memory.set_u16(t + bm::roll, 700);
    kernel.memory.set_u16(t + bm::alpha, 96);
    beginFrame(0);
    for (uint8_t viewport : {0, 1, 3}) {
        setViewport(viewport);
        EXPECT_TRUE(drawn([&] { game::drawCongratulationsBannerModel(rdram(), t); }).empty()) << int{viewport};
    }
    setViewport(2);
    const Commands quad = drawn([&] { game::drawCongratulationsBannerModel(rdram(), t); });
    const uint32_t image = game::assetTableImage(rdram(), table, 0);
    const uint32_t palette =
        game::assetTablePalette(rdram(), table, kernel.memory.u16(game::assetTableEntry(table, 0) + 4));
    ASSERT_EQ(quad.size(), 19u);
    // The draw decides where the matrix goes, so its address is taken from the list itself; what
    // it holds is compared at the end of the test. The size is asserted first because this index
    // needs at least 16 commands.
    const uint32_t matrix = quad[15].w1;
    const Commands expected = {
        {0x06000000, 0x800D60E0},
        {0xFA000000, 0xFFFFFF60},
        {0xFD48006B, image},
        {0xF5481C00, 0x07080200},
        {0xE6000000, 0},
        {0xF4000000, 0x071B0040},
        {0xE7000000, 0},
        {0xF5401C00, 0x00080200},
        {0xF2000000, 0x00360040},
        {0xFD100000, palette},
        {0xE8000000, 0},
        {0xF5000100, 0x07000000},
        {0xE6000000, 0},
        {0xF0000000, 0x0703C000},
        {0xE7000000, 0},
        {0x01020040, matrix},
        {0x01000040, kCameraMatrix},
        {0x0400103F, 0x800D57C8},
        {0xB1060402, 0x00060200},
    };
    EXPECT_EQ(quad, expected);
    // The matrix packs the roll about z and the record's place.
    const uint32_t reference = 0x80260000, packed = 0x80260040;
    game::makeFixedRotationZ(rdram(), reference, 700);
    kernel.memory.set_words(reference + game::kFixedTransformTranslationOffset, {0x00010000, 0x00500000, 0x00C00000});
    game::packFixedTransformMatrix(rdram(), reference, packed);
    EXPECT_EQ(kernel.memory.bytes(matrix, 64), kernel.memory.bytes(packed, 64));
}

// The glint: the counter runs 1..60 then 0, the palette step follows it below
// 10; the sprite is drawn in viewport 2 only, with that step's palette.
TEST_F(Widgets, TheBannerSpriteGlintsEverySixtyOneFramesInViewport2) {
    const uint32_t table = sheet();
    // Entry 0 is palette 1 and entries 1 to 9 are palettes 11 to 19, so the ten steps all differ
    // and a step number used directly as a palette would not match.
    for (uint32_t i = 0; i < 10; ++i)
        kernel.memory.set_u16(game::congratulationsBannerPalettes + 2 * i, static_cast<uint16_t>(i == 0 ? 1 : 10 + i));
    const uint32_t t = newTask(addr::updateCongratulationsBannerSprite);
    beginFrame(2);
    for (int frame = 1; frame <= 130; ++frame) {
        SCOPED_TRACE(frame);
        game::updateCongratulationsBannerSprite(rdram(), t);
        const int16_t glint = static_cast<int16_t>(frame % 61);
        EXPECT_EQ(s16(t + game::banner_sprite::glint), glint);
        const int16_t step = glint < 10 ? glint : 0;
        EXPECT_EQ(s16(t + game::banner_sprite::paletteStep), step);
        // The frames drawn lie around the changes: steps 1 to 9, the return to step 0 on frame 10,
        // and the wrap, where frame 61 is back at 0 and frame 62 at step 1.
        if (frame <= 12 || (frame >= 60 && frame <= 63)) {
            const uint16_t palette = step == 0 ? 1 : static_cast<uint16_t>(10 + step);
            const Commands expected =
                drawn([&] { game::drawAssetTableSpriteWithExplicitPalette(rdram(), -108, -72, table, 0, palette); });
            EXPECT_EQ(drawn([&] { game::drawCongratulationsBannerSprite(rdram(), t); }), expected);
            // The comparison above would also hold if both draws wrote nothing, so the reference
            // must not be empty.
            ASSERT_FALSE(expected.empty());
        }
    }
    EXPECT_EQ(queued(game::bannerSpriteRenderQueue).size(), 130u);
    for (uint8_t viewport : {0, 1, 3}) {
        setViewport(viewport);
        EXPECT_TRUE(drawn([&] { game::drawCongratulationsBannerSprite(rdram(), t); }).empty());
    }
}

// ---- The label ----

TEST_F(Widgets, TheLabelWaitsEightyFramesThenFadesInByThirtyTwo) {
    beginFrame();
    const uint32_t t = newTask(addr::initPassAwardLabelFadeIn, 0, 1);
    game::initPassAwardLabelFadeIn(rdram(), t);
    EXPECT_EQ(callback(t), addr::updatePassAwardLabelFadeIn);
    // These updates use up the delay and leave alpha at 0; the 81st is the first to add 32 and to
    // queue a draw.
    for (int frame = 1; frame <= 80; ++frame)
        game::updatePassAwardLabelFadeIn(rdram(), t);
    EXPECT_TRUE(queued(game::passAwardLabelRenderQueue).empty()) << "nothing drawn during the delay";
    EXPECT_EQ(s16(t + game::pass_award_label::alpha), 0);
    // Seven steps of 32 reach 224. The eighth would make 256, more than the alpha byte of the
    // colour word can hold, so it stops at 255.
    const int16_t alphas[] = {32, 64, 96, 128, 160, 192, 224, 255, 255, 255};
    for (int16_t alpha : alphas) {
        game::updatePassAwardLabelFadeIn(rdram(), t);
        EXPECT_EQ(s16(t + game::pass_award_label::alpha), alpha);
    }
    EXPECT_EQ(queued(game::passAwardLabelRenderQueue).size(), std::size(alphas));
}

// The label's commands by level: its render state, image 1 and the level's
// image in the palette of gameFrameCounter & 3, then the closing list; in
// every viewport.
TEST_F(Widgets, TheLabelDrawsItsLevelImageInTheFrameCountersPaletteInEveryViewport) {
    const uint32_t table = sheet();
    for (uint32_t i = 0; i < 4; ++i)
        kernel.memory.set_u16(game::passAwardLabelPalettes + 2 * i, static_cast<uint16_t>(20 + i));
    // The left edges of image 1 and of the level's own image. They lie 124 apart at each level, so
    // the pair shifts as one.
    struct Place {
        int16_t wordX, levelX;
        uint16_t image;
    };
    const Place places[] = {{-140, -16, 2}, {-137, -13, 3}, {-126, -2, 4}};
    beginFrame(1);
    for (int16_t level = 0; level <= 3; ++level) {
        const uint32_t t = newTask(addr::updatePassAwardLabelFadeIn, 0, level);
        kernel.memory.set_u16(t + game::pass_award_label::alpha, 160);
        // Masked with 3, these counters give 0, 1, 2 and 3, so each of the palettes 20 to 23 is
        // used once, and 6 and 4095 show that the higher bits are dropped.
        for (int16_t counter : {int16_t{0}, int16_t{1}, int16_t{6}, int16_t{4095}}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " counter " << counter);
            kernel.memory.set_u16(game::gameFrameCounter, static_cast<uint16_t>(counter));
            Commands expected = {
                {0xE7000000, 0}, {0xFC119623, 0xFF2FFFFF}, {0xB900031D, 0x00504240}, {0xFA000000, 0xFFFFFFA0}};
            if (level < 3) {
                const Place& p = places[level];
                const Commands sprites = drawn([&] {
                    game::drawAssetTableSprite(rdram(), p.wordX, 56, table, 1);
                    game::drawAssetTableSpriteWithExplicitPalette(rdram(), p.levelX, 56, table, p.image,
                                                                  static_cast<uint16_t>(20 + (counter & 3)));
                });
                ASSERT_FALSE(sprites.empty());
                expected.insert(expected.end(), sprites.begin(), sprites.end());
            }
            expected.push_back({0x06000000, 0x800DEFF8});
            for (uint8_t viewport : {0, 2}) {
                setViewport(viewport);
                EXPECT_EQ(drawn([&] { game::drawPassAwardLabel(rdram(), t); }), expected);
            }
        }
    }
}

// Without its sheet (slot 34 or 42 empty) a draw leaves its images out
// instead of reading a table at address 0; the label keeps its render state.
TEST_F(Widgets, DrawsWhoseSheetIsNotLoadedLeaveTheirImagesOut) {
    // The frame is in viewport 2 because the banner draws nothing elsewhere; in another viewport
    // an empty list would say nothing about the missing sheet.
    beginFrame(2);
    const uint32_t banner = newTask(addr::updateCongratulationsBannerAfterimage);
    kernel.memory.set_u16(banner + bm::alpha, 160);
    EXPECT_TRUE(drawn([&] { game::drawCongratulationsBannerModel(rdram(), banner); }).empty());
    EXPECT_TRUE(drawn([&] {
                    game::drawCongratulationsBannerSprite(rdram(), newTask(addr::updateCongratulationsBannerSprite));
                }).empty());
    setViewport(0);
    EXPECT_TRUE(
        drawn([&] { game::drawFallingConfetti(rdram(), newTask(addr::updateFallingConfettiSway, 5)); }).empty());
    // At level 1 the label would draw two images if its sheet were there, so the five commands
    // below are what remains without them: the state, the alpha and the closing list.
    const uint32_t label = newTask(addr::updatePassAwardLabelFadeIn, 0, 1);
    kernel.memory.set_u16(label + game::pass_award_label::alpha, 255);
    EXPECT_EQ(drawn([&] { game::drawPassAwardLabel(rdram(), label); }), (Commands{{0xE7000000, 0},
                                                                                  {0xFC119623, 0xFF2FFFFF},
                                                                                  {0xB900031D, 0x00504240},
                                                                                  {0xFA000000, 0xFFFFFFFF},
                                                                                  {0x06000000, 0x800DEFF8}}));
}

}  // namespace
}  // namespace phc::test::award_test
