// Frame submission: the render scheduler's pacing and the frame and clear
// tasks it posts, on the runtime over the scripted OS (the scheduler's threads
// are not running here: the posted tasks stay in the graphics task queue).

#include <gtest/gtest.h>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RcpScheduler.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "tests/game/kernel/KernelDisplayLists.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {
namespace {

// Drives the render scheduler one pass at a time and checks which tasks it posts and what it
// writes into their records. The fixture sets up the heap, the scratch buffers and the two frame
// records; a test then sets state bytes, calls schedule() and collects the posted addresses with
// take_posted(). Nothing here finishes a task, so complete_all() has to free the records between
// passes, or the scheduler runs out of them after two frames.
constexpr uint32_t kGraphicsTaskQueue = game::scheduler + game::scheduler_record::graphicsTaskQueue;
// The framebuffers lie 0x25800 = 153600 bytes apart, which is 320 x 240 pixels of two bytes.
constexpr uint32_t kFramebuffer[3] = {0x8038E800, 0x803B4000, 0x803D9800};

class FrameSubmission : public ::testing::Test {
protected:
    FrameSubmission() {
        // The heap comes first because the display-list scratch blocks are allocated in it.
        game::initRelocatableHeap(rdram());
        game::allocRenderCallbackScratchBuffer(rdram());
        game::allocMenuRenderScratchBuffers(rdram());
        game::initGameTaskScheduler(rdram());
        // The scheduler's own start-up does not run here, so the fixture creates the queue the
        // tasks are posted to. Its 16 message slots start right after the 0x18-byte queue
        // structure.
        kernel.os.create_queue(kGraphicsTaskQueue, kGraphicsTaskQueue + 0x18, 16);
        kernel.call(game::fn::initFramebufferRenderTaskState);
    }

    uint8_t* rdram() { return kernel.rdram(); }
    // One render scheduler call: its result.
    uint32_t schedule() {
        continuation::Execution execution;
        // The scheduler runs as guest code and needs a stack; its result comes back in v0.
        execution.context.r[guest::sp] = guest::sign_extend32(0x80300000u);
        continuation::run_execution(rdram(), execution, game::fn::updateFramebufferRenderScheduler);
        return guest::low32(execution.context.r[guest::v0]);
    }
    // The posted tasks, taken out of the graphics task queue.
    std::vector<uint32_t> take_posted() {
        auto posted = kernel.os.queued(kGraphicsTaskQueue);
        // Creating the queue again at the same address empties it, so the next call returns only
        // tasks posted after this one.
        kernel.os.create_queue(kGraphicsTaskQueue, kGraphicsTaskQueue + 0x18, 16);
        return posted;
    }
    // The game thread's side of a frame task's done message.
    void complete_all() {
        // The busy byte and the free count have to be reset together, since a pass refuses to
        // submit when either says that no record is available.
        for (uint32_t i = 0; i < 2; ++i)
            kernel.memory.set_u8(game::framebufferRenderTask(i) + 0x66, 0);
        kernel.memory.set_u8(game::freeRenderTaskCount, 2);
    }
    // The size is in bytes, as the task record stores it, and is read in four-byte steps.
    Words list_of(uint32_t list, uint32_t size) const {
        Words words;
        for (uint32_t i = 0; i < size; i += 4)
            words.push_back(kernel.memory.u32(list + i));
        return words;
    }

