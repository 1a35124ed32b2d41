// The widgets that open a race, run frame by frame through the kernel's
// callback task pass on the HUD's drawing world: the countdown's timeline
// (sounds, shrink steps drawn, the release of the racers, the removal), the
// start overlay's glide, wait, animation and fall with its sound and its
// drawn frames, the overlay's and the target marker's command words once per
// frame for every viewport, the marker's states, and the course record
// banner's hold and fade with its images.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/flow/RaceControl.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/race/hud/HudTestSupport.h"

namespace {

using namespace game;
using phc::test::gbi::Command;
namespace overlay = race_start_overlay;
namespace marker = race_target_marker;

// The tests compare this address inside the draw commands; they do not look at what a matrix there
// would hold.
constexpr uint32_t kBillboardMatrix = 0x80250000;  // the viewport's camera-facing matrix

// One request taken from the sound effect queue. The defaulted comparison lets whole lists and
// maps of sounds be checked in one expectation.
struct Sound {
    int32_t id, priority;
    bool operator==(const Sound&) const = default;
};

// The world shared by the tests here: it steps the task scheduler one frame at a time and then
// reads back what the frame left in guest memory, namely sounds, queued draws, task state and draw
// commands.
class StartWorld : public hud_test::HudWorld {
public:
    StartWorld() {
        // Tasks hold their callbacks as guest addresses, so each address in this folder's table
        // has to be tied to its function before a task pass can run one.
        for (const auto& row : game::detail::FolderTable<26>::rows()) {
            phc::continuation::add_test_function_address(row.address, row.func);
        }
        // The sheets the widgets draw from: the race sprites (the banner's
        // headers 93, 94 among them), the course titles and the item sprites.
        effects = menu_test::placeInSlot(rdram(), kRaceEffectSpriteSlot, sheet(100));
        // The counts leave room for the highest images checked: title 14 of 24 here, and item
        // image 41 (36 plus animation frame 5) of 48 below.
        titles = menu_test::placeInSlot(rdram(), kRaceCourseTitleSlot, sheet(24));
        items = menu_test::placeInSlot(rdram(), kRaceItemSpriteSlot, sheet(48));
        memory.set_u32(viewRotationMatrix, kBillboardMatrix);
        initCallbackTaskScheduler(rdram(), 1);
    }
    // Builds a sheet of `count` 32 by 32 images that take four palettes in turn, so image 63 has
    // palette 3 and image 64 palette 0. Neighbours differ in palette, which makes a wrong palette
    // lookup visible in the expected words.
    static std::vector<uint8_t> sheet(uint32_t count) {
        std::vector<menu_test::FrameSpec> frames;
        for (uint32_t k = 0; k < count; ++k) {
            frames.push_back({32, 32, static_cast<uint16_t>(k % 4), false});
        }
        std::vector<uint16_t> colours;
        // The four palettes are laid end to end in index order, matching the k % 4 given to the
        // frames above.
        for (uint32_t p = 0; p < 4; ++p) {
            const std::vector<uint16_t> palette = menu_test::distinctPalette(p);
            colours.insert(colours.end(), palette.begin(), palette.end());
        }
        return menu_test::sheetBytes(frames, colours);
    }
    // One frame: empty queues, the task pass, the viewport's first pass flag.
    void frame() {
        // The resets come before the task pass, so whatever the queues hold after frame() was put
        // there by this frame alone. The sound effect queue is not reset here; sounds() empties
        // it.
        clearPendingPositionalSoundRequests(rdram());
        resetRenderScratchAllocator(rdram());
        resetRenderCallbackQueues(rdram());
        call(fn::updateCallbackTasks);
    }
    // Drains the sound effect queue. Call it after each frame whose sounds must be told apart:
    // requests left unread are returned by a later call, mixed with newer ones.
    std::vector<Sound> sounds() {
        std::vector<Sound> out;
        // Each call takes the next entry's index, and -1 means the queue is empty.
        for (int32_t i = reserveSoundEffectQueueReadIndex(rdram()); i != -1;
             i = reserveSoundEffectQueueReadIndex(rdram())) {
            const uint32_t entry = audio::soundEffectQueueEntry(static_cast<uint32_t>(i));
            out.push_back({memory.u8(entry + audio::sound_effect_request::effect),
                           memory.u8(entry + audio::sound_effect_request::priority)});
        }
        return out;
    }
    // The positional requests of this frame: effect and position.
    std::vector<std::pair<int16_t, std::vector<int32_t>>> positionalSounds() const {
        namespace req = audio::positional_sound_request;
        std::vector<std::pair<int16_t, std::vector<int32_t>>> out;
        // The requests form a linked list ended by address 0. frame() clears it first, so the list
        // must be read before the next frame.
        for (uint32_t r = memory.u32(pendingPositionalSoundRequests); r != 0; r = memory.u32(r + req::next)) {
            out.push_back({memory.s16(r + req::effect),
                           {static_cast<int32_t>(memory.u32(r + req::position)),
                            static_cast<int32_t>(memory.u32(r + req::position + 4)),
                            static_cast<int32_t>(memory.u32(r + req::position + 8))}});
        }
        return out;
    }
    // Tests check this before they read a task's user area or callback, since a widget removes its
    // own task when it is done.
    bool live(uint32_t task) const { return memory.u16(task + callback_task::inUse) != 0; }
    uint32_t callbackOf(uint32_t task) const { return memory.u32(task + callback_task::callback); }
    int32_t userWord(uint32_t task, uint32_t offset) const {
        return static_cast<int32_t>(memory.u32(task + callback_task::userArea + offset));
    }
    // Signed 16-bit counterpart of userWord, for fields such as the shrink step and the banner's
    // alpha.
    int16_t userHalf(uint32_t task, uint32_t offset) const {
        return memory.s16(task + callback_task::userArea + offset);
    }
    // The commands a draw function appends for `task` in one viewport pass.
    std::vector<Command> drawWords(phc::continuation::FunctionId draw, uint32_t task, bool firstViewport) {
        // The flag tells the draw whether this is the frame's first viewport. The overlay and the
        // marker build their matrix on that pass and reuse it on the others.
        memory.set_u8(firstViewportPending, firstViewport ? 1 : 0);
        // The draw appends at the cursor, so the commands between the old and the new cursor are
        // exactly its output.
        const uint32_t from = cursor();
        call(draw, {task});
        return phc::test::gbi::read_commands(rdram(), from, cursor());
    }
    // The images of `table` that the words load or draw, by their texture
    // image commands.
    static std::vector<int> imagesOf(const uint8_t* ram, uint32_t table, uint32_t count,
                                     const std::vector<Command>& words) {
        std::vector<int> out;
        for (const Command& c : words) {
            // 0xFD in the top byte is the command that sets the texture image, with the image's
            // address in its second word. Palettes are loaded through the same command, but their
            // addresses match no image and drop out below.
            if ((c.w0 >> 24) != 0xFD) {
                continue;
            }
            // The address is searched for in the table to get its index back. The result keeps
            // drawing order, and an image set twice is listed twice.
            for (uint32_t k = 0; k < count; ++k) {
                if (assetTableImage(ram, table, static_cast<uint16_t>(k)) == c.w1) {
                    out.push_back(static_cast<int>(k));
                }
            }
        }
        return out;
    }

