// The thread and message-queue wrappers driven through their registers: a real
// guest thread creates, starts, re-prioritises and destroys another through
// them, messages pass between the two, and results come back sign-extended.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"
#include "tests/fixtures/WrapperCall.h"

namespace {

using namespace phc::guest;
using phc::test::kBadAddress;
using phc::test::kUntouchedV0;
using phc::test::sx;
using phc::test::wrapper_registers;

// Calls the register-based wrappers with prepared register sets and checks what they leave in
// guest memory and in v0. call() builds a new register set each time and returns it afterwards, so
// no result leaks into the next call. In the main test a boss and a child take turns through the
// queues and store their results in one map, which is compared after the boss has recorded its
// event. Failing calls are tried on a host thread of their own.
constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kRing = 0x80020100u;
constexpr uint32_t kPark = 0x80020200u;
constexpr uint32_t kParkRing = 0x80020300u;
constexpr uint32_t kDone = 0x80020400u;
constexpr uint32_t kDoneRing = 0x80020500u;
constexpr uint32_t kOut = 0x80020600u;
constexpr uint32_t kChild = 0x80300000u;
constexpr uint32_t kStack = 0x80310000u;  // the caller's stack frame for the fifth and sixth arguments
constexpr uint32_t kChildStackTop = 0x80400000u;

class UltraThreads : public ::testing::Test {
protected:
    void SetUp() override {
        corevisor::savestate::set_running_queue_head(0);
        // Capacity 1, so a single message fills kQueue. It is created through the wrapper because
        // the first test inspects the record the wrapper wrote.
        relux_context c = wrapper_registers({kQueue, kRing, 1});
        osCreateMesgQueue_relux(ram_.rdram(), &c);
        corevisor::osCreateMesgQueue(ram_.rdram(), kPark, kParkRing, 1);
        corevisor::osCreateMesgQueue(ram_.rdram(), kDone, kDoneRing, 1);
    }
    void TearDown() override {
        EXPECT_TRUE(threads_.stop());
        corevisor::savestate::set_running_queue_head(0);
    }

    // Calls a wrapper with the given arguments; returns the registers after.
    relux_context call(void (*wrapper)(uint8_t*, relux_context*), std::initializer_list<uint32_t> args,
                       uint32_t stack_pointer = 0) {
        // v0 starts as kUntouchedV0, so a wrapper without a result can be seen to leave it alone.
        relux_context c = wrapper_registers(args, stack_pointer);
        wrapper(ram_.rdram(), &c);
        return c;
    }

