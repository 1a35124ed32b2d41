// Crash safety against a real crash: a child process that rewrites a settings
// page or the save file is killed at a random moment, or at each of its system
// calls in turn, and the file must then hold one complete version, never a mix
// or a cut. A child whose writes are cut short by a file-size limit must leave
// the old file in place.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "librelux/src/config/Config.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/saving/Saving.h"
#include "tests/fixtures/TempFolder.h"

namespace relux {
namespace {

using phc::test::TempFolder;

constexpr int kRuns = 25;
constexpr std::size_t kPayloadSize = 64 * 1024;

// A page whose every version is self-describing: the payload is the version's
// letter repeated.
config::Config make_page() {
    config::Config page("Kill", "kill", false);
    page.add_string_option("version", "Version", "", "i");
    page.add_string_option("payload", "Payload", "", std::string(kPayloadSize, 'i'));
    return page;
}

void set_page_version(config::Config& page, char letter) {
    page.set_option_value("version", std::string(1, letter));
    page.set_option_value("payload", std::string(kPayloadSize, letter));
}

// True when the text is one complete version of the page.
bool is_complete_page(const std::string& text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    if (!document.is_object() || !document["version"].is_string() || !document["payload"].is_string()) {
        return false;
    }
    const std::string version = document["version"];
    return version.size() == 1 && document["payload"] == std::string(kPayloadSize, version[0]);
}

bool is_complete_save(const std::vector<unsigned char>& bytes, std::size_t size) {
    return bytes.size() == size && std::count(bytes.begin(), bytes.end(), bytes[0]) ==
                                       static_cast<std::ptrdiff_t>(size);
}

// Runs body in a child process, kills it after a random delay and reaps it.
template <typename Body>
void run_and_kill(std::mt19937& random, Body body, int max_delay_us = 6000) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        ::_exit(0);
    }
    std::uniform_int_distribution<int> delay_us(200, max_delay_us);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

enum class TracedRun { Killed, Finished, Untraceable };

// Runs body in a traced child and kills it at its stop-th system-call stop
// (entry or exit); Finished when body ended before that stop.
template <typename Body>
TracedRun run_and_kill_at_syscall(int stop, Body body) {
    constexpr int kCannotTrace = 77;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(kCannotTrace);
        }
        ::raise(SIGSTOP);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);  // the child's own SIGSTOP, or its refusal
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace) {
        return TracedRun::Untraceable;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int stops = 0;
    int signal_to_deliver = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(signal_to_deliver)));
        signal_to_deliver = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            return TracedRun::Finished;
        }
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (++stops == stop) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return TracedRun::Killed;
            }
        } else {
            signal_to_deliver = WSTOPSIG(status);
        }
    }
}

class KillDuringWrite : public ::testing::Test {
protected:
    void SetUp() override {
        register_config_path(folder.path());
        const unsigned seed = std::random_device{}();
        random.seed(seed);
        RecordProperty("seed", static_cast<int>(seed));
    }
    TempFolder folder;
    std::mt19937 random;
};

TEST_F(KillDuringWrite, PageFileIsAlwaysOneCompleteVersion) {
    {
        config::Config page = make_page();
        ASSERT_TRUE(page.load_config());  // writes the first version
    }
    const auto target = folder / "kill.json";
    for (int run = 0; run < kRuns; ++run) {
        run_and_kill(random, [] {
            config::Config page = make_page();
            for (unsigned i = 0;; ++i) {
                set_page_version(page, static_cast<char>('a' + i % 26));
                if (!page.save_config()) ::_exit(1);
            }
        });
        ASSERT_TRUE(is_complete_page(TempFolder::read_text(target))) << "run " << run;
        config::Config reread = make_page();
        ASSERT_TRUE(reread.load_config());
        const std::string version = std::get<std::string>(reread.get_option_value("version"));
        ASSERT_EQ(version.size(), 1u);
        ASSERT_EQ(reread.get_option_value("payload"),
                  config::ConfigOptionValue(std::string(kPayloadSize, version[0])));
    }
}

TEST_F(KillDuringWrite, SaveFileIsAlwaysOneCompleteVersion) {
    const uint32_t size = saving::get_save_size(SaveType::FlashRam);
    const auto open = [](saving::SaveContext& context) {
        context.set_hooks({[] { return std::u8string(u8"game"); }, [](const char*) {}, {}});
        context.set_save_type(SaveType::FlashRam);
        context.init_saving(nullptr);
        context.join_saving_thread();
    };
    {
        saving::SaveContext context;
        open(context);
        context.save_clear(0, size, 0x01);
        ASSERT_TRUE(context.update_save_file());
    }
    const auto target = folder / "saves" / "game.bin";
    for (int run = 0; run < kRuns; ++run) {
        run_and_kill(random, [&] {
            saving::SaveContext context;
            open(context);
            for (unsigned i = 0;; ++i) {
                context.save_clear(0, size, static_cast<uint8_t>(i));
                if (!context.update_save_file()) ::_exit(1);
            }
        });
        ASSERT_TRUE(is_complete_save(TempFolder::read_file(target), size)) << "run " << run;
        saving::SaveContext reader;
        open(reader);
        const auto buffer = reader.copy_buffer();
        ASSERT_TRUE(is_complete_save(std::vector<unsigned char>(buffer.begin(), buffer.end()), size));
    }
}

