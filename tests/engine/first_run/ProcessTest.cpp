/*
 * Runs real shell scripts as children to check how Process starts, reads, cancels and reaps a
 * builder, and how the builder command line is put together. A child moves forward in the tests
 * through repeated poll calls, which hand over output lines and in the end clear running and set
 * exit_code. Tests that cancel first wait for a line of output, so the script has set its signal
 * traps by then. The command tests share one environment variable and the working folder with the
 * whole test program, so both are put back afterwards.
 */
#include "engine/first_run/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/TempFolder.h"

namespace phc::first_run {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The script is one argument to sh -c, so quotes, pipes and traps inside it are the shell's
// business and not Process's.
std::vector<std::string> shell(const std::string& script) { return {"sh", "-c", script}; }

// Polls until the child is reaped (a test failure after 20 s), keeping every line.
std::vector<std::string> run_to_end(Process& process, std::vector<std::string> lines = {}) {
    // The time limit keeps a child that never ends from hanging the test run; the expectation
    // after the loop then reports it. Lines the caller has already collected are passed in by
    // value and come back at the front of the result.
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (process.running && Clock::now() < limit) {
        process.poll([&lines](const std::string& line) { lines.push_back(line); });
        // The poll above may have reaped the child, in which case there is nothing left to sleep
        // for.
        if (process.running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_FALSE(process.running) << "the child did not end";
    return lines;
}

// Polls until a line arrives (the child is then surely running its script).
void wait_for_line(Process& process, std::vector<std::string>& lines) {
    // Also stops when the child ends without printing, so a script that fails early is reported at
    // once. The fatal assertion below returns from this helper only; the calling test carries on.
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (lines.empty() && process.running && Clock::now() < limit) {
        process.poll([&lines](const std::string& line) { lines.push_back(line); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(lines.empty());
}

// Tells whether a pid has stopped running, for processes that are not this program's children and
// so cannot be waited for. Signal 0 sends nothing and only checks that the pid exists.
bool process_gone(pid_t pid) {
    // Gone, or a zombie waiting for a parent that does not reap (as in some containers).
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain ")", so the last one is
    // searched for. The state letter is two characters on: in "123 (sleep) Z 1" the bracket is at
    // index 10 and Z at 12. If the file cannot be read the text is empty and the answer is false,
    // so the caller asks again.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Member order matters: log is built from folder, and process is destroyed before folder, so a
// child left running is stopped while its log folder still exists.
class FirstRunProcess : public ::testing::Test {
protected:
    test::TempFolder folder;
    fs::path log = folder / "first-run.log";
    Process process;
    std::string error;

    // A void method, as gtest's fatal assertions require. On failure it shows the error text that
    // Process filled in.
    void start(const std::vector<std::string>& command) { ASSERT_TRUE(process.start(command, log, error)) << error; }
};

TEST_F(FirstRunProcess, SplitsLinesDropsCarriageReturnsAndLogsEveryByte) {
    // The doubled backslashes reach the shell as \r and \n, and printf turns them into the real
    // bytes. The final "three" has no newline and must still arrive as a line once the output
    // ends.
    const std::string bytes = "one\\r\\ntwo\\n\\nthree";
    start(shell("printf '" + bytes + "'"));
    EXPECT_TRUE(process.running);
    const std::vector<std::string> lines = run_to_end(process);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three"}));
    EXPECT_EQ(process.exit_code, 0);
    // After reaping, pid and descriptor go back to -1, so the same object can be started again and
    // no stale pid can be signalled.
    EXPECT_EQ(process.pid, -1);
    EXPECT_EQ(process.read_fd, -1);
    const std::string text = test::TempFolder::read_text(log);
    EXPECT_EQ(text.find("\n--- New setup attempt ---\n"), 0u);
    EXPECT_NE(text.find("Command: \"sh\" \"-c\""), std::string::npos);
    const std::string sent = "one\r\ntwo\n\nthree";
    // The log holds the raw bytes, carriage return included, although the lines handed to the
    // callback have lost it.
    EXPECT_EQ(text.substr(text.size() - sent.size()), sent);

    // A second attempt appends to the same log after its own header.
    start(shell("echo again"));
    run_to_end(process);
    const std::string both = test::TempFolder::read_text(log);
    // The header begins with a newline of its own, which ends the unfinished "three" from the
    // first attempt.
    EXPECT_NE(both.find("three\n--- New setup attempt ---\n"), std::string::npos);
    EXPECT_EQ(both.substr(both.size() - 6), "again\n");
}

TEST_F(FirstRunProcess, LongLineKeepsItsFirst8192Bytes) {
    // Prints 10000 x characters without a newline; the bare echo then ends that line. Exactly two
    // lines must arrive: the bytes past kMaxLineBytes are thrown away and do not turn up as a line
    // of their own.
    start(shell("head -c 10000 /dev/zero | tr '\\0' x; echo; echo next"));
    const std::vector<std::string> lines = run_to_end(process);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(kMaxLineBytes, 'x'));
    EXPECT_EQ(lines[1], "next");
}

TEST_F(FirstRunProcess, ExitStatusesAndSignals) {
    struct Case {
        std::vector<std::string> command;
        int32_t exit_code;
        std::string last_line;
    };
    // A child ended by a signal reports 128 plus the signal number, as a shell does, so SIGTERM
    // gives 143. A program that cannot be launched is not a refusal by start: start succeeds, and
    // the failure arrives later as an output line and exit code 127.
    const std::vector<Case> cases = {
        {shell("echo fine"), 0, "fine"},
        {shell("echo broken; exit 3"), 3, "broken"},
        {shell("exit 255"), 255, ""},
        {shell("kill -SEGV $$"), 128 + SIGSEGV, ""},
        {shell("kill -TERM $$"), 128 + SIGTERM, ""},
        {{"python3-that-is-not-installed", "-u", "script.py"},
         127,
         "Cannot launch Python builder. Install Python 3 and retry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.back());
        // The fixture's one Process is reused for each case, so this also checks that no state of
        // the previous child leaks into the next.
        start(c.command);
        const std::vector<std::string> lines = run_to_end(process);
        EXPECT_EQ(process.exit_code, c.exit_code);
        EXPECT_EQ(lines.empty() ? "" : lines.back(), c.last_line);
    }
}

TEST_F(FirstRunProcess, FiftyMebibytesOfOutputLoseNoLine) {
    // 6,500,000 numbered lines: about 50 MiB.
    constexpr int kLines = 6'500'000;
    start(shell("seq 1 " + std::to_string(kLines)));
    int expected = 1;
    bool in_order = true;
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (process.running && Clock::now() < limit) {
        // Lines are compared as they come and not stored, which would take memory for millions of
        // strings. Once in_order is false it stays false, so one lost or swapped line is enough to
        // fail.
        process.poll([&](const std::string& line) {
            in_order = in_order && line == std::to_string(expected);
            ++expected;
        });
    }
    ASSERT_FALSE(process.running);
    EXPECT_TRUE(in_order);
    // expected holds the next number awaited, one more than the lines received.
    EXPECT_EQ(expected - 1, kLines);
    EXPECT_EQ(process.exit_code, 0);
    // Numbers up to 999999 take 6,888,888 bytes with their newlines and the 5,500,001 seven-digit
    // ones take 8 bytes each, which makes 50,888,896 before the log header.
    EXPECT_GT(fs::file_size(log), 50'000'000u);
}

TEST_F(FirstRunProcess, CancelSendsTermOnceAndKillsABuilderThatIgnoresIt) {
    start(shell("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
    std::vector<std::string> lines;
    // The script sets its trap before it prints, so from here on TERM is surely ignored.
    wait_for_line(process, lines);
    process.cancel();
    const auto cancelled_at = process.cancel_time;
    EXPECT_TRUE(process.cancelling);
    // Lets the clock move on, so a second cancel that restarted the delay would show as a
    // different cancel_time. Restarting it would let repeated cancels put off the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    process.cancel();
    EXPECT_EQ(process.cancel_time, cancelled_at);
    run_to_end(process, lines);
    EXPECT_EQ(process.exit_code, 128 + SIGKILL);
    EXPECT_GE(Clock::now() - cancelled_at, kKillDelay);
}

TEST_F(FirstRunProcess, CancelStopsASlowBuilderWithTerm) {
    start(shell("echo ready; sleep 30"));
    std::vector<std::string> lines;
    wait_for_line(process, lines);
    process.cancel();
    run_to_end(process, lines);
    // This script leaves TERM at its default action, so it ends with 143 and not with the 137 of a
    // forced kill.
    EXPECT_EQ(process.exit_code, 128 + SIGTERM);
}

TEST_F(FirstRunProcess, AGrandchildLeftBehindIsEndedWithTheGroup) {
    // The background subshell ignores TERM and HUP, and the sleep it runs inherits that. It prints
    // its pid through $! while the shell itself exits with 0.
    start(shell("(trap '' TERM HUP; sleep 30) & echo $!; exit 0"));
    const std::vector<std::string> lines = run_to_end(process);
    ASSERT_EQ(lines.size(), 1u);
    const pid_t grandchild = static_cast<pid_t>(std::stol(lines[0]));
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!process_gone(grandchild) && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(process_gone(grandchild));
    // The reported code is that of the direct child, whatever happens to the rest of its group.
    EXPECT_EQ(process.exit_code, 0);
}

TEST_F(FirstRunProcess, StartRefusals) {
    EXPECT_FALSE(process.start({}, log, error));
    EXPECT_EQ(error, "Builder unavailable or already running.");

    const fs::path missing = folder / "no-such-folder" / "first-run.log";
    EXPECT_FALSE(process.start(shell("echo never"), missing, error));
    EXPECT_EQ(error, "Cannot write the setup log: " + missing.string());
    // A log that cannot be opened stops the start before a child exists, so there is no process to
    // clean up.
    EXPECT_FALSE(process.running);
    EXPECT_EQ(process.pid, -1);

    start(shell("echo ready; sleep 30"));
    const pid_t running_child = process.pid;
    EXPECT_FALSE(process.start(shell("echo second"), log, error));
    EXPECT_EQ(error, "Builder unavailable or already running.");
    // A refused second start must leave the running child alone: same pid, still running.
    EXPECT_EQ(process.pid, running_child);
    EXPECT_TRUE(process.running);
    process.cancel();
    run_to_end(process);
}

TEST_F(FirstRunProcess, DestructorStopsAndReapsARunningChild) {
    pid_t child = -1;
    {
        Process scoped;
        ASSERT_TRUE(scoped.start(shell("trap '' TERM; echo ready; while :; do sleep 0.05; done"), log, error));
        child = scoped.pid;
        std::vector<std::string> lines;
        // Without this wait the scope could end before the trap is set, and a plain TERM would be
        // enough to stop the child.
        wait_for_line(scoped, lines);
    }
    // Reaped: no longer our child.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
    // With WNOHANG, waitpid would return 0 for a child still running and its pid for one not yet
    // reaped. Only -1 with ECHILD shows that the destructor has collected it.
    EXPECT_EQ(errno, ECHILD);
}

class FirstRunBuilderCommand : public ::testing::Test {
protected:
    // Clears the variable before and after each test, since a value from the caller's environment
    // or an earlier test would change which script is found.
    void SetUp() override { unsetenv(kBuilderScriptVariable); }
    void TearDown() override { unsetenv(kBuilderScriptVariable); }
    test::TempFolder folder;
};

TEST_F(FirstRunBuilderCommand, FormsTheCommandWithTheRomLastAfterDoubleDash) {
    const fs::path app = folder / "app";
    test::TempFolder::write_text(app / "scripts" / kBuilderScriptName, "");
    const std::vector<std::string> with = builder_command(app, "--help.z64", folder / "out", true);
    // A relative ROM name is made absolute against the working folder. Together with the "--"
    // before it, this keeps a file called "--help.z64" from being read as an option.
    const fs::path rom = fs::current_path() / "--help.z64";
    EXPECT_EQ(with, (std::vector<std::string>{"python3", "-u", (app / "scripts" / kBuilderScriptName).string(),
                                              "--out-dir", (folder / "out").string(), "--non-interactive",
                                              "--progress-protocol", "--", rom.string()}));
    // Leaving out --progress-protocol shortens the nine arguments to eight, so "--" moves to index
    // 6 and the ROM to index 7.
    const std::vector<std::string> without = builder_command(app, "/roms/game.z64", folder / "out", false);
    ASSERT_EQ(without.size(), 8u);
    EXPECT_EQ(without[6], "--");
    EXPECT_EQ(without[7], "/roms/game.z64");
}

TEST_F(FirstRunBuilderCommand, SearchesOnlyTheProgramsTree) {
    const fs::path app = folder / "tree" / "engine";
    const fs::path chosen = folder / "elsewhere" / "my-builder.py";
    test::TempFolder::write_text(chosen, "");
    struct Case {
        const char* name;
        std::vector<fs::path> files;  // created under the temp folder
        const char* variable;         // PHC_BUILDER_SCRIPT, or null
        fs::path expected;
    };
    const fs::path in_scripts = app / "scripts" / kBuilderScriptName;
    const fs::path beside = app / kBuilderScriptName;
    const fs::path above = folder / "tree" / "scripts" / kBuilderScriptName;
    // Order of the search: the variable if it names a regular file, then the scripts folder,
    // beside the program, and last the parent's scripts folder. A variable that names a missing
    // file or a folder is passed over and the search goes on.
    const std::vector<Case> cases = {
        {"variable names a file", {in_scripts}, chosen.c_str(), chosen},
        {"variable names a missing file", {in_scripts}, "/no/such/builder.py", in_scripts},
        {"variable names a folder", {beside}, folder.path().c_str(), beside},
        {"scripts folder first", {in_scripts, beside, above}, nullptr, in_scripts},
        {"beside the program", {beside, above}, nullptr, beside},
        {"parent's scripts folder", {above}, nullptr, above},
        {"none", {}, nullptr, fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree; scripts left by the case before would be found
        // first.
        fs::remove_all(folder / "tree");
        fs::create_directories(app);
        for (const fs::path& file : c.files) {
            test::TempFolder::write_text(file, "");
        }
        if (c.variable != nullptr) {
            setenv(kBuilderScriptVariable, c.variable, 1);
        } else {
            unsetenv(kBuilderScriptVariable);
        }
        EXPECT_EQ(find_builder_script(app), c.expected);
        // The command is empty exactly when no script was found, which start then refuses as an
        // unavailable builder.
        EXPECT_EQ(builder_command(app, "rom.z64", "out", true).empty(), c.expected.empty());
    }
    // A script in the working folder is not the program's and is never picked up.
    unsetenv(kBuilderScriptVariable);
    fs::remove_all(folder / "tree");
    // The working folder belongs to the whole process. It is restored below, and the check between
    // is non-fatal so that the restoring line is reached even when it fails.
    const fs::path previous = fs::current_path();
    test::TempFolder::write_text(folder / "scripts" / kBuilderScriptName, "");
    fs::current_path(folder.path());
    EXPECT_TRUE(find_builder_script(app).empty());
    fs::current_path(previous);
}

}  // namespace
}  // namespace phc::first_run

namespace phc::first_run {
namespace {

// run_builder blocks until the child ends and returns its exit code. When the builder cannot be
// started it returns -1 and fills in error.
TEST(FirstRunBuildMode, RunBuilderHandsOverEveryLineAndTheExitCode) {
    phc::test::TempFolder folder;
    std::vector<std::string> lines;
    std::string error;
    const auto keep = [&lines](const std::string& line) { lines.push_back(line); };
    EXPECT_EQ(run_builder({"sh", "-c", "echo one; echo two; exit 4"}, folder / "build-module.log", keep, error), 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_NE(phc::test::TempFolder::read_text(folder / "build-module.log").find("one\ntwo\n"), std::string::npos);
    EXPECT_EQ(run_builder({}, folder / "build-module.log", keep, error), -1);
    EXPECT_EQ(error, "Builder unavailable or already running.");
}

}  // namespace
}  // namespace phc::first_run