    // Guest addresses of the placed sheets, used as the `table` argument of the asset table
    // lookups.
    uint32_t effects = 0, titles = 0, items = 0;
};

// ---- The countdown ----

TEST(RaceCountdown, ItsTimelineReleasesTheRacersOnFrame104) {
    StartWorld world;
    // A second bit is set beside inputHeld so the test can tell clearing one bit from clearing the
    // whole word.
    world.memory.set_u32(screenExitCode, race_exit::inputHeld | race_exit::resultConfirmed);
    const uint32_t task = createCallbackTask(world.rdram(), addr::initRaceCountdownPrompt, kRaceWidgetKind, 100);
    ASSERT_NE(task, 0u);
    world.frame();  // the first callback: the delay starts
    EXPECT_TRUE(world.sounds().empty());
    // Keyed by frame number, so the one comparison at the end also proves that no other frame made
    // a sound.
    std::map<int, std::vector<Sound>> sounds;
    std::vector<int> readyShrinks, goShrinks;
    int released = 0, removed = 0;
    // Frame 1 is the one after the first callback. The limit of 120 ends the loop if the task is
    // not removed on its own.
    for (int f = 1; f <= 120 && removed == 0; ++f) {
        world.frame();
        for (const Sound& s : world.sounds()) {
            sounds[f].push_back(s);
        }
        // Records the first frame on which the input hold is gone; later frames skip the check.
        if (released == 0 && (world.memory.u32(screenExitCode) & race_exit::inputHeld) == 0) {
            released = f;
            EXPECT_EQ(world.memory.u32(screenExitCode), race_exit::resultConfirmed) << "only bit 0 is cleared";
        }
        // This has to come before the shrink is read below, because a removed task's user area no
        // longer belongs to the countdown.
        if (!world.live(task)) {
            removed = f;
            EXPECT_TRUE(world.queued(screenOverlayRenderQueue).empty()) << "the removing frame draws nothing";
            break;
        }
        const std::vector<uint32_t> queued = world.queued(screenOverlayRenderQueue);
        // Read after the task pass, so it is the value the draw queued in this frame would use.
        const int16_t shrink = world.userHalf(task, race_countdown_prompt::shrink);
        if (queued == std::vector<uint32_t>{addr::drawRaceCountdownReadyPrompt}) {
            readyShrinks.push_back(shrink);
        } else if (queued == std::vector<uint32_t>{addr::drawRaceCountdownGoPrompt}) {
            goShrinks.push_back(shrink);
        } else {
            EXPECT_TRUE(queued.empty()) << "frame " << f;
            // Frames without a prompt are allowed only during the opening delay, frames 1 to 20.
            // From 21 on each frame must queue one of the two prompts until the removal.
            EXPECT_LT(f, 21) << "frame " << f << " draws nothing";
        }
    }
    // Each sound comes one frame before its prompt first shows: 20 before 21 for the first, and 84
    // before 85 for the second.
    EXPECT_EQ(sounds, (std::map<int, std::vector<Sound>>{{20, {{75, 90}}}, {84, {{76, 90}}}}));
    // Frame 104 is the last one with the second prompt at full size. Three shrinking frames
    // follow, and the task is gone on frame 108.
    EXPECT_EQ(released, 104);
    EXPECT_EQ(removed, 108);
    // Frames 21 to 84: 1/8, 1/4, 1/2, full size from 24 to 80, then 1/2 .. 1/16.
    std::vector<int> ready = {3, 2, 1};
    // 57 full-size frames are 24 to 80 inclusive. With 3 growing and 4 shrinking frames that makes
    // 64, the length of 21 to 84.
    ready.insert(ready.end(), 57, 0);
    ready.insert(ready.end(), {1, 2, 3, 4});
    EXPECT_EQ(readyShrinks, ready);
    // Frames 85 to 107: 1/8, 1/4, 1/2, full size from 88 to 104, then 1/2 .. 1/8.
    std::vector<int> go = {3, 2, 1};
    // 17 full-size frames are 88 to 104 inclusive; 3 + 17 + 3 gives the 23 frames from 85 to 107.
    go.insert(go.end(), 17, 0);
    go.insert(go.end(), {1, 2, 3});
    EXPECT_EQ(goShrinks, go);
}

// Calls the draw functions directly on a task whose callback has not run, with the shrink step
// written by hand, so drawing is checked apart from the timeline.
TEST(RaceCountdown, ThePromptsDrawFromTheRaceSpritesAtFullSizeOrReduced) {
    StartWorld world;
    const uint32_t task = createCallbackTask(world.rdram(), addr::initRaceCountdownPrompt, kRaceWidgetKind, 100);
    struct Case {
        phc::continuation::FunctionId draw;
        int16_t shrink;
        int image;
        double x, y, size;
    };
    // The size is 32 halved `shrink` times, and the corner moves in by half of what was lost so
    // the prompt stays centred. For shrink 2 the size is 8 and the shift (32 - 8) / 2 = 12; for
    // shrink 1 they are 16 and 8.
    const std::vector<Case> cases = {
        {fn::drawRaceCountdownReadyPrompt, 0, 63, -52, -12, 32},
        {fn::drawRaceCountdownReadyPrompt, 2, 63, -52 + 12, -12 + 12, 8},
        {fn::drawRaceCountdownGoPrompt, 0, 64, -32, -12, 32},
        {fn::drawRaceCountdownGoPrompt, 1, 64, -32 + 8, -12 + 8, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " at 1/2^" << c.shrink);
        world.memory.set_u16(task + callback_task::userArea + race_countdown_prompt::shrink,
                             static_cast<uint16_t>(c.shrink));
        const uint32_t from = world.cursor();
        world.call(c.draw, {task});
        const std::vector<Command> words = phc::test::gbi::read_commands(world.rdram(), from, world.cursor());
        EXPECT_EQ(StartWorld::imagesOf(world.rdram(), world.effects, 100, words), std::vector<int>{c.image});
        const std::vector<hud_test::Drawn> drawn = world.drawnSince(from);
        // Stops here if the count is wrong, because the checks below index the first element.
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].x, c.x);
        EXPECT_EQ(drawn[0].y, c.y);
        EXPECT_EQ(drawn[0].w, c.size);
    }
}

