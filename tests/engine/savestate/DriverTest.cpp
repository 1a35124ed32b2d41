// The savestate driver's state machine over a scripted environment: a clock the
// test moves, a barrier that grants or refuses, capture and restore results
// from a script, and background jobs that run when the test says (or on real
// threads). The files are real, in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/Driver.h"
#include "engine/savestate/Storage.h"
#include "tests/fixtures/SavestateSnapshots.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::savestate::driver {
namespace {

using namespace std::chrono_literals;
using quiescence::State;

// Stands in for everything the driver touches except the files. A test sets the flags and scripts
// before it polls, then reads the recorded lists to see what was asked and in which order. The
// state and the last granted id are shared: requests set them, and resume, cancel and a failed
// rollback change the state.
class ScriptedEnvironment : public Environment {
public:
    // Clock and lines.
    Clock::time_point clock = Clock::time_point{} + 1000s;
    std::vector<std::string> lines;
    // Jobs: held until run_jobs, or on their own threads.
    bool threaded = false;
    std::vector<std::function<void()>> jobs;
    // Runs the held jobs when the shutdown wait has slept this long (0 never).
    std::chrono::milliseconds finish_jobs_after{0};
    // The sum of all sleeps since the environment was built; it is not reset between steps.
    std::chrono::milliseconds slept{0};
    // The barrier.
    bool enable_refused = false;
    bool grant = true;    // a request is answered with an id (else 0)
    bool freezes = true;  // a granted request reaches Frozen at once
    State state = State::Idle;
    uint64_t generation = 0;
    uint64_t next_id = 0;
    // Holds granted ids only, so a refused request leaves no trace here. The resumes list, in
    // contrast, takes every call, whatever its id.
    std::vector<uint64_t> requests, resumes;
    std::vector<Clock::time_point> request_times;
    std::vector<std::string> cancels;
    // The service.
    std::deque<Result> capture_script, restore_script;
    std::vector<FaultPoint> restore_faults;
    std::vector<InMemorySnapshot> restored;
    // The state of the running game: a successful capture copies it. Tests replace it between a
    // save and a load to tell the file's contents from the present state.
    InMemorySnapshot live = test::random_snapshot(11);

    Clock::time_point now() override { return clock; }
    void sleep(std::chrono::milliseconds duration) override {
        clock += duration;
        slept += duration;
        // Lets held jobs end in the middle of a wait, as a background write would while shutdown
        // is sleeping.
        if (finish_jobs_after.count() != 0 && slept >= finish_jobs_after)
            run_jobs();
    }
    void log(const std::string& line) override { lines.push_back(line); }
    void start_job(std::function<void()> body) override {
        if (threaded) {
            // Nobody joins the thread, so a threaded test must keep polling until the results are
            // in before the environment goes away.
            std::thread(std::move(body)).detach();
        } else {
            jobs.push_back(std::move(body));
        }
    }
    void run_jobs() {
        std::vector<std::function<void()>> running;
        // The list is emptied before anything runs, so a job that starts another one does not
        // change the vector being walked; the new job waits for the next call.
        running.swap(jobs);
        for (auto& job : running)
            job();
    }

    bool barrier_enable(std::string& error) override {
        if (enable_refused)
            error = "P2 enabled after unaccounted device work";
        return !enable_refused;
    }
    void set_audio_callback(void (*)(bool)) override {}
    void barrier_poll() override {}
    uint64_t barrier_request() override {
        // A request is granted only from Idle, so a driver that did not release its last freeze
        // would get 0 here.
        if (!grant || state != State::Idle)
            return 0;
        generation = ++next_id;
        // With freezes off the request stops at Requested, and the test moves the state on itself
        // or lets the time limit pass.
        state = freezes ? State::Frozen : State::Requested;
        requests.push_back(generation);
        request_times.push_back(clock);
        return generation;
    }
    // What the status shows besides the state and generation: the owners,
    // the devices' counts and the cycle's flags.
    quiescence::Status shown;
    quiescence::Status barrier_status() override {
        quiescence::Status status = shown;
        // State and generation are laid over the scripted fields, so a test cannot show a state
        // that disagrees with what was requested.
        status.state = state;
        status.generation = generation;
        return status;
    }
    void barrier_resume(uint64_t id) override {
        resumes.push_back(id);
        // Releases only the current freeze, and only while it is frozen. A late or wrong id is
        // recorded but changes nothing, and neither does a resume during Restore.
        if (state == State::Frozen && id == generation)
            state = State::Idle;
    }
    void barrier_cancel(const char* reason) override {
        cancels.emplace_back(reason);
        state = State::Idle;
    }

    // Each capture's `out` as it came: without pages, and the room of its memory bytes.
    std::vector<std::pair<bool, size_t>> capture_rooms;

    Result capture(uint64_t, InMemorySnapshot& out, uint8_t*, const Config&) override {
        // Measured before anything is written to out, since the test wants to know what the driver
        // passed in: whether it came empty and how much room its memory bytes already had.
        capture_rooms.emplace_back(out.memory.pages.empty() && out.memory.data.empty(), out.memory.data.capacity());
        Result result;
        result.ok = true;
        // An empty script means success, so tests queue only the outcomes that differ. Each queued
        // result serves one capture.
        if (!capture_script.empty()) {
            result = capture_script.front();
            capture_script.pop_front();
        }
        // A failed capture leaves out as it came.
        if (result.ok)
            out = live;
        return result;
    }
    Result restore(uint64_t, const InMemorySnapshot& snapshot, FaultPoint fault, uint8_t*, const Config&) override {
        restore_faults.push_back(fault);
        restored.push_back(snapshot);
        Result result;
        result.ok = true;
        if (!restore_script.empty()) {
            result = restore_script.front();
            restore_script.pop_front();
        }
        // A failed rollback leaves the barrier in Restore, where resume has no effect, so the game
        // stays frozen.
        if (result.rollback_failed)
            state = State::Restore;
        return result;
    }