// Kills a child that replaces the old version with the new one at each of its
// system-call stops in turn (every point where the files can change), and
// checks the files after each crash; write_old resets them between runs.
template <typename WriteOld, typename WriteNew, typename Check>
void crash_at_every_system_call(WriteOld write_old, WriteNew write_new, Check check) {
    constexpr int kMaxStops = 4000;
    int stop = 1;
    for (; stop < kMaxStops; ++stop) {
        write_old();
        const TracedRun run = run_and_kill_at_syscall(stop, write_new);
        if (run == TracedRun::Untraceable) {
            GTEST_SKIP() << "this system does not let a test trace its own child";
        }
        check(stop);
        if (::testing::Test::HasFatalFailure() || run == TracedRun::Finished) break;
    }
    EXPECT_LT(stop, kMaxStops) << "the write never finished under tracing";
}

TEST_F(KillDuringWrite, CrashAtEverySystemCallLeavesTheOldOrTheNewPage) {
    const auto target = folder / "kill.json";
    crash_at_every_system_call(
        [] {
            config::Config page = make_page();
            set_page_version(page, 'a');
            ASSERT_TRUE(page.save_config());
        },
        [] {
            config::Config page = make_page();
            set_page_version(page, 'b');
            if (!page.save_config()) ::_exit(1);
        },
        [&](int stop) {
            ASSERT_TRUE(is_complete_page(TempFolder::read_text(target))) << "crash at stop " << stop;
            config::Config reread = make_page();
            ASSERT_TRUE(reread.load_config());
            const auto version = reread.get_option_value("version");
            ASSERT_TRUE(version == config::ConfigOptionValue(std::string("a")) ||
                        version == config::ConfigOptionValue(std::string("b")))
                << "crash at stop " << stop;
        });
}

TEST_F(KillDuringWrite, CrashAtEverySystemCallLeavesTheOldOrTheNewSaveFile) {
    const uint32_t size = saving::get_save_size(SaveType::Sram);
    saving::SaveContext context;
    context.set_hooks({[] { return std::u8string(u8"game"); }, [](const char*) {}, {}});
    context.set_save_type(SaveType::Sram);
    context.init_saving(nullptr);
    context.join_saving_thread();
    const auto target = folder / "saves" / "game.bin";
    crash_at_every_system_call(
        [&] {
            context.save_clear(0, size, 0xA1);
            ASSERT_TRUE(context.update_save_file());
        },
        [&] {
            context.save_clear(0, size, 0xB2);
            if (!context.update_save_file()) ::_exit(1);
        },
        [&](int stop) {
            const auto bytes = TempFolder::read_file(target);
            ASSERT_TRUE(is_complete_save(bytes, size)) << "crash at stop " << stop;
            ASSERT_TRUE(bytes[0] == 0xA1 || bytes[0] == 0xB2) << "crash at stop " << stop;
        });
}

// Runs body in a child whose files may not grow past `limit` bytes; returns the
// child's exit status.
template <typename Body>
int run_with_file_size_limit(rlim_t limit, Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(KillDuringWrite, WritesCutShortLeaveTheOldFiles) {
    {
        config::Config page = make_page();
        ASSERT_TRUE(page.load_config());
    }
    const std::string page_before = TempFolder::read_text(folder / "kill.json");
    EXPECT_EQ(run_with_file_size_limit(64 * 1024, [] {
                  config::Config page = make_page();
                  set_page_version(page, 'z');
                  return page.save_config() ? 1 : 0;
              }),
              0)
        << "a cut-short page write must report failure";
    EXPECT_EQ(TempFolder::read_text(folder / "kill.json"), page_before);

    const uint32_t size = saving::get_save_size(SaveType::FlashRam);
    saving::SaveContext context;
    context.set_hooks({[] { return std::u8string(u8"game"); }, [](const char*) {}, {}});
    context.set_save_type(SaveType::FlashRam);
    context.init_saving(nullptr);
    context.join_saving_thread();
    context.save_clear(0, size, 0x01);
    ASSERT_TRUE(context.update_save_file());
    EXPECT_EQ(run_with_file_size_limit(64 * 1024, [&] {
                  context.save_clear(0, size, 0x02);
                  return context.update_save_file() ? 1 : 0;
              }),
              0)
        << "a cut-short save write must report failure";
    EXPECT_EQ(TempFolder::read_file(folder / "saves" / "game.bin"),
              std::vector<unsigned char>(size, 0x01));
}

}  // namespace
}  // namespace relux