    phc::test::GuestRdram ram_;
    phc::test::GuestThreads threads_{ram_.rdram()};
};

TEST_F(UltraThreads, CreateQueueReadsTheLowHalvesOfItsRegisters) {
    EXPECT_EQ(ram_.u32(kQueue + corevisor::queue_field::messages), kRing);
    EXPECT_EQ(ram_.s32(kQueue + corevisor::queue_field::capacity), 1);
    EXPECT_EQ(ram_.s32(kQueue + corevisor::queue_field::valid_count), 0);
}

TEST_F(UltraThreads, AGuestThreadManagesAnotherThroughTheWrappers) {
    // Both guest threads write here without a lock, as one runs at a time. The test thread reads
    // it only after the boss's event, which is recorded once the child is destroyed.
    std::map<std::string, uint64_t> seen;
    // Gives the body a guest entry address, which the boss passes to osCreateThread_relux.
    const uint32_t child_entry = threads_.add_body([&](uint8_t* rdram) {
        seen["child id"] = call(&osGetThreadId_relux, {0}).r[v0];
        // The send wakes the waiting boss, which has the higher priority and
        // runs at once; this thread carries on when the boss waits again.
        const uint64_t sent = call(&osSendMesg_relux, {kQueue, 0x77, 1}).r[v0];
        seen["child send"] = sent;
        corevisor::osSendMesg(rdram, kDone, 0, 1);
        corevisor::osRecvMesg(rdram, kPark, 0, 1);  // parked until destroyed
    });
    const uint32_t boss = threads_.create(1, 10, [&](uint8_t* rdram) {
        // The fifth and sixth arguments are read from the stack at offsets 16 and 20: here the
        // child's stack top and its priority, 5.
        store_u32(rdram, kStack + 16, kChildStackTop);
        store_u32(rdram, kStack + 20, 5);
        // 0xFFFFFFFB is the 32-bit id -5; osGetThreadId_relux must return it as 0xFFFFFFFFFFFFFFFB
        // in the 64-bit register.
        seen["create v0"] = call(&osCreateThread_relux, {kChild, 0xFFFFFFFBu, child_entry, 0x1234}, kStack).r[v0];
        seen["priority"] = static_cast<uint32_t>(corevisor::thread_priority(rdram, kChild));
        seen["initial sp"] = corevisor::thread_initial_sp(rdram, kChild);
        seen["state"] = corevisor::thread_state(rdram, kChild);
        seen["id"] = call(&osGetThreadId_relux, {kChild}).r[v0];
        seen["own priority"] = call(&osGetThreadPri_relux, {0}).r[v0];
        // 6 is still below the boss's 10, so neither this call nor the start below gives the child
        // a turn.
        seen["set pri v0"] = call(&osSetThreadPri_relux, {kChild, 6}).r[v0];
        seen["child priority"] = call(&osGetThreadPri_relux, {kChild}).r[v0];
        // The child has the lower priority: it runs once this thread waits.
        seen["start v0"] = call(&osStartThread_relux, {kChild}).r[v0];
        // Blocks on the empty queue. The child then runs and sends 0x77, which wakes the boss, so
        // the boss goes on before the child's send has returned.
        seen["recv"] = call(&osRecvMesg_relux, {kQueue, kOut, 1}).r[v0];
        seen["received"] = load_u32(rdram, kOut);
        // Fills the only slot, which the next two calls need in order to fail.
        seen["send"] = call(&osSendMesg_relux, {kQueue, 1, 0}).r[v0];
        seen["send full"] = call(&osSendMesg_relux, {kQueue, 2, 2}).r[v0];  // only exactly 1 blocks
        seen["jam full"] = call(&osJamMesg_relux, {kQueue, 3, 0}).r[v0];
        // A receive with output address 0 succeeds and still frees the slot, so the next receive
        // finds the queue empty.
        seen["recv again"] = call(&osRecvMesg_relux, {kQueue, 0, 0}).r[v0];
        seen["recv empty"] = call(&osRecvMesg_relux, {kQueue, kOut, 0}).r[v0];
        seen["yield v0"] = call(&osYieldThread_relux, {}).r[v0];
        // Lets the child run on until it has stored its send result; without this wait it would be
        // destroyed first.
        corevisor::osRecvMesg(rdram, kDone, 0, 1);
        seen["destroy v0"] = call(&osDestroyThread_relux, {kChild}).r[v0];
        threads_.record(1);
    });
    threads_.run({boss});
    ASSERT_TRUE(threads_.wait_for_events(1));

    // Message calls give 0 on success and -1, extended to all 64 bits, on failure. Calls without a
    // result leave kUntouchedV0.
    const std::map<std::string, uint64_t> expected = {
        {"create v0", kUntouchedV0},
        {"priority", 5},
        {"initial sp", kChildStackTop - 16},
        {"state", 0},
        {"id", sx(-5)},
        {"own priority", 10},
        {"set pri v0", kUntouchedV0},
        {"child priority", 6},
        {"start v0", kUntouchedV0},
        {"child send", 0},
        {"child id", sx(-5)},
        {"recv", 0},
        {"received", 0x77},
        {"send", 0},
        {"send full", ~uint64_t{0}},
        {"jam full", ~uint64_t{0}},
        {"recv again", 0},
        {"recv empty", ~uint64_t{0}},
        {"yield v0", kUntouchedV0},
        {"destroy v0", kUntouchedV0},
    };
    for (const auto& [what, value] : expected) {
        EXPECT_EQ(seen[what], value) << what;
    }
}

TEST_F(UltraThreads, BadGuestPointersRaiseMemoryFaultAndCreateNothing) {
    // A pattern in the child's record, compared at the end: the failed create must not have
    // touched it.
    ram_.set_u32(kChild + corevisor::thread_field::priority, 0xAAAA5555u);
    // On a game thread that runs no guest thread, as the start-up code calls them.
    std::thread caller([&] {
        corevisor::set_main_thread();
        uint8_t* rdram = ram_.rdram();
        struct Case {
            const char* what;
            void (*wrapper)(uint8_t*, relux_context*);
            std::initializer_list<uint32_t> args;
            uint32_t sp;
        };
        // The create takes arguments from the stack, so it fails through its bad stack pointer
        // although its record address is valid. The other rows fail through a bad address in the
        // first register.
        const Case cases[] = {
            {"create, stack outside RDRAM", &osCreateThread_relux, {kChild, 1, 0x80600000u, 0}, kBadAddress},
            {"priority of a bad record", &osGetThreadPri_relux, {kBadAddress}, 0},
            {"id of a bad record", &osGetThreadId_relux, {kBadAddress}, 0},
            {"queue record outside RDRAM", &osCreateMesgQueue_relux, {kBadAddress, kRing, 4}, 0},
            {"receive from a bad queue", &osRecvMesg_relux, {kBadAddress, kOut, 0}, 0},
            {"send to a bad queue", &osSendMesg_relux, {kBadAddress, 1, 0}, 0},
        };
        for (const Case& c : cases) {
            relux_context ctx = wrapper_registers(c.args, c.sp);
            EXPECT_THROW(c.wrapper(rdram, &ctx), MemoryFault) << c.what;
            // The fault has to come before a result is written, so v0 still holds its starting
            // value.
            EXPECT_EQ(ctx.r[v0], kUntouchedV0) << c.what;
        }
    });
    // The thread uses the fixture by reference and must have ended before the record is checked.
    caller.join();
    EXPECT_EQ(ram_.u32(kChild + corevisor::thread_field::priority), 0xAAAA5555u);
}

}  // namespace