TEST(RaceCountdown, WithoutRoomForTheCountdownTheRacersAreReleasedAtOnce) {
    StartWorld world;
    world.memory.set_u32(screenExitCode, race_exit::inputHeld);
    // Takes task slots until creation returns 0, which leaves no room for the countdown.
    while (createCallbackTask(world.rdram(), addr::noopCallbackTask, kRaceWidgetKind, 1) != 0) {
    }
    // The countdown is what clears the input hold on its release frame. If it cannot be created,
    // the hold has to be lifted at once or the racers would stay held.
    EXPECT_FALSE(createRaceCountdownTasks(world.rdram()));
    EXPECT_EQ(world.memory.u32(screenExitCode), 0u);
    // The contrast case with free slots: creation succeeds and the hold stays set, left for the
    // countdown to clear.
    StartWorld roomy;
    roomy.memory.set_u32(screenExitCode, race_exit::inputHeld);
    EXPECT_TRUE(createRaceCountdownTasks(roomy.rdram()));
    EXPECT_EQ(roomy.memory.u32(screenExitCode), race_exit::inputHeld);
    // Each entry is 1 only if exactly one task of that kind exists, so a missing widget and a
    // doubled one both fail.
    const std::vector<uint32_t> widgets = {roomy.tasksWith(addr::initRaceCountdownPrompt).size() == 1 ? 1u : 0u,
                                           roomy.tasksWith(addr::initRaceStartOverlay).size() == 1 ? 1u : 0u};
    EXPECT_EQ(widgets, (std::vector<uint32_t>{1, 1}));
}

