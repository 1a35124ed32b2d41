#pragma once
// The built game module booted headless on the whole runtime, for tests: the
// engine side opens the module, registers the game with a synthetic ROM whose
// boot code carries the game data the kernel reads, and relux::start boots it
// on the OS layer's own threads, the VI ticking at 60 Hz as in the engine,
// with a recording renderer context that keeps each graphics task's display
// list. A test may give the VI Thread a faster clock first (use_boot_speed).
// The runtime leaves the game's threads running when relux::start returns, so
// a test runs the boot in a child process that ends as the program does.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/module/GameModule.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RcpScheduler.h"
#include "librelux/src/runtime/Runtime.h"
#include "tests/fixtures/EngineRecord.h"
#include "tests/fixtures/FakeRendererContext.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/game/kernel/KernelDisplayLists.h"
#include "tests/game/kernel/SpedViClock.h"
#include "tests/librelux/runtime/BootFixture.h"

namespace phc::test::module_boot {

inline constexpr uint32_t kFramebuffer0 = 0x8038E800u;
inline constexpr uint32_t kFramebuffer1 = 0x8038E800u + 153600u;
inline constexpr uint32_t kFramebuffer2 = 0x8038E800u + 2 * 153600u;

// What the renderer received: each graphics task's display list, read from
// guest memory while send_dl runs, before the game can build into the record
// again.
struct Received {
    std::mutex mutex;
    std::vector<Words> lists;
    std::vector<uint32_t> addresses;
    std::atomic<bool> game_started{false};
    std::vector<std::string> messages;
    std::atomic<uint8_t*> rdram{nullptr};
    // Audio tasks (type 2) that found their microcode in the module.
    std::atomic<int> audio_tasks{0};
    int graphics_context = 0;
    int window = 0;
    // Called by the game's entry before the module's entry runs.
    void (*on_entry)(uint8_t* rdram) = nullptr;
    relux::GameFunction module_entry = nullptr;
};

inline Received& received() {
    static Received instance;
    return instance;
}

inline std::vector<Words> lists() {
    std::lock_guard lock(received().mutex);
    return received().lists;
}
inline std::vector<uint32_t> list_addresses() {
    std::lock_guard lock(received().mutex);
    return received().addresses;
}
inline size_t list_count() {
    std::lock_guard lock(received().mutex);
    return received().lists.size();
}

// Yields until at least n lists arrived or the limit passed; whether they did.
inline bool wait_for_lists(size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (list_count() < n && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    return list_count() >= n;
}

// One of the game's clear tasks, for any of its three framebuffers.
inline bool is_clear_task(const Words& list) {
    return list == clear_task(kFramebuffer0) || list == clear_task(kFramebuffer1) || list == clear_task(kFramebuffer2);
}

// The RSP microcode lookup, as the shell makes it: the module's; audio tasks
// that found theirs are counted.
inline relux::rsp::RspUcodeFunction module_microcode(const OSTask* task) {
    const auto ucode = g_game_module.record()->get_rsp_microcode(task);
    uint32_t type = 0;
    std::memcpy(&type, task, sizeof type);
    if (ucode != nullptr && type == 2) {
        ++received().audio_tasks;
    }
    return ucode;
}

// True when the module carries the audio microcode: then its sound set-up runs
// and every retrace sends an audio task.
inline bool module_has_audio_microcode() {
    uint32_t task[16] = {2};
    return g_game_module.record()->get_rsp_microcode(reinterpret_cast<const OSTask*>(task)) != nullptr;
}

inline std::unique_ptr<corevisor::renderer::RendererContext> make_renderer(uint8_t* rdram, SDL_Window*, bool) {
    received().rdram.store(rdram);
    auto context = std::make_unique<FakeRendererContext>(corevisor::renderer::SetupResult::Success,
                                                         corevisor::renderer::GraphicsApi::Vulkan);
    context->on_send_dl = [rdram](const OSTask* task) {
        // The OSTask as it lies in RDRAM: sixteen host-order words, the display
        // list's address and size at words 12 and 13.
        const auto* words = reinterpret_cast<const uint32_t*>(task);
        const uint32_t list = words[12];
        const uint32_t size = words[13];
        // As a renderer reads it: the copy taken when the task was started.
        const corevisor::renderer::DisplayListCopy copy = corevisor::renderer::submitted_display_list();
        Words commands;
        for (uint32_t offset = 0; offset < size && offset < 0x18000; offset += 4) {
            if (copy.address == list && offset + 4 <= copy.size) {
                uint32_t word;
                std::memcpy(&word, copy.bytes + offset, 4);
                commands.push_back(word);
            } else {
                commands.push_back(guest::load_u32(rdram, list + offset));
            }
        }
        std::lock_guard lock(received().mutex);
        received().lists.push_back(std::move(commands));
        received().addresses.push_back(list);
    };
    return context;
}

inline void on_vi() {
    if (!received().game_started.exchange(true)) {
        relux::start_game(kBootGameId, "default");
    }
    std::this_thread::yield();
}

inline void game_entry(uint8_t* rdram, relux_context* ctx) {
    if (received().on_entry != nullptr)
        received().on_entry(rdram);
    received().module_entry(rdram, ctx);
}

// Opens, initialises and registers the module and stores the ROM copy in the
// configuration folder; false with the reason printed.
inline bool load_module(const TempFolder& folder, const char* module_path) {
    reset_boot_state();
    relux::register_config_path(folder.path());
    std::string message;
    if (g_game_module.load(module_path, message) != module::LoadStatus::Success ||
        !g_game_module.initialize(engine_record(), message)) {
        std::fprintf(stderr, "module: %s\n", message.c_str());
        return false;
    }
    register_overlays();
    const std::vector<uint8_t> rom = synthetic_game_rom(kBootGameName);
    received().module_entry = g_game_module.record()->entrypoint;
    relux::register_game(boot_game_entry(rom, &game_entry));
    store_rom_copy(folder.path(), rom);
    return true;
}

// Gives the VI Thread of the boot about to start the clock of `speed` ticks
// per console tick (sped_vi_clock), or of PHC_BOOT_TEST_SPEED when that is
// set: 1 runs a boot at the console's pace. False, with the reason printed,
// for a value the variable cannot take.
inline bool use_boot_speed(int speed) {
    const int chosen = sped_vi_clock::speed_from_environment("PHC_BOOT_TEST_SPEED", speed);
    if (chosen == 0) {
        std::fprintf(stderr, "PHC_BOOT_TEST_SPEED takes 1 to %d, not \"%s\"\n", sped_vi_clock::kFastest,
                     std::getenv("PHC_BOOT_TEST_SPEED"));
        return false;
    }
    sped_vi_clock::install(chosen);
    return true;
}

// relux::start on its own thread, with the recording renderer; `input` and
// `update_host` (the main loop's work) may be empty. The VI Thread keeps the
// OS layer's own clock and ticks at 60 Hz (or a whole multiple of it, see
// use_boot_speed), not on the simulated clock, which ticks as fast as the VI
// Thread can run: thousands of retraces would then pass in one game frame.
// The game counts retraces in 12 bits, and its swap thread takes a frame's
// display retrace that lies more than 2048 retraces back for one still ahead:
// it waits on while the game rebuilds the task records it still reads, swaps
// to or clears a framebuffer of a later frame, and at last waits for a
// framebuffer to leave the screen that only its own next swap would replace.
inline std::thread start_runtime(corevisor::input::callbacks_t input = {}, void (*update_host)(void*) = nullptr);

// As start_runtime, with the host's own renderer context (a benchmark's timed
// one) and VI callback, which must call on_vi.
inline std::thread start_runtime_with(corevisor::renderer::callbacks_t renderer, void (*vi_callback)(),
                                      corevisor::input::callbacks_t input = {}, void (*update_host)(void*) = nullptr) {
    corevisor::gfx_callbacks_t gfx;
    gfx.init_graphics = [] { return static_cast<void*>(&received().graphics_context); };
    gfx.create_window = [](void*) { return reinterpret_cast<SDL_Window*>(&received().window); };
    gfx.update_host = update_host;
    corevisor::events::callbacks_t events;
    events.vi_callback = vi_callback;
    corevisor::error_handling::callbacks_t errors;
    errors.message_box = [](const char* text) { received().messages.emplace_back(text); };
    return std::thread([renderer, input, gfx, events, errors] {
        relux::start(relux::Version(1, 0, 0, "-test"), nullptr, relux::rsp::callbacks_t{&module_microcode}, renderer,
                     corevisor::audio_callbacks_t{}, input, gfx, events, errors, corevisor::threads::callbacks_t{});
    });
}

inline std::thread start_runtime(corevisor::input::callbacks_t input, void (*update_host)(void*)) {
    return start_runtime_with(corevisor::renderer::callbacks_t{&make_renderer, nullptr}, &on_vi, input, update_host);
}

// Quits, joins the runtime's thread and waits for the guest thread that ran
// to park; true when it did and no message box was shown.
inline bool stop_runtime(std::thread& runtime_main) {
    corevisor::quit();
    runtime_main.join();
    bool good = true;
    if (!relux::wait_for_parked_guest_threads(1, std::chrono::seconds(20))) {
        std::fprintf(stderr, "no guest thread parked after relux::start returned\n");
        good = false;
    }
    for (const std::string& text : received().messages) {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
        good = false;
    }
    return good;
}

// One graphics task record of the kernel's scheduler: its flags, the
// framebuffer it names and its earliest display retrace.
inline void print_scheduler_task(const uint8_t* rdram, const char* what, uint32_t task) {
    constexpr uint32_t kFlags = 0x08, kFramebuffer = 0x0C, kEarliestDisplay = 0x58;
    if (task == 0 || !guest::in_range(task, 0x5C)) {
        std::fprintf(stderr, "  %s 0x%08X\n", what, task);
        return;
    }
    std::fprintf(stderr, "  %s 0x%08X: flags 0x%02X, framebuffer 0x%08X, earliest display retrace %d\n", what, task,
                 guest::load_u32(rdram, task + kFlags), guest::load_u32(rdram, task + kFramebuffer),
                 guest::load_s16(rdram, task + kEarliestDisplay));
}

// Prints what the game's threads were doing when a boot stopped moving, with
// the kernel's frame pipeline (the swap thread's task, the queued graphics
// tasks, the frame records): called on a time-out, once stop_runtime has
// stopped the threads.
inline void print_guest_state() {
    uint8_t* rdram = received().rdram.load();
    if (rdram == nullptr) {
        return;
    }
    std::fprintf(stderr, "%s", relux::guest_state_report(rdram).c_str());
    namespace sr = game::scheduler_record;
    std::fprintf(stderr, "kernel: retrace count %u, frame start retrace %u, %u free frame records (busy %u %u)\n",
                 guest::load(rdram, game::schedulerRetraceCount), guest::load(rdram, game::frameStartRetrace),
                 guest::load(rdram, game::freeRenderTaskCount),
                 guest::load(rdram, game::framebufferRenderTask(0) + game::render_task::busy),
                 guest::load(rdram, game::framebufferRenderTask(1) + game::render_task::busy));
    print_scheduler_task(rdram, "swap thread's task", guest::load(rdram, game::scheduler + sr::currentGraphicsTask));
    const uint32_t queue = game::getSchedulerGraphicsTaskQueue(game::scheduler);
    const int32_t count = guest::load_s32(rdram, queue + 0x08);
    const int32_t first = guest::load_s32(rdram, queue + 0x0C);
    for (int32_t i = 0; i < count && i < 16 && first >= 0 && first < 16; ++i) {
        print_scheduler_task(rdram, "queued task",
                             guest::load_u32(rdram, sr::messages(queue) + 4 * ((first + i) % 16)));
    }
}

}  // namespace phc::test::module_boot
