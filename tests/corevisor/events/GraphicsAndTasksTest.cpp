// The Gfx Thread's actions and the SP Task Thread's tasks, one at a time:
// when each completion is posted, the display-list events, configuration
// updates and what the Gfx Thread publishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "corevisor/src/renderer/Renderer.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/corevisor/events/EventsFixture.h"
#include "tests/fixtures/FakeRendererContext.h"

namespace {

using corevisor::events::GraphicsAction;
using corevisor::events::SpTaskAction;
using corevisor::events::UpdateConfigAction;
using corevisor::events::test_hooks::carry_out;
using corevisor::savestate::InboxMessage;
using phc::test::FakeRendererContext;

// Task addresses here are guest addresses: taking 0x80000000 off gives the offset into the host's
// RDRAM block, so this task lies at offset 0x250000. The tests that need a host pointer to it do
// that subtraction themselves.
constexpr uint32_t kTask = 0x80250000;
constexpr uint32_t kSpQueue = 0x80200000;
constexpr uint32_t kDpQueue = 0x80200040;
// SetUp binds no event to this queue. Display-list events name their queue when they are
// registered, so it appears only in the test that registers some.
constexpr uint32_t kDlQueue = 0x80200080;
constexpr uint32_t kDisplayList = 0x80400000;

// Runs the Gfx Thread's and SP Task Thread's work on the test's own thread: a test submits
// something, takes the queued action out by hand, then passes it to carry_out or run_sp_task.
// Nothing runs between those steps, so the inbox can be checked at an exact point.
class GraphicsAndTasks : public phc::test::EventsTest {
protected:
    void SetUp() override {
        EventsTest::SetUp();
        // Event 4 is the SP completion and event 9 the DP one. The queues and values bound here
        // must match sp() and dp() below, which build the messages the tests expect. SI, event 5,
        // is left unbound on purpose.
        corevisor::osSetEventMesg(ram.rdram(), 4, kSpQueue, 0x5B);
        corevisor::osSetEventMesg(ram.rdram(), 9, kDpQueue, 0xD0);
    }
    // Writes all sixteen words of a task, so nothing of an earlier one survives. Word 6 is
    // ucode_data, with an odd address that must come through unaltered; word 12, at byte 0x30, is
    // data_ptr; word 13 is the list's size, 0x100 bytes.
    void write_task(uint32_t type) {
        ram.set_words(kTask,
                      {type, 0, 0, 0, 0x80010000, 0x1000, 0x8012345F, 0x800, 0, 0, 0, 0, kDisplayList, 0x100, 0, 0});
    }
    static InboxMessage sp() { return {kSpQueue, 0x5B, false, true}; }
    static InboxMessage dp() { return {kDpQueue, 0xD0, false, true}; }
    static InboxMessage dl(uint32_t message) { return {kDlQueue, message, false, true}; }
};

// Guest memory is changed between submission and drawing, so whatever the renderer then sees can
// only come from the copies held in the action. The send_dl hook looks at the inbox in the middle
// of the draw, which is how the order of drawing and completion is proved.
TEST_F(GraphicsAndTasks, AGraphicsTaskPostsSpAndDpOnlyAfterTheRendererHasReadTheList) {
    write_task(corevisor::kGraphicsTask);
    corevisor::submit_rsp_task(ram.rdram(), kTask);
    auto actions = drain_graphics();
    ASSERT_EQ(actions.size(), 1u);
    const auto& copy = std::get<SpTaskAction>(actions[0]).task;
    EXPECT_EQ(copy.data_ptr, kDisplayList);
    EXPECT_EQ(copy.ucode_data, 0x8012345Fu);
    ram.set_u32(kTask + 0x30, 0);  // the copy was taken at submission
    // So was the list's: the game rewriting it before the renderer runs changes nothing it reads.
    const std::vector<uint8_t>& list = std::get<SpTaskAction>(actions[0]).list;
    ASSERT_EQ(list.size(), 0x100u);
    // The raw host bytes are compared, in whatever order RDRAM stores them. This has to happen
    // before the list's first word is overwritten below.
    const uint8_t* in_rdram = phc::guest::host_words(static_cast<const uint8_t*>(ram.rdram()), kDisplayList, 0x100);
    EXPECT_EQ(list, std::vector<uint8_t>(in_rdram, in_rdram + 0x100));
    ram.set_u32(kDisplayList, 0xDF000000);
    const OSTask* untouched = nullptr;
    // A graphics task goes to the graphics queue alone; the SP Task Thread must not receive it as
    // well.
    EXPECT_FALSE(corevisor::events::test_hooks::take_rsp_task(untouched));

    FakeRendererContext context;
    std::vector<InboxMessage> at_draw;
    uint32_t drawn_list = 0;
    corevisor::renderer::DisplayListCopy seen;
    std::vector<uint8_t> seen_bytes;
    context.on_send_dl = [&](const OSTask* task) {
        at_draw = inbox();
        drawn_list = task->data_ptr;
        seen = corevisor::renderer::submitted_display_list();
        // The bytes are copied inside the hook because the submitted list is withdrawn when
        // send_dl is over: its size reads 0 afterwards, and the pointer in `seen` should not be
        // followed then.
        seen_bytes.assign(seen.bytes, seen.bytes + seen.size);
    };
    carry_out(context, actions[0]);
    EXPECT_EQ(drawn_list, kDisplayList);
    EXPECT_EQ(seen.address, kDisplayList);
    EXPECT_EQ(seen_bytes, list);
    EXPECT_EQ(corevisor::renderer::submitted_display_list().size, 0u) << "only while send_dl runs";
    EXPECT_TRUE(at_draw.empty()) << "the game must not rewrite the list while the renderer reads it";
    EXPECT_EQ(inbox(), (std::vector<InboxMessage>{sp(), dp()}));
}

// The arguments are queue, message, list address and stage. Stage 0 fires before send_dl, stages 1
// and 2 after the SP and DP completions. Records are registered out of order (2, 0, 9, 1, 3), so
// the result 0, 1, 2, 3 shows sorting by stage; messages 2 and 3 share stage 2 and keep their
// order of registration.
TEST_F(GraphicsAndTasks, DisplayListEventsFireOnceAtTheirStageInOrder) {
    corevisor::osExQueueDisplaylistEvent(kDlQueue, 2, kDisplayList, 2);
    corevisor::osExQueueDisplaylistEvent(kDlQueue, 0, kDisplayList, 0);
    corevisor::osExQueueDisplaylistEvent(kDlQueue, 9, 0x80500000, 0);  // another list: stays
    corevisor::osExQueueDisplaylistEvent(kDlQueue, 1, kDisplayList, 1);
    corevisor::osExQueueDisplaylistEvent(kDlQueue, 3, kDisplayList, 2);
    write_task(corevisor::kGraphicsTask);
    corevisor::submit_rsp_task(ram.rdram(), kTask);
    corevisor::submit_rsp_task(ram.rdram(), kTask);
    const auto actions = drain_graphics();
    ASSERT_EQ(actions.size(), 2u);

    FakeRendererContext context;
    std::vector<InboxMessage> at_draw;
    context.on_send_dl = [&](const OSTask*) { at_draw = inbox(); };
    carry_out(context, actions[0]);
    EXPECT_EQ(at_draw, (std::vector<InboxMessage>{dl(0)}));
    EXPECT_EQ(inbox(), (std::vector<InboxMessage>{dl(0), sp(), dp(), dl(1), dl(2), dl(3)}));

    // Emptied so that the second, identical task's messages stand alone.
    corevisor::savestate::import_external_inbox({});
    carry_out(context, actions[1]);
    EXPECT_EQ(inbox(), (std::vector<InboxMessage>{sp(), dp()})) << "each record fires once";
    // Message 9 was registered for this other list, so neither draw above may have used it up.
    corevisor::extensions::on_displaylist_submitted(0x80500000);
    EXPECT_EQ(inbox().back(), dl(9));
}

// The runner is a plain function without captures, so it leaves what it saw in these globals.
bool microcode_saw_empty_inbox = false;
const OSTask* microcode_task = nullptr;

bool run_audio_task(uint8_t*, const OSTask* task) {
    microcode_task = task;
    microcode_saw_empty_inbox = corevisor::savestate::export_external_inbox().empty();
    return true;
}

// Unlike a graphics task, the queued item is no copy: it points into RDRAM, so the task's memory
// has to stay unchanged until the microcode has run.
TEST_F(GraphicsAndTasks, AnAudioTaskGoesByPointerAndPostsSpOnlyAfterItsMicrocode) {
    write_task(2);
    corevisor::submit_rsp_task(ram.rdram(), kTask);
    EXPECT_TRUE(drain_graphics().empty());
    const OSTask* queued = nullptr;
    ASSERT_TRUE(corevisor::events::test_hooks::take_rsp_task(queued));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(queued), ram.rdram() + (kTask - 0x80000000));

