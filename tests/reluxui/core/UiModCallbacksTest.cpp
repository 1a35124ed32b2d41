// Mod UI callbacks: the event record a callback reads in guest memory, the run
// on a guest thread's registers and stack, and the callbacks that are dropped
// (unknown address, context gone, events mods do not get).

#include <cstring>

#include "librelux/src/overlays/Overlays.h"
#include "reluxui/src/core/UiModCallbacks.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/reluxui/core/UiStateTestSupport.h"

namespace {

using reluxui::Event;
using reluxui::EventType;
using reluxui::ReluxuiEventData;

// Checks how UI events travel to mod callbacks: an event is queued with a callback,
// relux_run_ui_callbacks writes its record into guest memory and calls the function registered at
// the callback's address, and that function notes what it received. The notes go to the list
// behind calls(), and records are read through g_memory, so the fixture must set that pointer and
// empty the list before a run. The expected words use raw float bits, which this helper supplies.
uint32_t bits(float value) {
    uint32_t word;
    // Copies the bit pattern without converting the number: 1.5f becomes 0x3FC00000, not 1.
    std::memcpy(&word, &value, 4);
    return word;
}

TEST(UiModEvents, EachTypeFillsItsWordsAndTheOthersAreRefused) {
    struct Case {
        Event event;
        bool passed;
        ReluxuiEventData words;
    };
    const Case cases[] = {
        {Event::click_event(1.5f, -2.0f), true, {1, bits(1.5f), bits(-2.0f), 0xAAAAAAAA}},
        {Event::focus_event(true), true, {2, 1, 0, 0xAAAAAAAA}},
        {Event::focus_event(false), true, {2, 0, 0, 0xAAAAAAAA}},
        {Event::hover_event(true), true, {3, 1, 0, 0xAAAAAAAA}},
        {Event::enable_event(false), true, {4, 0, 0, 0xAAAAAAAA}},
        {Event::drag_event(3.0f, 4.0f, reluxui::DragPhase::End), true, {5, bits(3.0f), bits(4.0f), 3}},
        {Event::update_event(), true, {7, 0, 0, 0xAAAAAAAA}},
        {Event::menu_action_event(reluxui::MenuAction::TabRight), true, {10, 6, 0, 0xAAAAAAAA}},
        {Event::text_event("x"), false, {6, 0, 0, 0xAAAAAAAA}},
        {Event::navigate_event(reluxui::NavDirection::Up), false, {8, 0, 0, 0xAAAAAAAA}},
        {Event::mouse_button_event(1, 2, reluxui::MouseButton::Left, true), false, {9, 0, 0, 0xAAAAAAAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event.type));
        // The filler shows which words are written. The first three must change in every case,
        // even for a refused event, which still gets its type and two zeros. The fourth keeps
        // 0xAAAAAAAA except for a drag, which stores its phase there.
        ReluxuiEventData data{0x55555555, 0x55555555, 0x55555555, 0xAAAAAAAA};
        EXPECT_EQ(reluxui::convert_event(c.event, data), c.passed);
        EXPECT_EQ(data.type, c.words.type);
        EXPECT_EQ(data.word1, c.words.word1);
        EXPECT_EQ(data.word2, c.words.word2);
        EXPECT_EQ(data.word3, c.words.word3);
    }
    // A payload of the wrong kind is a programming fault of the element code.
    Event wrong{EventType::Click, reluxui::EventFocus{true}};
    ReluxuiEventData data;
    EXPECT_THROW(reluxui::convert_event(wrong, data), std::bad_variant_access);
}

// What a callback saw when it ran.
struct Call {
    uint32_t function;
    uint32_t resource;
    uint32_t record;
    uint32_t userdata;
    uint32_t sp;
    // Copied during the call, because the next callback's record is written to the same address.
    std::array<uint32_t, 4> words;
    bool context_open;
};
std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
}
// The registered callbacks are plain functions and cannot capture the fixture, so they reach its
// memory through this pointer. It is valid only between SetUp and TearDown.
phc::test::GuestRdram* g_memory = nullptr;

