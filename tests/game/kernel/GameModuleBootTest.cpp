// The game module on the whole runtime, headless: the engine side opens the
// built module, registers the game with a synthetic ROM whose boot code carries
// the game data the kernel reads, and relux::start boots it on the OS layer's
// own threads, the VI ticking eight times as often as the console's 60 Hz
// (every check here counts frames, not time: see use_boot_speed), with a
// recording renderer context. The game's entry runs the kernel's boot; its threads pace
// game frames on the retraces and their graphics tasks reach the renderer's
// send_dl. A second boot drives the kernel's controller reads from a test pad
// file; a third holds START on it from power-on and finds the note manager
// open.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corevisor/src/input/Input.h"
#include "engine/virtual_pad/VirtualPad.h"
#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/KernelMemoryMap.h"
#include "librelux/src/overlays/Overlays.h"
#include "reluxinput/ReluxInput.h"
#include "tests/game/kernel/ModuleBoot.h"

namespace {

namespace guest = phc::guest;
namespace sped_vi_clock = phc::test::sped_vi_clock;
using namespace phc::test::module_boot;
using phc::test::Words;

constexpr size_t kListsWanted = 6;  // three frame tasks, each followed by its clear task

// Compares one received list with what the frame submission builds; prints
// the first difference.
bool same_list(const char* what, const std::vector<Words>& received, size_t index, const Words& expected) {
    if (index < received.size() && received[index] == expected) {
        return true;
    }
    std::fprintf(stderr, "list %zu (%s) differs from the expected %zu words:", index, what, expected.size());
    if (index < received.size()) {
        for (uint32_t word : received[index])
            std::fprintf(stderr, " %08X", word);
    }
    std::fprintf(stderr, "\n");
    return false;
}

// The whole boot, in the child process of the death test below: true when the
// renderer received the first three frames and their clear tasks as expected.
bool boot_until_three_frames() {
    phc::test::TempFolder folder;
    if (!use_boot_speed(sped_vi_clock::kFastest) || !load_module(folder, PHC_GAME_MODULE))
        return false;
    std::thread runtime_main = start_runtime();
    wait_for_lists(kListsWanted);
    // The runtime stopped the guest threads: the one that ran parks at its
    // next scheduling point instead of running on.
    bool good = stop_runtime(runtime_main);
    const std::vector<Words> received = lists();
    if (received.size() < kListsWanted) {
        std::fprintf(stderr, "the renderer received %zu display lists\n", received.size());
        print_guest_state();
        return false;
    }
    // With the audio microcode in the module, the audio thread's tasks ran on it.
    if (module_has_audio_microcode() && phc::test::module_boot::received().audio_tasks.load() == 0) {
        std::fprintf(stderr, "the module carries the audio microcode but no audio task ran\n");
        good = false;
    }
    // The first frame carries the full RDP reset and draws into framebuffer 1;
    // the next frames go on round the three framebuffers.
    good &= same_list("frame 1", received, 0, phc::test::empty_frame(kFramebuffer1, true));
    good &= same_list("frame 2", received, 2, phc::test::empty_frame(kFramebuffer2, false));
    good &= same_list("frame 0", received, 4, phc::test::empty_frame(kFramebuffer0, false));
    // Each frame task is followed by a clear task. The game rebuilds a clear
    // record two submissions later with nothing to wait for, so a renderer
    // held up on a loaded machine may read a clear list the game has already
    // rebuilt for a later frame. Only its form is checked here (the scripted
    // OS tests check which framebuffer each one clears).
    for (size_t index : {1u, 3u, 5u}) {
        if (!is_clear_task(received[index])) {
            good &= same_list("a clear task", received, index, phc::test::clear_task(kFramebuffer0));
        }
    }
    // The two frame records alternate.
    const uint32_t record0 = 0x80124908u + 0x620;
    const uint32_t record1 = 0x8013CF28u + 0x620;
    const std::vector<uint32_t> addresses = list_addresses();
    if (addresses[0] != record0 || addresses[2] != record1 || addresses[4] != record0) {
        std::fprintf(stderr, "the frame records do not alternate\n");
        good = false;
    }
    return good;
}

// ---- The screen flow from power-on to the title ----

// A boot below stops where the game first calls one step: the guest lookup of
// that step's address (a game task's callback is reached by a call through its
// guest pointer) asks the runtime to stop and parks the calling guest thread at
// the runtime's own safepoint, before the step runs, so the guest never gets
// further however late the test's thread or the renderer are on a loaded
// machine.
std::atomic<uint32_t> g_stop_address{0};
std::atomic<bool> g_stop_reached{false};
std::atomic<uint8_t*> g_guest_memory{nullptr};

// The message screen's phases, in the order they run, and when each first
// runs: the game's passes after the screen's set-up pass. A page fades in from
// black in 17 passes (255 by steps of 15) and then holds for 80; the first one
// fades out in 17 and shows black for one more; the pause between the pages
// lasts 20; the last fade-out takes 17 and at least one pass that finds both
// frame records free, and the start-up flow goes on in the pass after. The
// hand-over's count is the least it can take: how long the screen waits for
// the frame records follows the renderer.
struct MessagePhase {
    uint32_t address;
    const char* name;
    int32_t passes;
};
constexpr MessagePhase kMessagePhases[] = {
    {game::addr::initControllerPakReplaySaveMessageFlow, "the set-up", 0},
    {game::addr::updateControllerPakReplaySaveMessageFirstPageFadeIn, "the first page's fade-in", 1},
    {game::addr::updateControllerPakReplaySaveMessageFirstPageFadeOut, "the first page's fade-out", 1 + 17 + 80},
    {game::addr::waitForControllerPakReplaySaveMessageSecondPage, "the pause", 98 + 17 + 1},
    {game::addr::updateControllerPakReplaySaveMessageSecondPageFadeIn, "the second page's fade-in", 116 + 20},
    {game::addr::fadeOutControllerPakReplaySaveMessageFlow, "the last fade-out", 136 + 17 + 80},
    {game::addr::enterMainMenuAfterStartupControllerPakFlow, "the start-up flow's hand-over", 233 + 17 + 1},
};

// For each phase above, 1 + the game's frame counter (12 bits, stepped by
// every pass of the game task scheduler before it runs the tasks) when the
// game first called it, 0 until then: written on the game's thread, read once
// the threads have stopped.
std::atomic<bool> g_note_phases{false};
std::atomic<int32_t> g_first_pass[std::size(kMessagePhases)];

void note_phase(uint32_t address) {
    uint8_t* rdram = g_guest_memory.load();
    if (!g_note_phases.load() || rdram == nullptr)
        return;
    for (size_t i = 0; i < std::size(kMessagePhases); ++i) {
        if (kMessagePhases[i].address == address && g_first_pass[i].load() == 0) {
            g_first_pass[i].store(1 + guest::load(rdram, game::gameFrameCounter));
        }
    }
}

// The passes after the set-up at which each phase first ran, -1 for one that
// never did.
std::vector<int32_t> passes_after_the_set_up() {
    std::vector<int32_t> after;
    const int32_t setUp = g_first_pass[0].load() - 1;
    for (const auto& pass : g_first_pass) {
        // The counter wraps at 4096.
        after.push_back(pass.load() == 0 || setUp < 0 ? -1 : (pass.load() - 1 - setUp) & 0xFFF);
    }
    return after;
}

phc::continuation::EntryFunction stop_at_the_step(int32_t address) {
    note_phase(static_cast<uint32_t>(address));
    if (static_cast<uint32_t>(address) == g_stop_address.load()) {
        g_stop_reached.store(true);
        corevisor::quit();
        while (!relux::guest_threads_stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        phc::continuation::hooks::game_safepoint();  // parks for the rest of the process
    }
    return ::get_function(address);
}

// Called on the game's entry, once the runtime has installed its lookup and
// before any game code runs.
void install_the_step_stop(uint8_t* rdram) {
    g_guest_memory.store(rdram);
    phc::continuation::set_function_lookup(&stop_at_the_step);
}

// Stops the boot at the first call of the step at address (see above).
void stop_at(uint32_t address) {
    g_stop_address.store(address);
    received().on_entry = &install_the_step_stop;
}

// Waits, with a deadline, for the boot to reach the step stop_at named. The
// deadline only catches a boot that stopped moving: under ThreadSanitizer, with
// a busy loop on each of its two cores, the start-up flow's boot took up to
// 70 s.
bool wait_for_the_stop() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!g_stop_reached.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return g_stop_reached.load();
}

// Under ThreadSanitizer the host's threads cannot keep up with eight times the
// console's retraces, and the threads each retrace wakes then only add to the
// boot's cost, so there the start-up flow's boot runs at twice the console's
// pace: about 6 CPU-s on two cores, against 13 at eight times and 8 at the
// console's pace.
#if defined(__SANITIZE_THREAD__)
constexpr int kStartupFlowSpeed = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kStartupFlowSpeed = 2;
#else
constexpr int kStartupFlowSpeed = sped_vi_clock::kFastest;
#endif
#else
constexpr int kStartupFlowSpeed = sped_vi_clock::kFastest;
#endif

// The boot until the start-up flow (game task 0) has handed over to the title
// and main menu (task 3): the persistent menu asset loaded into slot 6, task 0
// gone, task 3 the first task and beside it the title demo (task 4), whose
// first step stops the guest. The first screen's entry prints its milestone on
// the compatibility trace, which the test reads from standard error. The two
// message pages come first, and the boot checks that each of their phases
// first ran at the pass kMessagePhases gives. The task list and the noted
// passes are read once the game's threads have stopped, never while they run.
//
// The game runs every pass whether or not the renderer has given its frame
// record back (a pass that finds none draws nothing), so these counts hold at
// any clock speed and however far the host's threads keep up with the
// retraces. How many lists the renderer received follows that pace, so only
// their arrival is checked.
bool boot_through_the_startup_flow() {
    ::setenv("PHC_P4A_MANUAL", "1", 1);
    phc::test::TempFolder folder;
    if (!use_boot_speed(kStartupFlowSpeed) || !load_module(folder, PHC_GAME_MODULE))
        return false;
    g_note_phases.store(true);
    // The title demo's race cannot run on the synthetic ROM.
    stop_at(game::addr::initTitleDemoRaceIntro);
    std::thread runtime_main = start_runtime();
    const bool ran = wait_for_the_stop();
    bool good = stop_runtime(runtime_main);
    if (!ran || list_count() == 0) {
        std::fprintf(stderr, "the renderer received %zu display lists%s\n", list_count(),
                     ran ? " before the title demo" : " and the title demo did not start");
        print_guest_state();
        return false;
    }
    const std::vector<int32_t> after = passes_after_the_set_up();
    for (size_t i = 0; i < after.size(); ++i) {
        const bool handOver = i + 1 == after.size();
        if (after[i] < 0 || (handOver ? after[i] < kMessagePhases[i].passes : after[i] != kMessagePhases[i].passes)) {
            if (after[i] < 0) {
                std::fprintf(stderr, "%s did not run (or the set-up did not)\n", kMessagePhases[i].name);
            } else {
                std::fprintf(stderr, "%s began %d passes after the message screen's set-up, not %s%d\n",
                             kMessagePhases[i].name, after[i], handOver ? "at least " : "", kMessagePhases[i].passes);
            }
            good = false;
        }
    }
    constexpr uint32_t kTaskListHead = 0x80123708u, kLiveCount = 0x80123700u, kMenuAssetSlot = 0x80112130u + 2 * 6;
    const uint8_t* rdram = received().rdram.load();
    const uint32_t first = guest::load_u32(rdram, kTaskListHead + 4);
    const uint32_t second = first == 0 ? 0 : guest::load_u32(rdram, first + 4);
    const bool demoBeside = second != 0 && second != kTaskListHead && guest::load_u8(rdram, second + 0x15) == 4;
    if (guest::load_u8(rdram, kLiveCount) != 2 || !demoBeside || first == 0 ||
        guest::load_u8(rdram, first + 0x15) != 3 || guest::load_s16(rdram, kMenuAssetSlot) < 0) {
        std::fprintf(stderr, "the start-up flow did not hand over to the title: %u tasks, the first %u, slot 6 %d\n",
                     guest::load_u8(rdram, kLiveCount), first == 0 ? 0xFFu : guest::load_u8(rdram, first + 0x15),
                     guest::load_s16(rdram, kMenuAssetSlot));
        return false;
    }
    return good;
}

TEST(GameModuleBoot, TheScreenFlowRunsAsGameTaskZeroThroughTheStartUpToTheTitle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(boot_through_the_startup_flow() ? 0 : 1), ::testing::ExitedWithCode(0),
                "P4A milestone: controller_pak \\(initControllerPakReplaySaveMessageFlow\\)");
}