    corevisor::rsp::set_callbacks({nullptr, &run_audio_task});
    corevisor::events::test_hooks::run_sp_task(ram.rdram(), queued);
    EXPECT_EQ(microcode_task, queued);
    EXPECT_TRUE(microcode_saw_empty_inbox);
    EXPECT_EQ(inbox(), (std::vector<InboxMessage>{sp()}));
}

bool fail_task(uint8_t*, const OSTask*) { return false; }

// A failed task tells the player which one failed and ends the program through
// its quit path (runtime exit requested, exit status 1 afterwards), without the
// game seeing the task complete. Run in a child: the exit request is global.
TEST_F(GraphicsAndTasks, AFailedTaskIsReportedAndEndsTheProgramThroughItsQuitPath) {
    write_task(2);
    const auto* task = reinterpret_cast<const OSTask*>(ram.rdram() + (kTask - 0x80000000));
    // Runs in the child that EXPECT_EXIT starts, so its callbacks and exit request do not reach
    // this process. The results go to stderr because that is the text EXPECT_EXIT matches.
    const auto fail_in_child = [&](const corevisor::rsp::callbacks_t& callbacks) {
        corevisor::rsp::set_callbacks(callbacks);
        corevisor::events::test_hooks::run_sp_task(ram.rdram(), task);
        const bool quiet = inbox().empty();
        std::fprintf(stderr, "exited=%d status=%d inbox_empty=%d\n", corevisor::exited.load() ? 1 : 0,
                     corevisor::exit_status(), quiet ? 1 : 0);
        std::exit(corevisor::exit_status());
    };
    EXPECT_EXIT(fail_in_child({nullptr, &fail_task}), ::testing::ExitedWithCode(1),
                "Failed to execute task type: 2\nThe game stopped: its RSP task of type 2 failed to run to its "
                "end.\nexited=1 status=1 inbox_empty=1");
    EXPECT_EXIT(fail_in_child({}), ::testing::ExitedWithCode(1), "Failed to execute task type: 2")
        << "no runner counts as a failure";
    // The parent's flag still holds what SetUp stored.
    EXPECT_FALSE(corevisor::exited.load());
}