    size_t count(const std::string& prefix) const {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
};

// A snapshot as a file gives it back: the renderer blob's freeze request id
// (bytes 8 to 15) is not stored.
InMemorySnapshot as_filed(InMemorySnapshot snapshot) {
    // This needs a blob of at least 16 bytes. The bytes become zero because that is what a load
    // puts in the place of an id that was not stored.
    std::fill(snapshot.renderer_blob.begin() + 8, snapshot.renderer_blob.begin() + 16, 0);
    return snapshot;
}

// The last line that starts with the prefix ("" when none does).
std::string line_of(const std::vector<std::string>& lines, const std::string& prefix) {
    // Searches from the end, so when a line was logged several times the newest is returned.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind(prefix, 0) == 0)
            return *it;
    }
    return {};
}

Result success() {
    Result result;
    result.ok = true;
    return result;
}

// ok is not set here; it stays at the default of Result, which has to be false for this to count
// as a failure.
Result failure(std::string error, FailureCode code = FailureCode::Failed) {
    Result result;
    result.error = std::move(error);
    result.code = code;
    return result;
}

// The driver keeps a reference to env, so env is declared first and destroyed after it.
struct DriverFixture : ::testing::Test {
    test::TempFolder folder;
    ScriptedEnvironment env;
    Driver driver{env};
    std::vector<Notice> notices;
    uint8_t memory[64] = {};

    void SetUp() override {
        Config config;
        // The build identity comes from the snapshot that captures will return, so a file written
        // in a test belongs to the same build as the driver that later loads it.
        const BuildIdentity build = env.live.build();
        config.corpus_digest = build.corpus_digest;
        config.function_count = build.function_count;
        config.hle_count = build.hle_count;
        config.rom_identity = 0x1234;
        config.folder = folder / "savestates";
        config.on_notice = [this](Notice n) { notices.push_back(n); };
        ASSERT_TRUE(driver.init(config));
        // Until memory is set, a request waits and is finally dropped as not ready.
        driver.set_memory(memory);
    }

