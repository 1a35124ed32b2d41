// The callback task scheduler: pool set-up and quotas, creation order and
// record reuse, removal (also twice), the three passes with callbacks that
// remove and create tasks, and random life cycles checked against a small
// model of the list, the free stack and the cursor rule.

#include "game/kernel/CallbackTasks.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using namespace game;
using drawing_test::argument;
using drawing_test::defineGameFunction;
using drawing_test::DrawingWorld;

// Each test starts from a pool in layout 0, and the order of `ran` is the order in which the
// scheduler called the tasks. State is checked by reading game memory directly, so the tests cover
// the memory layout as well as the behaviour.
class CallbackTasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Layout 0 gives all 216 records to kind 0, so tests that don't care about quotas can
        // create tasks without naming a kind.
        initCallbackTaskScheduler(rdram(), 0);
        recorder = defineGameFunction("recordTask", [this](uint8_t*, relux_context* ctx) {
            // A damaged list can make a pass endless; stop it instead of hanging.
            if (ran.size() > 1000)
                throw std::runtime_error("the pass does not end");
            // The pass hands a callback its own task record as the first argument, which is why
            // `ran` can be compared with the addresses that `create` returned.
            ran.push_back(argument(ctx, 0));
        });
    }
    uint8_t* rdram() { return world.rdram(); }
    uint16_t freeTotal() { return world.memory.u16(callbackTaskFreeTotal); }
    uint16_t kindFree(uint32_t kind) { return world.memory.u16(callbackTaskKindFreeCounter(kind)); }
    uint32_t cursor() { return world.memory.u32(callbackTaskPassCursor); }
    // A callback of 0 stands for the recorder. Tests pass their own only when the callback has to
    // change the list while a pass is running.
    uint32_t create(uint32_t priority, uint32_t kind = 0, uint32_t callback = 0) {
        return createCallbackTask(rdram(), callback ? callback : recorder, kind, priority);
    }
    uint32_t priorityOf(uint32_t task) { return world.memory.u16(task + callback_task::priority); }

    DrawingWorld world;
    uint32_t recorder = 0;
    std::vector<uint32_t> ran;
};

// The pool is made dirty first, because a reset of memory that is already clean would prove
// nothing. The checks then separate what set-up clears (list head, text queue, pass marks, in-use
// flags) from what it leaves alone (user id, cursor).
TEST_F(CallbackTasksTest, PoolSetUpFreesEveryRecordAndSetsTheLayoutQuotas) {
    const uint32_t task = create(100);
    world.memory.set_u16(task + callback_task::passMark, 5);
    world.memory.set_u16(task + callback_task::userId, 0x1234);
    world.memory.set_u32(callbackTaskPassCursor, task);
    world.memory.set_u32(viewportTextRenderQueue, 0x80200000);

    initCallbackTaskScheduler(rdram(), 1);
    EXPECT_EQ(world.memory.u32(callbackTaskListHead + 4), 0u);
    EXPECT_EQ(world.memory.u32(viewportTextRenderQueue), 0u);
    EXPECT_EQ(freeTotal(), 216);
    // The stack is filled in rising record order and popped from its end, so the first task
    // created after set-up gets record 215.
    for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
        EXPECT_EQ(world.memory.u32(callbackTaskFreeStack + 4 * i), callbackTaskRecord(i));
    }
    EXPECT_EQ(world.memory.u16(task + callback_task::passMark), 0);
    EXPECT_EQ(world.memory.u16(task + callback_task::inUse), 0);
    EXPECT_EQ(world.memory.u16(task + callback_task::userId), 0x1234) << "other fields are left alone";
    EXPECT_EQ(cursor(), task) << "the pass cursor is not reset";

    const std::array<uint16_t, 7> layout1 = {100, 6, 6, 6, 6, 76, 16};
    // These cells are spelled out because they don't follow the kind order: kind 5 is at
    // 0x8012183E and kind 6 at 0x8012183C, both below kind 1 at 0x80121840. Going through
    // callbackTaskKindFreeCounter would only compare the mapping with itself.
    const std::array<uint32_t, 7> cells = {0x8012183A, 0x80121840, 0x80121842, 0x80121844,
                                           0x80121846, 0x8012183E, 0x8012183C};
    for (uint32_t kind = 0; kind < 7; ++kind) {
        EXPECT_EQ(world.memory.u16(cells[kind]), layout1[kind]) << kind;
    }
    initCallbackTaskScheduler(rdram(), 2);
    EXPECT_EQ(kindFree(1), 24);
    EXPECT_EQ(kindFree(2), 0);
    // Layouts 0 to 2 have a quota table. Layout 3 has none, so kind 1 still shows the 24 that
    // layout 2 gave it.
    initCallbackTaskScheduler(rdram(), 3);
    EXPECT_EQ(kindFree(1), 24) << "an unknown layout keeps the per-kind counters";
    EXPECT_EQ(freeTotal(), 216);
}

