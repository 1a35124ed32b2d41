#pragma once
// Game task scheduler passes over the front end's harness without a boot: a
// screen's phase runs in its task, port 0's pad is set before each pass, and
// the pass's sound effects and music requests are collected.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/ScreensMemoryMap.h"
#include "tests/game/frontend/FrontEndHarness.h"

namespace phc::test {

// The sound manager's cells the screens' requests land in (its header's
// memory map repeats the race records' names, so the cells are spelled here).
inline constexpr uint32_t kSoundEffectQueue = 0x80121978;
inline constexpr uint32_t kSoundEffectQueueWriteIndex = 0x80121AF8;
inline constexpr uint32_t kSoundEffectQueueLength = 64;
inline constexpr uint32_t kMusicRequestKind = 0x80121850;
inline constexpr uint32_t kMusicRequestValue = 0x80121854;
inline constexpr uint32_t kCurrentMusicBank = 0x80121974;

class ScreenPasses : public ::testing::Test {
protected:
    ScreenPasses() {
        game::initGameTaskScheduler(rdram());
        game::initCallbackTaskScheduler(rdram(), 0);
        kernel.memory.set_u8(game::renderHold, 2);
        kernel.memory.set_u8(game::connectedControllerCount, 1);
        kernel.memory.set_u32(kCurrentMusicBank, 0xFFFFFFFF);
        // No render scratch block here: a cursor far past the (absent) block
        // makes every addRenderCallback outside a pass queue nothing.
        game::resetRenderCallbackQueues(rdram());
        kernel.memory.set_u32(game::renderScratchCursor, 0x80400000);
    }
    uint8_t* rdram() { return kernel.rdram(); }

    // One pass with port 0 holding `buttons` (low 16 bits) and the stick
    // bits of `buttons`' upper half; returns the sounds the pass queued.
    std::vector<int> pass(uint32_t held = 0) { return passOn(kernel, held); }
    // The same pass on another harness (one a test copies this one's memory
    // into, as a savestate's load would).
    std::vector<int> passOn(FrontEndHarness& harness, uint32_t held = 0) {
        setPadOn(harness, 0, held);
        harness.memory.set_u32(kMusicRequestKind, 0);
        const uint32_t before = harness.memory.u32(kSoundEffectQueueWriteIndex);
        // These passes never submit a frame: the hold is 2 going in, and what
        // the screen leaves in it (1 held, 0 cleared, 2 untouched) is kept.
        harness.memory.set_u8(game::renderHold, 2);
        // Both frame records busy: a pass whose screen clears the hold still
        // submits nothing.
        for (uint32_t record = 0; record < 2; ++record)
            harness.memory.set_u8(game::framebufferRenderTask(record) + game::render_task::busy, 1);
        harness.call(game::fn::updateGameTaskScheduler);
        holdAfterPass = harness.memory.u8(game::renderHold);
        std::vector<int> sounds;
        for (uint32_t i = before; i != harness.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength) {
            sounds.push_back(harness.memory.u8(kSoundEffectQueue + 6 * i + 1));
        }
        return sounds;
    }
    // Port `port`'s pad as the next passes read it: `buttons` (low 16 bits)
    // and the stick bits of its upper half (pass() sets port 0's).
    void setPad(uint32_t port, uint32_t held) { setPadOn(kernel, port, held); }
    static void setPadOn(FrontEndHarness& harness, uint32_t port, uint32_t held) {
        uint8_t* ram = harness.rdram();
        const uint32_t pad = game::padReads + game::pad_read::size * port;
        guest::store(ram, pad + game::pad_read::buttons, static_cast<uint16_t>(held));
        int8_t x = 0, y = 0;
        if (held & game::kStickUp)
            y = 80;
        if (held & game::kStickDown)
            y = -80;
        if (held & game::kStickRight)
            x = 80;
        if (held & game::kStickLeft)
            x = -80;
        guest::store(ram, pad + game::pad_read::stickX, static_cast<uint8_t>(x));
        guest::store(ram, pad + game::pad_read::stickY, static_cast<uint8_t>(y));
        guest::store(ram, pad + game::pad_read::error, 0);
    }
    uint32_t task(uint32_t id) {
        for (uint32_t t = game::firstGameTask(rdram()); t != 0; t = game::nextGameTask(rdram(), t)) {
            if (guest::load(rdram(), t + game::game_task::id) == id)
                return t;
        }
        return 0;
    }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }
    int16_t state(uint32_t id) { return kernel.memory.s16(task(id) + game::game_task::state); }
    int32_t word(uint32_t id, uint32_t n) { return kernel.memory.s32(game::gameTaskUserWord(task(id), n)); }
    void setWord(uint32_t id, uint32_t n, int32_t v) {
        kernel.memory.set_u32(game::gameTaskUserWord(task(id), n), static_cast<uint32_t>(v));
    }
    int32_t musicKind() { return kernel.memory.s32(kMusicRequestKind); }
    int32_t musicValue() { return kernel.memory.s32(kMusicRequestValue); }

    FrontEndHarness kernel;
    uint8_t holdAfterPass = 2;  // the frame hold after the last pass
};

}  // namespace phc::test