// ---- A test pad driving the kernel's controller reads ----

// What the kernel held each time its controller thread started a read: the
// previous read's raw record and the game's copy of it, for port 0.
struct PadSeen {
    uint16_t raw_buttons = 0;
    int8_t raw_x = 0;
    uint16_t buttons = 0;
};
std::mutex g_seen_mutex;
PadSeen g_seen;
int g_reads = 0;

PadSeen seen() {
    std::lock_guard lock(g_seen_mutex);
    return g_seen;
}

// The host's controller poll, on the game's controller thread inside its read
// request: guest threads run one at a time, so the kernel's records hold still.
void poll_and_watch() {
    reluxinput::poll_inputs();
    const uint8_t* rdram = received().rdram.load();
    if (rdram == nullptr)
        return;
    std::lock_guard lock(g_seen_mutex);
    g_seen = {guest::load_u16(rdram, 0x800E4C00u), guest::load_s8(rdram, 0x800E4C02u),
              guest::load_u16(rdram, 0x800E4C18u)};
    ++g_reads;
}

uint64_t port_zero_only(int port) { return port == 0 ? (uint64_t{1} | uint64_t{1} << 32) : 0; }

// The main loop's input work, as the engine's update does it.
void main_loop_input(void*) {
    reluxinput::handle_events();
    phc::virtual_pad::poll();
}

