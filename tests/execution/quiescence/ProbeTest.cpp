// The probe over real owner and device threads: its switches, the control file,
// freeze cycles with audits that find nothing moving, the mutations it must
// catch, its time-out and the renderer roundtrip.

#include "execution/quiescence/ProbeTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "execution/quiescence/RendererRoundtrip.h"
#include "tests/execution/quiescence/BarrierFixture.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::quiescence::test {
namespace {

using namespace std::chrono_literals;

// Guards lines while capture appends to it and lines_starting searches it, so text may arrive from
// another thread than the one that looks for it.
std::mutex lines_lock;
std::vector<std::string> lines;
// Splits the text after each newline and keeps the newline in the entry, which is why the expected
// strings in the tests end in \n. "a\nb" becomes "a\n" and "b"; an empty text adds nothing. A
// piece without a newline stays an entry of its own and is not joined to the next call's text.
void capture(const std::string& text) {
    std::lock_guard<std::mutex> guard(lines_lock);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

// Fake steady time in nanoseconds. SetUp does not reset it, so tests must count from the value at
// probe_init and not from a fixed start. Starting at one second leaves room for the test that
// turns it back by 100 ms.
std::atomic<int64_t> steady_ns{1'000'000'000};
detail::SteadyTime fake_steady() { return detail::SteadyTime(std::chrono::nanoseconds(steady_ns.load())); }

// What the fake audio device reports as queued. The audit lines repeat it as audio_bytes, and a
// test changes it during a freeze to make an audit fail.
std::atomic<unsigned> queued_bytes{4096};
unsigned fake_queued_bytes() { return queued_bytes.load(); }
// The pause calls in the order they came, so a test can check that each pause was followed by its
// release.
std::vector<bool> pauses;
void fake_pause(bool paused) { pauses.push_back(paused); }

// The switches these tests set. The environment lasts as long as the process, so SetUp and
// TearDown both clear them; a test that sets a further variable must add it here or it leaks into
// the next case.
const char* const kVariables[] = {"PHC_P2_CONTROL_FILE", "PHC_P2_CYCLES",   "PHC_P2_INTERVAL_MS",
                                  "PHC_P2_HOLD_MS",      "PHC_P2_START_MS", "PHC_P3_TEST"};

// Returns copies in the order of arrival, so the caller can inspect them without holding the lock.
std::vector<std::string> lines_starting(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lines_lock);
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // With a start position of 0, rfind can match only at the beginning of the line, so the
        // prefix is not found further in.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

class ProbeTest : public ::testing::Test {
protected:
    // Tests that loop over several cases also call this by hand after TearDown, so it has to bring
    // back every global the cases change: the switches, the barrier, the probe, the captured
    // lines, the pauses and the audio count.
    void SetUp() override {
        for (const char* variable : kVariables) {
            unsetenv(variable);
        }
        detail::reset_for_testing(true);
        detail::reset_probe_for_testing();
        FakeWallClock::install();
        detail::set_probe_output(capture);
        detail::set_probe_steady_clock(fake_steady);
        lines.clear();
        pauses.clear();
        // The queued-audio mutation leaves this at 4100; without the reset a later case in the
        // same process would miss its expected audio_bytes=4096.
        queued_bytes = 4096;
        // One file per process: ctest runs the cases of this file side by side.
        control_path_ = ::testing::TempDir() + "probe-control-" + std::to_string(getpid()) + ".txt";
        std::remove(control_path_.c_str());
    }
    // The loops run this at the top of an iteration, when the game and guest memory of the
    // previous iteration have already been destroyed. The cycle is cancelled first, while the
    // output and the clock of the test are still installed.
    void TearDown() override {
        cancel("test teardown");
        for (const char* variable : kVariables) {
            unsetenv(variable);
        }
        detail::set_probe_output(nullptr);
        detail::set_probe_steady_clock(nullptr);
        detail::reset_probe_for_testing();
        FakeWallClock::uninstall();
        detail::reset_for_testing(true);
        std::remove(control_path_.c_str());
    }

    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next pass reads the whole new text.
    void write_control(const std::string& text) { std::ofstream(control_path_) << text; }

    // How the probe's steady clock moves per pass. The threads of a cycle run
    // in real time, so while a cycle is on its way to Frozen the fake clock
    // waits for them (else a loaded machine would trip the ten-second time-out);
    // the time-out test moves it always.
    enum class Clock { FollowsCycle, Always };

    // One pass of the main loop: a millisecond of steady time and a probe pass.
    void pass(int count = 1, Clock clock = Clock::FollowsCycle) {
        for (int i = 0; i < count; ++i) {
            // Read anew on each pass, because a single call can take the barrier through several
            // states and the clock must stop as soon as a cycle leaves Idle.
            const State state = status().state;
            // Idle needs moving time for the start delay and the interval, Frozen for the hold. In
            // the other states FollowsCycle leaves the time where it is, however many passes the
            // threads need.
            if (clock == Clock::Always || state == State::Idle || state == State::Frozen || state == State::Resume) {
                steady_ns += 1'000'000;
            }
            probe_poll();
        }
    }

    // Passes until a line with the prefix appears; false after a bound.
    bool pass_until(const std::string& prefix, int bound = 200000) {
        for (int i = 0; i < bound; ++i) {
            // Looked up before the pass, so a line that is already there returns at once without
            // moving the clock.
            if (!lines_starting(prefix).empty()) {
                return true;
            }
            pass();
            // Gives the owner and device threads a chance to run; the cycle cannot advance until
            // they have reached their stops.
            std::this_thread::yield();
        }
        return false;
    }

    std::string control_path_;
};

TEST_F(ProbeTest, WithoutCyclesTheBarrierStaysOffAndNothingIsPrinted) {
    // The unset case has to come first, since the loop sets the variable but does not unset it
    // between cases. The cast gives the list one element type, which a bare nullptr would prevent.
    for (const char* cycles : {static_cast<const char*>(nullptr), "0", "abc", "-4"}) {
        SCOPED_TRACE(cycles != nullptr ? cycles : "unset");
        detail::reset_probe_for_testing();
        if (cycles != nullptr) {
            setenv("PHC_P2_CYCLES", cycles, 1);
        }
        probe_init(fake_pause, fake_queued_bytes);
        pass(3);
        EXPECT_FALSE(enabled());
        EXPECT_TRUE(lines.empty());
    }
}

TEST_F(ProbeTest, ControlFileFeedsPortZeroOnly) {
    setenv("PHC_P2_CONTROL_FILE", control_path_.c_str(), 1);
    probe_init(fake_pause, fake_queued_bytes);
    // Starts non-zero, so that the 0 expected below must have been written by the probe.
    uint16_t buttons = 0x1111;
    float x = 5.0f, y = 6.0f;
    // Until the file has been read the values are 0, but port 0 is taken over.
    ASSERT_TRUE(probe_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0);

    const struct {
        const char* text;  // null: the file is missing
        uint16_t buttons;
        float x, y;
    } steps[] = {
        {"8000 12.5 -40", 0x8000, 12.5f, -40.0f},
        {"0x1a0010 3 4", 0x0010, 3.0f, 4.0f},      // low 16 bits of the word
        {"not-a-number 1 1", 0x0010, 3.0f, 4.0f},  // keeps the previous values
        {nullptr, 0x0010, 3.0f, 4.0f},
        {"ffff", 0xFFFF, 0.0f, 0.0f},  // a word without sticks centres them
        {"20 7", 0x0020, 0.0f, 0.0f},
    };
    // The steps build on each other: the unreadable text and the missing file expect the values of
    // the step before, so the rows cannot be reordered. The word is hexadecimal with or without
    // 0x, so "20 7" gives 0x0020, and its single stick value is not enough to move either axis.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text != nullptr ? step.text : "missing file");
        if (step.text != nullptr) {
            write_control(step.text);
        } else {
            std::remove(control_path_.c_str());
        }
        // One pass between the change of the file and the query, so a new text must take effect
        // within a single poll.
        pass();
        ASSERT_TRUE(probe_input(0, &buttons, &x, &y));
        EXPECT_EQ(buttons, step.buttons);
        EXPECT_EQ(x, step.x);
        EXPECT_EQ(y, step.y);
    }
    for (int port = 1; port < 4; ++port) {
        // Arbitrary marks that show whether a refused port left the caller's variables alone.
        uint16_t untouched = 0x4242;
        float ux = 9.0f, uy = 9.0f;
        EXPECT_FALSE(probe_input(port, &untouched, &ux, &uy));
        EXPECT_EQ(untouched, 0x4242);
        EXPECT_EQ(ux, 9.0f);
    }
    EXPECT_FALSE(enabled()) << "the control file alone does not switch the barrier on";
}

TEST_F(ProbeTest, WithoutAControlFileNoPortIsTakenOver) {
    probe_init(fake_pause, fake_queued_bytes);
    uint16_t buttons = 7;
    float x = 1.0f, y = 2.0f;
    EXPECT_FALSE(probe_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 7);
}

// Owners that write guest memory between safepoints, as game code does.
struct ScriptedGame {
    // Gives each owner its own word, at 0x80010000, 0x80010040 and 0x80010080, so no two of them
    // write the same address. The lambdas keep a reference to ram, so ram must be declared before
    // the game and outlive it.
    explicit ScriptedGame(phc::test::GuestRdram& ram) {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t address = 0x80010000u + 0x40u * i;
            owners.push_back(
                std::make_unique<OwnerThread>(0x80100000u + 0x100u * i, OwnerThread::Start::Running,
                                              [&ram, address] { ram.set_u32(address, ram.u32(address) + 1); }));
        }
    }
    std::vector<std::unique_ptr<OwnerThread>> owners;
    // Declared after owners, yet running before the first of them: member initialisers finish
    // before the constructor body fills the vector. On destruction the devices go first, then the
    // owners.
    DeviceThreads devices{{.vi_screen_updates = true}};
};

TEST_F(ProbeTest, CyclesCompleteWithUnchangedAuditsAndStop) {
    setenv("PHC_P2_CYCLES", "3", 1);
    setenv("PHC_P2_START_MS", "50", 1);
    setenv("PHC_P2_INTERVAL_MS", "20", 1);
    setenv("PHC_P2_HOLD_MS", "5", 1);
    probe_init(fake_pause, fake_queued_bytes);
    // The audited size is 8 * 1024 * 1024 bytes, the range from 0x80000000 to 0x807FFFFF.
    ASSERT_EQ(lines_starting("P2 enabled"),
              std::vector<std::string>{"P2 enabled cycles=3 hold_ms=5 interval_ms=20 audit_bytes=8388608\n"});
    ASSERT_TRUE(enabled());
    ready();
    phc::test::GuestRdram ram;
    ScriptedGame game(ram);

    // No request before the game's memory is known, nor before the start delay.
    pass(100);
    // 100 ms have passed, twice the start delay of 50 ms, so the unknown memory is what holds the
    // cycle back here.
    EXPECT_EQ(status().generation, 0u);
    probe_memory(ram.rdram());
    steady_ns -= 100'000'000;  // back before the start delay
    // The line above took back exactly the 100 passes, so the clock now stands 40 ms after
    // probe_init, short of the 50 ms delay.
    pass(40);
    EXPECT_EQ(status().generation, 0u);

    ASSERT_TRUE(pass_until("P2 COMPLETE"));
    const auto audits = lines_starting("P2 AUDIT");
    ASSERT_EQ(audits.size(), 3u);
    for (int g = 1; g <= 3; ++g) {
        EXPECT_EQ(audits[g - 1], "P2 AUDIT gen=" + std::to_string(g) + " unchanged=1 audio_bytes=4096 owners=3\n");
    }
    const auto invariants = lines_starting("P4A FROZEN_INVARIANT");
    ASSERT_EQ(invariants.size(), 3u);
    EXPECT_EQ(invariants[0], "P4A FROZEN_INVARIANT gen=1 live_owners=0 total_dispatches=0 startup_retired=0\n");
    EXPECT_EQ(lines_starting("P2 COMPLETE"),
              std::vector<std::string>{
                  "P2 COMPLETE cycles=3 Frozen audits passed; equivalence to unfrozen execution NOT established\n"});
    // One pause and one release for each of the three cycles, with no pause left open at the end.
    EXPECT_EQ(pauses, (std::vector<bool>{true, false, true, false, true, false}));

    // The barrier finishes the last Resume and stays idle and on.
    EXPECT_TRUE(eventually([&] {
        pass();
        return status().state == State::Idle;
    }));
    // Two seconds of fake time, a hundred times the 20 ms interval, so a fourth cycle would have
    // had ample time to start.
    pass(2000);
    EXPECT_EQ(status().generation, 3u);
    EXPECT_TRUE(enabled());
    EXPECT_EQ(lines_starting("P2 COMPLETE").size(), 1u);
    const uint64_t work = game.owners[0]->work();
    EXPECT_TRUE(eventually([&] { return game.owners[0]->work() > work; })) << "the game runs on";

    // Every trace record printed once, in sequence order, with its fields. The
    // ring is bounded and the device threads add to it as long as the test
    // runs, so on a busy machine the first cycles' records may have left it:
    // each cycle's audit is read from the printed lines, and every record the
    // ring still holds is compared with its line (a pass first prints what the
    // threads recorded since the last).
    pass();
    const auto printed = lines_starting("P2 seq=");
    ASSERT_FALSE(printed.empty());
    for (size_t i = 0; i < printed.size(); ++i) {
        // The space after the number matters: without it "seq=1" would also accept "seq=10".
        EXPECT_EQ(printed[i].rfind("P2 seq=" + std::to_string(i + 1) + " ", 0), 0u) << printed[i];
    }
    std::vector<std::string> audit_lines;
    for (const std::string& line : printed) {
        if (line.find(" participant=audit ") != std::string::npos) {
            // Cuts the sequence number off and keeps the text from "gen=" on, as the number
            // depends on how the threads interleave.
            audit_lines.push_back(line.substr(line.find(" gen=") + 1));
        }
    }
    EXPECT_EQ(audit_lines, (std::vector<std::string>{
                               "gen=1 state=Frozen participant=audit op=frozen-memory-clock-audio detail=8388608\n",
                               "gen=2 state=Frozen participant=audit op=frozen-memory-clock-audio detail=8388608\n",
                               "gen=3 state=Frozen participant=audit op=frozen-memory-clock-audio detail=8388608\n",
                           }));
    size_t compared = 0;
    for (const Trace& record : trace()) {
        // Sequence numbers start at 1 and index the printed lines as sequence - 1, so this check
        // also keeps 0 from wrapping round and a late record from reading past the end.
        if (record.sequence == 0 || record.sequence > printed.size()) {
            continue;  // recorded after the lines were read
        }
        ++compared;
        EXPECT_EQ(printed[record.sequence - 1],
                  "P2 seq=" + std::to_string(record.sequence) + " gen=" + std::to_string(record.generation) +
                      " state=" + name(record.state) + " participant=" + record.participant +
                      " op=" + record.operation + " detail=" + std::to_string(record.detail) + "\n");
    }
    // Guards against a loop that skipped every record and so compared nothing.
    EXPECT_GT(compared, 0u);
}

// One thing to change while frozen; what labels the case in failure messages.
struct Mutation {
    const char* what;
    std::function<void(phc::test::GuestRdram&)> apply;
};

TEST_F(ProbeTest, AnythingMovingWhileFrozenFailsTheAuditAndStopsTheProbe) {
    // Each change is small on purpose. 0x807FFFFF is the last byte of the audited 8 MiB, so an
    // audit that stopped short of the end would miss it; the others move time by a microsecond and
    // the queue by 4 bytes.
    const std::vector<Mutation> mutations = {
        {"guest memory", [](phc::test::GuestRdram& ram) { ram.set_u8(0x807FFFFFu, 0x5A); }},
        {"guest time", [](phc::test::GuestRdram&) { rebase_logical_clock(logical_now() + 1us); }},
        {"queued audio", [](phc::test::GuestRdram&) { queued_bytes += 4; }},
    };
    for (const Mutation& mutation : mutations) {
        SCOPED_TRACE(mutation.what);
        // Resets by hand for a fresh barrier in each case, since one failure stops the probe and
        // every case expects generation 1.
        TearDown();
        SetUp();
        setenv("PHC_P2_CYCLES", "5", 1);
        setenv("PHC_P2_START_MS", "0", 1);
        // The hold leaves passes between the first reading and the comparison, and the mutation
        // must fall between the two. With a hold of 0 both happen in one pass.
        setenv("PHC_P2_HOLD_MS", "10", 1);
        probe_init(fake_pause, fake_queued_bytes);
        ready();
        phc::test::GuestRdram ram;
        probe_memory(ram.rdram());
        {
            ScriptedGame game(ram);
            // Waits for the trace record of the first reading, not for the printed "P2 AUDIT"
            // line, which comes with the verdict when it is too late to change anything.
            ASSERT_TRUE(eventually([&] {
                pass();
                return find_record(trace(), "audit", "frozen-memory-clock-audio") >= 0;
            }));
            mutation.apply(ram);
            ASSERT_TRUE(pass_until("P2 FAILED"));
            // The line reports the first reading: in the queued-audio case it still says 4096,
            // although the queue holds 4100 by then.
            EXPECT_EQ(lines_starting("P2 AUDIT"),
                      std::vector<std::string>{"P2 AUDIT gen=1 unchanged=0 audio_bytes=4096 owners=3\n"});
            EXPECT_EQ(status().failure, "Frozen audit changed");
            EXPECT_EQ(status().state, State::Resume);
            EXPECT_TRUE(poll_until(State::Idle));
        }
        pass(1000);
        EXPECT_EQ(status().generation, 1u) << "a failed probe never starts another cycle";
        EXPECT_TRUE(lines_starting("P2 COMPLETE").empty());
    }
}

TEST_F(ProbeTest, ACycleThatCannotFreezeTimesOutAfterTenSeconds) {
    setenv("PHC_P2_CYCLES", "2", 1);
    setenv("PHC_P2_START_MS", "0", 1);
    probe_init(fake_pause, fake_queued_bytes);
    ready();
    phc::test::GuestRdram ram;
    probe_memory(ram.rdram());
    // The test's own thread plays the owner, which accounts for active=1 in the time-out line.
    owner_enter(0x80100000u);  // an owner that never reaches a safepoint
    pass();
    ASSERT_EQ(status().state, State::ParkGame);
    // 10000 passes of 1 ms bring the clock to exactly ten seconds after the request, which is
    // still allowed; the two passes further down go beyond it. Clock::Always is needed because the
    // clock otherwise stands still in ParkGame.
    pass(10000, Clock::Always);
    EXPECT_TRUE(lines_starting("P2 TIMEOUT").empty()) << "ten seconds have not yet passed";
    pass(2, Clock::Always);
    // The failure field is empty because the line shows the status from before the time-out was
    // recorded as the failure.
    ASSERT_EQ(lines_starting("P2 TIMEOUT"),
              std::vector<std::string>{"P2 TIMEOUT gen=1 state=ParkGame active=1 rsp=0 gfx=0 failure=\n"});
    EXPECT_EQ(status().failure, "probe timeout");
    pass(20000, Clock::Always);
    EXPECT_EQ(status().generation, 1u);
    EXPECT_EQ(status().state, State::Idle) << "nothing waits in the barrier here";
    owner_leave();
}

TEST_F(ProbeTest, WithAHoldOfZeroTheAuditAndTheCheckShareAPass) {
    setenv("PHC_P2_CYCLES", "1", 1);
    setenv("PHC_P2_START_MS", "0", 1);
    setenv("PHC_P2_HOLD_MS", "0", 1);
    // Without the audio hooks the probe still runs, and the audit reports audio_bytes=0.
    probe_init(nullptr, nullptr);
    ready();
    phc::test::GuestRdram ram;
    probe_memory(ram.rdram());
    ScriptedGame game(ram);
    ASSERT_TRUE(eventually([&] {
        pass();
        return !lines_starting("P2 AUDIT").empty();
    }));
    EXPECT_EQ(lines_starting("P2 AUDIT")[0], "P2 AUDIT gen=1 unchanged=1 audio_bytes=0 owners=3\n");
    // No pass has run since the one that printed the audit, so finding the completion line here
    // proves that both came from the same pass.
    EXPECT_EQ(lines_starting("P2 COMPLETE").size(), 1u);
}

// A renderer stand-in with the operations the roundtrip uses.
struct FakeRenderer {
    // The GPU and RDRAM hashes start equal for colour and for depth, so a roundtrip passes unless
    // a test changes a flag.
    uint64_t colour_gpu = 0xC0105, depth_gpu = 0xDE97, colour_rdram = 0xC0105, depth_rdram = 0xDE97;
    bool depth_readable = true;
    bool import_ok = true;
    bool import_changes_rdram = false;
    std::vector<std::string> calls;

