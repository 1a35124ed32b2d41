// The boot on the "Game Start Thread" (wait_for_game_started) run directly on a
// test RDRAM: what it writes before the game's entry runs, a quit before any
// start, a stored ROM that cannot be loaded, and mod loading that fails once.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corevisor/src/callbacks/Callbacks.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/librelux/runtime/BootFixture.h"

namespace {

using phc::test::GuestRdram;
using phc::test::TempFolder;

// What the game's entry and pre-boot callback saw.
struct EntryRecord {
    int entry_calls = 0;
    int pre_boot_calls = 0;
    bool pre_boot_before_entry = false;
    std::vector<uint32_t> boot_words;  // 0x300, 0x308, 0x30C, 0x318
    std::vector<uint8_t> boot_code_head;
    std::vector<uint8_t> boot_code_tail;
    // The start value -1 can't be mistaken for a real layout: 4 means odd floats sit in the upper
    // half of the even cells, 8 that they have cells of their own.
    ptrdiff_t f_odd_offset = -1;  // bytes from f0's cell
    uint8_t float_mode = 0xFF;
    uint32_t heap_offset = 0;
    bool rom_loaded = false;
};
// The two callbacks are free functions without access to the fixture, so they report through this
// global. The tests read it after the boot has returned or its thread is joined, so it needs no
// lock.
EntryRecord g_record;
std::vector<std::string> g_messages;

// Stands in for the game's code and copies the state at the moment of entry, so a value set up
// only after the entry call would show up as wrong.
void record_entry(uint8_t* rdram, relux_context* ctx) {
    ++g_record.entry_calls;
    // The order has to be judged here; afterwards the two counters could no longer tell which
    // callback came first.
    g_record.pre_boot_before_entry = g_record.pre_boot_calls == 1;
    g_record.boot_words.clear();
    for (uint32_t address : {0x80000300u, 0x80000308u, 0x8000030Cu, 0x80000318u}) {
        g_record.boot_words.push_back(phc::guest::load_u32(rdram, address));
    }
    g_record.boot_code_head.resize(64);
    phc::guest::read_bytes(rdram, 0x80000400u, g_record.boot_code_head.data(), 64);
    g_record.boot_code_tail.resize(64);
    // Together with the first 64 bytes, the last 64 show that the copy covers the full
    // kBootCodeSize.
    phc::guest::read_bytes(rdram, 0x80000400u + relux::kBootCodeSize - 64, g_record.boot_code_tail.data(), 64);
    g_record.f_odd_offset = reinterpret_cast<uint8_t*>(ctx->f_odd) - reinterpret_cast<uint8_t*>(&ctx->f[0]);
    g_record.float_mode = ctx->mips3_float_mode;
    g_record.heap_offset = relux::heap_offset();
    g_record.rom_loaded = relux::is_rom_loaded();
}

void record_pre_boot(uint8_t*, relux_context*) { ++g_record.pre_boot_calls; }

// The game choice, ROM, hooks and config path are process-wide, so the fixture resets them before
// and after each test.
class Boot : public ::testing::Test {
protected:
    void SetUp() override {
        phc::test::reset_boot_state();
        g_record = {};
        g_messages.clear();
        corevisor::error_handling::set_callbacks({[](const char* text) { g_messages.emplace_back(text); }});
        relux::register_config_path(folder_.path());
        relux::saving::set_hooks(
            {[] { return relux::current_game_id(); }, nullptr, [] { return corevisor::exited.load(); }});
        rom_ = phc::test::boot_game_rom();
        entry_ = phc::test::boot_game_entry(rom_, &record_entry);
    }
    void TearDown() override {
        // The saving thread is joined first, while the hooks and the save folder still exist.
        relux::saving::join_saving_thread();
        relux::saving::set_hooks({});
        corevisor::error_handling::set_callbacks({});
        phc::test::reset_boot_state();
        relux::register_config_path({});
    }

    // Registers entry_ as it stands, so a test that changes a field of it does so before this
    // call. No game is chosen yet.
    void register_and_store() {
        relux::register_game(entry_);
        phc::test::store_rom_copy(folder_.path(), rom_);
    }
    // The range isn't checked: offset + count must not exceed the ROM's size.
    std::vector<uint8_t> rom_slice(size_t offset, size_t count) const {
        return {rom_.begin() + offset, rom_.begin() + offset + count};
    }

