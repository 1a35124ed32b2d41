#pragma once
// Shared set-up of the kernel's drawing tests: guest memory with the
// relocatable heap and the per-frame scratch blocks as the bring-up allocates
// them, a frame being built in a FramebufferRenderTask record, calls of the
// kernel's game functions through the continuation runtime, and scripted game
// functions that tests install as task callbacks and draw functions.

#include <cfenv>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/game/GameWriteWatch.h"

namespace drawing_test {

inline constexpr uint32_t kStackPointer = 0x80300000;

// A game function for tests: runs `body` with the registers it was called with
// and returns; its N64 address is what tasks and nodes store.
inline uint32_t defineGameFunction(const std::string& name,
                                   std::function<void(uint8_t* rdram, relux_context* ctx)> body) {
    using namespace phc::test;
    const phc::test::FunctionId id = ScriptedGame::define(
        name, {op::run([body](uint8_t* rdram, relux_context* ctx, phc::continuation::Frame&) { body(rdram, ctx); }),
               op::ret()});
    return ScriptedGame::expose(id);
}

inline uint32_t argument(const relux_context* ctx, unsigned index) {
    return phc::guest::low32(ctx->r[phc::guest::a0 + index]);
}

class DrawingWorld {
public:
    DrawingWorld() {
        watch.emplace(memory.rdram());
        uint8_t* ram = rdram();
        game::initRelocatableHeap(ram);
        game::initMenuAssetHandles(ram);
        game::allocRenderCallbackScratchBuffer(ram);
        game::allocMenuRenderScratchBuffers(ram);
        game::resetRenderScratchAllocator(ram);
        game::resetRenderCallbackQueues(ram);
        beginFrame(0, 0x8038E800);
    }

    uint8_t* rdram() { return memory.rdram(); }

    // What the frame submission does before the body of a frame: the scratch
    // block and the cursor and work area of record `index`.
    void beginFrame(uint32_t index, uint32_t framebuffer) {
        record = game::framebufferRenderTask(index);
        game::selectMenuRenderScratchBuffer(rdram(), index);
        memory.set_u32(record + game::render_task::framebuffer, framebuffer);
        memory.set_u32(game::displayListCursor, listStart());
        memory.set_u32(game::frameWorkArea, record + 0x68);
    }

    uint32_t listStart() const { return record + game::render_task::displayList; }
    uint32_t cursor() const { return memory.u32(game::displayListCursor); }

    // The frame's commands so far, decoded.
    std::vector<std::string> commands() const {
        return phc::test::gbi::decode_range(memory.rdram(), listStart(), cursor());
    }
    std::vector<phc::test::gbi::Command> words() const {
        return phc::test::gbi::read_commands(memory.rdram(), listStart(), cursor());
    }

    // Calls game function `id` with arguments in a0..a3 and from the fifth on
    // at sp + 16; returns the registers as the call left them.
    relux_context call(phc::continuation::FunctionId id, std::initializer_list<uint32_t> args = {},
                       int roundingMode = FE_TONEAREST) {
        relux_context ctx{};
        ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kStackPointer);
        unsigned index = 0;
        for (uint32_t value : args) {
            if (index < 4) {
                ctx.r[phc::guest::a0 + index] = phc::guest::sign_extend32(value);
            } else {
                memory.set_u32(kStackPointer + 16 + 4 * (index - 4), value);
            }
            ++index;
        }
        return phc::test::run_function(rdram(), id, ctx, roundingMode).context;
    }

    phc::test::GuestRdram memory;
    std::optional<phc::test::GameWriteWatch> watch;
    uint32_t record = 0;
};

}  // namespace drawing_test
