#pragma once
// The pass award's world for its tests: the screens' passes with the award's
// functions findable and a scripted cartridge, the heap and the asset table, the trig tables, a ROM with
// every asset the celebration loads (synthetic sheets, a two-animation bank,
// one small model pair for every character), the game data tables the widgets
// read, and a frame being built for the tests that read the widgets' commands.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "execution/guest/GuestMemory.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/award/PassAward.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test::award_test {

inline constexpr uint32_t kCharacterCount = 6;
inline constexpr uint32_t kModelAssetARom = 0x4000;
inline constexpr uint32_t kModelAssetBRom = 0x8000;
inline constexpr uint32_t kWinnerVoiceBase = 40;  // the winner's voice of character c is 40 + c
inline constexpr uint32_t kAnimationFrames = 3;

// A bank of two animations of three frames; frame f gives every part the
// offset (f, 0, 0).
inline std::vector<uint8_t> animationBank() {
    std::vector<uint8_t> bank;
    const auto put16 = [&](int32_t v) {
        bank.push_back(static_cast<uint8_t>(v >> 8));
        bank.push_back(static_cast<uint8_t>(v));
    };
    const uint32_t one = 2 + kAnimationFrames * game::scene_model::kFrameSize;
    for (uint32_t entry : {8u / 2, (8u + one) / 2}) {
        put16(0);
        put16(static_cast<int32_t>(entry));
    }
    for (int a = 0; a < 2; ++a) {
        put16(kAnimationFrames);
        for (uint32_t f = 0; f < kAnimationFrames; ++f) {
            for (uint32_t i = 0; i < 14; ++i) {
                put16(static_cast<int32_t>(f));
                put16(0);
                put16(0);
            }
            for (uint32_t i = 0; i < 42; ++i)
                put16(0);
        }
    }
    return bank;
}

inline std::vector<uint8_t> codedSheet(uint32_t frames, uint8_t w, uint8_t h) {
    std::vector<menu_test::FrameSpec> specs(frames, menu_test::FrameSpec{w, h});
    return encode_compressed_asset(menu_test::sheetBytes(specs, menu_test::distinctPalette(3)), 0);
}

// Places bytes at a ROM offset (the scripted cartridge, or the scripted OS
// of a booted game).
using RomPlacer = std::function<void(uint32_t offset, const std::vector<uint8_t>& bytes)>;

// An asset's whole ROM range, zeros after its bytes.
inline void placeAsset(const RomPlacer& place, uint32_t start, uint32_t end, std::vector<uint8_t> bytes) {
    EXPECT_LE(bytes.size(), end - start);
    bytes.resize(end - start, 0);
    place(start, bytes);
}

// The ROM and the game data the celebration reads.
inline void writeAwardGameData(GuestRdram& memory, const RomPlacer& place) {
    placeAsset(place, 0x5DAF30, 0x5DB9D0, codedSheet(6, 8, 8));
    placeAsset(place, 0x1E0F70, 0x1E19C0, codedSheet(5, 16, 8));
    placeAsset(place, 0x145380, 0x1467B0, {});
    placeAsset(place, 0x1DCED0, 0x1DE360, encode_compressed_asset(std::vector<uint8_t>(64, 3), 0));
    placeAsset(place, 0x13F3B0, 0x145380, {});
    placeAsset(place, 0x1D3070, 0x1D82B0, encode_compressed_asset(std::vector<uint8_t>(64, 5), 0));
    placeAsset(place, game::kMenuAnimationBankRomStart, game::kMenuAnimationBankRomEnd,
               encode_compressed_asset(animationBank(), 0));
    place(kModelAssetARom, std::vector<uint8_t>(96, 0x3C));
    const std::vector<uint8_t> b = encode_compressed_asset(std::vector<uint8_t>(128, 7), 0);
    place(kModelAssetBRom, b);
    for (uint32_t c = 0; c < kCharacterCount; ++c) {
        memory.set_words(game::menuSceneModelAssetARanges + 8 * c, {kModelAssetARom, kModelAssetARom + 96});
        memory.set_words(game::menuSceneModelAssetBRanges + 8 * c,
                         {kModelAssetBRom, kModelAssetBRom + static_cast<uint32_t>(b.size())});
        memory.set_u32(game::menuSceneModelSkeletons + 4 * c, kSyntheticMenuSkeleton);
        memory.set_u8(game::passAwardWinnerAnimations + c, static_cast<uint8_t>(c & 1));
        memory.set_u16(game::passAwardWinnerVoices + 2 * c, static_cast<uint16_t>(kWinnerVoiceBase + c));
        memory.set_u8(game::passAwardOpponentAnimations + c, static_cast<uint8_t>((c + 1) & 1));
        // Opponents of c: the four others after c, in turn.
        for (uint32_t k = 1; k <= 4; ++k)
            memory.set_u8(game::passAwardOpponentTable + 4 * c + k - 1,
                          static_cast<uint8_t>((c + k) % kCharacterCount));
    }
    for (uint32_t k = 1; k <= 4; ++k)
        memory.set_u32(game::passAwardOpponentX + 4 * k, (k * 0x100000u) - 0x280000u);
    for (uint32_t i = 0; i < 3; ++i)
        memory.set_u32(game::passAwardViewportAspects + 4 * i, 0x3FAAAAABu);  // 4:3
    // The mode the scene's cameras take does nothing here.
    memory.set_u32(game::raceCameraModeTable + 4 * 29, game::addr::noopRaceCameraUpdate);
}

