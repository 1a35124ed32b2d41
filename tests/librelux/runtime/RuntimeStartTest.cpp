// The whole runtime headless: relux::start with fake host callbacks (a
// recording renderer, the simulated VI clock, no window) boots a synthetic game
// from its stored ROM copy. The game's entry starts a main thread, which starts
// a receiver and a sender that exchange three messages and replies, every SDK
// call going through the native routine table; then the runtime quits and
// relux::start returns with every thread it started joined. The OS layer's
// event threads start once per process, so this file holds one test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "tests/fixtures/FakeRendererContext.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/fixtures/SimulatedViClock.h"
#include "tests/librelux/runtime/BootFixture.h"

namespace {

using phc::test::FakeRendererContext;
using phc::test::ScriptedGame;
namespace op = phc::test::op;
namespace guest = phc::guest;

constexpr uint32_t kMainThread = 0x80200000u;
constexpr uint32_t kSenderThread = 0x80200100u;
constexpr uint32_t kReceiverThread = 0x80200200u;
constexpr uint32_t kRequests = 0x80210000u;  // sender -> receiver
constexpr uint32_t kReplies = 0x80210100u;   // receiver -> sender
constexpr uint32_t kSenderSlot = 0x80210200u;
constexpr uint32_t kReceiverSlot = 0x80210204u;
constexpr uint32_t kEntry = 0x80000400u;

std::atomic<uint8_t*> g_rdram{nullptr};
std::atomic<int> g_update_host{0};
std::atomic<void*> g_update_context{nullptr};
std::atomic<int> g_windows_made{0};
std::atomic<SDL_Window*> g_renderer_window{nullptr};
std::atomic<bool> g_game_started{false};
std::vector<std::string> g_messages;
std::mutex g_thread_starts_mutex;
std::vector<uint64_t> g_thread_starts;  // sp of each guest thread as its body begins
std::atomic<int> g_pre_boot{0};

void on_thread_start(uint8_t*, relux_context* ctx) {
    std::lock_guard lock(g_thread_starts_mutex);
    g_thread_starts.push_back(ctx->r[phc::guest::sp]);
}
void on_pre_boot(uint8_t* rdram, relux_context*) {
    // The boot words are in place before the pre-boot callback runs.
    if (phc::guest::load_u32(rdram, 0x80000318u) == 0x00800000u) {
        g_pre_boot.fetch_add(1);
    }
}
int g_graphics_context = 0;
int g_window = 0;
SDL_Window* const kFakeWindow = reinterpret_cast<SDL_Window*>(&g_window);

std::unique_ptr<corevisor::renderer::RendererContext> make_renderer(uint8_t*, SDL_Window* window, bool) {
    g_renderer_window.store(window);
    return std::make_unique<FakeRendererContext>(corevisor::renderer::SetupResult::Success,
                                                 corevisor::renderer::GraphicsApi::Vulkan);
}

void on_vi() {
    // The shell starts the game at the first video tick.
    if (!g_game_started.exchange(true)) {
        relux::start_game(phc::test::kBootGameId, "default");
    }
    // The simulated clock never sleeps: give the other threads the processor.
    std::this_thread::yield();
}

// A blocking message operation through the native routine table.
std::vector<phc::test::Op> message_call(const char* routine, uint32_t queue, uint64_t message_or_slot) {
    return {op::set_reg(guest::a0, guest::sign_extend32(queue)), op::set_reg(guest::a1, message_or_slot),
            op::set_reg(guest::a2, 1), op::call_native(routine)};
}

void append(std::vector<phc::test::Op>& script, std::vector<phc::test::Op> ops) {
    script.insert(script.end(), ops.begin(), ops.end());
}

struct Game {
    phc::continuation::FunctionId boot, main, sender, receiver;
};

std::mutex g_log_mutex;
std::vector<uint64_t> g_log;
void log_event(uint64_t value) {
    std::lock_guard lock(g_log_mutex);
    g_log.push_back(value);
}
std::vector<uint64_t> log_copy() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

phc::test::Op log_slot(uint32_t slot, uint64_t base) {
    return op::run([slot, base](uint8_t* rdram, relux_context*, phc::continuation::Frame&) {
        log_event(base + guest::load_u32(rdram, slot));
    });
}
phc::test::Op log_value(uint64_t value) {
    return op::run([value](uint8_t*, relux_context*, phc::continuation::Frame&) { log_event(value); });
}

// The SDK calls in register form, through the native routine table.
std::vector<phc::test::Op> create_queue(uint32_t queue) {
    return {op::set_reg(guest::a0, guest::sign_extend32(queue)),
            op::set_reg(guest::a1, guest::sign_extend32(queue + 0x40)), op::set_reg(guest::a2, 4),
            op::call_native("osCreateMesgQueue_relux")};
}
std::vector<phc::test::Op> create_thread(uint32_t thread, int32_t id, uint32_t entry, uint32_t stack_top,
                                         int32_t priority) {
    return {op::run([=](uint8_t* rdram, relux_context* ctx, phc::continuation::Frame&) {
                const uint32_t sp = guest::low32(ctx->r[guest::sp]);
                guest::store_u32(rdram, sp + 16, stack_top);
                guest::store_u32(rdram, sp + 20, static_cast<uint32_t>(priority));
                ctx->r[guest::a0] = guest::sign_extend32(thread);
                ctx->r[guest::a1] = static_cast<uint64_t>(id);
                ctx->r[guest::a2] = guest::sign_extend32(entry);
                ctx->r[guest::a3] = 0;
            }),
            op::call_native("osCreateThread_relux")};
}
std::vector<phc::test::Op> start_thread(uint32_t thread) {
    return {op::set_reg(guest::a0, guest::sign_extend32(thread)), op::call_native("osStartThread_relux")};
}

Game define_game() {
    Game game{};
    std::vector<phc::test::Op> receiver;
    std::vector<phc::test::Op> sender;
    for (uint64_t i = 1; i <= 3; ++i) {
        append(receiver, message_call("osRecvMesg_relux", kRequests, guest::sign_extend32(kReceiverSlot)));
        receiver.push_back(log_slot(kReceiverSlot, 100));
        receiver.push_back(op::run([](uint8_t* rdram, relux_context* ctx, phc::continuation::Frame&) {
            ctx->r[guest::a1] = 10 + guest::load_u32(rdram, kReceiverSlot);
        }));
        receiver.push_back(op::set_reg(guest::a0, guest::sign_extend32(kReplies)));
        receiver.push_back(op::set_reg(guest::a2, 1));
        receiver.push_back(op::call_native("osSendMesg_relux"));

        append(sender, message_call("osSendMesg_relux", kRequests, i));
        append(sender, message_call("osRecvMesg_relux", kReplies, guest::sign_extend32(kSenderSlot)));
        sender.push_back(log_slot(kSenderSlot, 200));
    }
    receiver.push_back(log_value(199));
    sender.push_back(log_value(299));
    game.receiver = ScriptedGame::define("bootTestReceiver", receiver);
    game.sender = ScriptedGame::define("bootTestSender", sender);

    game.main = ScriptedGame::define("bootTestMain", [] {
        std::vector<phc::test::Op> main;
        append(main, create_queue(kRequests));
        append(main, create_queue(kReplies));
        append(main, create_thread(kSenderThread, 2, kEntry + 0x10, 0x80380000u, 20));
        append(main, create_thread(kReceiverThread, 3, kEntry + 0x20, 0x80390000u, 30));
        // Each start hands the processor to the started thread at once, as
        // both outrank this one.
        append(main, start_thread(kReceiverThread));
        append(main, start_thread(kSenderThread));
        main.push_back(log_value(1));
        // The last thread leaves without handing the processor on, as a
        // destroyed thread does.
        main.push_back(op::run([](uint8_t* rdram, relux_context*, phc::continuation::Frame&) {
            phc::continuation::detach_owner(corevisor::thread_record(rdram, corevisor::this_thread()));
        }));
        return main;
    }());

    // The start-up context has no stack: the entry sets one up first.
    std::vector<phc::test::Op> boot{op::set_reg(guest::sp, guest::sign_extend32(0x80360000u)),
                                    op::run([](uint8_t* rdram, relux_context*, phc::continuation::Frame&) {
                                        g_rdram.store(rdram);
                                        log_event(0);
                                    })};
    append(boot, create_thread(kMainThread, 1, kEntry, 0x80370000u, 10));
    append(boot, start_thread(kMainThread));
    game.boot = ScriptedGame::define("bootTestEntry", boot);
    return game;
}

std::set<std::string> thread_names() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}