// The address is a template argument, so each one gets a function of its own and the noted value
// tells which of them really ran.
template <uint32_t Address>
void guest_callback(uint8_t*, relux_context* ctx) {
    namespace guest = phc::guest;
    // Registers are wider than guest addresses and hold them sign-extended; the low 32 bits give
    // back the address. The arguments arrive as resource in a0, record in a1 and userdata in a2.
    const uint32_t record = guest::low32(ctx->r[guest::a1]);
    calls().push_back(
        {Address,
         guest::low32(ctx->r[guest::a0]),
         record,
         guest::low32(ctx->r[guest::a2]),
         guest::low32(ctx->r[guest::sp]),
         {g_memory->u32(record), g_memory->u32(record + 4), g_memory->u32(record + 8), g_memory->u32(record + 12)},
         reluxui::get_current_context() != reluxui::ContextId::null()});
}

constexpr uint32_t kFirst = 0x80400000;
constexpr uint32_t kSecond = 0x80400040;
constexpr uint32_t kStack = 0x80200000;

class UiModCallbacksTest : public reluxui_test::UiStateTest {
protected:
    void SetUp() override {
        UiStateTest::SetUp();
        g_memory = &memory;
        calls().clear();
        // The function registry is global, so it is emptied before the two functions are added and
        // again in TearDown.
        relux::overlays::reset_for_tests();
        relux::overlays::add_loaded_function(static_cast<int32_t>(kFirst), guest_callback<kFirst>);
        relux::overlays::add_loaded_function(static_cast<int32_t>(kSecond), guest_callback<kSecond>);
        context = make_context("<div/>");
        ctx = relux_context{};
        // Sign extension turns 0x80200000 into 0xFFFFFFFF80200000, the form the run must also
        // leave behind.
        ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
        // Known words at the caller's stack pointer make any write there visible, and show which
        // of the four a record leaves alone.
        memory.set_words(kStack, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
    }
    void TearDown() override {
        relux::overlays::reset_for_tests();
        g_memory = nullptr;
        UiStateTest::TearDown();
    }
    reluxui::UICallback callback(uint32_t address, uint32_t userdata) { return {context, address, userdata}; }
    void run() {
        // Dropped callbacks are reported on standard error, so the output of the run is kept in
        // log for the tests to search.
        testing::internal::CaptureStderr();
        relux_run_ui_callbacks(memory.rdram(), &ctx);
        log = testing::internal::GetCapturedStderr();
    }

    phc::test::GuestRdram memory;
    relux_context ctx{};
    reluxui::ContextId context;
    std::string log;
};

TEST_F(UiModCallbacksTest, TheRunIsOfferedToModsByItsName) {
    reluxui::register_ui_exports();
    EXPECT_EQ(relux::overlays::get_base_export("relux_run_ui_callbacks"), &relux_run_ui_callbacks);
}

TEST_F(UiModCallbacksTest, AnEmptyQueueOnlyLowersAndRestoresTheStack) {
    run();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(ctx.r[phc::guest::sp], phc::guest::sign_extend32(kStack));
    // With nothing queued no record is written, so the caller's word is still there.
    EXPECT_EQ(memory.u32(kStack), 0x11111111u);
}

TEST_F(UiModCallbacksTest, CallbacksRunInQueueOrderWithAFreshRecordAtTheCallersStack) {
    const reluxui::ResourceId element{0x40000005};
    // The userdata has its top bit set, which exercises the sign extension and the way back to 32
    // bits.
    reluxui::queue_ui_callback(element, Event::focus_event(true), callback(kFirst, 0xFFFFFFF0));
    reluxui::queue_ui_callback(element, Event::text_event("dropped"), callback(kFirst, 1));
    reluxui::queue_ui_callback(element, Event::click_event(2.0f, 3.0f), callback(kSecond, 7));
    reluxui::queue_ui_callback(element, Event::drag_event(5.0f, 6.0f, reluxui::DragPhase::Move), callback(kFirst, 8));
    run();
    // Four were queued, but mods do not get text events, so the second is consumed without a call
    // and the others keep their order.
    ASSERT_EQ(calls().size(), 3u);
    const Call& focus = calls()[0];
    EXPECT_EQ(focus.function, kFirst);
    EXPECT_EQ(focus.resource, 0x40000005u);
    EXPECT_EQ(focus.record, kStack);
    // The stack pointer is 16 lower during the call, 0x801FFFF0, while the record stays at the
    // caller's own 0x80200000. A callback's frame grows down from the lowered value and so stays
    // clear of the record.
    EXPECT_EQ(focus.sp, kStack - 16);
    EXPECT_EQ(focus.userdata, 0xFFFFFFF0u);
    EXPECT_EQ(focus.words, (std::array<uint32_t, 4>{2, 1, 0, 0x44444444}));  // offset 12 untouched
    EXPECT_TRUE(focus.context_open);
    const Call& click = calls()[1];
    EXPECT_EQ(click.function, kSecond);
    EXPECT_EQ(click.words, (std::array<uint32_t, 4>{1, bits(2.0f), bits(3.0f), 0x44444444}));
    const Call& drag = calls()[2];
    EXPECT_EQ(drag.words, (std::array<uint32_t, 4>{5, bits(5.0f), bits(6.0f), 2}));
    EXPECT_EQ(drag.userdata, 8u);
    // The userdata went in sign-extended, the stack came back.
    EXPECT_EQ(ctx.r[phc::guest::sp], phc::guest::sign_extend32(kStack));
    // Null here means that no context was left open to close.
    EXPECT_EQ(reluxui::try_close_current_context(), reluxui::ContextId::null());  // closed after each
    EXPECT_EQ(reluxui::queued_ui_callback_count(), 0u);
}

TEST_F(UiModCallbacksTest, UnknownAddressesAndGoneContextsAreDroppedWithALine) {
    reluxui::ContextId gone = make_context("<div/>");
    // The handle is kept after its context is destroyed, so the entry queued with it points to a
    // context that is gone.
    reluxui::destroy_context(gone);
    reluxui::queue_ui_callback(reluxui::ResourceId{0x40000001}, Event::update_event(), callback(0x80999990, 0));
    reluxui::queue_ui_callback(reluxui::ResourceId{0x40000001}, Event::update_event(), {gone, kFirst, 0});
    reluxui::queue_ui_callback(reluxui::ResourceId{0x40000001}, Event::update_event(), callback(kSecond, 3));
    run();
    // The two dropped entries come first in the queue, so this call shows that a drop does not
    // stop the run.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].function, kSecond);
    EXPECT_NE(log.find("Dropped a mod UI callback: no function at 0x80999990"), std::string::npos) << log;
    EXPECT_NE(log.find("Dropped a mod UI callback at 0x80400000: its UI context no longer exists"), std::string::npos)
        << log;
    // The stack pointer is also restored when entries were dropped.
    EXPECT_EQ(ctx.r[phc::guest::sp], phc::guest::sign_extend32(kStack));
}

TEST_F(UiModCallbacksTest, TheCallersOpenContextIsAFaultOfTheCaller) {
    // A guest thread that already has a context open cannot run callbacks
    // into another; this is the context rule, fatal with its error.
    reluxui::queue_ui_callback(reluxui::ResourceId{0x40000001}, Event::update_event(), callback(kFirst, 0));
    // This style starts the test program afresh for the child process instead of only forking,
    // which suits a process that may have other threads. The context is opened in the child alone,
    // so the parent's stays closed for TearDown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the "[ERROR]" line goes to standard output
            context.open();
            relux_run_ui_callbacks(memory.rdram(), &ctx);
        },
        ::testing::ExitedWithCode(1), "Attempted to open a UI context without closing another UI context");
}

}  // namespace