    // Polls (running held jobs between polls) until the driver is idle with
    // nothing queued, at most n times.
    void settle(int n = 50) {
        // The clock stands still in this loop, so a step that waits for a retry time or a time
        // limit does not move on; tests of those move the clock themselves.
        for (int i = 0; i < n; ++i) {
            driver.poll();
            env.run_jobs();
        }
    }
    std::filesystem::path slot(const std::string& name) { return folder / "savestates" / (name + ".phcs"); }
};

TEST(DriverNotices, TextsErrorsAndTheStatusMapping) {
    const std::vector<std::string> texts = {"Saving state...", "State saved",          "Loading state...",
                                            "State loaded",    "No quick save exists", "Save incompatible",
                                            "Save corrupted",  "Save failed",          "Load failed",
                                            "Savestate busy",  "Not ready yet"};
    // The list follows the numbers of Notice, and those from 4, the missing quick save, upwards
    // are errors. Numbers past the end give an empty text.
    for (uint8_t n = 0; n < texts.size(); ++n) {
        EXPECT_EQ(notice_text(static_cast<Notice>(n)), texts[n]);
        EXPECT_EQ(notice_is_error(static_cast<Notice>(n)), n >= 4);
    }
    EXPECT_STREQ(notice_text(static_cast<Notice>(11)), "");
    EXPECT_STREQ(notice_text(static_cast<Notice>(255)), "");

    using S = phcs::Status;
    // A file that cannot be read is a failed load, not a corrupted save. A status outside the
    // known range, like 200, is treated as corrupted.
    const std::vector<std::pair<S, Notice>> table = {
        {S::NotFound, Notice::NoQuickSave},
        {S::IoError, Notice::LoadFailed},
        {S::TooLarge, Notice::Corrupted},
        {S::CorruptHeader, Notice::Corrupted},
        {S::CorruptSection, Notice::Corrupted},
        {S::Truncated, Notice::Corrupted},
        {S::HashMismatch, Notice::Corrupted},
        {S::MissingRequiredSection, Notice::Corrupted},
        {S::WrongGame, Notice::Incompatible},
        {S::WrongRom, Notice::Incompatible},
        {S::UnsupportedVersion, Notice::Incompatible},
        {S::IncompatibleBuild, Notice::Incompatible},
        {static_cast<S>(200), Notice::Corrupted},
    };
    for (const auto& [status, notice] : table) {
        EXPECT_EQ(notice_for_status(status), notice) << static_cast<int>(status);
    }
}

TEST(DriverStart, ARefusedBarrierLeavesSavestatesOffAndRequestsAreIgnored) {
    ScriptedEnvironment env;
    env.enable_refused = true;
    Driver driver(env);
    EXPECT_FALSE(driver.init(Config{}));
    EXPECT_FALSE(driver.enabled());
    EXPECT_EQ(env.lines, std::vector<std::string>{"SAVESTATE disabled: P2 enabled after unaccounted device work\n"});
    // A driver that is off drops the request without a freeze and without a line; the one line
    // counted below is the one from init.
    driver.quick_save("quick");
    driver.poll();
    EXPECT_TRUE(env.requests.empty());
    EXPECT_EQ(env.lines.size(), 1u);
}

TEST_F(DriverFixture, AQuickSaveAndLoadGoThroughTheFileAndRestoreTheCapturedSnapshot) {
    EXPECT_EQ(env.lines[0],
              "SAVESTATE enabled: F5=quick save F8=quick load folder=" + (folder / "savestates").string() + "\n");
    driver.quick_save("quick");
    // The first poll takes the request, gives the notice and asks for the freeze. The capture
    // waits for a later poll, even though this barrier is frozen at once.
    driver.poll();
    EXPECT_EQ(notices, std::vector<Notice>{Notice::Saving});
    EXPECT_EQ(driver.state(), DriverState::Freezing);
    ASSERT_EQ(env.requests.size(), 1u);
    EXPECT_EQ(env.count("SAVESTATE quicksave requested gen=1\n"), 1u);
    driver.poll();  // frozen: capture, resume, the write starts
    EXPECT_EQ(env.resumes, std::vector<uint64_t>{1});
    EXPECT_EQ(driver.state(), DriverState::Writing);
    EXPECT_EQ(env.count("SAVESTATE frozen gen=1 freeze_acquire_us="), 1u);
    EXPECT_EQ(env.count("SAVESTATE QUICKSAVE CAPTURE ok gen=1 "), 1u);
    EXPECT_EQ(env.count("SAVESTATE CAPTURE HASHES aggregate="), 1u);
    EXPECT_EQ(env.count("SAVESTATE PHASES"), 1u);
    // The write is a held job, so no file can exist yet although the game is already running
    // again.
    EXPECT_FALSE(std::filesystem::exists(slot("quick")));
    driver.poll();  // the job is not done yet
    EXPECT_EQ(driver.state(), DriverState::Writing);
    env.run_jobs();
    driver.poll();
    EXPECT_EQ(driver.state(), DriverState::Idle);
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved}));
    EXPECT_EQ(env.count("SAVESTATE QUICKSAVE ok slot=quick path=" + slot("quick").string() + " file_bytes="), 1u);
    ASSERT_TRUE(std::filesystem::exists(slot("quick")));

    const InMemorySnapshot saved = env.live;
    // From here on the running state differs from the saved one, so a restore that matches saved
    // must have come from the file.
    env.live = test::random_snapshot(12);
    driver.quick_load("quick");
    driver.poll();
    EXPECT_EQ(driver.state(), DriverState::Reading);
    EXPECT_EQ(env.requests.size(), 1u);  // the file is read before any freeze
    settle();
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved, Notice::Loading, Notice::Loaded}));
    ASSERT_EQ(env.restored.size(), 1u);
    EXPECT_EQ(env.restored[0], as_filed(saved));
    EXPECT_EQ(env.restore_faults[0], FaultPoint::None);
    EXPECT_EQ(env.count("SAVESTATE QUICKLOAD file ok slot=quick "), 1u);
    EXPECT_EQ(env.count("SAVESTATE QUICKLOAD RESTORE ok gen=2 "), 1u);
    EXPECT_EQ(env.count("SAVESTATE RESTORED HASHES aggregate="), 1u);
    // One resume for each freeze, with the id of that freeze: 1 for the save and 2 for the load.
    EXPECT_EQ(env.resumes, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(env.state, State::Idle);
}

// The snapshot a finished write hands back is emptied and lent to the next
// capture, whose file holds the state of that capture alone.
TEST_F(DriverFixture, AQuickSaveCopiesIntoTheRoomOfTheSnapshotWrittenBefore) {
    // Without any memory bytes the check of the reused room below would hold trivially.
    ASSERT_GT(env.live.memory.data.size(), 0u);
    const size_t first_bytes = env.live.memory.data.size();
    driver.quick_save("quick");
    settle();
    InMemorySnapshot second = env.live;  // the same build, other memory
    // One flipped byte sets the second save apart from the first, so the load at the end shows
    // whether old bytes were left behind in the reused room.
    second.memory.data[5] ^= 0x40;
    test::seal(second);
    env.live = second;
    driver.quick_save("quick");
    settle();
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved, Notice::Saving, Notice::Saved}));
    ASSERT_EQ(env.capture_rooms.size(), 2u);
    // Reused or not, the snapshot must reach the capture without pages or bytes, so that nothing
    // of the earlier save can pass for part of the new one.
    EXPECT_TRUE(env.capture_rooms[0].first);
    EXPECT_TRUE(env.capture_rooms[1].first);
    // A vector keeps its capacity when cleared, so room for at least the first save's bytes shows
    // that the same storage came back.
    EXPECT_GE(env.capture_rooms[1].second, first_bytes);

    env.live = test::random_snapshot(12);
    driver.quick_load("quick");
    settle();
    ASSERT_EQ(env.restored.size(), 1u);
    EXPECT_EQ(env.restored[0], as_filed(second));
}