// ---- The start overlay ----

class StartOverlay : public ::testing::Test {
public:
    // Sets up the course, racer 0's position and the expected rest height before the task's first
    // callback runs, since the overlay is placed from them.
    StartOverlay() {
        // A flat course 10 units up under racer 0's start.
        phc::test::CourseMeshBuilder course;
        course.cell(-4000, -8000, 4000, 8000, 5);
        course.block_address = 0x80330000;
        course.heap_handle = 70;
        course.install(world.memory);
        world.memory.set_u32(racePlayerRecord(0) + race_player::positionZ, static_cast<uint32_t>(-0x200000));
        // Positions are 16.16 fixed point: the racer stands at z = -32.0 and the overlay 112.0
        // further along negative z, at -144.0.
        const int32_t z = -0x200000 - 0x700000;
        // The rest height is the course surface under the overlay's own x and z plus 32.0. It is
        // asked of the course code here, not written as a constant, so it follows the mesh built
        // above.
        rest = getRaceCourseSurfaceHeight(world.rdram(), findRaceCourseSurfaceFromHint(world.rdram(), 0, 0, z), 0, z) +
               0x200000;
        task = createCallbackTask(world.rdram(), addr::initRaceStartOverlay, kRaceWidgetKind, 100);
    }
    int32_t y() const { return world.userWord(task, overlay::y); }
    int32_t speed() const { return world.userWord(task, overlay::speed); }

    StartWorld world;
    int32_t rest = 0;
    uint32_t task = 0;
};