TEST_F(CallbackTasksTest, KindQuotasAreSeparateAndAFullOrUnknownKindChangesNothing) {
    initCallbackTaskScheduler(rdram(), 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(create(100, 1), 0u) << i;
    }
    // The snapshot ends at 0x801214D8 + 864 + 0x14 = 0x8012184C, just past the last per-kind
    // counter at 0x80121846. A refused creation that had already lowered a counter or popped a
    // record would therefore show up as a difference.
    const auto before = world.memory.bytes(0x80112780, 0x801214D8 + 4 * 216 + 0x14 - 0x80112780);
    EXPECT_EQ(create(100, 1), 0u) << "the seventh kind-1 task";
    EXPECT_EQ(create(100, 7), 0u) << "kind above 6";
    // 0x1207 has kind 7 in its low byte and 0x12 as flags, so it is refused just like a plain 7.
    EXPECT_EQ(createCallbackTask(rdram(), recorder, 0x1207, 100), 0u) << "the kind is the low byte";
    EXPECT_EQ(world.memory.bytes(0x80112780, static_cast<uint32_t>(before.size())), before);
    EXPECT_NE(create(100, 0), 0u) << "kind 0 still has room";
    EXPECT_EQ(kindFree(0), 99);
    EXPECT_EQ(kindFree(1), 0);
    // Six tasks of kind 1 and one of kind 0 hold records. The three refused creations took none.
    EXPECT_EQ(freeTotal(), 216 - 7);

    // The flags byte is stored unchanged, the argument cut to 16 bits.
    const uint32_t flagged = createCallbackTask(rdram(), recorder, 0xABCD3405, 7);
    ASSERT_NE(flagged, 0u);
    EXPECT_EQ(world.memory.u16(flagged + callback_task::kindAndFlags), 0x3405);
    // 0xABCD3405 is cut to 0x3405, which is kind 5 with flags 0x34, so the kind-5 quota of 76
    // drops by one.
    EXPECT_EQ(kindFree(5), 75);
}

// Insertion goes behind every task of the same or a higher priority. That gives 200, then both
// 100s in creation order, then 0.
TEST_F(CallbackTasksTest, EqualPrioritiesRunInCreationOrderAfterHigherOnes) {
    const uint32_t first = create(100);
    const uint32_t second = create(100);
    const uint32_t higher = create(200);
    const uint32_t lowest = create(0);
    world.call(fn::updateCallbackTasks);
    EXPECT_EQ(ran, (std::vector<uint32_t>{higher, first, second, lowest}));
    EXPECT_EQ(cursor(), 0u);
    // The list head takes the place of a previous task for the first record, so unlinking needs no
    // special case for the front. The end of the list is marked by a next word of 0.
    EXPECT_EQ(world.memory.u32(higher + callback_task::previous), callbackTaskListHead);
    EXPECT_EQ(world.memory.u32(lowest + callback_task::next), 0u);
}