// A capture that leaves its digests for after the resume: the game resumes,
// the digests are computed from the copy, reported, and the file written with
// them loads back as the state captured.
TEST_F(DriverFixture, AQuickSaveWhoseDigestsFollowTheResumeWritesAFileThatLoads) {
    const InMemorySnapshot captured = env.live;
    // The reference snapshot has to carry correct digests itself, since they are the expected
    // values below.
    ASSERT_EQ(compute_hashes(captured), captured.hashes);
    // The capture now hands out blank digests. Correct ones in the log and the file can then only
    // have been computed by the driver.
    env.live.hashes = {};
    Result pending = success();
    pending.digests_pending = true;
    env.capture_script.push_back(pending);
    driver.quick_save("quick");
    driver.poll();
    driver.poll();  // frozen: copy, resume, digests, the write starts
    EXPECT_EQ(env.resumes, std::vector<uint64_t>{1});
    char aggregate[64];
    // The number is printed as 16 hex digits with leading zeros, and the space after it ends the
    // match, so the prefix fixes the whole value.
    std::snprintf(aggregate, sizeof aggregate, "SAVESTATE CAPTURE HASHES aggregate=%016llx ",
                  static_cast<unsigned long long>(captured.hashes.aggregate));
    EXPECT_EQ(env.count(aggregate), 1u);
    EXPECT_NE(line_of(env.lines, "SAVESTATE PHASES").find(" hash="), std::string::npos);
    env.run_jobs();
    driver.poll();
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved}));
    ASSERT_TRUE(std::filesystem::exists(slot("quick")));

    env.live = test::random_snapshot(12);
    driver.quick_load("quick");
    settle();
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved, Notice::Loading, Notice::Loaded}));
    ASSERT_EQ(env.restored.size(), 1u);
    EXPECT_EQ(env.restored[0], as_filed(captured));
}

TEST_F(DriverFixture, AThirdRequestWhileTwoExistIsBusyAndTheSecondRunsAfterTheFirst) {
    // Nothing is polled between these calls, so the first request has not started when the third
    // arrives. Both places are taken and the third is refused, which is why Busy comes before the
    // first Saving.
    driver.quick_save("quick");
    driver.quick_save("quick");
    driver.quick_save("quick");
    EXPECT_EQ(env.count("SAVESTATE busy: request ignored\n"), 1u);
    EXPECT_EQ(notices, std::vector<Notice>{Notice::Busy});
    driver.dev_capture();  // a development request while busy: the line, no notice
    EXPECT_EQ(env.count("SAVESTATE busy: request ignored\n"), 2u);
    EXPECT_EQ(notices.size(), 1u);
    settle();
    EXPECT_EQ(notices,
              (std::vector<Notice>{Notice::Busy, Notice::Saving, Notice::Saved, Notice::Saving, Notice::Saved}));
    // The refused requests were not kept for later: just two freezes were asked for, one for each
    // accepted save.
    EXPECT_EQ(env.requests.size(), 2u);
    EXPECT_EQ(env.count("SAVESTATE QUICKSAVE ok slot=quick "), 2u);
}

TEST_F(DriverFixture, ABadSlotFailsAtOnceWithoutAFreeze) {
    // In order: empty, an upper-case letter, a way out of the folder, a dot, one character over
    // the limit of 32, and a zero byte in the middle. The explicit length 3 keeps that zero byte
    // in the string.
    const std::vector<std::string> names = {
        "", "Quick", "../quick", "a.b", std::string(33, 'a'), std::string("q\0x", 3)};
    for (const std::string& bad : names) {
        notices.clear();
        driver.quick_save(bad);
        driver.poll();
        driver.quick_load(bad);
        driver.poll();
        EXPECT_EQ(notices, (std::vector<Notice>{Notice::SaveFailed, Notice::LoadFailed})) << bad;
        EXPECT_EQ(env.count("SAVESTATE invalid slot '"), 2u) << bad;
        env.lines.clear();
    }
    EXPECT_TRUE(env.requests.empty());
    // A refused name must not even create the savestates folder, as this looks at its parent.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    driver.quick_save(std::string(32, 'z'));  // the longest good name
    settle();
    EXPECT_TRUE(std::filesystem::exists(slot(std::string(32, 'z'))));
}

// A rejected file never freezes the game; each status gives its notice.
TEST_F(DriverFixture, ARejectedQuickLoadNamesItsStatusAndNeverFreezes) {
    // No file exists yet, so the load ends after the read, with a notice of its own and not as a
    // failed load.
    driver.quick_load("quick");
    settle();
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Loading, Notice::NoQuickSave}));
    ASSERT_EQ(env.count("SAVESTATE QUICKLOAD REJECTED slot=quick path=" + slot("quick").string() +
                        " status=NOT_FOUND error="),
              1u);

    driver.quick_save("quick");
    settle();
    std::vector<uint8_t> file = test::TempFolder::read_file(slot("quick"));
    // The edits below reach the last bytes, half the size and the header, so the file must be long
    // enough for each to land where it is meant to.
    ASSERT_GT(file.size(), 200u);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        Notice notice;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"corrupt payload", [](std::vector<uint8_t>& f) { f[f.size() - 3] ^= 0x40; }, Notice::Corrupted, nullptr},
        {"cut short", [](std::vector<uint8_t>& f) { f.resize(f.size() / 2); }, Notice::Corrupted, nullptr},
        {"another ROM",
         [](std::vector<uint8_t>& f) {
             // The header is sealed again after the edit. Otherwise the changed byte would be
             // reported as corruption and the check of the ROM identity would not be reached.
             f[phcs::header::rom_identity] ^= 1;
             phcs::reseal(f);
         },
         Notice::Incompatible, "status=WRONG_ROM"},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy of the good file, so the damage does not add up.
        std::vector<uint8_t> edited = file;
        c.edit(edited);
        test::TempFolder::write_file(slot("quick"), edited);
        notices.clear();
        env.lines.clear();
        driver.quick_load("quick");
        settle();
        EXPECT_EQ(notices, (std::vector<Notice>{Notice::Loading, c.notice})) << c.name;
        EXPECT_EQ(env.count("SAVESTATE QUICKLOAD REJECTED slot=quick "), 1u) << c.name;
        const std::string rejected = line_of(env.lines, "SAVESTATE QUICKLOAD REJECTED");
        // Only the last case names its status; for the two damaged files the notice alone is
        // checked.
        if (c.status != nullptr) {
            EXPECT_NE(rejected.find(c.status), std::string::npos) << rejected;
        }
        EXPECT_NE(rejected.find(" (game not frozen)\n"), std::string::npos) << rejected;
    }
    EXPECT_EQ(env.requests.size(), 1u);  // only the save froze the game
    EXPECT_TRUE(env.restored.empty());
}

