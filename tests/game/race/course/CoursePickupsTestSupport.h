#pragma once
// What the pickup and score object tests share: the course scene world with
// the course object models' blocks, two picture tables (slots 28 and 31) whose
// entries have sizes of the test's choosing, the random table counting up,
// racers that take part standing where a test puts them, and one frame at a
// time: fresh scratch, a task pass and the viewports drawn.

#include <gtest/gtest.h>

#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CoursePickups.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace phc::test {

inline constexpr int32_t kPickupUnit = 0x10000;
inline constexpr uint32_t kPictureEntries = 80;
inline constexpr uint32_t kPictureImageOffset = 0x400;  // entry i's image at table + 0x400 + 0x100 i

class PickupWorld : public ::testing::Test {
protected:
    PickupWorld() {
        for (const uint32_t slot : {8u, 9u, 10u, 11u}) {
            game::setAssetHandle(rdram(), slot, game::allocRelocatableHeapBlock(rdram(), 0x100));
        }
        for (const uint32_t slot : {game::course::kCoursePictureAssetSlot, game::course::kCoinPictureAssetSlot}) {
            game::setAssetHandle(rdram(), slot, game::allocRelocatableHeapBlock(rdram(), 0x5400));
            const uint32_t table = picture_table(slot);
            m().set_u32(table + 4, kPictureEntries);
            for (uint32_t i = 0; i < kPictureEntries; ++i) {
                m().set_u32(table + 8 + 8 * i, kPictureImageOffset + 0x100 * i);
                m().set_u16(table + 8 + 8 * i + 4, static_cast<uint16_t>(i));
                set_picture_size(slot, i, 32, 32);
            }
        }
        for (uint32_t i = 0; i < 256; ++i) {
            m().set_u8(game::randomTable + i, static_cast<uint8_t>(i));
        }
        m().set_u16(game::gameFrameCounter, 5);
        for (uint32_t v = 0; v < 4; ++v) {
            world.place_camera(v, 0, 0, 0);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            place_racer(i, 1000 * kPickupUnit * static_cast<int32_t>(i + 1), 0, 0);
        }
    }

    uint8_t* rdram() { return world.rdram(); }
    GuestRdram& m() { return world.memory; }

    uint32_t picture_table(uint32_t slot) {
        return game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), slot));
    }
    uint32_t picture_image(uint32_t slot, uint32_t entry) {
        return picture_table(slot) + kPictureImageOffset + 0x100 * entry;
    }
    // Entry i has palette i.
    uint32_t picture_palette(uint32_t slot, uint32_t entry) {
        return picture_table(slot) + 8 + 8 * kPictureEntries + 32 * entry;
    }
    void set_picture_size(uint32_t slot, uint32_t entry, uint8_t width, uint8_t height) {
        m().set_u8(picture_table(slot) + 8 + 8 * entry + 6, width);
        m().set_u8(picture_table(slot) + 8 + 8 * entry + 7, height);
    }

    void course(int16_t id) {
        m().set_u16(game::raceSession + game::race_session::courseId, static_cast<uint16_t>(id));
    }
    void freeze(bool on) { m().set_u8(game::raceSession + game::race_session::freezeFlag, on ? 1 : 0); }

    // A racer taking part with its cylinder body standing at (x, y, z).
    void place_racer(uint32_t index, int32_t x, int32_t y, int32_t z) {
        const uint32_t racer = game::racePlayerRecord(index);
        m().set_u8(racer + game::race_player::isRacing, 1);
        m().set_u32(racer + game::race_player::positionX, static_cast<uint32_t>(x));
        m().set_u32(racer + game::race_player::positionY, static_cast<uint32_t>(y));
        m().set_u32(racer + game::race_player::positionZ, static_cast<uint32_t>(z));
        m().set_u32(racer + game::race_player::lowerPositionY, static_cast<uint32_t>(y));
        m().set_u32(racer + game::race_player::collisionRadius, 0x80000);
        m().set_u32(racer + game::race_player::collisionHeight, 0xE0000);
    }
    int32_t racer_x(uint32_t index) { return m().s32(game::racePlayerRecord(index) + game::race_player::positionX); }
    uint16_t hit_bits(uint32_t index) {
        return m().u16(game::racePlayerRecord(index) + game::race_player::pendingHitBits);
    }

    // One frame: fresh scratch and queues, one task pass, then `viewports`
    // viewports drawn; the commands of each viewport.
    std::vector<std::vector<gbi::Command>> frame_views(uint32_t viewports = 1) {
        game::resetRenderScratchAllocator(rdram());
        game::resetRenderCallbackQueues(rdram());
        world.beginFrame(0, 0x8038E800);
        world.task_pass();
        std::vector<std::vector<gbi::Command>> views;
        for (uint32_t v = 0; v < viewports; ++v) {
            m().set_u8(game::firstViewportPending, v == 0 ? 1 : 0);
            m().set_u32(game::viewRotationMatrix, 0x80390000 + 0x40 * v);
            const uint32_t from = world.cursor();
            world.draw_viewport(v);
            views.push_back(gbi::read_commands(rdram(), from, world.cursor()));
        }
        return views;
    }
    std::vector<gbi::Command> frame() { return frame_views(1)[0]; }

    uint32_t callback(uint32_t task) { return m().u32(task + game::callback_task::callback); }
    bool alive(uint32_t task) { return m().s16(task + game::callback_task::inUse) != 0; }

    // Takes every free block of the relocatable heap, so the next allocation fails.
    void fill_heap() {
        for (uint32_t size = 0x100000; size >= 16; size /= 2) {
            while (game::allocRelocatableHeapBlock(rdram(), size) != game::kNoRelocatableHeapBlock) {
            }
        }
    }

    CourseSceneWorld world;
};

// The thirteen commands of the SDK's gDPLoadTextureBlock_4b (colour-indexed,
// palette 0, clamped in s and t, no masks or shifts) and gDPLoadTLUT_pal16 (palette 0),
// expanded from the macros' own definitions.
inline std::vector<gbi::Command> sdk_ci4_texture_load(uint32_t image, uint32_t palette, uint32_t width,
                                                      uint32_t height) {
    using namespace gbi;
    const uint32_t words = std::max(1u, width / 16);        // TXL2WORDS_4b
    const uint32_t dxt = ((1u << 11) + words - 1) / words;  // CALC_DXT_4b
    return {
        gsDPSetTextureImage(kFmtCi, kSiz16, 1, image),
        gsDPSetTile(kFmtCi, kSiz16, 0, 0, 7, 0, kClamp, 0, 0, kClamp, 0, 0),
        {0xE6000000, 0},
        gsDPLoadBlock(7, 0, 0, ((width * height + 3) >> 2) - 1, dxt),
        gsDPPipeSync(),
        gsDPSetTile(kFmtCi, kSiz4, ((width >> 1) + 7) >> 3, 0, 0, 0, kClamp, 0, 0, kClamp, 0, 0),
        gsDPSetTileSize(0, 0, 0, width - 1, height - 1),
        gsDPSetTextureImage(kFmtRgba, kSiz16, 1, palette),
        {0xE8000000, 0},
        gsDPSetTile(0, 0, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0),
        {0xE6000000, 0},
        gsDPLoadTLUTCmd(7, 15),
        gsDPPipeSync(),
    };
}

}  // namespace phc::test