// The free stack is last in, first out, so removing a task and creating another at once returns
// the same record. Each step relies on that to see what the four creation variants keep of the old
// contents.
TEST_F(CallbackTasksTest, TheRecordFreedLastIsReusedFirstWithOrWithoutItsUserArea) {
    const uint32_t task = createCallbackTaskWithUserId(rdram(), recorder, 0, 50, 0x12345678);
    ASSERT_NE(task, 0u);
    EXPECT_EQ(world.memory.u16(task + callback_task::userId), 0x5678);
    // 64 words of 4 bytes fill the whole 256-byte user area, each with its own value, so a partial
    // clear or a shifted copy would be noticed.
    for (uint32_t word = 0; word < 64; ++word) {
        world.memory.set_u32(task + callback_task::userArea + 4 * word, 0xA0000000 + word);
    }
    removeCallbackTask(rdram(), task);
    EXPECT_EQ(createCallbackTaskPreservingArgs(rdram(), recorder, 0, 50), task);
    EXPECT_EQ(world.memory.u32(task + callback_task::userArea), 0xA0000000u);
    // Offset 252 holds word 63, hence 0xA000003F. Checking both ends shows that the area was kept
    // over its full length.
    EXPECT_EQ(world.memory.u32(task + callback_task::userArea + 252), 0xA000003Fu);
    EXPECT_EQ(world.memory.u16(task + callback_task::userId), 0x5678) << "kept: not a user-id variant";

    removeCallbackTask(rdram(), task);
    EXPECT_EQ(createCallbackTaskWithUserIdPreservingArgs(rdram(), recorder, 0, 50, 0xFFFF0042), task);
    EXPECT_EQ(world.memory.u16(task + callback_task::userId), 0x0042);
    EXPECT_EQ(world.memory.u32(task + callback_task::userArea + 128), 0xA0000020u);

    removeCallbackTask(rdram(), task);
    EXPECT_EQ(create(50), task);
    // The plain variant zeroes all 256 bytes, so a new task can't see arguments left behind by the
    // record's last user.
    EXPECT_EQ(world.memory.bytes(task + callback_task::userArea, 256), std::vector<uint8_t>(256, 0));
}

// The in-use flag makes a second removal do nothing. Without that check the record would be on the
// free stack twice and two later tasks would share it.
TEST_F(CallbackTasksTest, RemovingATaskTwicePutsItsRecordOnTheFreeStackOnce) {
    const uint32_t a = create(10);
    const uint32_t b = create(9);
    const uint32_t c = create(8);
    removeCallbackTask(rdram(), b);
    // Three creations and one removal leave 216 - 3 + 1 = 214, both in the total and in the kind-0
    // counter. The second removal must not make it 215.
    EXPECT_EQ(freeTotal(), 214);
    EXPECT_EQ(kindFree(0), 214);
    removeCallbackTask(rdram(), b);
    EXPECT_EQ(freeTotal(), 214);
    EXPECT_EQ(kindFree(0), 214);
    EXPECT_EQ(world.memory.u32(a + callback_task::next), c) << "the second removal unlinks nothing";
    EXPECT_EQ(world.memory.u32(c + callback_task::previous), a);
    // Two creations get two different records.
    const uint32_t d = create(7);
    const uint32_t e = create(7);
    EXPECT_EQ(d, b);
    EXPECT_NE(e, b);
    world.call(fn::updateCallbackTasks);
    EXPECT_EQ(ran, (std::vector<uint32_t>{a, c, d, e}));
}

// The order of the two removals matters. Removing `second` relinks `first` to `third`, and `first`
// then keeps that next word when it leaves the list, so the pass can still follow it after the
// callback returns.
TEST_F(CallbackTasksTest, ACallbackRemovingTheNextTaskThenItselfPassesOnToTheTaskAfterBoth) {
    uint32_t second = 0;
    // The lambda captures `second` by reference because that task is only created after the
    // callback has been defined.
    const uint32_t remover = defineGameFunction("removeNextThenSelf", [&](uint8_t* ram, relux_context* ctx) {
        ran.push_back(argument(ctx, 0));
        removeCallbackTask(ram, second);
        removeCallbackTask(ram, argument(ctx, 0));
    });
    const uint32_t first = create(30, 0, remover);
    second = create(20);
    const uint32_t third = create(10);
    world.call(fn::updateCallbackTasks);
    EXPECT_EQ(ran, (std::vector<uint32_t>{first, third}));
    EXPECT_EQ(world.memory.u32(callbackTaskListHead + 4), third);
}

// A pass only moves forward from the running task. The new task of priority 60 lands in front of
// it and has to wait, while the one of priority 50 lands directly behind it and runs next, before
// the task of priority 40.
TEST_F(CallbackTasksTest, TasksCreatedDuringAPassRunInItOnlyWhenNotAboveTheRunningTask) {
    std::vector<uint32_t> created;
    const uint32_t spawner = defineGameFunction("spawnTwo", [&](uint8_t* ram, relux_context* ctx) {
        ran.push_back(argument(ctx, 0));
        // Only the first call creates tasks, so the indices into `created` keep their meaning.
        if (created.empty()) {
            created.push_back(createCallbackTask(ram, recorder, 0, 60));  // above: next pass
            created.push_back(createCallbackTask(ram, recorder, 0, 50));  // equal: this pass
        }
    });
    const uint32_t running = create(50, 0, spawner);
    const uint32_t later = create(40);
    world.call(fn::updateCallbackTasks);
    EXPECT_EQ(ran, (std::vector<uint32_t>{running, created[1], later}));
}