TEST_F(DriverFixture, CaptureFailuresRetryAfter120MillisecondsAndTheEighthAttemptSaves) {
    // Seven failures are queued and then the script is empty, so the eighth attempt succeeds.
    for (int i = 0; i < 7; ++i)
        env.capture_script.push_back(failure("capture continuations: busy"));
    driver.quick_save("quick");
    driver.poll();  // request 1
    for (int attempt = 1; attempt <= 7; ++attempt) {
        driver.poll();  // frozen: the attempt fails, the freeze is released
        // Every failed attempt gives its freeze back, so the game runs while the driver waits for
        // the next try.
        EXPECT_EQ(env.resumes.size(), static_cast<size_t>(attempt));
        EXPECT_EQ(env.state, State::Idle);
        const Clock::time_point failed_at = env.clock;
        // At 119 ms after the failure the poll must not ask again; the added millisecond reaches
        // 120, where it must.
        env.clock += 119ms;
        driver.poll();
        EXPECT_EQ(env.requests.size(), static_cast<size_t>(attempt)) << "requested before the retry time";
        env.clock += 1ms;
        driver.poll();
        ASSERT_EQ(env.requests.size(), static_cast<size_t>(attempt + 1));
        EXPECT_GE(env.request_times.back() - failed_at, 120ms);
    }
    settle();
    EXPECT_EQ(env.count("SAVESTATE QUICKSAVE capture attempt "), 7u);
    // Each attempt takes a new freeze, so the seventh failure carries generation 7.
    EXPECT_EQ(env.count("SAVESTATE QUICKSAVE capture attempt 7/8 failed gen=7 error=capture continuations: busy\n"),
              1u);
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved}));
    EXPECT_TRUE(std::filesystem::exists(slot("quick")));
}

// After eight failures the notice follows the failure's code: a runtime still
// starting up is "Not ready yet" whatever its message, anything else "Save
// failed" even when its message mentions start-up.
TEST_F(DriverFixture, EightCaptureFailuresAreClassifiedByTheirCode) {
    struct Case {
        Result result;
        Notice notice;
    };
    const std::vector<Case> cases = {
        {failure("capture continuations: not yet", FailureCode::RuntimeNotReady), Notice::NotReady},
        {failure("capture audio: startup sound device missing", FailureCode::Failed), Notice::SaveFailed},
    };
    for (const Case& c : cases) {
        notices.clear();
        env.lines.clear();
        for (int i = 0; i < 8; ++i)
            env.capture_script.push_back(c.result);
        driver.quick_save("quick");
        // The clock moves 60 ms a poll, so a failure is followed by a request two polls later and
        // the next failure one poll after that. The failures come at polls 1, 4, 7 and so on,
        // counted from 0, and the eighth at poll 22, well inside the 40.
        for (int i = 0; i < 40; ++i) {
            driver.poll();
            env.clock += 60ms;
        }
        EXPECT_EQ(env.count("SAVESTATE QUICKSAVE capture attempt "), 8u);
        EXPECT_EQ(env.count("SAVESTATE QUICKSAVE capture attempt 8/8 failed "), 1u);
        EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, c.notice}));
        EXPECT_EQ(driver.state(), DriverState::Idle);
        EXPECT_EQ(env.state, State::Idle);
    }
    // No attempt got as far as a write, so no file was left behind.
    EXPECT_FALSE(std::filesystem::exists(slot("quick")));
}