// A task takes 64 bytes, so one at 0x9FFFFFF0 would run on to 0xA0000030; the second address is
// only 2 bytes off a word boundary. Both must throw before anything is queued.
TEST_F(GraphicsAndTasks, ATaskOutsideRdramOrMisalignedIsRefused) {
    EXPECT_THROW(corevisor::submit_rsp_task(ram.rdram(), 0x9FFFFFF0), phc::guest::MemoryFault);
    EXPECT_THROW(corevisor::submit_rsp_task(ram.rdram(), kTask + 2), phc::guest::MemoryFault);
    EXPECT_TRUE(drain_graphics().empty());
}

TEST_F(GraphicsAndTasks, AScreenUpdateFillsTheRendererBlockAndPublishesTheRates) {
    FakeRendererContext context;
    context.display_framerate = 144;
    context.resolution_scale = 2.5f;
    // Fourteen different values, so a swapped or skipped register would show.
    const corevisor::vi::Registers registers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    std::vector<uint32_t> seen_at_update;
    // The pointer is fetched before the update and read after it, so the block must be filled in
    // place and not replaced.
    const auto* block = static_cast<const uint32_t*>(corevisor::renderer::get_vi_regs());
    carry_out(context, corevisor::events::ScreenUpdateAction{registers});
    seen_at_update.assign(block, block + 14);
    EXPECT_EQ(seen_at_update, std::vector<uint32_t>(registers.begin(), registers.end()));
    EXPECT_EQ(context.calls(), std::vector<std::string>{"update_screen"});
    EXPECT_EQ(corevisor::get_display_refresh_rate(), 144u);
    EXPECT_EQ(corevisor::get_resolution_scale(), 2.5f);

    corevisor::renderer::GraphicsConfig config;
    config.rr_manual_value = 75;
    // Original returns the rate passed in (30), Display the 144 that the screen update above
    // published, and Manual the configured 75. The Display case therefore depends on that update
    // having run first.
    for (const auto& [option, expected] : {std::pair{corevisor::renderer::RefreshRate::Original, 30u},
                                           std::pair{corevisor::renderer::RefreshRate::Display, 144u},
                                           std::pair{corevisor::renderer::RefreshRate::Manual, 75u}}) {
        config.rr_option = option;
        corevisor::renderer::set_graphics_config(config);
        EXPECT_EQ(corevisor::get_target_framerate(30), expected);
    }
    drain_graphics();
}