// A split pass runs the tasks at or above a minimum priority and leaves the cursor on the first
// one below it. The remaining pass starts from that cursor, so the two together run each of the
// four tasks once.
TEST_F(CallbackTasksTest, ASplitPassStopsOnTheFirstLowerTaskAndTheRestFinishesIt) {
    const uint32_t p100 = create(100);
    const uint32_t p99 = create(99);
    const uint32_t p98 = create(98);
    const uint32_t p97 = create(97);
    // A non-zero mark on the task where the split stops shows that the pass touches this task even
    // though it doesn't call it.
    world.memory.set_u16(p98 + callback_task::passMark, 3);
    world.call(fn::updateCallbackTasksWithMinPriority, {0xFFFF0063});  // 99 in the low half
    EXPECT_EQ(ran, (std::vector<uint32_t>{p100, p99}));
    EXPECT_EQ(cursor(), p98);
    EXPECT_EQ(world.memory.u16(p98 + callback_task::passMark), 0) << "cleared before the priority test";
    world.call(fn::updateRemainingCallbackTasks);
    EXPECT_EQ(ran, (std::vector<uint32_t>{p100, p99, p98, p97}));
    EXPECT_EQ(cursor(), 0u);
    // With the cursor at 0 there is nothing left to resume, so another call runs nothing.
    world.call(fn::updateRemainingCallbackTasks);
    EXPECT_EQ(ran.size(), 4u);
}

TEST_F(CallbackTasksTest, PassesOverAnEmptyListEndAtOnceWithTheCursorAtZero) {
    // Pool set-up leaves the cursor as it was, and updateRemainingCallbackTasks starts from it, so
    // the zero has to be written here.
    world.memory.set_u32(callbackTaskPassCursor, 0);
    for (auto id :
         {fn::updateCallbackTasks, fn::updateCallbackTasksWithMinPriority, fn::updateRemainingCallbackTasks}) {
        world.call(id, {99});
        EXPECT_EQ(cursor(), 0u);
    }
    EXPECT_TRUE(ran.empty());
}

// The switch happens while the task's old callback is running. The change isn't acted on in the
// same pass: the first pass makes one call to the old callback, and the second makes one to the
// new.
TEST_F(CallbackTasksTest, ANewCallbackTakesEffectFromTheNextPass) {
    std::vector<uint32_t> other;
    const uint32_t otherCallback =
        defineGameFunction("otherCallback", [&](uint8_t*, relux_context* ctx) { other.push_back(argument(ctx, 0)); });
    const uint32_t switcher = defineGameFunction("switchSelf", [&](uint8_t* ram, relux_context* ctx) {
        ran.push_back(argument(ctx, 0));
        setCallbackTaskCallback(ram, argument(ctx, 0), otherCallback);
    });
    const uint32_t task = create(5, 0, switcher);
    world.call(fn::updateCallbackTasks);
    world.call(fn::updateCallbackTasks);
    EXPECT_EQ(ran, std::vector<uint32_t>{task});
    EXPECT_EQ(other, std::vector<uint32_t>{task});
}

TEST_F(CallbackTasksTest, TheNoOperationCallbacksStoreTheirArgumentsInTheirHomeSlots) {
    world.call(fn::noopThreeArgs, {1, 2, 3, 4});
    EXPECT_EQ(world.memory.u32(drawing_test::kStackPointer + 0), 1u);
    EXPECT_EQ(world.memory.u32(drawing_test::kStackPointer + 8), 3u);
    // The three-argument version leaves the fourth slot alone, although the call passed a 4. The
    // four-argument version below fills it.
    EXPECT_EQ(world.memory.u32(drawing_test::kStackPointer + 12), 0u);
    world.call(fn::noopFourArgs, {5, 6, 7, 8});
    EXPECT_EQ(world.memory.u32(drawing_test::kStackPointer + 12), 8u);
    const relux_context after = world.call(fn::noopCallbackTask, {9});
    EXPECT_EQ(phc::guest::low32(after.r[phc::guest::a0]), 9u);
}