TEST_F(DriverFixture, RequestsThatCannotFreezeAreDroppedAfterTheirTimeLimits) {
    // No guest memory yet: dropped once more than 5 s have passed.
    driver.set_memory(nullptr);
    driver.quick_save("quick");
    driver.poll();
    // Exactly 5 s is still within the limit; it takes one millisecond more to drop the request.
    env.clock += 5s;
    driver.poll();
    EXPECT_EQ(notices, std::vector<Notice>{Notice::Saving});
    env.clock += 1ms;
    driver.poll();
    EXPECT_EQ(env.count("SAVESTATE runtime not ready (no guest memory yet); request dropped\n"), 1u);
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::NotReady}));
    driver.set_memory(memory);

    // The barrier refuses every request for 5 s.
    notices.clear();
    // Memory is set again, so this time the wait is for the barrier, which has its own line in the
    // log but the same notice.
    env.grant = false;
    driver.quick_save("quick");
    driver.poll();
    env.clock += 5001ms;
    driver.poll();
    EXPECT_EQ(env.count("SAVESTATE runtime not ready for a freeze; request dropped\n"), 1u);
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::NotReady}));
    env.grant = true;

    // The freeze is granted but never reached within 10 s: cancelled.
    for (const bool save : {true, false}) {
        notices.clear();
        env.freezes = false;
        if (save) {
            driver.quick_save("quick");
        } else {
            // A load needs a file to read, so freezes are allowed for one complete save and then
            // withheld again.
            env.freezes = true;
            driver.quick_save("quick");
            settle();
            env.freezes = false;
            notices.clear();
            driver.quick_load("quick");
            // This poll starts the read and run_jobs finishes it, since a load asks for its freeze
            // only after the file has been accepted.
            driver.poll();
            env.run_jobs();
            driver.poll();  // the file is accepted: Freezing
        }
        driver.poll();
        EXPECT_EQ(env.state, State::Requested);
        // The limit is passed only after more than 10 s, so nothing is cancelled at exactly 10 s.
        env.clock += 10s;
        driver.poll();
        EXPECT_TRUE(env.cancels.empty());
        env.clock += 1ms;
        driver.poll();
        ASSERT_EQ(env.cancels.size(), 1u);
        EXPECT_EQ(env.cancels[0], "savestate freeze timeout");
        EXPECT_EQ(env.count("SAVESTATE TIMEOUT gen="), 1u);
        EXPECT_NE(line_of(env.lines, "SAVESTATE TIMEOUT").find(" state=Requested active=0 failure=; cancelling\n"),
                  std::string::npos);
        // The same timeout is reported by what the player asked for: a failed save or a failed
        // load.
        EXPECT_EQ(notices.back(), save ? Notice::SaveFailed : Notice::LoadFailed);
        EXPECT_EQ(driver.state(), DriverState::Idle);
        // Cleared for the second round, which again expects exactly one cancel and one timeout
        // line.
        env.cancels.clear();
        env.lines.clear();
    }
    // A development capture that never freezes is cancelled without a notice.
    notices.clear();
    // Freezes are still withheld from the last round.
    driver.dev_capture();
    driver.poll();
    env.clock += 10001ms;
    driver.poll();
    EXPECT_EQ(env.cancels.size(), 1u);
    EXPECT_TRUE(notices.empty());
}

// A freeze that keeps moving waits for as long as it moves: only ten seconds
// in which nothing moved, or two minutes in all, give it up, with a line that
// names who held it. Each case scripts the barrier's status over the time
// since the grant (polled every half second) and ends frozen or cancelled.
TEST_F(DriverFixture, AFreezeWaitsWhileItMovesAndGivesUpWhenNothingMovesForTenSeconds) {
    using Change = std::function<void(ScriptedEnvironment&)>;
    // The time counts from the grant, and the steps of a case must be in rising order, because the
    // loop below stops at the first one not yet due.
    struct Step {
        std::chrono::milliseconds at;
        Change change;
    };
    const Change draining = [](ScriptedEnvironment& e) {
        e.state = State::DrainDevices;
        // All the other devices are shown as finished, so the renderer with its 40 tasks is the
        // only one left to name as the holder.
        e.shown.vi_closed = e.shown.timer_acknowledged = e.shown.rsp_drained = e.shown.audio_acknowledged = true;
        e.shown.graphics_pending = 40;
    };
    const Change renderer_finishes = [](ScriptedEnvironment& e) {
        // Both counts change with a finished task, and either change lets the driver see that
        // something moved.
        ++e.shown.graphics_completed;
        --e.shown.graphics_pending;
    };
    const auto parking = [](uint64_t active) {
        return [active](ScriptedEnvironment& e) {
            e.state = State::ParkGame;
            e.shown.active_owners = active;
        };
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // When the freeze was cancelled (0: it froze and the save was written),
        // and the line that says why, after "gen=N".
        std::chrono::milliseconds cancelled_at;
        std::string reason;
    };
    std::vector<Case> cases;
    {
        // A slow renderer: a task every 9 s for 63 s, then the freeze.
        Case slow{"slow renderer", {{0ms, draining}}, 0ms, ""};
        // The tasks end at 9, 18 and so on up to 63 s, each gap under the 10 s limit, and the
        // freeze comes 7 s after the last. The whole wait of 70 s is far beyond 10 s but under two
        // minutes.
        for (int i = 1; i <= 7; ++i)
            slow.steps.push_back({i * 9000ms, renderer_finishes});
        slow.steps.push_back({70s, [](ScriptedEnvironment& e) { e.state = State::Frozen; }});
        cases.push_back(std::move(slow));
    }
    // A renderer that finishes two tasks and then nothing: 10 s after the second.
    cases.push_back({"stuck renderer",
                     {{0ms, draining}, {4s, renderer_finishes}, {7500ms, renderer_finishes}},
                     18s,
                     ": nothing moved for 10 s: the renderer still has 38 task(s) to finish"});
    // Game threads that park one by one, the last never: each parking is progress.
    cases.push_back({"game threads",
                     {{0ms, parking(3)}, {6s, parking(2)}, {12s, parking(1)}},
                     22500ms,
                     ": nothing moved for 10 s: 1 game thread(s) did not park"});
    {
        // The devices keep working while a game thread never parks: two minutes.
        Case busy{"never parks",
                  {{0ms, parking(1)}},
                  120500ms,
                  ": not frozen after 120 s though the devices kept working: 1 game thread(s) did not park"};
        // The steps run to 160 s, past the two-minute limit, with gaps of 4 s. The rule for a
        // standstill therefore does not apply, and the total time has to end the freeze.
        for (int i = 1; i <= 40; ++i)
            busy.steps.push_back({i * 4000ms, [](ScriptedEnvironment& e) { ++e.shown.rsp_completed; }});
        cases.push_back(std::move(busy));
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one driver and one environment, so each starts from an idle barrier with
        // blank counts.
        env.state = State::Idle;
        env.shown = {};
        env.freezes = false;
        env.lines.clear();
        env.cancels.clear();
        notices.clear();
        driver.quick_save("quick");
        driver.poll();
        ASSERT_EQ(driver.state(), DriverState::Freezing);
        ASSERT_FALSE(env.requests.empty());
        // The generation grows from case to case, so the expected line is built from the id just
        // granted.
        const std::string generation = std::to_string(env.requests.back());
        const Clock::time_point granted = env.clock;
        size_t next = 0;
        std::chrono::milliseconds cancelled_at{0};
        // The limits must be exceeded, so a cancel falls on the first half second after them. The
        // renderer last moves at 7.5 s, which gives 18 s and not 17.5; the last parking at 12 s
        // gives 22.5 s; the total of 120 s gives 120.5 s. The bound of 200 s ends the loop if the
        // driver gives up on nothing.
        for (std::chrono::milliseconds t{0}; t <= 200s && driver.state() == DriverState::Freezing; t += 500ms) {
            env.clock = granted + t;
            // Every change due by now is made before the poll, so the driver sees it at the time
            // the step names.
            for (; next < c.steps.size() && c.steps[next].at <= t; ++next)
                c.steps[next].change(env);
            driver.poll();
            if (!env.cancels.empty()) {
                cancelled_at = t;
                break;
            }
        }
        // Finishes the write of a save that did freeze; after a cancel there is nothing left to
        // do.
        settle();
        EXPECT_EQ(cancelled_at, c.cancelled_at);
        if (c.cancelled_at.count() == 0) {
            EXPECT_TRUE(env.cancels.empty());
            EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved}));
            EXPECT_EQ(env.count("SAVESTATE FREEZE "), 0u);
        } else {
            EXPECT_EQ(env.cancels, std::vector<std::string>{"savestate freeze timeout"});
            EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::SaveFailed}));
            // The two ways of giving up have different lines, and the reason text of the case says
            // which one to expect.
            const std::string prefix = c.reason.find("nothing moved") != std::string::npos
                                           ? "SAVESTATE FREEZE STUCK"
                                           : "SAVESTATE FREEZE TOO LONG";
            EXPECT_EQ(line_of(env.lines, prefix), prefix + " gen=" + generation + c.reason + "\n");
        }
        EXPECT_EQ(driver.state(), DriverState::Idle);
    }
}