TEST_F(StartOverlay, GlidesToItsRestWaitsAnimatesWithItsSoundAndFallsAway) {
    ASSERT_NE(task, 0u);
    world.frame();
    EXPECT_EQ(world.userWord(task, overlay::x), 0);
    EXPECT_EQ(world.userWord(task, overlay::z), -0x200000 - 0x700000);
    // The start height fits the glide: speed begins at 8.0 and drops by 0.125 a frame, so 64
    // frames cover 0.125 * (64 + 63 + ... + 1) = 260.0 and reach the rest with speed 0.
    EXPECT_EQ(y(), rest + 0x1040000) << "260.0 over its rest";
    EXPECT_EQ(speed(), 0x80000);
    EXPECT_TRUE(world.queued(sceneLayerRenderQueue(3)).empty()) << "the first callback draws nothing";
    int drawn = 0;
    std::vector<int> animated;
    std::vector<std::pair<int, std::vector<int32_t>>> sounds;
    int frame = 0;
    // The frame limit ends the loop if the overlay is not removed on its own.
    while (world.live(task) && frame < 300) {
        ++frame;
        world.frame();
        if (world.live(task)) {
            // Adds 1 when the layer's queue holds the overlay's draw and nothing else. The
            // removing frame is not counted, which is why the total below is 156 and not 157.
            drawn += world.queued(sceneLayerRenderQueue(3)) == std::vector<uint32_t>{addr::renderRaceStartOverlay};
        }
        // Gathered on each frame because frame() clears the positional requests before the next
        // task pass.
        for (const auto& s : world.positionalSounds()) {
            sounds.push_back({frame, s.second});
            EXPECT_EQ(s.first, 9);
        }
        if (frame == 1) {
            EXPECT_EQ(y(), rest + 0x1040000 - 0x80000);
        } else if (frame == 2) {
            // The move uses the speed before it is lowered: 0x80000 on frame 1, then 0x7E000,
            // which is 0x2000 (0.125) less.
            EXPECT_EQ(y(), rest + 0x1040000 - 0x80000 - 0x7E000);
        } else if (frame == 64) {
            EXPECT_EQ(y(), rest);
            EXPECT_EQ(speed(), 0);
        } else if (frame == 65) {
            EXPECT_EQ(y(), rest) << "the switching frame does not move";
            EXPECT_EQ(world.callbackOf(task), addr::updateRaceStartOverlayAnimate);
        } else if (frame == 85) {
            // 190 is 0 + 1 + ... + 19, the total of a step that starts at zero and grows by 3072 a
            // frame over frames 66 to 85.
            EXPECT_EQ(y(), rest + 3072 * 190) << "it moves in the 20 waiting frames";
        }
        // Covers the 31 animate frames, 66 to 96. An entry stays -1 if the stored address matches
        // none of the images 59 to 64, so an unexpected image fails the comparison.
        if (frame > 65 && frame <= 96) {
            animated.push_back(-1);
            for (uint32_t k = 59; k <= 64; ++k) {
                const uint32_t image = assetTableImage(world.rdram(), world.hudSheet(), static_cast<uint16_t>(k));
                if (static_cast<uint32_t>(world.userWord(task, overlay::animatedImage)) == image) {
                    animated.back() = static_cast<int>(k);
                }
            }
        }
    }
    EXPECT_EQ(frame, 157) << "65 rising, 31 animating, 61 falling";
    EXPECT_EQ(drawn, 156);
    // The sound on the 21st animate frame, from where the overlay is then.
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].first, 86);
    // The height is the one checked after frame 85, so the sound on frame 86 is placed where the
    // waiting frames left the overlay.
    EXPECT_EQ(sounds[0].second, (std::vector<int32_t>{0, rest + 3072 * 190, -0x200000 - 0x700000}));
    // Image 59 holds for the 20 waiting frames. Then 59 to 63 show for two frames each and 64 for
    // one, 11 more, which makes the 31 frames collected.
    std::vector<int> images(20, 59);
    images.insert(images.end(), {59, 59, 60, 60, 61, 61, 62, 62, 63, 63, 64});
    EXPECT_EQ(animated, images);
}

// The overlay and the marker load a 4-bit image and its palette for each quad.
std::vector<Command> overlayQuadWords(const uint8_t* ram, uint32_t table, uint16_t index) {
    const uint32_t image = assetTableImage(ram, table, index);
    // The halfword 4 bytes into an image's table entry is its palette index, which is then turned
    // into the palette's address.
    const uint32_t palette =
        assetTablePalette(ram, table, phc::guest::load_u16(ram, assetTableEntry(table, index) + 4));
    // Of these 13 commands only the first and the eighth depend on the quad, carrying the image
    // and palette addresses. The caller's index into the combined list relies on the count of 13.
    return {{0xFD480017, image}, {0xF5480600, 0x07080200}, {0xE6000000, 0},          {0xF4000000, 0x070600A0},
            {0xE7000000, 0},     {0xF5400600, 0x00080200}, {0xF2000000, 0x000C00A0}, {0xFD100000, palette},
            {0xE8000000, 0},     {0xF5000100, 0x07000000}, {0xE6000000, 0},          {0xF0000000, 0x0703C000},
            {0xE7000000, 0}};
}