    KernelHarness kernel;
};

TEST_F(FrameSubmission, InitialisationPreparesBothRecords) {
    const auto features = kernel.os.calls_of("osViSetSpecialFeatures");
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].args[0], 0x6Au);
    // The address of this halfword is later posted as the frame's done message, so 5 and 6 tell
    // the receiver which record has finished.
    EXPECT_EQ(kernel.memory.u16(game::framebufferRenderTask(0) + 0x64), 5);
    EXPECT_EQ(kernel.memory.u16(game::framebufferRenderTask(1) + 0x64), 6);
    EXPECT_EQ(kernel.memory.u32(game::framebufferRenderTask(0) + 0x60), kFramebuffer[0]);
    EXPECT_EQ(kernel.memory.u32(game::framebufferRenderTask(1) + 0x60), kFramebuffer[1]);
    const auto identity = console_identity_matrix();
    for (uint32_t record = 0; record < 2; ++record) {
        // Eight 64-byte matrices fill offsets 0x320 to 0x51F of each record.
        for (uint32_t matrix = 0; matrix < 8; ++matrix) {
            for (uint32_t word = 0; word < 16; ++word) {
                ASSERT_EQ(kernel.memory.u32(game::framebufferRenderTask(record) + 0x320 + 64 * matrix + 4 * word),
                          identity[word])
                    << record << " " << matrix << " " << word;
            }
        }
    }
    // 0x80124C28 is record 0 plus 0x320, so this is the first word after its eight matrices; a
    // ninth identity would put 0x00010000 here.
    EXPECT_EQ(kernel.memory.u32(0x80124C28 + 0x200), 0u);  // the view matrices after them are not touched
    EXPECT_EQ(kernel.memory.u8(game::framebufferIndex), 0);
    EXPECT_EQ(kernel.memory.u8(game::freeRenderTaskCount), 2);
}

TEST_F(FrameSubmission, WithASkipIntervalOfTwoFramesGoOutAtPassesOneFourAndSeven) {
    // A submission loads the countdown with 2, passes 2 and 3 use it up and pass 4 submits again,
    // so the period is the interval plus one.
    kernel.memory.set_u8(game::renderSkipInterval, 2);
    std::vector<int> submitted;
    for (int pass = 1; pass <= 9; ++pass) {
        // A skipped pass also returns 1; 0 is kept for a pass that finds no usable record.
        EXPECT_EQ(schedule(), 1u);
        if (!take_posted().empty())
            submitted.push_back(pass);
        // Freeing the records after each pass leaves the countdown as the only reason for a pass
        // to submit nothing.
        complete_all();
    }
    EXPECT_EQ(submitted, (std::vector<int>{1, 4, 7}));
}

TEST_F(FrameSubmission, HoldAndBusyRecordsSubmitNothingAndLeaveTheCountdownAsItIs) {
    kernel.memory.set_u8(game::renderSkipInterval, 3);
    kernel.memory.set_u8(game::renderHold, 1);
    EXPECT_EQ(schedule(), 1u);
    EXPECT_EQ(kernel.memory.u8(game::renderSkipCountdown), 0);
    kernel.memory.set_u8(game::renderHold, 0);

    // The two refusals are tried one by one: first a busy record with the free count still at 2,
    // then a free count of 0 with the record idle.
    kernel.memory.set_u8(game::framebufferRenderTask(0) + 0x66, 1);
    EXPECT_EQ(schedule(), 0u);
    kernel.memory.set_u8(game::framebufferRenderTask(0) + 0x66, 0);
    kernel.memory.set_u8(game::freeRenderTaskCount, 0);
    EXPECT_EQ(schedule(), 0u);
    // The queue has not been emptied since the start, so this covers the held pass and both
    // refused ones.
    EXPECT_TRUE(take_posted().empty());
    EXPECT_EQ(kernel.memory.u8(game::renderSkipCountdown), 0);
    EXPECT_EQ(kernel.memory.u8(game::renderTaskIndex), 0);

    kernel.memory.set_u8(game::freeRenderTaskCount, 2);
    EXPECT_EQ(schedule(), 1u);
    // The frame task goes first, followed by the clear task with the other index.
    EXPECT_EQ(take_posted(), (std::vector<uint32_t>{game::framebufferRenderTask(0), game::framebufferClearTask(1)}));
    EXPECT_EQ(kernel.memory.u8(game::renderSkipCountdown), 3);
    EXPECT_EQ(kernel.memory.u8(game::freeRenderTaskCount), 1);
    EXPECT_EQ(kernel.memory.u8(game::framebufferRenderTask(0) + 0x66), 1);
}

