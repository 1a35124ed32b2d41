// The development savestate mode over the driver and a scripted environment:
// its switch, the Ctrl+F6/F7 edges and the command file.

#include <gtest/gtest.h>

#include <map>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/DevMode.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::savestate::dev {
namespace {

using namespace std::chrono_literals;
using driver::Clock;
using driver::Driver;
using driver::RequestKind;

// Records what the driver asks of the barrier and the service; every freeze is
// granted at once and every operation succeeds unless scripted otherwise.
class Environment : public driver::Environment {
public:
    // Time moves only when the driver sleeps or a test adds to it. The mode reads this same clock
    // through its hook, so both see one time.
    Clock::time_point clock = Clock::time_point{} + 50s;
    std::vector<std::string> lines;
    std::vector<std::string> operations;
    uint64_t next = 0;
    bool frozen = false;
    bool fail_rollback = false;

    Clock::time_point now() override { return clock; }
    void sleep(std::chrono::milliseconds d) override { clock += d; }
    void log(const std::string& line) override { lines.push_back(line); }
    // The body runs to its end before this returns, so a file operation has its result ready at
    // the driver's next poll.
    void start_job(std::function<void()> body) override { body(); }
    bool barrier_enable(std::string&) override { return true; }
    void set_audio_callback(void (*)(bool)) override {}
    void barrier_poll() override {}
    uint64_t barrier_request() override {
        // One freeze at a time: while frozen, a request gets 0, which stands for a refusal.
        // Granted ids count up from 1.
        if (frozen)
            return 0;
        frozen = true;
        return ++next;
    }
    quiescence::Status barrier_status() override {
        quiescence::Status s;
        s.state = frozen ? quiescence::State::Frozen : quiescence::State::Idle;
        s.generation = next;
        return s;
    }
    void barrier_resume(uint64_t) override { frozen = false; }
    void barrier_cancel(const char*) override { frozen = false; }
    Result capture(uint64_t, InMemorySnapshot& out, uint8_t*, const driver::Config&) override {
        operations.push_back("capture");
        out = InMemorySnapshot{};
        // The hashes are computed after the snapshot is reset, so they match the contents handed
        // out.
        out.hashes = compute_hashes(out);
        Result r;
        r.ok = true;
        return r;
    }
    Result restore(uint64_t, const InMemorySnapshot&, FaultPoint fault, uint8_t*, const driver::Config&) override {
        operations.push_back(std::string("restore ") + fault_name(fault));
        Result r;
        // The fault decides the outcome. None succeeds, DuringRollback gives a failed rollback,
        // and any other fault, such as after-vi, counts as rolled back.
        r.ok = fault == FaultPoint::None;
        r.rollback_failed = fault == FaultPoint::DuringRollback;
        r.rolled_back = !r.ok && !r.rollback_failed;
        return r;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& l : lines)
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// Members are built in the order written: the driver needs env, and the mode needs the driver. The
// hooks keep a pointer to this World, so it must stay where it was built.
struct World {
    test::TempFolder folder;
    Environment env;
    Driver driver{env};
    std::map<std::string, std::string> settings;
    Mode mode{driver, Hooks{[this] { return env.clock; },
                            [this](const char* name) -> std::optional<std::string> {
                                // The settings are looked up at the time of the call, so a test
                                // may fill them after building the World and before init. An unset
                                // name gives nullopt, which is kept apart from a name set to an
                                // empty string.
                                const auto it = settings.find(name);
                                if (it == settings.end())
                                    return std::nullopt;
                                return it->second;
                            },
                            [this](const std::string& line) { env.lines.push_back(line); }}};
    uint8_t memory[16] = {};