// These calls go through the guest registers instead of the C++ functions, so they check how
// arguments are read and how the result is returned.
TEST_F(CallbackTasksTest, CreationResultsReachTheCallerInV0) {
    const relux_context made = world.call(fn::createCallbackTaskWithUserId, {recorder, 0, 100, 77});
    const uint32_t task = phc::guest::low32(made.r[phc::guest::v0]);
    EXPECT_EQ(task, callbackTaskRecord(215));
    EXPECT_EQ(world.memory.u16(task + callback_task::userId), 77);
    // Registers are 64 bits wide and hold 32-bit values sign-extended. A record address at
    // 0x80000000 or above therefore needs its upper half set to ones.
    EXPECT_EQ(made.r[phc::guest::v0], phc::guest::sign_extend32(task)) << "sign-extended";
    const relux_context refused = world.call(fn::createCallbackTask, {recorder, 9, 100});
    EXPECT_EQ(refused.r[phc::guest::v0], 0u);
}

// --- random life cycles against a model ------------------------------------

// The model: the list as a vector, the free stack, the counters, and per record
// the fields the scheduler and the test's callbacks touch. A record that is not
// linked keeps the next word it had when it left the list.
struct RecordModel {
    bool inUse = false;
    uint16_t kindFlags = 0;
    uint16_t priority = 0;
    uint32_t callback = 0;
    uint16_t passMark = 0;
    // Only the first word of the user area is modelled. The callbacks write there, which is enough
    // to tell a creation that clears the area from one that preserves it.
    uint32_t userWord = 0;
    uint16_t userId = 0;
    // It has a meaning only while the record is not in use. For a linked task the next one is
    // worked out from the list.
    uint32_t frozenNext = 0;
};

struct SchedulerModel {
    std::vector<uint32_t> list;
    std::vector<uint32_t> freeStack;
    std::array<uint16_t, 7> kindFree{};
    std::map<uint32_t, RecordModel> records;
    uint32_t cursor = 0;

    // One row per layout and one column per kind. Each row adds up to the 216 records, for example
    // 100 + 24 + 76 + 16 for layout 2.
    static constexpr uint16_t kLayouts[3][7] = {
        {216, 0, 0, 0, 0, 0, 0}, {100, 6, 6, 6, 6, 76, 16}, {100, 24, 0, 0, 0, 76, 16}};

    // Gives 0 both for the last task and for one that isn't in the list, in line with the 0 that
    // ends the list in memory.
    uint32_t successor(uint32_t task) const {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == task)
                return i + 1 < list.size() ? list[i + 1] : 0;
        }
        return 0;
    }
    // The cursor may stand on a record that has been removed, either by its own callback or
    // between two passes. The pass then follows the next word that the record left the list with.
    uint32_t next(uint32_t task) { return records[task].inUse ? successor(task) : records[task].frozenNext; }

    void init(uint32_t layout) {
        // A reset empties the list but leaves the next words in the records, and the cursor may
        // still point at one of them. They have to be taken down before the list is cleared.
        for (uint32_t task : list)
            records[task].frozenNext = successor(task);
        list.clear();
        freeStack.clear();
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t task = callbackTaskRecord(i);
            freeStack.push_back(task);
            records[task].passMark = 0;
            records[task].inUse = false;
        }
        // For an unknown layout the counters stay while the stack is refilled. After ten creations
        // they would still add up to 206 beside 216 free records.
        if (layout < 3) {
            for (uint32_t k = 0; k < 7; ++k)
                kindFree[k] = kLayouts[layout][k];
        }
    }

    uint32_t create(uint32_t callback, uint32_t kindAndFlags, uint32_t priority, bool preserve, bool withId,
                    uint32_t userId) {
        const uint16_t kf = static_cast<uint16_t>(kindAndFlags);
        const uint32_t kind = kf & 0xFF;
        // All reasons for refusal are tested before anything changes, so a refused creation leaves
        // the model as it was.
        if (kind > 6 || kindFree[kind] == 0 || freeStack.empty())
            return 0;
        --kindFree[kind];
        const uint32_t task = freeStack.back();
        freeStack.pop_back();
        const uint16_t p = static_cast<uint16_t>(priority);
        size_t at = 0;
        // The >= places a new task behind its equals. With 100, 100, 50 in the list, a new 100
        // goes to index 2.
        while (at < list.size() && records[list[at]].priority >= p)
            ++at;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), task);
        RecordModel& r = records[task];
        r.inUse = true;
        r.kindFlags = kf;
        r.priority = p;
        r.callback = callback;
        // Nothing here touches the pass mark, and the user id changes only in the variants that
        // take one. compare() thus expects a reused record to show the old values of both.
        if (!preserve)
            r.userWord = 0;
        if (withId)
            r.userId = static_cast<uint16_t>(userId);
        return task;
    }

    void remove(uint32_t task) {
        RecordModel& r = records[task];
        if (!r.inUse)
            return;
        // The successor must be read before the task is erased, since afterwards it can't be found
        // in the list.
        r.frozenNext = successor(task);
        r.inUse = false;
        std::erase(list, task);
        freeStack.push_back(task);
        // The record goes back to the quota it was taken from. That kind is the low byte of the
        // stored word, without the flags.
        ++kindFree[r.kindFlags & 0xFF];
    }
};