TEST_F(StartOverlay, EveryViewportDrawsBothQuadsWithTheMatrixOfTheFirstPass) {
    world.frame();
    // The first callback queues no draw, so a second frame brings the overlay to a state in which
    // it is drawn.
    world.frame();
    const std::vector<Command> first = world.drawWords(fn::renderRaceStartOverlay, task, true);
    const uint32_t matrix = static_cast<uint32_t>(world.userWord(task, overlay::matrix));
    ASSERT_NE(matrix, 0u);
    std::vector<Command> expected = {{0x06000000, 0x800D6270}};
    // Image 58 is the quad that stays the same; 59 is the animated quad's first image, still held
    // this early in the glide.
    const std::vector<Command> still = overlayQuadWords(world.rdram(), world.hudSheet(), 58);
    const std::vector<Command> animated = overlayQuadWords(world.rdram(), world.hudSheet(), 59);
    expected.insert(expected.end(), still.begin(), still.end());
    expected.insert(
        expected.end(),
        {{0x01020040, matrix}, {0x01000040, kBillboardMatrix}, {0x0400207F, 0x800D69A8}, {0xB1060402, 0x00060200}});
    expected.insert(expected.end(), animated.begin(), animated.end());
    // Vertex indices are stored doubled, so 0x0A, 0x0C and 0x0E are vertices 5, 6 and 7. The
    // single vertex load above brought in eight vertices, and the second quad uses the last four
    // without a load of its own.
    expected.push_back({0xB10E0C0A, 0x000E0A08});
    EXPECT_EQ(first, expected);
    // The translation of the matrix is the overlay's position (integer halves).
    EXPECT_EQ(world.memory.u16(matrix + 0x1A), static_cast<uint16_t>(static_cast<uint32_t>(y()) >> 16));
    // The other viewports reuse it, each with its own camera-facing matrix.
    world.memory.set_u32(viewRotationMatrix, kBillboardMatrix + 0x40);
    const std::vector<Command> second = world.drawWords(fn::renderRaceStartOverlay, task, false);
    // Index 15 is the camera-facing matrix: one display list call, 13 quad commands and the
    // overlay's own matrix come before it. This is the one word that may differ between viewports.
    expected[15].w1 = kBillboardMatrix + 0x40;
    EXPECT_EQ(second, expected);
    EXPECT_EQ(static_cast<uint32_t>(world.userWord(task, overlay::matrix)), matrix);
    // Without a matrix (the scratch used up) nothing is drawn.
    world.memory.set_u32(task + callback_task::userArea + overlay::matrix, 0);
    EXPECT_TRUE(world.drawWords(fn::renderRaceStartOverlay, task, false).empty());
}

// ---- The target marker ----

class TargetMarker : public ::testing::Test {
public:
    TargetMarker() {
        racer = racePlayerRecord(2);
        // The last argument ties the marker to racer 2, the record that the tests write to.
        task = createCallbackTaskWithUserId(world.rdram(), addr::waitForRaceStartPlayerEffect, 0, 1, 2);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // The axes get different values, 16.0, 32.0 and 48.0, so a mix-up between them would
            // show in the position checks.
            world.memory.set_u32(racer + race_player::drawPosition + 4 * axis, 0x100000u * (axis + 1));
        }
    }
    // Runs one frame with the racer's whole flag word replaced, so no flag carries over from the
    // frame before.
    void frame(uint32_t flags, bool targeted) {
        world.memory.set_u32(racer + race_player::stateFlags, flags);
        world.memory.set_u8(racer + race_player::itemUseFrameByte, targeted ? 1 : 0);
        world.frame();
    }
    // The marker's state is its callback: waiting and active are two functions, and a change of
    // state swaps the address stored in the task.
    bool active() const { return world.callbackOf(task) == addr::updateRaceStartPlayerEffectActive; }
    int animationFrame() const { return world.memory.u8(task + callback_task::userArea + marker::animationFrame); }
    bool drawn() const {
        return world.queued(sceneLayerRenderQueue(3)) == std::vector<uint32_t>{addr::drawRaceStartPlayerEffectSprite};
    }

    StartWorld world;
    uint32_t racer = 0, task = 0;
};