TEST_F(DriverFixture, EachRestoreOutcomeGivesItsNoticeAndAFailedRollbackHalts) {
    // Every load below reads this file, so the restore results alone make the difference.
    driver.quick_save("quick");
    settle();
    Result rolled_back = failure("install memory: injected");
    rolled_back.rolled_back = true;
    struct Case {
        Result result;
        const char* outcome;
        Notice notice;
    };
    // The code decides, not the message: the last case says "runtime not ready" in its text but
    // has the plain failure code, so it is reported as incompatible. A restore that was rolled
    // back is a failed load, since the file itself was accepted.
    const std::vector<Case> cases = {
        {success(), "ok", Notice::Loaded},
        {rolled_back, "ROLLED_BACK", Notice::LoadFailed},
        {failure("validate continuations: x", FailureCode::RuntimeNotReady), "REJECTED", Notice::NotReady},
        {failure("invalid snapshot: runtime not ready"), "REJECTED", Notice::Incompatible},
    };
    for (const Case& c : cases) {
        notices.clear();
        env.lines.clear();
        env.restore_script.push_back(c.result);
        driver.quick_load("quick");
        settle();
        EXPECT_EQ(notices, (std::vector<Notice>{Notice::Loading, c.notice})) << c.outcome;
        EXPECT_EQ(env.count(std::string("SAVESTATE QUICKLOAD RESTORE ") + c.outcome + " gen="), 1u) << c.outcome;
        // In all four cases the freeze is given back, including those where the restore did not
        // succeed.
        EXPECT_EQ(env.state, State::Idle);
    }

    Result unrecoverable = failure("install memory: injected fault: after-memory");
    unrecoverable.rollback_failed = true;
    unrecoverable.rollback_error = "install memory: injected fault: after-memory";
    env.restore_script.push_back(unrecoverable);
    notices.clear();
    env.lines.clear();
    // Earlier loads have resumed before, so the count is taken here and must not grow.
    const size_t resumes = env.resumes.size();
    driver.quick_load("quick");
    settle();
    EXPECT_EQ(env.count("SAVESTATE QUICKLOAD RESTORE UNRECOVERABLE gen="), 1u);
    EXPECT_EQ(env.count("SAVESTATE RESTORE UNRECOVERABLE: game stays frozen and sealed; please quit.\n"), 1u);
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Loading, Notice::LoadFailed}));
    EXPECT_TRUE(driver.halted());
    EXPECT_EQ(env.resumes.size(), resumes);  // never resumed
    EXPECT_EQ(env.state, State::Restore);

    const size_t lines = env.lines.size();
    // Three quick requests and one development request would normally bring a busy line. A halted
    // driver ignores them in silence, so neither the lines nor the notices grow.
    driver.quick_save("quick");
    driver.quick_load("quick");
    driver.quick_save("quick");
    driver.dev_capture();
    settle();
    EXPECT_EQ(env.lines.size(), lines);
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(DriverFixture, ShutdownWaitsAtMostFiveSecondsForAWrite) {
    driver.shutdown();  // nothing running: returns at once
    EXPECT_EQ(env.slept.count(), 0);

    driver.quick_save("quick");
    // Two polls take the save to its write: the first asks for the freeze, the second captures and
    // starts the job.
    driver.poll();
    driver.poll();
    ASSERT_EQ(driver.state(), DriverState::Writing);
    env.finish_jobs_after = 300ms;
    driver.shutdown();
    // The wait ends as soon as the job does and does not use up the full limit.
    EXPECT_EQ(env.slept, 300ms);
    EXPECT_EQ(env.count("SAVESTATE QUICKSAVE ok slot=quick "), 1u);
    // The hook is emptied first: the outcome goes to standard error only.
    EXPECT_EQ(notices, std::vector<Notice>{Notice::Saving});
    EXPECT_EQ(env.count("SAVESTATE NOTICE State saved\n"), 1u);
}