TEST_F(FrameSubmission, RecordsAlternateFramebuffersCycleAndOnlyTheFirstListResetsTheRdp) {
    // Only the first pass finds this flag set; it puts the reset into that frame's list and clears
    // the flag, so the later lists are built without it.
    kernel.memory.set_u32(game::rdpResetPending, 1);
    for (uint32_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        // Starting at 4094 takes the retrace count across the 12-bit limit during the test.
        kernel.memory.set_u16(game::frameStartRetrace, static_cast<uint16_t>(4094 + frame));
        ASSERT_EQ(schedule(), 1u);
        const uint32_t index = frame % 2;
        const uint32_t record = game::framebufferRenderTask(index);
        const uint32_t clear = game::framebufferClearTask(index ^ 1);
        EXPECT_EQ(take_posted(), (std::vector<uint32_t>{record, clear}));
        // Records go 0, 1, 0, 1 while framebuffers go 1, 2, 0, 1, so a record is not tied to one
        // framebuffer. The clear task prepares the one the following frame draws into.
        const uint32_t framebuffer = kFramebuffer[(frame + 1) % 3];
        const uint32_t next = kFramebuffer[(frame + 2) % 3];

        const Words expected = empty_frame(framebuffer, frame == 0);
        EXPECT_EQ(list_of(record + 0x620, kernel.memory.u32(record + 0x44)), expected);
        EXPECT_EQ(kernel.memory.u32(record + 0x44), expected.size() * 4);
        EXPECT_EQ(kernel.memory.u32(record + 0x0C), framebuffer);
        EXPECT_EQ(kernel.memory.u32(record + 0x60), framebuffer);
        EXPECT_EQ(kernel.memory.u32(record + 0x54), record + 0x64);
        // The earliest display retrace is three after the frame's start, kept to 12 bits: 4094 + 3
        // = 4097 becomes 1.
        EXPECT_EQ(kernel.memory.u16(record + 0x58), (4094 + frame + 3) & 0xFFF);
        EXPECT_EQ(kernel.memory.u32(game::frameWorkArea), record + 0x68);
        // Each record draws with its own display-list scratch block.
        EXPECT_EQ(kernel.memory.u32(game::displayListScratchBase),
                  game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), 1 + index)));

        EXPECT_EQ(list_of(clear + 0x60, kernel.memory.u32(clear + 0x44)), clear_task(next));
        EXPECT_EQ(kernel.memory.u32(clear + 0x08), 0u);
        EXPECT_EQ(kernel.memory.u32(clear + 0x0C), next);
        // The clear task reports to the same queue as a frame, but its message is 0 instead of the
        // address of a type halfword.
        EXPECT_EQ(kernel.memory.u32(clear + 0x50), game::renderDoneQueue);
        EXPECT_EQ(kernel.memory.u32(clear + 0x54), 0u);
        complete_all();
    }
    EXPECT_EQ(kernel.memory.u32(game::rdpResetPending), 0u);
}

TEST_F(FrameSubmission, TheClearTaskLeavesItsUnwrittenWordsAlone) {
    const uint32_t clear = game::framebufferClearTask(1);
    // Each marker is a value the scheduler would not write itself, so a marker that survives the
    // pass proves its field was left alone.
    kernel.memory.set_u32(clear + 0x10 + 0x04, 0x1111);  // OSTask flags
    kernel.memory.set_u32(clear + 0x10 + 0x14, 0x2222);  // microcode code size
    kernel.memory.set_u16(clear + 0x58, 0x333);          // earliest display retrace
    kernel.memory.set_u32(clear + 0x04, 0x4444);         // state
    const uint32_t record = game::framebufferRenderTask(0);
    kernel.memory.set_u32(record + 0x10 + 0x04, 0x5555);
    kernel.memory.set_u32(record + 0x10 + 0x14, 0x6666);
    ASSERT_EQ(schedule(), 1u);
    EXPECT_EQ(kernel.memory.u32(clear + 0x10 + 0x04), 0x1111u);
    EXPECT_EQ(kernel.memory.u32(clear + 0x10 + 0x14), 0x2222u);
    EXPECT_EQ(kernel.memory.u16(clear + 0x58), 0x333);
    EXPECT_EQ(kernel.memory.u32(clear + 0x04), 0x4444u);
    // The task type is written, which shows that the pass did fill in this record and the markers
    // did not survive merely because it was skipped.
    EXPECT_EQ(kernel.memory.u32(clear + 0x10), 1u);
    // The frame task writes its OSTask flags, not its microcode code size.
    EXPECT_EQ(kernel.memory.u32(record + 0x10 + 0x04), 0u);
    // This field keeps its marker although the flags beside it were overwritten with 0.
    EXPECT_EQ(kernel.memory.u32(record + 0x10 + 0x14), 0x6666u);
}

}  // namespace
}  // namespace phc::test
