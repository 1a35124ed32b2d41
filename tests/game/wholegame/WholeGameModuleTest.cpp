// The whole game on the module the real builder made of the synthetic
// cartridge, in the engine's own path: the module is checked against the
// cartridge's digest and initialised as the engine does it, the cartridge is
// registered and stored as the engine stores the player's ROM, and
// relux::start boots it on the OS layer's own threads with the VI ticking 8
// times the console's 60 a second (PHC_BOOT_TEST_SPEED=1 for its pace; see
// the boot below), a blank virtual Controller Pak in port 0 and a recording
// renderer. The start-up flow, the replay-save message pages and the title
// demo, whose race runs to its end, lead to the main menu. What the screens
// decided is read on the guest thread that looks their next step up (guest
// threads run one at a time), never while the game runs.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "execution/continuation/Continuation.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/MusicPlayer.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "librelux/src/overlays/Overlays.h"
#include "tests/fixtures/SyntheticCartridgeAudio.h"
#include "tests/fixtures/SyntheticCartridgeReaders.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/kernel/ModuleBoot.h"

namespace {

namespace guest = phc::guest;
namespace addr = game::addr;
namespace gt = game::game_task;
namespace sped_vi_clock = phc::test::sped_vi_clock;
using namespace phc::test::module_boot;
using phc::test::TempFolder;

constexpr const char* kGameId = "powderhopcrew.n64.us";

// What the guest threads saw, written only on them and read by the test once
// they have stopped.
struct Seen {
    std::mutex mutex;
    int title_demo_passes = 0;
    int16_t demo_course = -1;
    int demo_flag = -1;
    int demo_racers = -1;
    std::vector<int> letterbox;
    // The aspect of viewport 0's scene projection before the title demo's
    // first two passes.
    std::vector<double> demo_aspects;
    // The music player at the title demo's pass kMusicPass (its start asked
    // for music bank 0).
    int music_bank = -1;
    int song_channels = -1;
    int song_channels_with_handle = -1;
    int melody_note = -1;
    int melody_expected_note = -2;
    uint32_t melody_end = 0;
    uint32_t melody_expected_end = 1;
    int32_t player_frames = 0;
    uint32_t main_menu_phase_after_demo = 0;
    bool screen_task_after_demo = true;
    std::string stopped_by;
};
Seen g_seen;
std::atomic<bool> g_finished{false};

uint32_t find_task(const uint8_t* rdram, uint32_t id) {
    uint32_t t = guest::load(rdram, game::gameTaskListHead + gt::next);
    for (int i = 0; i < 8 && t != 0 && t != game::gameTaskListHead; ++i, t = guest::load(rdram, t + gt::next)) {
        if (guest::load(rdram, t + gt::id) == id) {
            return t;
        }
    }
    return 0;
}

uint32_t task_phase(const uint8_t* rdram, uint32_t id) {
    const uint32_t t = find_task(rdram, id);
    return t == 0 ? 0 : guest::load(rdram, game::gameTaskSlot(t, 0));
}

// The aspect a viewport's scene projection was made with: the projection's
// y scale over its x scale (guPerspective divides the x scale by the aspect),
// each element read from its fixed-point integer and fraction halves.
double projection_aspect(const uint8_t* rdram, uint32_t index) {
    const uint32_t m = game::viewportRecord(index) + game::viewport::sceneProjection;
    const auto element = [&](uint32_t e) {
        const uint32_t integer = guest::load_u16(rdram, m + 2 * e);
        const uint32_t fraction = guest::load_u16(rdram, m + 32 + 2 * e);
        return static_cast<double>(static_cast<int32_t>(integer << 16 | fraction)) / 65536.0;
    };
    const double x_scale = element(0);  // [0][0]
    const double y_scale = element(5);  // [1][1]
    return x_scale == 0.0 ? 0.0 : y_scale / x_scale;
}

// Stops the runtime from the guest thread that got there and parks it at the
// runtime's own safepoint for the rest of the process, so the guest never
// gets further however late the test's thread is.
void stop_here(const char* why) {
    {
        std::lock_guard lock(g_seen.mutex);
        g_seen.stopped_by = why;
    }
    g_finished.store(true);
    corevisor::quit();
    while (!relux::guest_threads_stopping()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    phc::continuation::hooks::game_safepoint();
}

constexpr int kMusicPass = 200;

// The music player's channels as the title demo's pass kMusicPass finds
// them: bank 0's song plays on two channels that carry the sound manager's
// handle; its melody channel (the one on the song's first track) has read
// n = ceil(clock / 6144) notes of 24 ticks (6144 clock units), the last
// ending at n x 6144, and plays step (n - 1) mod 3 of its loop (two notes,
// then a rest).
void note_the_music(const uint8_t* rdram) {
    namespace ch = game::channel;
    namespace music = game::music;
    const uint32_t handle = guest::load(rdram, game::currentMusicHandle);
    const uint32_t channels = guest::load(rdram, music::channels);
    const int32_t count = guest::load(rdram, music::maxChannels);
    int busy = 0;
    int with_handle = 0;
    for (int32_t i = 0; handle != 0 && i >= 0 && i < count && i < 64; ++i) {
        const uint32_t c = channels + static_cast<uint32_t>(i) * ch::size;
        if (guest::load(rdram, c + ch::trackPointer) == 0 || guest::load(rdram, c + ch::effectNumber) != 0) {
            continue;
        }
        ++busy;
        with_handle += guest::load_as<uint32_t>(rdram, c + ch::handle) == handle ? 1 : 0;
        const uint32_t header = guest::load(rdram, c + ch::song);
        if (guest::load(rdram, c + ch::trackStart) != guest::load_u32(rdram, header + 0x18)) {
            continue;
        }
        const uint32_t clock = guest::load(rdram, c + ch::clock);
        const uint32_t n = (clock + 6143) / 6144;
        const int step = n == 0 ? -1 : static_cast<int>((n - 1) % 3);
        g_seen.melody_note = guest::load(rdram, c + ch::note);
        g_seen.melody_expected_note = step < 0 ? -1 : step == 2 ? 0 : phc::test::cartridge_song_melody(0, step);
        g_seen.melody_end = guest::load(rdram, c + ch::noteEndTime);
        g_seen.melody_expected_end = n * 6144;
    }
    g_seen.music_bank = guest::load(rdram, game::currentMusicBank);
    g_seen.song_channels = busy;
    g_seen.song_channels_with_handle = with_handle;
    g_seen.player_frames = guest::load(rdram, music::frameCount);
}

// The function lookup of every call through a guest pointer (each game task's
// step is one): it notes the title demo's passes and stops at the main menu's
// first step once the demo is over.
phc::continuation::EntryFunction watch_the_screens(int32_t address) {
    const uint8_t* rdram = received().rdram.load();
    const auto wanted = static_cast<uint32_t>(address);
    if (rdram != nullptr && wanted == addr::updateTitleDemoRaceIntro) {
        std::lock_guard lock(g_seen.mutex);
        if (g_seen.title_demo_passes == 0) {
            g_seen.demo_course = guest::load(rdram, game::raceSession + game::race_session::courseId);
            g_seen.demo_flag = guest::load(rdram, game::raceSession + game::race_session::titleDemoFlag);
            g_seen.demo_racers = guest::load(rdram, game::raceSession + game::race_session::activeRacerCount);
        }
        if (g_seen.demo_aspects.size() < 2) {
            g_seen.demo_aspects.push_back(projection_aspect(rdram, 0));
        }
        if (g_seen.letterbox.size() < 13) {
            g_seen.letterbox.push_back(guest::load(rdram, game::titleDemoLetterboxHeight));
        }
        if (g_seen.title_demo_passes == kMusicPass) {
            note_the_music(rdram);
        }
        ++g_seen.title_demo_passes;
    } else if (rdram != nullptr && wanted == addr::updateMainMenu) {
        bool done = false;
        {
            std::lock_guard lock(g_seen.mutex);
            if (g_seen.title_demo_passes > 0) {
                g_seen.main_menu_phase_after_demo = task_phase(rdram, game::kMainMenuTask);
                g_seen.screen_task_after_demo = find_task(rdram, game::kScreenTask) != 0;
                done = true;
            }
        }
        if (done) {
            stop_here("the main menu after the title demo");
        }
    }
    return ::get_function(address);
}

void install_the_watch(uint8_t*) { phc::continuation::set_function_lookup(&watch_the_screens); }

std::vector<uint8_t> read_file(const std::filesystem::path& path) { return TempFolder::read_file(path); }

// Opens the module, checks it against the cartridge's digest as the engine
// checks its module against the supported ROM's, initialises it and
// registers the cartridge, stored as the engine stores a checked ROM, with a
// blank Controller Pak folder; false with the reason printed.
bool load_the_cartridge_module(const TempFolder& folder) {
    phc::test::reset_boot_state();
    const std::vector<uint8_t> cartridge = read_file(std::filesystem::path(PHC_WHOLE_GAME_OUT) / "cartridge.z64");
    if (cartridge.empty()) {
        std::fprintf(stderr, "no cartridge in %s\n", PHC_WHOLE_GAME_OUT);
        return false;
    }
    const uint64_t digest = XXH3_64bits(cartridge.data(), cartridge.size());
    relux::register_config_path(folder.path());
    phc::pfs::configure_at_start(folder.path());
    const std::filesystem::path module =
        std::filesystem::path(PHC_WHOLE_GAME_OUT) / "modules" / "powderhopcrew-us" / "PowderhopCrewGame.so";
    std::string message;
    if (phc::g_game_module.load(module, message) != phc::module::LoadStatus::Success ||
        !phc::g_game_module.validate(digest, kGameId, message, 0, nullptr) ||
        !phc::g_game_module.initialize(phc::test::engine_record(), message)) {
        std::fprintf(stderr, "module %s: %s\n", module.c_str(), message.c_str());
        return false;
    }
    phc::register_overlays();
    received().module_entry = phc::g_game_module.record()->entrypoint;
    received().on_entry = &install_the_watch;
    relux::GameEntry entry = phc::test::boot_game_entry(cartridge, &game_entry);
    if (entry.rom_hash != digest || !relux::register_game(entry)) {
        std::fprintf(stderr, "the cartridge was not registered\n");
        return false;
    }
    phc::test::store_rom_copy(folder.path(), cartridge);
    return true;
}

// The boot from power-on until the main menu's first step after the title
// demo, in the child process of the death test below; true when every
// screen decided as expected.
//
// Every check below counts game frames (passes) or reads guest memory at a
// pass, never the wall clock, so it holds for the same reason on a VI clock
// that ticks faster: the game runs a pass for every second retrace notice it
// takes, and the audio thread an audio frame for every one it takes (the
// scheduler tells both of the same retraces; the audio thread's queue holds
// eight, the game's two). With no host audio the audio interface reports
// nothing queued, so each audio frame has the same samples and the music
// player the same steps however fast the frames come, and the player has
// counted its frames since the boot's sound set-up, hundreds before the demo
// starts. The pass count, the letterbox, the aspects and the main menu follow
// the passes alone; a frame whose record the renderer has not yet given back
// is not drawn, but its pass runs, so a renderer that falls behind a faster
// clock changes none of them.
bool boot_through_the_title_demo_to_the_main_menu() {
    TempFolder folder;
    if (!use_boot_speed(sped_vi_clock::kFastest) || !load_the_cartridge_module(folder)) {
        return false;
    }
    std::thread runtime_main = start_runtime();
    // About 1,600 game frames, two retraces each: 53 s at the console's pace.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (!g_finished.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool finished = g_finished.load();
    bool good = stop_runtime(runtime_main);
    std::lock_guard lock(g_seen.mutex);
    if (!finished) {
        std::fprintf(stderr, "the main menu did not come after the title demo (%d demo passes, %zu lists)\n",
                     g_seen.title_demo_passes, list_count());
        print_guest_state();
        return false;
    }
    std::fprintf(stderr, "stopped at %s after %d title demo passes and %zu display lists\n", g_seen.stopped_by.c_str(),
                 g_seen.title_demo_passes, list_count());
    // The title demo on course 0, flagged as the title's, with four racers.
    if (g_seen.demo_course != 0 || g_seen.demo_flag != 1 || g_seen.demo_racers != 4) {
        std::fprintf(stderr, "the title demo's race: course %d, title flag %d, %d racers\n", g_seen.demo_course,
                     g_seen.demo_flag, g_seen.demo_racers);
        good = false;
    }
    // The letterbox before each pass: none before the first, then 16 more a
    // pass up to 176 (11 passes), where it stays.
    const std::vector<int> letterbox{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 176};
    if (g_seen.letterbox != letterbox) {
        std::fprintf(stderr, "the letterbox grew as %s\n", testing::PrintToString(g_seen.letterbox).c_str());
        good = false;
    }
    // The title demo's views take their aspects from the table the module
    // builder found beside its readers in the cartridge (not the 4:3 the
    // screens fall back to): before the first pass the opening view's
    // (entry 1, 1.5), then the letterbox's (entry 2, 1.625).
    const std::vector<uint8_t>& table = phc::test::cartridge_reader_span("titleDemoViewportAspects").bytes;
    const auto entry = [&](size_t i) {
        return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(
            table[4 * i] << 24 | table[4 * i + 1] << 16 | table[4 * i + 2] << 8 | table[4 * i + 3])));
    };
    if (entry(1) != 1.5 || entry(2) != 1.625 || g_seen.demo_aspects.size() != 2 ||
        std::abs(g_seen.demo_aspects[0] - entry(1)) > 1e-3 || std::abs(g_seen.demo_aspects[1] - entry(2)) > 1e-3) {
        std::fprintf(stderr, "the title demo's views: aspects %s, the cartridge's table %g, %g\n",
                     testing::PrintToString(g_seen.demo_aspects).c_str(), entry(1), entry(2));
        good = false;
    }
    // The run timer starts at 1185 and loses one a pass; from the pass that
    // leaves it at 64 (pass 1121) the fade adds 4 a pass, and it passes 254
    // on the 64th of them (4 x 64 = 256), pass 1184, which ends the run.
    if (g_seen.title_demo_passes != 1184) {
        std::fprintf(stderr, "the title demo ran %d passes\n", g_seen.title_demo_passes);
        good = false;
    }
    // The music: bank 0's song from the cartridge, played by the player on
    // the audio thread since the demo's start; the player counts its frames
    // from the sound set-up at boot (a frame step every retrace, so at least
    // one a pass).
    if (g_seen.music_bank != 0 || g_seen.song_channels != 2 || g_seen.song_channels_with_handle != 2 ||
        g_seen.melody_note != g_seen.melody_expected_note || g_seen.melody_end != g_seen.melody_expected_end ||
        g_seen.player_frames < kMusicPass) {
        std::fprintf(stderr,
                     "the music at pass %d: bank %d on %d song channels (%d with its handle), melody note %d "
                     "(expected %d) ending at %u (expected %u), %d player frames\n",
                     kMusicPass, g_seen.music_bank, g_seen.song_channels, g_seen.song_channels_with_handle,
                     g_seen.melody_note, g_seen.melody_expected_note, g_seen.melody_end, g_seen.melody_expected_end,
                     g_seen.player_frames);
        good = false;
    }
    if (g_seen.main_menu_phase_after_demo != addr::updateMainMenu || g_seen.screen_task_after_demo) {
        std::fprintf(stderr, "after the demo: main menu at %08X, screen task %s\n", g_seen.main_menu_phase_after_demo,
                     g_seen.screen_task_after_demo ? "still there" : "gone");
        good = false;
    }
    return good;
}

// The runtime leaves the game's threads running when relux::start returns (the
// engine program ends then), so the boot runs in a child process that ends as
// the program does.
TEST(WholeGameModule, TheCartridgesModuleBootsThroughTheTitleDemosRaceToTheMainMenu) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(boot_through_the_title_demo_to_the_main_menu() ? 0 : 1), ::testing::ExitedWithCode(0),
                "stopped at the main menu after the title demo");
}

}  // namespace