TEST_F(DriverFixture, ShutdownGivesUpOnAWriteThatDoesNotEnd) {
    driver.quick_save("quick");
    driver.poll();
    driver.poll();
    ASSERT_EQ(driver.state(), DriverState::Writing);
    // The held job is never run here, because finish_jobs_after is 0, so the wait goes to its
    // limit.
    driver.shutdown();
    EXPECT_GE(env.slept, 5000ms);
    // The 5 ms of room allow for a last sleep that starts just before the limit.
    EXPECT_LE(env.slept, 5005ms);
    EXPECT_EQ(env.lines.back(), "SAVESTATE QUICKSAVE still writing at exit; previous file stays valid\n");
    EXPECT_FALSE(std::filesystem::exists(slot("quick")));
}

TEST_F(DriverFixture, DevelopmentRequestsKeepOneSnapshotInMemoryAndPublishNothing) {
    // A restore without a snapshot is turned down before any freeze; the first generation goes to
    // the capture below.
    driver.dev_restore(FaultPoint::None);
    settle();
    EXPECT_EQ(env.count("P4 DEV RESTORE rejected: no in-memory snapshot (capture first)\n"), 1u);

    env.capture_script.push_back(failure("capture vi: x"));
    driver.dev_capture();
    settle();
    EXPECT_EQ(env.count("P4 DEV CAPTURE FAILED gen=1 error=capture vi: x (previous snapshot absent)\n"), 1u);
    EXPECT_EQ(env.count("P4 DEV capture requested gen=1\n"), 1u);
    // Unlike a quick save, a development capture gets one attempt, so one failure ends it.
    EXPECT_EQ(env.requests.size(), 1u);  // not retried
    EXPECT_FALSE(driver.has_dev_snapshot());

    driver.dev_capture();
    settle();
    EXPECT_TRUE(driver.has_dev_snapshot());
    EXPECT_EQ(env.count("P4 DEV CAPTURE ok gen=2 "), 1u);
    EXPECT_EQ(env.count("P4 DEV CAPTURE HASHES aggregate="), 1u);
    // A failed capture must not replace the snapshot already held. The line says it was kept, and
    // the restore below still finds it.
    env.capture_script.push_back(failure("capture vi: y"));
    driver.dev_capture();
    settle();
    EXPECT_EQ(env.count("P4 DEV CAPTURE FAILED gen=3 error=capture vi: y (previous snapshot kept)\n"), 1u);

    driver.dev_restore(FaultPoint::AfterVi);
    settle();
    ASSERT_EQ(env.restore_faults, std::vector<FaultPoint>{FaultPoint::AfterVi});
    // The whole snapshot is equal, without as_filed, because this path does not go through a file
    // and the request id in the blob survives.
    EXPECT_EQ(env.restored[0], env.live);
    EXPECT_EQ(env.count("P4 DEV restore requested gen=4\n"), 1u);
    // The fault is passed on and named in the line, but the environment's script is empty, so the
    // restore reports success and its numbers stay at zero.
    EXPECT_EQ(env.count("P4 DEV RESTORE ok gen=4 total_us=0 rollback_bytes=0 fault=after-vi error= rollback_error= "
                        "deferred_admitted=0 deferred_superseded=0\n"),
              1u);
    EXPECT_TRUE(notices.empty());
    // The folder is still empty after all this, so development requests write nothing to disk.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The job record crosses threads: the write and read run on their own threads
// while the main thread polls.
TEST_F(DriverFixture, JobsOnTheirOwnThreadsHandBackTheirResults) {
    env.threaded = true;
    // Both are queued before the first poll, so the load must wait for the save to finish and then
    // reads the file it has just written.
    driver.quick_save("quick");
    driver.quick_load("quick");
    // Waiting for the notices and for Idle makes sure no job is still running when the environment
    // is destroyed. The count of polls bounds the loop, so a lost result fails the test and does
    // not hang it.
    for (int i = 0; i < 2000000 && (notices.size() < 4 || driver.state() != DriverState::Idle); ++i) {
        driver.poll();
        std::this_thread::yield();
    }
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::Saving, Notice::Saved, Notice::Loading, Notice::Loaded}));
    ASSERT_EQ(env.restored.size(), 1u);
    EXPECT_EQ(env.restored[0], as_filed(env.live));
}

}  // namespace
}  // namespace phc::savestate::driver
