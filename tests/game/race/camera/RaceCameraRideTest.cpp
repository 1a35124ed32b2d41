// A scripted racer ridden on the flat synthetic course with camera 0 in mode 1,
// the mode table as the shared synthetic ROM holds it and bound as the module
// build binds it: the follow camera keeps 69.5 to 70.0 from its target for
// some hundred frames, and the kernel's viewport assembly packs its view into
// viewport 0.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/SdkMatrix.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "tests/game/race/RaceHarness.h"

// The bindings of the camera list against the shared synthetic ROM, as the
// binder writes them for a module build.
#define PHC_ROM_ALIAS(function, address) {&::game::entry::function, address},
namespace {
struct Binding {
    phc::continuation::EntryFunction entry;
    uint32_t address;
};
const Binding kBindings[] = {
#include "RaceCameraSyntheticBindings.inc"
};
}  // namespace
#undef PHC_ROM_ALIAS

namespace {

using namespace game;
namespace rc = game::race_camera;
namespace rp = game::race_player;

constexpr int32_t kUnit = 0x10000;

void writeRomCameraTable(uint8_t* rdram) {
#define PHC_SYNTHETIC_ROM_TABLE(address, ...)                                          \
    if ((address) == game::raceCameraModeTable) {                                      \
        const uint32_t words[] = {__VA_ARGS__};                                        \
        for (uint32_t k = 0; k < std::size(words); ++k) {                              \
            phc::guest::store_u32(rdram, game::raceCameraModeTable + 4 * k, words[k]); \
        }                                                                              \
    }
#include "tests/fixtures/SyntheticRomTables.def"
#undef PHC_SYNTHETIC_ROM_TABLE
}

TEST(RaceCameraRide, CameraZeroFollowsAScriptedRacerThroughTheRomsTableAndIsPackedIntoViewportZero) {
    phc::test::RaceHarness race;
    uint8_t* rdram = race.rdram();
    writeRomCameraTable(rdram);
    ASSERT_GT(std::size(kBindings), 9u);
    for (const Binding& binding : kBindings) {
        phc::continuation::add_test_function_address(binding.address, binding.entry);
    }
    race.memory.set_u8(raceSession + race_session::activeRacerCount, 1);
    race.run(fn::resetRaceCameras);
    race.run(fn::setRaceCameraMode, {0, 1});
    // The ROM's own address of the follow entry, not ours.
    ASSERT_NE(race.memory.u32(raceCameraRecord(0) + rc::updateFunction), addr::initRaceCameraFollowPlayer);

    int32_t x = 0;
    int32_t z = 0;
    int inBand = 0;
    for (int frame = 0; frame < 400; ++frame) {
        // Rides along -z at 4.0 a frame, weaving by up to about 53 degrees.
        const auto heading = static_cast<int16_t>(600 * std::sin(frame / 40.0));
        x += fixedSine(rdram, heading) * 64;
        z -= fixedCosine(rdram, heading) * 64;
        const uint32_t racer = racePlayerRecord(0);
        race.memory.set_u32(racer + rp::positionX, static_cast<uint32_t>(x));
        race.memory.set_u32(racer + rp::positionZ, static_cast<uint32_t>(z));
        race.memory.set_u32(racer + rp::projectedPosition, static_cast<uint32_t>(x));
        race.memory.set_u32(racer + rp::projectedPosition + 4, 12 * kUnit);
        race.memory.set_u32(racer + rp::projectedPosition + 8, static_cast<uint32_t>(z));
        race.memory.set_u16(racer + rp::heading, static_cast<uint16_t>(heading));
        race.run(fn::updateRaceCameras);
        const uint32_t c = raceCameraRecord(0);
        double d2 = 0;
        for (uint32_t j = 0; j < 3; ++j) {
            const double d = double(static_cast<int32_t>(race.memory.u32(c + rc::position + 4 * j))) -
                             double(static_cast<int32_t>(race.memory.u32(c + rc::target + 4 * j)));
            d2 += d * d;
        }
        const double distance = std::sqrt(d2) / kUnit;
        ASSERT_GE(distance, 69.5 - 0.001) << "frame " << frame;
        ASSERT_LE(distance, 70.0 + 0.001) << "frame " << frame;
        ASSERT_GE(static_cast<int32_t>(race.memory.u32(c + rc::position + 4)), -4 * kUnit) << "frame " << frame;
        ++inBand;
    }
    EXPECT_EQ(race.memory.u32(raceCameraRecord(0) + rc::updateFunction), addr::updateRaceCameraFollowPlayer);
    EXPECT_EQ(inBand, 400);

    // The frame's display-list body, as the frame submission sets it up.
    initRelocatableHeap(rdram);
    initMenuAssetHandles(rdram);
    allocRenderCallbackScratchBuffer(rdram);
    allocMenuRenderScratchBuffers(rdram);
    resetRenderScratchAllocator(rdram);
    resetRenderCallbackQueues(rdram);
    const uint32_t record = framebufferRenderTask(0);
    selectMenuRenderScratchBuffer(rdram, 0);
    race.memory.set_u32(record + render_task::framebuffer, 0x8038E800);
    race.memory.set_u32(displayListCursor, record + render_task::displayList);
    race.memory.set_u32(frameWorkArea, record + 0x68);
    race.memory.set_u64(kDegreesToRadiansAddress, std::bit_cast<uint64_t>(std::numbers::pi / 180.0));
    race.memory.set_f32(raceViewportFarSceneDistance, 3200.0f);
    resetAllViewports(rdram);
    setAssetHandle(rdram, 6, allocRelocatableHeapBlock(rdram, 64));
    configureRaceViewport(rdram, {0, 160, 120, 288, 208, 320, 240, 4.0f / 3.0f});
    race.run(fn::appendViewportDisplayLists, {0});
    // The view rotation of viewport 0 is the camera's orientation matrix with
    // its translation row cleared; its rotation matrix holds the view rotation.
    const uint32_t camera = raceCameraRecord(0);
    const uint32_t viewRotation = record + 0x520;
    for (uint32_t word = 0; word < 16; ++word) {
        if (word == 6 || word == 7 || word == 14 || word == 15) {
            continue;
        }
        EXPECT_EQ(race.memory.u32(viewRotation + 4 * word), race.memory.u32(camera + rc::orientationMatrix + 4 * word))
            << "word " << word;
    }
    const uint32_t rotation = record + 0x320;
    for (uint32_t r = 0; r < 3; ++r) {
        const auto m0 = static_cast<int16_t>(race.memory.u16(camera + rc::viewTransform + 2 * (3 * r)));
        EXPECT_EQ(race.memory.u32(rotation + 4 * (2 * r)) >> 16, static_cast<uint32_t>(m0 >> 12) & 0xFFFF) << r;
    }
}

}  // namespace