    // Logs the call before it can fail, so the tests can count attempts too; the hash is written
    // only on success.
    bool readback_gpu_target(bool depth, std::vector<uint8_t>& out, uint64_t* hash) {
        calls.push_back(depth ? "readback-depth" : "readback-colour");
        out.assign(16, 1);
        if (depth && !depth_readable) {
            return false;
        }
        *hash = depth ? depth_gpu : colour_gpu;
        return true;
    }
    bool get_rdram_framebuffer_hash(bool depth, uint64_t* out) {
        calls.push_back(depth ? "rdram-depth" : "rdram-colour");
        *out = depth ? depth_rdram : colour_rdram;
        return true;
    }
    bool export_semantic_state(std::vector<uint8_t>& out) {
        calls.push_back("export");
        out.assign(300, 7);
        return true;
    }
    bool reset_semantic_state() {
        calls.push_back("reset");
        return true;
    }
    bool import_semantic_state(const uint8_t* data, size_t size) {
        calls.push_back("import");
        if (import_changes_rdram) {
            // Flips the lowest bit, 0xC0105 to 0xC0104, while the import still reports success.
            // The fault then shows only in the comparison of the RDRAM hash before and after.
            colour_rdram ^= 1;
        }
        // Accepts exactly the 300 bytes that export_semantic_state produced, so a lost or cut
        // state fails the import.
        return import_ok && data != nullptr && size == 300;
    }
    bool present_restored_frame() {
        calls.push_back("present");
        return true;
    }
};

// The context pointer registered by the tests is really a FakeRenderer, and this casts it back. It
// must not be installed together with a genuine context.
RoundtripOutcome fake_roundtrip(corevisor::renderer::RendererContext* context, uint64_t generation) {
    return renderer_roundtrip(*reinterpret_cast<FakeRenderer*>(context), generation);
}

TEST(RendererRoundtrip, ReadsBothTargetsAroundTheSemanticRoundtripAndReports) {
    FakeRenderer renderer;
    const RoundtripOutcome outcome = renderer_roundtrip(renderer, 4);
    EXPECT_TRUE(outcome.passed());
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"readback-colour", "rdram-colour", "readback-depth",
                                                        "rdram-depth", "export", "reset", "import", "present",
                                                        "readback-colour", "readback-depth", "rdram-colour"}));
    EXPECT_NE(
        outcome.report.find("P3.1 AUTHORITY gen=4 color_pre_gpu=00000000000c0105 color_pre_rdram=00000000000c0105 "
                            "color_post_gpu=00000000000c0105 color_gpu_eq_rdram=1 color_roundtrip_match=1 "
                            "depth_valid=1 depth_pre_gpu=000000000000de97"),
        std::string::npos)
        << outcome.report;
    EXPECT_NE(outcome.report.find("\nP3 ROUNDTRIP gen=4 exported=1 reset=1 imported=1 presented=1 size=300 "),
              std::string::npos);
    EXPECT_NE(outcome.report.find("ref_hash=00000000000c0105 post_hash=00000000000c0105 match=1\n"), std::string::npos);

    FakeRenderer no_depth;
    no_depth.depth_readable = false;
    const RoundtripOutcome partial = renderer_roundtrip(no_depth, 5);
    EXPECT_TRUE(partial.passed()) << "the GPU comparisons are reported only";
    EXPECT_NE(partial.report.find("depth_valid=0 depth_pre_gpu=0000000000000000"), std::string::npos);
    EXPECT_NE(partial.report.find("depth_post_gpu=0000000000000000 depth_gpu_eq_rdram=0 depth_roundtrip_match=0"),
              std::string::npos);
    // After the first depth readback fails, the second one is not tried, and the report shows
    // zeros for both depth hashes.
    EXPECT_EQ(std::count(no_depth.calls.begin(), no_depth.calls.end(), "readback-depth"), 1);
}