TEST(RuntimeStart, BootsASyntheticGameWhoseThreadsExchangeMessagesAndQuitsCleanly) {
    phc::test::TempFolder folder;
    phc::test::reset_boot_state();
    relux::register_config_path(folder.path());
    const std::vector<uint8_t> rom = phc::test::boot_game_rom();
    const Game game = define_game();

    // The game module's tables: one code section at the entry address holding
    // the three thread functions.
    static FuncEntry functions[] = {{ScriptedGame::entry(game.main), 0x00, 0},
                                    {ScriptedGame::entry(game.sender), 0x10, 0},
                                    {ScriptedGame::entry(game.receiver), 0x20, 0}};
    static SectionTableEntry sections[] = {{0x1000, kEntry, 0x100, 0, functions, 3, nullptr, 0, 0}};
    relux::overlays::register_overlays({sections, 1, 1}, {nullptr, 0});

    relux::GameEntry entry = phc::test::boot_game_entry(rom, ScriptedGame::entry(game.boot));
    entry.thread_start_callback = &on_thread_start;
    entry.pre_boot_callback = &on_pre_boot;
    relux::register_game(entry);
    phc::test::store_rom_copy(folder.path(), rom);

    phc::test::SimulatedViClock::install();
    corevisor::gfx_callbacks_t gfx;
    gfx.init_graphics = [] { return static_cast<void*>(&g_graphics_context); };
    gfx.create_window = [](void* context) {
        EXPECT_EQ(context, &g_graphics_context);
        g_windows_made.fetch_add(1);
        return kFakeWindow;
    };
    gfx.update_host = [](void* context) {
        g_update_context.store(context);
        g_update_host.fetch_add(1);
    };
    corevisor::events::callbacks_t events;
    events.vi_callback = &on_vi;
    corevisor::error_handling::callbacks_t errors;
    errors.message_box = [](const char* text) { g_messages.emplace_back(text); };

    std::thread runtime_main([&] {
        relux::start(relux::Version(1, 2, 3, "-test"), nullptr, relux::rsp::callbacks_t{},
                     corevisor::renderer::callbacks_t{&make_renderer, nullptr}, corevisor::audio_callbacks_t{},
                     corevisor::input::callbacks_t{}, gfx, events, errors, corevisor::threads::callbacks_t{});
    });

    // The game runs until its last thread has left and the cleaner has joined
    // every guest thread; then the player quits.
    const std::vector<uint64_t> expected{0, 101, 211, 102, 212, 103, 199, 213, 299, 1};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((log_copy().size() < expected.size() || phc::continuation::stored_owner_count() != 0) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    corevisor::quit();
    runtime_main.join();
    phc::test::SimulatedViClock::uninstall();

    EXPECT_EQ(log_copy(), expected);
    EXPECT_EQ(phc::continuation::stored_owner_count(), 0u);
    EXPECT_TRUE(g_messages.empty()) << g_messages.front();

    // The host side: the window was made once (none was given) and reached the
    // renderer; the host hook ran with the graphics context.
    EXPECT_EQ(g_windows_made.load(), 1);
    EXPECT_EQ(g_renderer_window.load(), kFakeWindow);
    EXPECT_GT(g_update_host.load(), 0);
    EXPECT_EQ(g_update_context.load(), &g_graphics_context);
    EXPECT_EQ(relux::get_project_version().to_string(), "1.2.3-test");

    // The boot's writes are in guest memory, which stays mapped.
    uint8_t* rdram = g_rdram.load();
    ASSERT_NE(rdram, nullptr);
    EXPECT_EQ(guest::load_u32(rdram, 0x80000300u), 1u);
    EXPECT_EQ(guest::load_u32(rdram, 0x80000308u), 0xB0000000u);
    EXPECT_EQ(guest::load_u32(rdram, 0x8000030Cu), 0u);
    EXPECT_EQ(guest::load_u32(rdram, 0x80000318u), 0x00800000u);
    std::vector<uint8_t> code(256);
    guest::read_bytes(rdram, kEntry + 0x8000, code.data(), 256);
    EXPECT_EQ(code, std::vector<uint8_t>(rom.begin() + 0x9000, rom.begin() + 0x9100));
    EXPECT_EQ(relux::heap_offset(), 0x01000000u);
    EXPECT_EQ(g_pre_boot.load(), 1);
    {
        // Each thread's body began on its own stack (top - 16), in start order.
        std::lock_guard lock(g_thread_starts_mutex);
        EXPECT_EQ(g_thread_starts,
                  (std::vector<uint64_t>{guest::sign_extend32(0x80370000u - 16), guest::sign_extend32(0x80390000u - 16),
                                         guest::sign_extend32(0x80380000u - 16)}));
    }

    // Every thread the runtime joins is gone.
    const auto names = thread_names();
    for (const char* name : {"Game Start Thread", "VI Thread", "Gfx Thread", "SP Task Thread"}) {
        EXPECT_EQ(names.count(name), 0u) << name;
    }
}

}  // namespace