// Applies the same random operations to the real scheduler and to the model and compares the two
// after every step. The registered callbacks hold `this`, so the object has to stay in place while
// passes run.
class LifeCycle {
public:
    LifeCycle(DrawingWorld& world, uint32_t seed) : world_(world), rng_(seed) {
        for (int i = 0; i < 2; ++i) {
            callbacks_[i] = defineGameFunction(
                "modelCallback" + std::to_string(i),
                [this, i](uint8_t*, relux_context* ctx) { onCallback(argument(ctx, 0), callbacks_[i]); });
        }
        initCallbackTaskScheduler(rdram(), 0);
        model_.init(0);
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i)
            model_.records[callbackTaskRecord(i)];
    }

    void step() {
        const uint32_t roll = pick(100);
        if (roll < 38) {
            createRandom();
        } else if (roll < 58) {
            // Any record may be picked, including a free one, so removals that must do nothing are
            // part of the mix.
            const uint32_t task = callbackTaskRecord(pick(kCallbackTaskCount));
            removeCallbackTask(rdram(), task);
            model_.remove(task);
        } else if (roll < 73) {
            runPass(Pass::Full, 0);
        } else if (roll < 85) {
            // The minimum is drawn from 95 to 105, the same range as the task priorities, so the
            // split often falls inside the list.
            runPass(Pass::Split, 95 + pick(11));
        } else if (roll < 92) {
            // Resumes from wherever the cursor was left: on a split point, on a record that has
            // since been removed or reused, or at 0.
            runPass(Pass::Remaining, 0);
        } else if (roll < 97) {
            if (!model_.list.empty()) {
                const uint32_t task = model_.list[pick(static_cast<uint32_t>(model_.list.size()))];
                const uint32_t callback = callbacks_[pick(2)];
                setCallbackTaskCallback(rdram(), task, callback);
                model_.records[task].callback = callback;
            }
        } else {
            // The value 3 is included on purpose, as the layout that keeps the per-kind counters.
            const uint32_t layout = pick(4);
            initCallbackTaskScheduler(rdram(), layout);
            model_.init(layout);
        }
        compare();
    }

    bool failed() const { return ::testing::Test::HasFailure(); }