TEST_F(TargetMarker, ItsStatesFollowTheMarkerByteAndTheHidingFlag) {
    // One step of a script: what the racer's record says going in, and what the marker must show
    // after the task pass.
    struct Frame {
        uint32_t flags;
        bool targeted;
        bool activeAfter;
        int animationFrame;  // after the frame, -1 not checked
        bool drawn;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    constexpr uint32_t kHide = 0x2000;
    // Activation stores 255 and draws nothing. The next frame's step wraps the byte to 0, the
    // first image shown, and the count then stops at 5.
    const std::vector<Case> cases = {
        {"idle while not targeted", {{0, false, false, -1, false}, {0, false, false, -1, false}}},
        {"the hiding flag keeps it idle", {{kHide, true, false, -1, false}, {kHide | 1, true, false, -1, false}}},
        {"activation, then frames 0 to 5 held while targeted",
         {{0, true, true, 255, false},
          {0, true, true, 0, true},
          {0, true, true, 1, true},
          {0, true, true, 2, true},
          {0, true, true, 3, true},
          {0, true, true, 4, true},
          {0, true, true, 5, true},
          {0, true, true, 5, true}}},
        {"cleared mid-animation it plays on to frame 5, drawn, then waits",
         {{0, true, true, 255, false},
          {0, true, true, 0, true},
          {0, false, true, 1, true},
          {0, false, true, 2, true},
          {0, false, true, 3, true},
          {0, false, true, 4, true},
          {0, false, true, 5, true},
          {0, false, false, 5, true},
          {0, false, false, 5, false}}},
        {"the hiding flag sends it back at once",
         {{0, true, true, 255, false},
          {0, true, true, 0, true},
          {kHide, true, false, 0, false},
          {0, true, true, 255, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one task, so each starts by putting it back to waiting. The animation
        // byte keeps its value from the case before, which is why idle frames use -1 to leave it
        // unchecked.
        setCallbackTaskCallback(world.rdram(), task, addr::waitForRaceStartPlayerEffect);
        int n = 0;
        for (const Frame& f : c.frames) {
            SCOPED_TRACE(++n);
            frame(f.flags, f.targeted);
            EXPECT_EQ(active(), f.activeAfter);
            if (f.animationFrame >= 0) {
                EXPECT_EQ(animationFrame(), f.animationFrame);
            }
            EXPECT_EQ(drawn(), f.drawn);
        }
    }
}

TEST_F(TargetMarker, ItStandsOverTheRacerTurnedByItsAnglesAndDrawsOncePerFrameInEveryViewport) {
    frame(0, true);
    // The first frame only activates the marker; the second is the first one to place and draw it.
    frame(0, true);
    // Level and heading 0: (4.0, 24.0, 0) over the draw position.
    EXPECT_EQ(world.userWord(task, marker::position), 0x100000 + 0x40000);
    EXPECT_EQ(world.userWord(task, marker::position + 4), 0x200000 + 0x180000);
    EXPECT_EQ(world.userWord(task, marker::position + 8), 0x300000);
    // Turned a quarter about y: the x offset goes to z.
    world.memory.set_u16(racer + race_player::heading, 1024);
    frame(0, true);
    const int32_t x = world.userWord(task, marker::position) - 0x100000;
    const int32_t z = world.userWord(task, marker::position + 8) - 0x300000;
    EXPECT_EQ(x, 0);
    // The distance of 4.0 must be kept, but the test accepts either direction of turn.
    EXPECT_EQ(std::abs(z), 0x40000);

    const std::vector<Command> first = world.drawWords(fn::drawRaceStartPlayerEffectSprite, task, true);
    const uint32_t matrix = static_cast<uint32_t>(world.userWord(task, marker::matrix));
    ASSERT_NE(matrix, 0u);
    // After three frames the animation byte has gone 255, 0, 1, so this is image 37.
    const uint16_t image = static_cast<uint16_t>(36 + animationFrame());
    const uint32_t palette = assetTablePalette(
        world.rdram(), world.items, phc::guest::load_u16(world.rdram(), assetTableEntry(world.items, image) + 4));
    const std::vector<Command> expected = {
        {0x06000000, 0x800D6270}, {0xFD500000, assetTableImage(world.rdram(), world.items, image)},
        {0xF5500000, 0x07080200}, {0xE6000000, 0},
        {0xF3000000, 0x070FF400}, {0xE7000000, 0},
        {0xF5400400, 0x00080200}, {0xF2000000, 0x0007C07C},
        {0xFD100000, palette},    {0xE8000000, 0},
        {0xF5000100, 0x07000000}, {0xE6000000, 0},
        {0xF0000000, 0x0703C000}, {0xE7000000, 0},
        {0x01020040, matrix},     {0x01000040, kBillboardMatrix},
        {0x0400103F, 0x800D5760}, {0xB1060402, 0x00060200},
    };
    EXPECT_EQ(first, expected);
    // The camera-facing matrix address was left alone between the two passes, so the whole list
    // must match, the marker's matrix included.
    EXPECT_EQ(world.drawWords(fn::drawRaceStartPlayerEffectSprite, task, false), expected);
    EXPECT_EQ(static_cast<uint32_t>(world.userWord(task, marker::matrix)), matrix) << "built once per frame";
}

// ---- The course record banner ----

TEST(CourseRecordBanner, HoldsSixtyTwoFramesThenFadesInEightStepsAndIsGone) {
    StartWorld world;
    const uint32_t task = createCallbackTask(world.rdram(), addr::initCourseRecordBannerFadeOut, 0, 100);
    world.frame();
    EXPECT_TRUE(world.queued(screenOverlayRenderQueue).empty());
    std::vector<int> alphas;
    int frames = 0;
    // Counts frames after the first callback, with a limit in case the banner is not removed.
    while (world.live(task) && frames < 200) {
        ++frames;
        world.frame();
        if (world.live(task)) {
            EXPECT_EQ(world.queued(screenOverlayRenderQueue), std::vector<uint32_t>{addr::drawCourseRecordBanner});
            alphas.push_back(world.userHalf(task, course_record_banner::alpha));
        } else {
            EXPECT_TRUE(world.queued(screenOverlayRenderQueue).empty()) << "not drawn in the removing frame";
        }
    }
    std::vector<int> expected(62, 255);
    // Each fade step takes 32 off: 255 to 223 and so on down to 31. The eighth step would go below
    // zero, and that is the frame that removes the banner.
    expected.insert(expected.end(), {223, 191, 159, 127, 95, 63, 31});
    EXPECT_EQ(alphas, expected);
    // 62 held frames, 7 visible fade steps and the removing frame.
    EXPECT_EQ(frames, 70);
}

TEST(CourseRecordBanner, DrawsTheHeadersAndTheCoursesTitleImagesAtItsAlpha) {
    struct Case {
        int16_t course;
        std::vector<int> titles;
    };
    // A course with a title draws the image from its table entry and the next one: course 6 has
    // entry 4 + 6 = 10 and draws 10 and 11. Course 7 draws no title although its entry is filled,
    // and course 10 lies past the ten entries.
    const std::vector<Case> cases = {{0, {4, 5}}, {6, {10, 11}}, {9, {13, 14}}, {7, {}}, {10, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.course);
        // Each case gets a new world, so no task or draw command carries over from the previous
        // course.
        StartWorld world;
        for (uint32_t course = 0; course < 10; ++course) {
            world.memory.set_u16(raceCourseTitleImageTable + 2 * course, static_cast<uint16_t>(4 + course));
        }
        world.memory.set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(c.course));
        const uint32_t task = createCallbackTask(world.rdram(), addr::initCourseRecordBannerFadeOut, 0, 100);
        world.frame();
        // Written after the first callback has set the banner up, so that the draw sees this
        // value. 95 is 0x5F, the low byte expected in the colour command below.
        world.memory.set_u16(task + callback_task::userArea + course_record_banner::alpha, 95);
        const std::vector<Command> words = world.drawWords(fn::drawCourseRecordBanner, task, false);
        // Guards the fixed indices below, which read the first four commands and the last.
        ASSERT_GE(words.size(), 5u);
        EXPECT_EQ(words[0], (Command{0xE7000000, 0}));
        EXPECT_EQ(words[1], (Command{0xFC119623, 0xFF2FFFFF}));
        EXPECT_EQ(words[2], (Command{0xB900031D, 0x00504240}));
        EXPECT_EQ(words[3], (Command{0xFA000000, 0xFFFFFF5F}));
        EXPECT_EQ(words.back(), (Command{0x06000000, 0x800DEFF8}));
        // The two headers are expected for every course, also for those without a title.
        EXPECT_EQ(StartWorld::imagesOf(world.rdram(), world.effects, 100, words), (std::vector<int>{93, 94}));
        EXPECT_EQ(StartWorld::imagesOf(world.rdram(), world.titles, 24, words), c.titles);
    }
}

}  // namespace