TEST_F(ProbeTest, RendererRoundtripRunsAtEachAuditUnlessSwitchedOff) {
    for (const char* p3 : {static_cast<const char*>(nullptr), "0", "1", "no"}) {
        SCOPED_TRACE(p3 != nullptr ? p3 : "unset");
        TearDown();
        SetUp();
        setenv("PHC_P2_CYCLES", "1", 1);
        setenv("PHC_P2_START_MS", "0", 1);
        if (p3 != nullptr) {
            setenv("PHC_P3_TEST", p3, 1);
        }
        probe_init(fake_pause, fake_queued_bytes);
        ready();
        FakeRenderer renderer;
        set_renderer_context(reinterpret_cast<corevisor::renderer::RendererContext*>(&renderer));
        set_probe_renderer_roundtrip(fake_roundtrip);
        phc::test::GuestRdram ram;
        probe_memory(ram.rdram());
        ScriptedGame game(ram);
        ASSERT_TRUE(pass_until("P2 COMPLETE"));
        // The roundtrip is on by default: unset and "1" run it, "0" and "no" do not. With one
        // cycle per case that makes one report or none.
        const bool wanted = p3 == nullptr || std::string(p3) == "1";
        EXPECT_EQ(lines_starting("P3 ROUNDTRIP").size(), wanted ? 1u : 0u);
        EXPECT_EQ(lines_starting("P3.1 AUTHORITY").size(), wanted ? 1u : 0u);
    }
}