// Port 0's save: the level and the courses with a first place (bit c).
inline void setAwardSave(GuestRdram& memory, uint8_t level, uint32_t firstPlaces, uint8_t otherPlace = 0) {
    const uint32_t save = game::controllerPakSaveImage(0);
    memory.set_u8(save + game::controller_pak_save::passLevel, level);
    for (uint32_t c = 0; c < game::kSaveCourseCount; ++c)
        memory.set_u8(save + game::controller_pak_save::bestPlacings + c, (firstPlaces >> c & 1) != 0 ? 1 : otherPlace);
}

// The race just run: the front end's mode, the player count, the winner.
inline void setAwardRace(GuestRdram& memory, uint8_t mode, uint8_t players, uint8_t winner) {
    memory.set_u8(game::frontEndSession + game::front_end_session::gameMode, mode);
    memory.set_u8(game::raceSession + game::race_session::playerCount, players);
    memory.set_u8(game::racePlayerRecord(0) + game::race_player::characterId, winner);
}

class AwardWorld : public ScreenPasses {
protected:
    AwardWorld() {
        expose_folder_functions<35>();
        game::initRelocatableHeap(rdram());
        game::initMenuAssetHandles(rdram());
        write_synthetic_trig_tables(rdram());
        // The scratch blocks the kernel's bring-up allocates: the scene's
        // scheduler reset rewinds the render scratch to its block. Without a
        // frame the passes' draws pile up until the block is full.
        game::allocRenderCallbackScratchBuffer(rdram());
        game::allocMenuRenderScratchBuffers(rdram());
        game::resetRenderScratchAllocator(rdram());
        game::resetRenderCallbackQueues(rdram());
        kernel.memory.set_u16(game::gameFrameCounter, 1);  // no extra random step
        writeAwardGameData(kernel.memory,
                           [this](uint32_t at, const std::vector<uint8_t>& b) { cartridge.place(at, b); });
    }

    void setSave(uint8_t level, uint32_t firstPlaces, uint8_t otherPlace = 0) {
        setAwardSave(kernel.memory, level, firstPlaces, otherPlace);
    }
    uint8_t storedLevel() {
        return kernel.memory.u8(game::controllerPakSaveImage(0) + game::controller_pak_save::passLevel);
    }
    void setRace(uint8_t mode, uint8_t players, uint8_t winner) { setAwardRace(kernel.memory, mode, players, winner); }
    // The flow task suspended at the phase the opening flow gives it, and the
    // celebration as task 4.
    void open() {
        game::createGameTask(rdram(), game::kRaceFlowTask, game::addr::openEndingCreditsIfUnlockedFlow, 100);
        game::suspendGameTask(rdram(), game::kRaceFlowTask);
        game::createGameTask(rdram(), game::kScreenTask, game::addr::initPassAwardCelebration, 100);
    }