// The hook records each (old, new) pair. The second request is (first, refused) and is turned
// down, so the third must be (first, later), not (refused, later).
TEST_F(GraphicsAndTasks, EverySetConfigQueuesAnUpdateAndARefusedOneKeepsTheOldAsApplied) {
    using corevisor::renderer::GraphicsConfig;
    GraphicsConfig first;
    first.res_option = corevisor::renderer::Resolution::Auto;
    corevisor::renderer::set_graphics_config(first);
    corevisor::renderer::set_graphics_config(first);
    auto actions = drain_graphics();
    ASSERT_EQ(actions.size(), 2u) << "the same values still ask for an update";
    EXPECT_TRUE(std::holds_alternative<UpdateConfigAction>(actions[0]));

    FakeRendererContext context;
    std::vector<std::pair<GraphicsConfig, GraphicsConfig>> asked;
    bool accept = true;
    context.on_update_config = [&](const GraphicsConfig& old_config, const GraphicsConfig& new_config) {
        asked.emplace_back(old_config, new_config);
        return accept;
    };
    carry_out(context, actions[0]);  // takes over `first`

    GraphicsConfig refused = first;
    refused.msaa_option = corevisor::renderer::Antialiasing::MSAA4X;
    corevisor::renderer::set_graphics_config(refused);
    accept = false;
    // The action carries no settings: the latest ones set are looked up when it is carried out. A
    // fresh action therefore does the same as the queued one.
    carry_out(context, UpdateConfigAction{});
    GraphicsConfig later = first;
    later.vsync_option = corevisor::renderer::VSync::Off;
    corevisor::renderer::set_graphics_config(later);
    accept = true;
    carry_out(context, UpdateConfigAction{});

    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].second, refused);
    EXPECT_EQ(asked[2].first, first) << "the refused settings never became the applied ones";
    EXPECT_EQ(asked[2].second, later);
    drain_graphics();
}

// SI has no queue at first, so three completions give two messages; once event 5 is bound, the
// same call posts.
TEST_F(GraphicsAndTasks, SpAndDpCompletionsRetryAndUnboundOnesPostNothing) {
    corevisor::sp_complete();
    corevisor::dp_complete();
    corevisor::send_si_message();
    EXPECT_EQ(inbox(), (std::vector<InboxMessage>{sp(), dp()}));
    corevisor::osSetEventMesg(ram.rdram(), 5, 0x802000C0, 0x51);
    corevisor::send_si_message();
    EXPECT_EQ(inbox().back(), (InboxMessage{0x802000C0, 0x51, false, true}));
}

// Ticks 0, 2 and 4 ask for the first framebuffer and 1, 3 and 5 for the second, yet only ticks 0
// and 1 reach the renderer as fills.
TEST_F(GraphicsAndTasks, EachPlaceholderFramebufferIsFilledOnceUntilTheConfigurationOrAGameListChangesIt) {
    using corevisor::events::DummyWorkloadAction;
    FakeRendererContext context;
    const uint32_t first = 0x80700000, second = 0x80725800;
    // Six VI ticks before the game starts: the fills alternate, each drawn once.
    for (int tick = 0; tick < 6; ++tick) {
        carry_out(context, DummyWorkloadAction{tick % 2 == 0 ? first : second});
        carry_out(context, corevisor::events::ScreenUpdateAction{});
    }
    // Keeps the calls that begin with "dummy", since the context logs screen updates in the same
    // list. The address follows in decimal, so 0x80700000 appears as 2154823680.
    auto fills = [&] {
        std::vector<std::string> out;
        for (const std::string& call : context.calls())
            if (call.rfind("dummy", 0) == 0)
                out.push_back(call);
        return out;
    };
    const std::string a = "dummy " + std::to_string(first), b = "dummy " + std::to_string(second);
    EXPECT_EQ(fills(), (std::vector<std::string>{a, b}));
    const std::vector<std::string> calls = context.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "update_screen"), 6) << "the picture is still shown every tick";

    // A new configuration may rebuild the targets: both are filled again.
    carry_out(context, UpdateConfigAction{});
    carry_out(context, DummyWorkloadAction{first});
    carry_out(context, DummyWorkloadAction{second});
    // The repeat is dropped, as the first framebuffer was already filled since the update: two new
    // fills, not three.
    carry_out(context, DummyWorkloadAction{first});
    EXPECT_EQ(fills(), (std::vector<std::string>{a, b, a, b}));

    // Another renderer context has filled nothing yet.
    FakeRendererContext other;
    // What has been filled is remembered per context, so an address already filled on `context` is
    // drawn again here.
    carry_out(other, DummyWorkloadAction{first});
    EXPECT_EQ(other.calls(), std::vector<std::string>{a});
    drain_graphics();
}

// True selects the framebuffer at 0x80725800 and false the one at 0x80700000. Each choice shows at
// once in osViGetNextFramebuffer, without a VI tick in between.
TEST_F(GraphicsAndTasks, DummyStateCanBeSetOnEitherFramebuffer) {
    corevisor::set_dummy_vi(true);
    EXPECT_EQ(corevisor::osViGetNextFramebuffer(), 0x80725800u);
    corevisor::set_dummy_vi(false);
    EXPECT_EQ(corevisor::osViGetNextFramebuffer(), 0x80700000u);
    EXPECT_EQ(corevisor::vi::pending_state().mode, corevisor::vi::kDummyMode);
    EXPECT_EQ(corevisor::vi::load_dummy_state(), 0x80700000u) << "the tick's alternation is left alone";
}

}  // namespace