    TempFolder folder_;
    GuestRdram ram_;
    relux_context ctx_{};
    std::vector<uint8_t> rom_;
    relux::GameEntry entry_;
};

TEST_F(Boot, WritesTheBootCodeAndBootWordsThenEntersTheGameOnce) {
    entry_.pre_boot_callback = &record_pre_boot;
    register_and_store();
    // The thread waits until the game is chosen from another thread.
    std::optional<bool> done;
    // done is written on this thread and read only after the join. It stays empty if the function
    // never returns a value.
    std::thread game_start([&] { done = relux::wait_for_game_started(ram_.rdram(), &ctx_); });
    relux::start_game(phc::test::kBootGameId, "mode-a");
    game_start.join();

    ASSERT_EQ(done, true);
    EXPECT_EQ(g_record.entry_calls, 1);
    EXPECT_TRUE(g_record.pre_boot_before_entry);
    // In the order record_entry reads them: 0x300 holds 1, 0x308 holds 0xB0000000, 0x30C holds 0
    // and 0x318 the memory size, 0x00800000 or 8 MiB.
    EXPECT_EQ(g_record.boot_words, (std::vector<uint32_t>{1, 0xB0000000u, 0, 0x00800000u}));
    // ROM offset 0x1000 lands at guest address 0x80000400, so guest byte 0x80000400 + n must equal
    // ROM byte 0x1000 + n.
    EXPECT_EQ(g_record.boot_code_head, rom_slice(0x1000, 64));
    EXPECT_EQ(g_record.boot_code_tail, rom_slice(0x1000 + relux::kBootCodeSize - 64, 64));
    EXPECT_EQ(g_record.f_odd_offset, 4);
    EXPECT_EQ(g_record.float_mode, 0);
    EXPECT_TRUE(g_record.rom_loaded);
    // No mod game id: the heap starts exactly at 0x81000000.
    EXPECT_EQ(g_record.heap_offset, 0x01000000u);
    EXPECT_TRUE(relux::current_game_id() == phc::test::kBootGameId);
    EXPECT_EQ(relux::current_mod_game_id(), "");
    EXPECT_EQ(relux::saving::get_save_file_path(),
              folder_.path() / "saves" / (std::u8string(phc::test::kBootGameId) + u8".bin"));
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(Boot, QuitBeforeAnyGameStartEndsTheThreadWithoutLoadingAnything) {
    register_and_store();
    // Registering a game doesn't choose it; the id is empty until start_game.
    EXPECT_THROW(relux::current_game_id(), std::bad_optional_access);
    std::optional<bool> done;
    std::thread game_start([&] { done = relux::wait_for_game_started(ram_.rdram(), &ctx_); });
    // The quit may arrive before or after the thread begins to wait; both must end it.
    corevisor::quit();
    game_start.join();
    // The result true means the thread is finished, not that a game ran; false asks the caller to
    // wait for another start.
    EXPECT_EQ(done, true);
    EXPECT_EQ(g_record.entry_calls, 0);
    EXPECT_FALSE(relux::is_rom_loaded());
    EXPECT_EQ(ram_.u32(0x80000318u), 0u);
    // A start after the quit does not boot the game during shutdown.
    relux::start_game(phc::test::kBootGameId, "mode-a");
    EXPECT_EQ(corevisor::game_status.load(), corevisor::GameStatus::Quit);
    EXPECT_THROW(relux::current_game_id(), std::bad_optional_access);
}

TEST_F(Boot, AStoredRomThatCannotBeLoadedStopsTheBootWithItsMessage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;  // empty: no stored copy at all
    };
    std::vector<uint8_t> damaged = rom_;
    // One flipped byte keeps the size right, so only a check of the contents can reject this copy.
    damaged[0x1234] ^= 0xFF;
    // The missing case must come first, because the damaged case leaves its file in the shared
    // folder.
    for (const Case& c : {Case{"missing", {}}, Case{"damaged", damaged}}) {
        SCOPED_TRACE(c.what);
        phc::test::reset_boot_state();
        g_record = {};
        g_messages.clear();
        relux::register_game(entry_);
        if (!c.stored.empty()) {
            phc::test::store_rom_copy(folder_.path(), c.stored);
        }
        // The game is chosen before the wait, so the boot can run on the test's own thread without
        // blocking.
        relux::start_game(phc::test::kBootGameId, "mode-a");
        EXPECT_TRUE(relux::wait_for_game_started(ram_.rdram(), &ctx_));
        EXPECT_EQ(g_messages, std::vector<std::string>{"Error opening stored ROM! Please restart this program."});
        EXPECT_EQ(g_record.entry_calls, 0) << "no game code runs without its ROM";
        EXPECT_FALSE(relux::is_rom_loaded());
        EXPECT_EQ(ram_.u32(0x80000318u), 0u) << "nothing of the boot was written";
        EXPECT_EQ(relux::heap_size(), 0u);
    }
}

TEST_F(Boot, FailedModLoadingWaitsForTheNextStartWhichBootsAfresh) {
    entry_.mod_game_id = "synthetic";
    register_and_store();
    int load_calls = 0;
    std::vector<std::string> modes;
    relux::ModManagerHooks hooks;
    hooks.set_latest_game_mode_id = [&](const std::string& mode) { modes.push_back(mode); };
    hooks.load_mods = [&](const relux::GameEntry& game, const std::string& mode, uint8_t*, uint32_t address,
                          uint32_t& used) -> std::vector<relux::ModLoadFailure> {
        EXPECT_TRUE(game.game_id == phc::test::kBootGameId);
        EXPECT_EQ(address, 0x81000000u);
        modes.push_back("load:" + mode);
        if (++load_calls == 1) {
            return {{"first.mod", "Failed to load mod binary", ""}, {"other.mod", "Missing dependency", "needs x"}};
        }
        // The reported size moves the heap up past the mods: 0x01000000 + 0x12340 = 0x01012340.
        used = 0x12340;
        return {};
    };
    // An id without a display name appears in the message as it is, as other.mod does below.
    hooks.mod_display_name = [](const std::string& id) -> std::optional<std::string> {
        if (id == "first.mod") {
            return std::string("First Mod");
        }
        return std::nullopt;
    };
    relux::set_mod_manager_hooks(hooks);

    relux::start_game(phc::test::kBootGameId, "mode-a");
    EXPECT_FALSE(relux::wait_for_game_started(ram_.rdram(), &ctx_));
    // Back at None, the runtime can accept the second start_game.
    EXPECT_EQ(corevisor::game_status.load(), corevisor::GameStatus::None);
    EXPECT_EQ(g_messages, std::vector<std::string>{"Error loading mods:\n\nFirst Mod: Failed to load mod binary\n"
                                                   "other.mod: Missing dependency (needs x)\n"});
    EXPECT_EQ(g_record.entry_calls, 0);

    // The second start loads the ROM and copies the boot code again.
    relux::set_rom_contents({});
    // With the first boot's bytes cleared, a matching head at the entry can only come from the
    // second boot.
    for (uint32_t i = 0; i < 64; ++i) {
        ram_.set_u8(0x80000400u + i, 0);
    }
    relux::start_game(phc::test::kBootGameId, "mode-b");
    EXPECT_TRUE(relux::wait_for_game_started(ram_.rdram(), &ctx_));
    EXPECT_EQ(g_record.entry_calls, 1);
    EXPECT_EQ(g_record.boot_code_head, rom_slice(0x1000, 64));
    EXPECT_EQ(g_record.heap_offset, 0x01000000u + 0x12340u);
    // In each start the mode is recorded before the mods load, even when that load then fails.
    EXPECT_EQ(modes, (std::vector<std::string>{"mode-a", "load:mode-a", "mode-b", "load:mode-b"}));
    EXPECT_EQ(relux::current_mod_game_id(), "synthetic");
}

TEST_F(Boot, AGuestThreadNeedsAChosenGameAndAContinuationOwner) {
    const uint64_t entry = phc::guest::sign_extend32(0x80000400u);
    const uint64_t sp = phc::guest::sign_extend32(0x80300000u);
    EXPECT_THROW(relux::run_thread_function(ram_.rdram(), entry, sp, 0), std::bad_optional_access);
    register_and_store();
    // With a game chosen, the call gets past the first check and reaches the one for the owner.
    relux::start_game(phc::test::kBootGameId, "mode-a");
    try {
        relux::run_thread_function(ram_.rdram(), entry, sp, 0);
        ADD_FAILURE() << "a thread without an owner ran";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Guest thread has no continuation owner");
    }
}

}  // namespace