    // The live callback tasks, head to tail.
    std::vector<uint32_t> liveTasks() {
        std::vector<uint32_t> out;
        for (uint32_t t = kernel.memory.u32(game::callbackTaskListHead + 4); t != 0 && t != game::callbackTaskListHead;
             t = kernel.memory.u32(t + game::callback_task::next)) {
            out.push_back(t);
            if (out.size() > game::kCallbackTaskCount)
                break;
        }
        return out;
    }
    std::vector<uint32_t> tasksWith(uint32_t callback) {
        std::vector<uint32_t> out;
        for (uint32_t t : liveTasks())
            if (kernel.memory.u32(t + game::callback_task::callback) == callback)
                out.push_back(t);
        return out;
    }
    uint32_t newTask(uint32_t callback, uint32_t kind = 0, int16_t userId = 0) {
        return game::createCallbackTaskWithUserId(rdram(), callback, kind, 100, static_cast<uint16_t>(userId));
    }
    int16_t s16(uint32_t a) { return kernel.memory.s16(a); }
    int32_t s32(uint32_t a) { return kernel.memory.s32(a); }

    // A frame being built in render record 0, drawn for `viewport`: the render
    // scratch for nodes, the display-list scratch for matrices, the cursor at
    // the record's list.
    void beginFrame(uint8_t viewport = 0) {
        game::resetRenderScratchAllocator(rdram());
        game::resetRenderCallbackQueues(rdram());
        openFrameList(viewport);
    }
    // The frame's list and drawing state without touching the queues (the
    // draws a pass queued stay).
    void openFrameList(uint8_t viewport) {
        const uint32_t record = game::framebufferRenderTask(0);
        game::selectMenuRenderScratchBuffer(rdram(), 0);
        kernel.memory.set_u32(game::displayListCursor, listStart());
        kernel.memory.set_u32(game::frameWorkArea, record + 0x68);
        kernel.memory.set_u8(game::currentViewportIndex, viewport);
        kernel.memory.set_u32(game::viewRotationMatrix, kCameraMatrix);
        // The menu drawing area (288 x 208 around the screen's centre) and the
        // sprite flip table: none, mirror X, mirror Y, both.
        kernel.memory.set_u16(game::menuDrawExtentX, 288);
        kernel.memory.set_u16(game::menuDrawExtentY, 208);
        kernel.memory.set_u16(game::menuDrawOriginX, 160);
        kernel.memory.set_u16(game::menuDrawOriginY, 120);
        kernel.memory.set_words(game::menuSpriteFlipTable, {0x00010001, 0xFFFF0001, 0x0001FFFF, 0xFFFFFFFF});
    }
    void setViewport(uint8_t viewport) { kernel.memory.set_u8(game::currentViewportIndex, viewport); }
    uint32_t listStart() { return game::framebufferRenderTask(0) + game::render_task::displayList; }
    std::vector<gbi::Command> words() {
        return gbi::read_commands(rdram(), listStart(), kernel.memory.u32(game::displayListCursor));
    }
    std::vector<std::string> commands() {
        return gbi::decode_range(rdram(), listStart(), kernel.memory.u32(game::displayListCursor));
    }
    void clearCommands() { kernel.memory.set_u32(game::displayListCursor, listStart()); }
    // The draw functions queued on `queue`, newest first.
    std::vector<uint32_t> queued(uint32_t queue, uint32_t* data = nullptr) {
        std::vector<uint32_t> out;
        for (uint32_t n = kernel.memory.u32(queue); n != 0 && out.size() < 1000;
             n = kernel.memory.u32(n + game::render_callback_node::next)) {
            out.push_back(kernel.memory.u32(n + game::render_callback_node::drawFunction));
            if (data != nullptr)
                *data = kernel.memory.u32(n + game::render_callback_node::data);
        }
        return out;
    }
    uint32_t assetBase(uint32_t slot) {
        const auto handle = game::getAssetHandle(rdram(), slot);
        return handle == game::kNoRelocatableHeapBlock ? 0 : game::getRelocatableHeapBlockBase(rdram(), handle);
    }

    static constexpr uint32_t kCameraMatrix = 0x80250000;
    // The ROM the loads read: the passes run without guest threads, so the
    // cartridge answers the transfers itself.
    ScriptedCartridge cartridge;
};

}  // namespace phc::test::award_test