    // With driver_on false the driver is never initialised, which stands for savestates being off.
    explicit World(bool driver_on = true) {
        if (driver_on) {
            driver::Config config;
            config.folder = folder / "savestates";
            driver.init(config);
            driver.set_memory(memory);
        }
    }
    std::filesystem::path control() const { return folder / "control.txt"; }
    void settle() {
        for (int i = 0; i < 20; ++i)
            driver.poll();
    }
    // One poll of the mode after the next read time, then the driver's work.
    void step(bool f6 = false, bool f7 = false) {
        // 100 ms is enough for the mode to read its command file again; the command file test
        // shows that 50 ms is not.
        env.clock += 100ms;
        mode.poll(f6, f7);
        settle();
    }
};

TEST(DevSavestateMode, OnlyTheExactSwitchWithSavestatesOnTurnsItOn) {
    struct Case {
        std::optional<std::string> value;
        bool driver_on;
        bool on;
    };
    // The value has to be exactly "1": neither "true" nor a leading space will do. The last case
    // has the right value but a driver that is off.
    const std::vector<Case> cases = {{"1", true, true},  {"true", true, false}, {"0", true, false},
                                     {"", true, false},  {" 1", true, false},   {std::nullopt, true, false},
                                     {"1", false, false}};
    for (const Case& c : cases) {
        World w(c.driver_on);
        if (c.value)
            w.settings["PHC_P4_SAVESTATE_DEV"] = *c.value;
        EXPECT_EQ(w.mode.init(), c.on) << c.value.value_or("(unset)");
        EXPECT_EQ(w.mode.enabled(), c.on);
        // A press of Ctrl+F6 shows that a mode that is off does nothing, beyond merely reporting
        // that it is off.
        w.mode.poll(true, false);
        w.settle();
        EXPECT_EQ(w.env.operations.empty(), !c.on);
    }
    World with_file;
    with_file.settings["PHC_P4_SAVESTATE_DEV"] = "1";
    with_file.settings["PHC_P4_SAVESTATE_CONTROL"] = "/tmp/some control";
    ASSERT_TRUE(with_file.mode.init());
    EXPECT_EQ(with_file.env.lines.back(),
              "P4 DEV savestate DEVELOPMENT ONLY: in-memory single snapshot. Ctrl+F6=capture Ctrl+F7=restore "
              "control_file=/tmp/some control\n");
    World without;
    without.settings["PHC_P4_SAVESTATE_DEV"] = "1";
    // A path that is set but empty counts as no command file.
    without.settings["PHC_P4_SAVESTATE_CONTROL"] = "";
    ASSERT_TRUE(without.mode.init());
    EXPECT_NE(without.env.lines.back().find("control_file=(none)\n"), std::string::npos);
}

TEST(DevSavestateMode, HeldKeysActOnceAndARestoreBeforeACaptureIsRejected) {
    World w;
    w.settings["PHC_P4_SAVESTATE_DEV"] = "1";
    ASSERT_TRUE(w.mode.init());
    w.step(false, true);
    EXPECT_EQ(w.env.count("P4 DEV RESTORE rejected: no in-memory snapshot (capture first)\n"), 1u);
    // The key is down in five polls in a row, but only the change from up to down acts, so there
    // is one capture.
    for (int i = 0; i < 5; ++i)
        w.step(true, false);
    EXPECT_EQ(w.env.operations, std::vector<std::string>{"capture"});
    // Letting go arms the keys again. The next step presses both in one poll: the capture is
    // queued before the restore, and the second poll with both still held adds nothing.
    w.step(false, false);
    w.step(true, true);
    w.step(true, true);
    EXPECT_EQ(w.env.operations, (std::vector<std::string>{"capture", "capture", "restore none"}));
}

TEST(DevSavestateMode, TheCommandFileRunsEachLargerSequenceOnce) {
    World w;
    w.settings["PHC_P4_SAVESTATE_DEV"] = "1";
    w.settings["PHC_P4_SAVESTATE_CONTROL"] = w.control().string();
    ASSERT_TRUE(w.mode.init());
    w.step();  // no file yet: nothing
    EXPECT_TRUE(w.env.operations.empty());
    // Each read runs every new line: a script adds one command at a time (two
    // at once would fill the driver's two places).
    std::string script =
        "0 capture\n"
        "5 capture\n"
        "3 capture\n"
        "x7 capture\n"
        "8\n"
        "99999999999999999999 capture\n";
    // The file is rewritten with all earlier lines plus the new one, so each read meets the old
    // commands again and has to skip them by their sequence numbers.
    const auto add = [&](const std::string& line) {
        script += line;
        test::TempFolder::write_text(w.control(), script);
        w.step();
    };
    add("");
    // Only 5 runs from the first script. 0 is not above the start, 3 is below 5, and the other
    // lines lack a valid number or a command. The 20-digit number does not fit 64 bits; taken as a
    // huge sequence it would have blocked 9 and everything after it.
    EXPECT_EQ(w.env.operations, std::vector<std::string>{"capture"});
    add("9 restore after-vi\n");
    // The unknown fault name is reported and dropped, but the restore still runs, with no fault.
    add("10 restore sideways\n");
    add("11 dance now\n");
    add("12 quicksave test1\n");
    add("13 quickload\n");
    // Sequence 11 names no known command and 13 finds no file, so neither adds an operation. The
    // last capture belongs to the quick save of 12.
    EXPECT_EQ(w.env.operations, (std::vector<std::string>{"capture", "restore after-vi", "restore none", "capture"}));
    EXPECT_EQ(w.env.count("P4 DEV unknown fault 'sideways' ignored\n"), 1u);
    EXPECT_EQ(w.env.count("P4 DEV unknown command 'dance' (seq=11)\n"), 1u);
    EXPECT_TRUE(std::filesystem::exists(w.folder / "savestates" / "test1.phcs"));
    // The quick load of "quick" found no file.
    EXPECT_EQ(w.env.count("SAVESTATE QUICKLOAD REJECTED slot=quick "), 1u);
    EXPECT_EQ(w.env.count("SAVESTATE busy"), 0u);

    // Read again 100 ms later: nothing new runs; an appended line does.
    w.step();
    EXPECT_EQ(w.env.operations.size(), 4u);
    // The file is now shorter and starts with an old number. 5 stays done, as the last sequence is
    // remembered and not the place in the file, and 14 is new.
    test::TempFolder::write_text(w.control(), "5 capture\n14 restore during-rollback\n");
    w.env.clock += 50ms;
    w.mode.poll(false, false);  // before the next read time
    w.settle();
    EXPECT_EQ(w.env.operations.size(), 4u);
    w.step();
    EXPECT_EQ(w.env.operations.back(), "restore during-rollback");
    EXPECT_EQ(w.env.count("P4 DEV RESTORE UNRECOVERABLE: game stays frozen and sealed; please quit.\n"), 1u);
    // The during-rollback fault makes the scripted restore report a failed rollback, after which
    // the driver stops for good.
    EXPECT_TRUE(w.driver.halted());
}

}  // namespace
}  // namespace phc::savestate::dev