void write_pad_line(const std::filesystem::path& file, const char* line) {
    const std::filesystem::path temporary = file.string() + ".new";
    std::ofstream(temporary) << line << "\n";
    std::filesystem::rename(temporary, file);
}

bool wait_for_pad(const char* what, bool (*wanted)(const PadSeen&)) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        if (wanted(seen()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const PadSeen last = seen();
    std::fprintf(stderr, "%s: the kernel read raw=%04x x=%d game=%04x (%d reads)\n", what, last.raw_buttons, last.raw_x,
                 last.buttons, g_reads);
    return false;
}

int8_t g_expected_x = 0;

// The boot with a test pad file: each line the file takes reaches the
// kernel's pad records through SDL's virtual controller, the live input and
// the OS layer's controller reads.
bool boot_with_a_test_pad() {
    phc::test::TempFolder folder;
    const std::filesystem::path pad_file = folder / "pad.txt";
    write_pad_line(pad_file, "20000 0 1");  // left stick right, A
    ::setenv("PHC_TEST_PAD_FILE", pad_file.c_str(), 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return false;
    }
    reluxinput::reset_for_tests();
    reluxinput::profiles::load_controls_config(folder / "controls.json");
    int8_t unused = 0;
    corevisor::convert_to_n64_range(20000.0f / 32768.0f, 0.0f, g_expected_x, unused);
    if (!use_boot_speed(sped_vi_clock::kFastest) || !load_module(folder, PHC_GAME_MODULE))
        return false;

    corevisor::input::callbacks_t input;
    input.poll_input = &poll_and_watch;
    input.get_input = &reluxinput::profiles::get_n64_input;
    input.set_rumble = &reluxinput::set_rumble;
    input.get_connected_device_info = &port_zero_only;
    std::thread runtime_main = start_runtime(input, &main_loop_input);

    bool good = wait_for_pad("A and the stick", [](const PadSeen& pad) {
        return pad.buttons == 0x8000 && pad.raw_buttons == 0x8000 && pad.raw_x == g_expected_x;
    });
    if (good) {
        write_pad_line(pad_file, "0 0 40");  // Start alone, stick centred
        good = wait_for_pad("Start", [](const PadSeen& pad) {
            return pad.buttons == 0x1000 && pad.raw_buttons == 0x1000 && pad.raw_x == 0;
        });
    }
    if (good) {
        write_pad_line(pad_file, "detach");
        good =
            wait_for_pad("the pad gone", [](const PadSeen& pad) { return pad.buttons == 0 && pad.raw_buttons == 0; });
    }
    good &= stop_runtime(runtime_main);
    if (!good) {
        print_guest_state();
    }
    return good;
}

// The boot with START held on the test pad from power-on: the start-up flow's
// route opens the note manager first (without an emulated pak it finds none
// in port 0 and fades out), with the message pages installed as task 0's next
// phase. The boot stops at the fade-out's first step: after its last step the
// note manager's task is gone, and a wait for a count of lists would let a
// loaded machine run the guest past it before the stop. The game task list is
// read once the threads have stopped.
bool boot_with_start_held() {
    phc::test::TempFolder folder;
    const std::filesystem::path pad_file = folder / "pad.txt";
    write_pad_line(pad_file, "0 0 40");  // Start
    ::setenv("PHC_TEST_PAD_FILE", pad_file.c_str(), 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return false;
    }
    reluxinput::reset_for_tests();
    reluxinput::profiles::load_controls_config(folder / "controls.json");
    if (!use_boot_speed(sped_vi_clock::kFastest) || !load_module(folder, PHC_GAME_MODULE))
        return false;
    corevisor::input::callbacks_t input;
    input.poll_input = &reluxinput::poll_inputs;
    input.get_input = &reluxinput::profiles::get_n64_input;
    input.set_rumble = &reluxinput::set_rumble;
    input.get_connected_device_info = &port_zero_only;
    stop_at(game::addr::fadeOutControllerPakFileDeleteFlow);
    std::thread runtime_main = start_runtime(input, &main_loop_input);
    const bool ran = wait_for_the_stop();
    bool good = stop_runtime(runtime_main);
    if (!ran) {
        std::fprintf(stderr, "the note manager's fade-out did not start within the limit (%zu lists)\n", list_count());
        print_guest_state();
        return false;
    }
    constexpr uint32_t kTaskListHead = 0x80123708u;
    const uint8_t* rdram = received().rdram.load();
    uint32_t startup = 0, screen = 0;
    uint32_t t = guest::load_u32(rdram, kTaskListHead + 4);
    for (int i = 0; i < 8 && t != 0 && t != kTaskListHead; ++i, t = guest::load_u32(rdram, t + 4)) {
        const uint8_t id = guest::load_u8(rdram, t + 0x15);
        if (id == 0)
            startup = t;
        if (id == 4)
            screen = t;
    }
    const uint32_t screenPhase = screen == 0 ? 0 : guest::load_u32(rdram, screen + 8);
    const uint32_t startupPhase = startup == 0 ? 0 : guest::load_u32(rdram, startup + 8);
    // Finding no pak, the note manager's set-up installed its fade-out.
    if (screenPhase != game::addr::fadeOutControllerPakFileDeleteFlow ||
        startupPhase != game::addr::openStartupReplaySaveMessageFlow) {
        std::fprintf(stderr, "after %zu lists: task 4 at %08X, task 0 at %08X\n", list_count(), screenPhase,
                     startupPhase);
        print_guest_state();
        return false;
    }
    return good;
}

// The speed a boot takes from PHC_BOOT_TEST_SPEED: one digit from 1 to 8, the
// default without the variable, and 0 (refused) for anything else.
TEST(SpedViClock, TheSpeedVariableTakesOneDigitFromOneToEight) {
    const struct {
        const char* value;
        int speed;
    } cases[] = {{nullptr, 5}, {"1", 1}, {"8", 8},  {"3", 3},  {"0", 0},
                 {"9", 0},     {"", 0},  {"12", 0}, {"4x", 0}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        if (c.value == nullptr) {
            ::unsetenv("PHC_SPED_CLOCK_TEST_SPEED");
        } else {
            ::setenv("PHC_SPED_CLOCK_TEST_SPEED", c.value, 1);
        }
        EXPECT_EQ(sped_vi_clock::speed_from_environment("PHC_SPED_CLOCK_TEST_SPEED", 5), c.speed);
    }
    ::unsetenv("PHC_SPED_CLOCK_TEST_SPEED");
}

// The runtime leaves the game's threads running when relux::start returns (the
// engine program ends then), so the boot runs in a child process that ends as
// the program does, without tearing down what those threads still use.
TEST(GameModuleBoot, TheModuleBootsOnTheRuntimeAndItsFramesReachTheRenderer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(boot_until_three_frames() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(GameModuleBoot, ATestPadDrivesTheKernelsControllerReads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(boot_with_a_test_pad() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(GameModuleBoot, StartHeldOnTheTestPadOpensTheNoteManagerBeforeTheMessagePages) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(boot_with_start_held() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