TEST_F(ProbeTest, AFailedRendererRoundtripCancelsTheCycleAndStopsTheProbe) {
    setenv("PHC_P2_CYCLES", "3", 1);
    setenv("PHC_P2_START_MS", "0", 1);
    probe_init(fake_pause, fake_queued_bytes);
    ready();
    FakeRenderer renderer;
    renderer.import_changes_rdram = true;
    set_renderer_context(reinterpret_cast<corevisor::renderer::RendererContext*>(&renderer));
    set_probe_renderer_roundtrip(fake_roundtrip);
    phc::test::GuestRdram ram;
    probe_memory(ram.rdram());
    ScriptedGame game(ram);
    ASSERT_TRUE(pass_until("P3 FAILED"));
    // All four steps succeeded, so match=0 alone must be enough to fail the roundtrip.
    EXPECT_EQ(lines_starting("P3 FAILED"),
              std::vector<std::string>{"P3 FAILED gen=1: semantic roundtrip failure (exported=1 reset=1 imported=1 "
                                       "presented=1 match=0)\n"});
    EXPECT_EQ(status().failure, "P3 roundtrip failed");
    EXPECT_TRUE(lines_starting("P2 AUDIT").empty()) << "the pass ended after the report";
    EXPECT_TRUE(eventually([&] {
        pass();
        return status().state == State::Idle;
    }));
    // Three seconds of fake time with two of the three cycles still to go, to show that the probe
    // starts no further one.
    pass(3000);
    EXPECT_EQ(status().generation, 1u);
}

}  // namespace
}  // namespace phc::quiescence::test