private:
    enum class Pass { Full, Split, Remaining };

    uint8_t* rdram() { return world_.rdram(); }
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    uint32_t randomKindAndFlags() {
        const uint32_t roll = pick(20);
        // Out of 20 rolls, 12 give kind 0, 7 give some kind from 0 to 6, and 1 gives kind 7, which
        // must be refused.
        const uint32_t kind = roll < 12 ? 0 : roll < 19 ? pick(7) : 7;
        // Bits 8 to 15 are flags, which are stored. Bits 16 to 31 are noise that the scheduler has
        // to drop.
        return kind | pick(256) << 8 | pick(0x10000) << 16;
    }

    uint32_t createRandom() {
        const uint32_t callback = callbacks_[pick(2)];
        const uint32_t kindAndFlags = randomKindAndFlags();
        // Eleven possible priorities produce many ties. One time in eight a multiple of 0x10000 is
        // added, which must vanish when the priority is cut to 16 bits: 0x10000 + 100 sorts as
        // 100.
        const uint32_t priority = 95 + pick(11) + (pick(8) == 0 ? 0x10000 * pick(4) : 0);
        const uint32_t userId = static_cast<uint32_t>(rng_());
        const uint32_t variant = pick(4);
        uint32_t real = 0;
        switch (variant) {
            case 0:
                real = createCallbackTask(rdram(), callback, kindAndFlags, priority);
                break;
            case 1:
                real = createCallbackTaskPreservingArgs(rdram(), callback, kindAndFlags, priority);
                break;
            case 2:
                real = createCallbackTaskWithUserId(rdram(), callback, kindAndFlags, priority, userId);
                break;
            default:
                real = createCallbackTaskWithUserIdPreservingArgs(rdram(), callback, kindAndFlags, priority, userId);
        }
        // Variants 1 and 3 preserve the user area, and variants 2 and 3 set the user id. The two
        // conditions in the call encode exactly that.
        const uint32_t expected =
            model_.create(callback, kindAndFlags, priority, variant % 2 == 1, variant >= 2, userId);
        EXPECT_EQ(real, expected) << "creation";
        return real;
    }

    void runPass(Pass pass, uint32_t minPriority) {
        pass_ = pass;
        min_ = minPriority;
        pending_ = false;
        // Only the first 600 callbacks of a pass may change the tasks. Later ones just record that
        // they ran, so the list stops growing and the pass reaches its end.
        budget_ = 600;
        invocations_ = 0;
        // Full and split passes start at the front of the list. A remaining pass keeps the cursor
        // from before.
        if (pass != Pass::Remaining) {
            model_.cursor = model_.list.empty() ? 0 : model_.list.front();
        }
        const phc::continuation::FunctionId id = pass == Pass::Full    ? fn::updateCallbackTasks
                                                 : pass == Pass::Split ? fn::updateCallbackTasksWithMinPriority
                                                                       : fn::updateRemainingCallbackTasks;
        try {
            world_.call(id, {minPriority});
        } catch (const PassAborted&) {
            ADD_FAILURE() << "the pass was stopped: it disagreed with the model or did not end";
            return;
        }
        // The step after the last callback is still open, because no further callback came to take
        // it.
        advance();
        // A finished pass leaves the model's cursor at 0. The one exception is a split pass that
        // stopped on a task below the minimum, whose mark was cleared before its priority was
        // tested.
        if (model_.cursor != 0) {
            if (pass_ == Pass::Split && model_.records[model_.cursor].priority < min_) {
                model_.records[model_.cursor].passMark = 0;
            } else {
                ADD_FAILURE() << "the pass ended before the model's task " << std::hex << model_.cursor;
            }
        }
    }

    // The step to the next task is put off until the callback has returned, since the callback may
    // still remove or create tasks. It is taken at the start of the next callback or at the end of
    // the pass.
    void advance() {
        if (pending_) {
            model_.cursor = model_.next(model_.cursor);
            pending_ = false;
        }
    }

    // Thrown out of a callback to end a pass that has gone wrong (a damaged list
    // can make a pass endless), so the test stays bounded.
    struct PassAborted {};

    void onCallback(uint32_t task, uint32_t self) {
        advance();
        if (failed() || ++invocations_ > kInvocationLimit)
            throw PassAborted{};
        EXPECT_EQ(task, model_.cursor) << "the pass ran another task than the cursor rule gives";
        if (pass_ == Pass::Split) {
            EXPECT_GE(model_.records[task].priority, min_) << "ran a task below the split priority";
        }
        RecordModel& r = model_.records[task];
        EXPECT_EQ(world_.memory.u16(task + callback_task::passMark), 0) << "pass mark cleared before the call";
        EXPECT_EQ(r.callback, self);
        // Setting the mark to 1 lets the next pass prove that it clears it. With a mark that
        // stayed 0, the check above could not fail.
        world_.memory.set_u16(task + callback_task::passMark, 1);
        r.passMark = 1;
        const uint32_t word = static_cast<uint32_t>(rng_());
        world_.memory.set_u32(task + callback_task::userArea, word);
        r.userWord = word;
        // This comes before the budget test, so the cursor also moves on after callbacks that take
        // no action.
        pending_ = true;

        if (budget_ == 0)
            return;
        --budget_;
        const uint32_t action = pick(16);
        // Taken before the action, because a removal changes what follows the task.
        const uint32_t after = model_.next(task);
        switch (action) {
            case 0:
            case 1:
                removeCallbackTask(rdram(), task);
                model_.remove(task);
                break;
            case 2:
                if (after != 0) {
                    removeCallbackTask(rdram(), after);
                    model_.remove(after);
                }
                break;
            case 3: {
                const uint32_t other = callbackTaskRecord(pick(kCallbackTaskCount));
                removeCallbackTask(rdram(), other);
                model_.remove(other);
                break;
            }
            // Next first, then the task itself: the task leaves the list already linked past
            // `after`, so the pass skips both.
            case 4:
                if (after != 0) {
                    removeCallbackTask(rdram(), after);
                    model_.remove(after);
                }
                removeCallbackTask(rdram(), task);
                model_.remove(task);
                break;
            // In the reverse order the task leaves with its next word still pointing at `after`.
            // The model then expects the pass to go on to that record, although it has been
            // removed as well.
            case 5:
                removeCallbackTask(rdram(), task);
                model_.remove(task);
                if (after != 0) {
                    removeCallbackTask(rdram(), after);
                    model_.remove(after);
                }
                break;
            case 6:
            case 7:
                createRandom();
                break;
            case 8: {
                const uint32_t callback = callbacks_[pick(2)];
                setCallbackTaskCallback(rdram(), task, callback);
                r.callback = callback;
                break;
            }
            default:
                break;
        }
    }

    void compare() {
        const auto& memory = world_.memory;
        std::vector<uint32_t> walked;
        uint32_t previous = callbackTaskListHead;
        // The length limit ends the walk if the links form a circle. The overlong result then
        // differs from the model's list.
        for (uint32_t task = memory.u32(callbackTaskListHead + 4); task != 0 && walked.size() <= kCallbackTaskCount;
             task = memory.u32(task + callback_task::next)) {
            EXPECT_EQ(memory.u32(task + callback_task::previous), previous) << "back link";
            walked.push_back(task);
            previous = task;
        }
        EXPECT_EQ(walked, model_.list) << "list order";
        // The size must agree before the stack is compared entry by entry, so a mismatch leaves
        // the function here.
        ASSERT_EQ(memory.u16(callbackTaskFreeTotal), model_.freeStack.size()) << "free total";
        for (size_t i = 0; i < model_.freeStack.size(); ++i) {
            EXPECT_EQ(memory.u32(callbackTaskFreeStack + 4 * static_cast<uint32_t>(i)), model_.freeStack[i]);
        }
        for (uint32_t kind = 0; kind < 7; ++kind) {
            EXPECT_EQ(memory.u16(callbackTaskKindFreeCounter(kind)), model_.kindFree[kind]) << "kind " << kind;
        }
        EXPECT_EQ(memory.u32(callbackTaskPassCursor), model_.cursor) << "cursor";
        // The model has an entry for each of the 216 records, so fields of free records are
        // compared too. Priority, kind and callback are checked only for linked tasks.
        for (auto& [task, r] : model_.records) {
            EXPECT_EQ(memory.u16(task + callback_task::inUse), r.inUse ? 1 : 0);
            EXPECT_EQ(memory.u16(task + callback_task::passMark), r.passMark);
            EXPECT_EQ(memory.u32(task + callback_task::userArea), r.userWord);
            EXPECT_EQ(memory.u16(task + callback_task::userId), r.userId);
            if (r.inUse) {
                EXPECT_EQ(memory.u16(task + callback_task::priority), r.priority);
                EXPECT_EQ(memory.u16(task + callback_task::kindAndFlags), r.kindFlags);
                EXPECT_EQ(memory.u32(task + callback_task::callback), r.callback);
            }
            // One differing record is enough to report. Going on could repeat similar messages for
            // the rest of the pool.
            if (failed())
                return;
        }
    }

    DrawingWorld& world_;
    std::mt19937 rng_;
    SchedulerModel model_;
    std::array<uint32_t, 2> callbacks_{};
    Pass pass_ = Pass::Full;
    uint32_t min_ = 0;
    bool pending_ = false;
    uint32_t budget_ = 0;
    uint32_t invocations_ = 0;
    // Well above the 600 callbacks that may act plus one walk over 216 linked tasks, so a pass
    // that ends normally doesn't reach it.
    static constexpr uint32_t kInvocationLimit = 5000;
};

// Each seed gets a fresh world and up to 400 steps. The loop stops at the first failure, because
// after that the model and the scheduler no longer describe the same state.
TEST(CallbackTaskLifeCycles, RandomCreationRemovalAndPassesFollowTheModel) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        DrawingWorld world;
        LifeCycle cycle(world, seed);
        for (int op = 0; op < 400 && !cycle.failed(); ++op) {
            cycle.step();
        }
        ASSERT_FALSE(cycle.failed()) << "seed " << seed;
    }
}

}  // namespace
