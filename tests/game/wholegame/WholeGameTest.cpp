// The whole game booted on the synthetic cartridge over the scripted OS side,
// with a blank virtual Controller Pak in port 0 and the sound on: the boot
// copies the cartridge's code-and-data image in and the game reads every asset
// from the cartridge through its own loads, its songs and effects played by
// the music player on the audio thread. From power-on through the start-up flow,
// the replay-save message pages and the title demo, whose race runs to its
// end, to the main menu; each screen's decisions read back from guest memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/MusicPlayer.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceControl.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/boards/BoardSelectMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/select/SelectScreens.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedOs.h"
#include "tests/fixtures/SyntheticCartridge.h"
#include "tests/fixtures/SyntheticCartridgeAudio.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/CartridgeFrontEndHarness.h"
#include "tests/game/frontend/FrontEndHarness.h"
#include "tests/game/wholegame/ScriptedAudioInterface.h"

// The module's audio microcode entry: its presence turns the sound set-up on,
// so that the music player plays the cartridge's songs and effects on the
// audio thread all through the run. The scripted OS side completes every
// audio task without running it.
extern "C" int aspMain(uint8_t*, uint32_t) { return 0; }

namespace phc::test {
namespace {

namespace addr = game::addr;
namespace gt = game::game_task;

const std::vector<uint8_t>& cartridge() { return synthetic_cartridge_image(); }

// A moment of a scripted run: its name, the game frame counter then and a
// digest of the whole of RDRAM (64-bit FNV-1a over its 8-byte words).
struct Checkpoint {
    std::string name;
    int16_t frame = 0;
    uint64_t digest = 0;
    bool operator==(const Checkpoint&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Checkpoint& c) {
        return out << c.name << " at frame " << c.frame << ": " << std::hex << c.digest << std::dec;
    }
};

class WholeGame : public ::testing::Test {
protected:
    WholeGame() {
        // Every game function findable at its address, as the module's
        // lookup finds it, and the cartridge's tables of function addresses
        // bound as the real builder's ROM binder binds them.
        expose_whole_game_functions();
        // The cartridge in place of the harness's data: its image as the
        // boot copies it, and the whole ROM behind the cartridge reads.
        copy_cartridge_boot_image(rdram(), cartridge());
        os.place_rom(0, cartridge());
    }
    ~WholeGame() override { pfs::shutdown(); }
    void SetUp() override {
        ASSERT_TRUE(pfs::bind_native_routines());
        pfs::configure(paks.path());
    }
    void boot() { kernel.boot(); }
    // The retraces up to the next game frame.
    void frame() {
        const int16_t before = memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 50 && memory.s16(game::gameFrameCounter) == before; ++i) {
            os.retraces(1);
        }
        ASSERT_NE(memory.s16(game::gameFrameCounter), before) << "no game frame ran";
    }
    uint8_t* rdram() { return memory.rdram(); }
    uint32_t task(uint32_t id) {
        for (uint32_t t = game::firstGameTask(rdram()); t != 0; t = game::nextGameTask(rdram(), t)) {
            if (memory.u8(t + gt::id) == id) {
                return t;
            }
        }
        return 0;
    }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : memory.u32(game::gameTaskSlot(task(id), 0)); }
    // Every file of the virtual paks' folder, in path order, end to end.
    std::vector<uint8_t> pakBytes() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(paks.path())) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<uint8_t> bytes;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return bytes;
    }
    // Frames until `done` holds, at most `limit`; the frames run.
    template <typename Done>
    int framesUntil(Done done, int limit) {
        int frames = 0;
        while (!done() && frames < limit) {
            frame();
            if (HasFatalFailure()) {
                break;
            }
            ++frames;
        }
        return frames;
    }

    // From the main menu (START pressed) through the race setup (the rumble
    // check answered "go on"), the character select, the split-screen
    // select's first option and the course menu to the board select; there,
    // down once to the second board list entry (board 1, not the default
    // board 0), then A on it and on its row menu's first row. Stops in the
    // board select's list, before any input there, for MenuGoal::BoardSelect,
    // and at the race's start for MenuGoal::Race.
    enum class MenuGoal { BoardSelect, Race };
    template <typename Note>
    void rideMenus(MenuGoal goal, Note note) {
        namespace rp = game::race_player;
        const uint32_t player = game::racePlayerRecord(0);
        for (int i = 0; i < 800 && phase(game::kRaceFlowTask) != addr::startRaceGameplayFlow; ++i) {
            const bool screen = task(game::kScreenTask) != 0;
            const bool boards = screen && phase(game::kScreenTask) == addr::updateMultiplayerCourseSelectMenu;
            const bool inList = boards && memory.u8(game::courseSelectCursorState) == 1 &&
                                memory.u8(player + rp::menuHighlight) == 0 &&
                                memory.s32(game::courseSelectSlideDistance) == 0;
            if (goal == MenuGoal::BoardSelect && inList) {
                return;
            }
            const bool setup = screen && (phase(game::kRaceFlowTask) == addr::routeRaceCharacterSetupFlow ||
                                          phase(game::kRaceFlowTask) == addr::handleMultiplayerCourseSelectFlow);
            // The rumble check's question is answered "go on" (up and A).
            const uint16_t answer = memory.u8(game::rumblePromptState) == 9 ? 0x8800 : 0x8000;
            const bool select = screen && phase(game::kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow;
            const bool submenu = screen && phase(game::kScreenTask) == addr::updateCharacterSelectCourseSubmenu;
            const bool list = screen && phase(game::kScreenTask) == addr::updateCharacterSelectCourseMenu;
            const bool cardsUp = select && !list && !submenu && memory.u8(game::splitscreenSelectCursorState) == 1;
            const bool toSecondBoard = inList && memory.u8(game::courseSelectCursorSlot) == 0;
            os.set_pad(0, i % 2 != 0      ? 0
                          : toSecondBoard ? 0x0400
                          : setup         ? answer
                          : submenu       ? 0x8000
                          : list          ? 0x1000
                          : cardsUp       ? 0x1000
                                          : 0);
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
        }
        os.set_pad(0, 0);
    }

    // The racers' progress through a race, logged frame by frame: each
    // racer's sections by lap, the frame, place and checkpoints of each lift
    // exit, the checkpoints fired before the ramp took it, and what its
    // record held in the frame it finished.
    static constexpr uint32_t kFinished = 0x40;
    static constexpr uint32_t kOnCourseObject = 0x1000;
    struct LapExit {
        int frame;
        int16_t section;
        int32_t x, y, z;
        uint32_t mask;
    };
    struct RacerLog {
        int finishFrame = -1;
        int16_t finishSection = -1;
        int finishLap = -1;
        int finishRank = -1;
        uint32_t finishMask = 0;
        int lap = 0;
        std::vector<std::set<int>> sections{{}};
        std::vector<LapExit> exits;
        std::vector<uint32_t> masksAtRamp;
        uint32_t lastMask = 0;
        bool onRamp = false;
        int32_t ridingSpeed = 0;
        int32_t ridingOverLimit = INT32_MIN;
        int32_t ridingLimit = 0;
        int16_t runOutSubMode = -1;
        int16_t lastMode = -1;
    };

    // The music player as a moment of the run finds it: the song the sound
    // manager started, the song channels and those carrying its handle, and
    // the melody (the channel on the song's first track): the note it plays
    // and the end of that note, with what the cartridge's song gives for the
    // channel's clock (n = ceil(clock / 6144) notes of 24 ticks read, the
    // last ending at n x 6144; step (n - 1) mod 3 of the loop of two notes
    // and a rest).
    struct MusicSample {
        int32_t bank = -1;
        int songChannels = 0;
        int withHandle = 0;
        int note = -1;
        int expectedNote = -2;
        uint32_t noteEnd = 0;
        uint32_t expectedNoteEnd = 1;
    };
    MusicSample sampleMusic() {
        namespace ch = game::channel;
        MusicSample m;
        m.bank = memory.s32(game::currentMusicBank);
        const uint32_t handle = memory.u32(game::currentMusicHandle);
        for (int32_t i = 0; i < memory.s32(game::music::maxChannels); ++i) {
            const uint32_t c = game::channelAddress(rdram(), i);
            if (memory.u32(c + ch::trackPointer) == 0 || memory.u16(c + ch::effectNumber) != 0) {
                continue;
            }
            ++m.songChannels;
            m.withHandle += handle != 0 && memory.u32(c + ch::handle) == handle ? 1 : 0;
            if (memory.u32(c + ch::trackStart) != memory.u32(memory.u32(c + ch::song) + 0x18)) {
                continue;
            }
            const uint32_t clock = memory.u32(c + ch::clock);
            const uint32_t n = (clock + 6143) / 6144;
            const int step = n == 0 ? -1 : static_cast<int>((n - 1) % 3);
            m.note = memory.u8(c + ch::note);
            m.expectedNote = step < 0 ? -1 : step == 2 ? 0 : cartridge_song_melody(m.bank, step);
            m.noteEnd = memory.u32(c + ch::noteEndTime);
            m.expectedNoteEnd = n * 6144;
        }
        return m;
    }
    // Bank `bank`'s song plays: two song channels, both the sound manager's,
    // the melody where the song has it.
    static void expectPlaying(const MusicSample& m, int32_t bank) {
        EXPECT_EQ(m.bank, bank);
        EXPECT_EQ(m.songChannels, 2);
        EXPECT_EQ(m.withHandle, 2);
        EXPECT_EQ(m.note, m.expectedNote);
        EXPECT_EQ(m.noteEnd, m.expectedNoteEnd);
    }
    // The music at race frame kRaceMusicFrame, the course's song well under
    // way (its request came with the countdown's release, frame 104).
    static constexpr int kRaceMusicFrame = 400;
    MusicSample raceMusic;

    // Rides the race with every pad centred until the race flow reaches
    // `end` (at most 5000 frames); `finishWaited` tells whether the flow
    // passed the wait after the finish.
    std::array<RacerLog, 4> rideRace(uint32_t end, int& frames, bool& finishWaited) {
        namespace rp = game::race_player;
        for (uint32_t port = 0; port < 4; ++port) {
            os.set_pad(port, 0);
        }
        std::array<RacerLog, 4> log;
        frames = 0;
        finishWaited = false;
        for (; frames < 5000 && phase(game::kRaceFlowTask) != end; ++frames) {
            finishWaited = finishWaited || phase(game::kRaceFlowTask) == addr::waitRaceFinishResultsFlow;
            frame();
            if (HasFatalFailure()) {
                return log;
            }
            if (frames == kRaceMusicFrame) {
                raceMusic = sampleMusic();
            }
            for (uint32_t r = 0; r < 4; ++r) {
                const uint32_t racer = game::racePlayerRecord(r);
                RacerLog& l = log[r];
                const uint32_t flags = memory.u32(racer + rp::stateFlags);
                const bool onRamp = (flags & kOnCourseObject) != 0;
                if (onRamp && !l.onRamp) {
                    l.masksAtRamp.push_back(l.lastMask);
                }
                l.onRamp = onRamp;
                // Riding (mode 0, the frame before too): the fastest
                // horizontal speed against the limit of the moment; the
                // finish run-out (mode 30): the furthest sub-mode reached.
                const int16_t mode = memory.s16(racer + rp::mode);
                if (mode == 0 && l.lastMode == 0) {
                    const int32_t speed = memory.s32(racer + rp::horizontalSpeed);
                    const int32_t limit = memory.s32(racer + rp::maxSpeed);
                    l.ridingOverLimit = std::max(l.ridingOverLimit, speed - limit);
                    if (speed > l.ridingSpeed) {
                        l.ridingSpeed = speed;
                        l.ridingLimit = limit;
                    }
                } else if (mode == 30) {
                    l.runOutSubMode = std::max(l.runOutSubMode, memory.s16(racer + rp::subMode));
                }
                l.lastMode = mode;
                l.lastMask = memory.u32(racer + rp::checkpointMask);
                const int lap = static_cast<int8_t>(memory.u8(racer + rp::lapCount));
                if (lap != l.lap) {
                    l.lap = lap;
                    l.sections.emplace_back();
                    l.exits.push_back({frames, memory.s16(racer + rp::surfaceHint), memory.s32(racer + rp::positionX),
                                       memory.s32(racer + rp::positionY), memory.s32(racer + rp::positionZ),
                                       memory.u32(racer + rp::checkpointMask)});
                }
                if (l.finishFrame >= 0) {
                    continue;
                }
                l.sections.back().insert(memory.s16(racer + rp::surfaceHint));
                if ((flags & kFinished) != 0) {
                    l.finishFrame = frames;
                    l.finishSection = memory.s16(racer + rp::surfaceHint);
                    l.finishLap = lap;
                    l.finishRank = static_cast<int8_t>(memory.u8(racer + rp::rank));
                    l.finishMask = memory.u32(racer + rp::checkpointMask);
                }
            }
        }
        return log;
    }

    static int lastFinishOf(const std::array<RacerLog, 4>& log) {
        int last = -1;
        for (const RacerLog& l : log) {
            last = std::max(last, l.finishFrame);
        }
        return last;
    }

    // Every lap but the last runs from the start (the grid, then the lift
    // exit's section 0) through the checkpoints' sections 5, 10 and 15 and
    // the finish section 20 into section 21, the last, where the ramp stands
    // against the end wall; the last lap ends on entering section 20. The
    // lift exit leaves a racer at the exit point (32.0, 0, -96.0) plus
    // (-32.0, 0, 64.0) and 8.0 up, moved 4.0 forward (toward -z) in the same
    // frame: (0, 8.0, -36.0) on section 0, its lap one more. Racers 0 to
    // humans - 1 are the players'; every racer is over the line within
    // `withinFrames` of the race flow's start. Returns each racer's place.
    std::vector<int> expectLapsAndPlaces(const std::array<RacerLog, 4>& log, int laps, uint32_t humans,
                                         int withinFrames) {
        namespace rp = game::race_player;
        const std::set<int> checkpointsAndFinish = {kCartridgeCheckpoints[0], kCartridgeCheckpoints[1],
                                                    kCartridgeCheckpoints[2], kCartridgeFinishSection};
        const int rampSection = kCartridgeCourseSurfaces - 1;
        int lastFinish = 0;
        for (uint32_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            const RacerLog& l = log[r];
            EXPECT_GE(l.finishFrame, 0) << "racer " << r << " crossed the finish line";
            lastFinish = std::max(lastFinish, l.finishFrame);
            EXPECT_EQ(l.finishSection, kCartridgeFinishSection);
            EXPECT_EQ(l.finishLap, laps - 1) << "the finish counts on the last lap";
            EXPECT_EQ(l.exits.size(), static_cast<size_t>(laps - 1)) << "one ramp ride a lap before the last";
            if (l.finishFrame < 0 || l.sections.size() != static_cast<size_t>(laps)) {
                continue;
            }
            for (int lap = 0; lap < laps; ++lap) {
                SCOPED_TRACE(lap);
                const std::set<int>& seen = l.sections[static_cast<size_t>(lap)];
                EXPECT_TRUE(
                    std::includes(seen.begin(), seen.end(), checkpointsAndFinish.begin(), checkpointsAndFinish.end()))
                    << testing::PrintToString(seen);
                EXPECT_EQ(*seen.rbegin(), lap + 1 < laps ? rampSection : kCartridgeFinishSection);
                EXPECT_EQ(*seen.begin(), lap == 0 ? 1 : kCartridgeExitSection) << "the grid lies on section 1";
            }
            for (const LapExit& exit : l.exits) {
                EXPECT_EQ(exit.section, kCartridgeExitSection);
                // Give or take what the rest of the racer's frame adds after the
                // exit's move (under 1/16).
                EXPECT_NEAR(exit.x, 0, 0x1000);
                EXPECT_EQ(exit.y, 0x80000);
                EXPECT_NEAR(exit.z, -0x240000, 0x1000);
                EXPECT_EQ(exit.mask, 0u) << "the ramp's ride cleared the lap's checkpoints";
            }
            // The computer racers fire checkpoints k = 0, 1, 2 (bits 0 to 2) on
            // every lap: all three before the ramp, whose ride clears them, and
            // all three again before the finish. The players' racers fire none.
            const uint32_t lapMask = r < humans ? 0u : 0x7u;
            EXPECT_EQ(l.masksAtRamp, std::vector<uint32_t>(static_cast<size_t>(laps - 1), lapMask));
            EXPECT_EQ(l.finishMask, lapMask);
            // The players' racers, which never hop: the velocity update
            // clamps the speed along the slope to the racer's limit, and
            // gravity along this slope (0.5 a frame times the sine of its
            // fall, 12.0 in 128.0: about 0.047) beats the forward friction of
            // 0.005, so a riding player reaches its limit and never rides
            // faster (a fraction over it at most, from the rounding of the
            // slope frame's turns).
            if (r < humans) {
                EXPECT_LE(l.ridingOverLimit, 0x100)
                    << "riding at most at its limit; fastest " << l.ridingSpeed << " at " << l.ridingLimit;
                EXPECT_GE(l.ridingSpeed, l.ridingLimit - 0x1000) << "riding at its limit";
            }
            // The run-out brakes by 0.375 a frame both along and across the
            // board, more than the 0.047 a frame that gravity gives along the
            // slope: a racer over the line well before the last one stands
            // still on the ground and waits for the outcome (sub-mode 1) or
            // poses (2, 3) by the time the race is over.
            if (l.finishFrame >= 0 && l.finishFrame + 120 < lastFinishOf(log)) {
                EXPECT_GE(l.runOutSubMode, 1) << "stood still after the finish";
            }
        }
        EXPECT_LT(lastFinish, withinFrames) << "every racer over the line (30 frames a second)";
        // The places at the finish: a racer's place is the number of racers over
        // the line before it (each racer's finish frame differs).
        std::vector<int> ranks;
        for (uint32_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            int before = 0;
            for (uint32_t o = 0; o < 4; ++o) {
                EXPECT_NE(o != r ? log[o].finishFrame : -2, log[r].finishFrame);
                before += log[o].finishFrame < log[r].finishFrame ? 1 : 0;
            }
            EXPECT_EQ(log[r].finishRank, before);
            EXPECT_EQ(static_cast<int8_t>(memory.u8(game::racePlayerRecord(r) + rp::rank)), before)
                << "the place kept from the finish on";
            ranks.push_back(before);
        }
        return ranks;
    }

    Checkpoint checkpoint(std::string name) {
        uint64_t digest = 0xCBF29CE484222325ull;
        const uint8_t* ram = rdram();
        for (uint32_t at = 0; at < guest::kConsoleMemorySize; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, ram + at, sizeof word);
            digest = (digest ^ word) * 0x100000001B3ull;
        }
        return {std::move(name), memory.s16(game::gameFrameCounter), digest};
    }

    // One scripted one-player run from power-on: the main menu, START, the
    // menus as rideMenus takes them to the race, the race with the pads
    // centred until the results, and A now and then through the results to
    // the split-screen select. Returns the run's checkpoints.
    std::vector<Checkpoint> rideScriptedOnePlayerRun() {
        std::vector<Checkpoint> points;
        boot();
        framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 2000);
        framesUntil([&] { return memory.s32(game::gameTaskUserWord(task(game::kMainMenuTask), 0)) == 0; }, 40);
        points.push_back(checkpoint("the main menu"));
        os.set_pad(0, 0x1000);
        framesUntil([&] { return phase(game::kMainMenuTask) != addr::updateMainMenu; }, 4);
        os.set_pad(0, 0);
        rideMenus(MenuGoal::Race, [] {});
        if (HasFatalFailure() || phase(game::kRaceFlowTask) != addr::startRaceGameplayFlow) {
            ADD_FAILURE() << "the menus did not reach the race";
            return points;
        }
        points.push_back(checkpoint("the race's start"));
        for (int frames = 1; frames <= 5000 && phase(game::kRaceFlowTask) != addr::prepareRaceResultsFlow; ++frames) {
            frame();
            if (HasFatalFailure()) {
                return points;
            }
            if (frames == 1 || frames == 150 || frames == 600 || frames == 1200) {
                points.push_back(checkpoint("race frame " + std::to_string(frames)));
            }
        }
        points.push_back(checkpoint("the results"));
        for (int i = 0; i < 1500 && phase(game::kRaceFlowTask) != addr::handleRaceSplitscreenSelectFlow; ++i) {
            os.set_pad(0, i % 8 == 7 ? 0x8000 : 0);
            frame();
            if (HasFatalFailure()) {
                return points;
            }
        }
        os.set_pad(0, 0);
        points.push_back(checkpoint("the split-screen select after the results"));
        return points;
    }

    ScriptedAudioInterface audio;
    FrontEndHarness kernel;
    GuestRdram& memory = kernel.memory;
    ScriptedOs& os = kernel.os;
    TempFolder paks;
};

// From the start-up flow's first pass: the persistent menu asset decoded from
// the cartridge into slot 6, the countdown of ten passes, the two message
// pages (one pass of set-up, 97 for each page's fade-in and hold, 18 for the
// first page's fade-out, 20 of pause and 18 for the last fade-out and the
// hand-back), task 0 gone and the main menu's task in its place; then the
// title demo on course 0 behind its letterbox (16 a pass up to 176), its
// 1185-pass run with the fade over the last 64, and the main menu after it.
TEST_F(WholeGame, TheBootRunsTheStartUpFlowTheMessagePagesAndTheTitleDemosRaceToTheMainMenu) {
    boot();
    ASSERT_EQ(phase(game::kStartupFlowTask), addr::initStartupControllerPakFlow);
    frame();
    const game::RelocatableHeapHandle handle = game::getAssetHandle(rdram(), 6);
    ASSERT_NE(handle, game::kNoRelocatableHeapBlock);
    const std::vector<uint8_t> asset = synthetic_persistent_menu_asset();
    EXPECT_EQ(memory.bytes(game::getRelocatableHeapBlockBase(rdram(), handle), static_cast<uint32_t>(asset.size())),
              asset);

    // The countdown to the route, the route and the message pages' open phase.
    EXPECT_EQ(framesUntil([&] { return phase(game::kScreenTask) == addr::initControllerPakReplaySaveMessageFlow; }, 20),
              12);
    ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakReplaySaveMessageFlow);
    EXPECT_EQ(memory.s16(task(game::kStartupFlowTask) + gt::state), game::kGameTaskSuspended);
    constexpr int kMessagePageFrames = 1 + 97 + 18 + 20 + 97 + 18;
    EXPECT_EQ(framesUntil([&] { return task(game::kScreenTask) == 0; }, 1000), kMessagePageFrames);
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::enterMainMenuAfterStartupControllerPakFlow);
    frame();  // the hand-over
    EXPECT_EQ(task(game::kStartupFlowTask), 0u) << "task 0 is gone for good";

    // The title demo (task 4) while the main menu's task waits.
    ASSERT_LE(framesUntil([&] { return phase(game::kScreenTask) == addr::updateTitleDemoRaceIntro; }, 400), 400);
    ASSERT_EQ(phase(game::kScreenTask), addr::updateTitleDemoRaceIntro);
    EXPECT_EQ(memory.s16(game::raceSession + game::race_session::courseId), 0);
    EXPECT_EQ(memory.u8(game::raceSession + game::race_session::titleDemoFlag), 1);
    EXPECT_EQ(memory.u8(game::raceSession + game::race_session::activeRacerCount), 4);
    // The course's mesh, decoded from the cartridge's course range.
    const game::RelocatableHeapHandle mesh = game::getAssetHandle(rdram(), kCourseMeshSlot);
    ASSERT_NE(mesh, game::kNoRelocatableHeapBlock);
    const std::vector<uint8_t> coursed = synthetic_cartridge_course_mesh();
    EXPECT_EQ(memory.bytes(game::getRelocatableHeapBlockBase(rdram(), mesh), static_cast<uint32_t>(coursed.size())),
              coursed);
    std::vector<int> heights;
    int passes = 0;
    while (phase(game::kScreenTask) == addr::updateTitleDemoRaceIntro && passes < 1300) {
        frame();
        ASSERT_FALSE(HasFatalFailure());
        ++passes;
        if (heights.size() < 12) {
            heights.push_back(memory.u8(game::titleDemoLetterboxHeight));
        }
    }
    EXPECT_EQ(heights, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 176}));
    EXPECT_EQ(passes, 1184) << "the fade reaches black on the run's last pass but one";
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 60);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    EXPECT_EQ(task(game::kScreenTask), 0u);
}

// One player from the main menu, on a blank virtual Controller Pak: START,
// the race setup (one player, the save created, the rumble check answered),
// the character select, the split-screen select's first option, the course
// menu, the board select (board 1 taken, not the default) and the race on
// the cartridge's course with its default lap count of two (a one-player
// race has no lap count screen). The player's pad stays centred: gravity
// carries the racer down the corridor, and the grid's lane keeps it in the
// launch ramp's square at the end wall. Every racer rides the ramp once,
// comes out of the lift exit into its second lap and crosses into the
// finish section by riding; the places follow the order of the crossings;
// the computer racers fired every checkpoint on each lap (the human racer's
// checkpoints are not counted). The results book the player's place into
// the save image, the pass award hands back to the split-screen select,
// whose last option, the race record save, writes the record to the pak
// and leaves the race flow for the main menu; the board select, entered
// again, remembers board 1.
TEST_F(WholeGame, OnePlayerRidesTheRaceToEveryRacersFinishThenSavesTheRecordAndReturnsToTheMainMenu) {
    boot();
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 2000);
    ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    framesUntil([&] { return memory.s32(game::gameTaskUserWord(task(game::kMainMenuTask), 0)) == 0; }, 40);
    os.set_pad(0, 0x1000);
    framesUntil([&] { return phase(game::kMainMenuTask) != addr::updateMainMenu; }, 4);
    os.set_pad(0, 0);
    std::vector<uint32_t> phases;
    const auto note = [&] {
        if (phases.empty() || phases.back() != phase(game::kRaceFlowTask)) {
            phases.push_back(phase(game::kRaceFlowTask));
        }
    };
    rideMenus(MenuGoal::Race, note);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
    EXPECT_FALSE(std::filesystem::is_empty(paks.path())) << "the race setup created the save on the blank pak";
    const int16_t course = memory.s16(game::raceSession + game::race_session::courseId);
    ASSERT_GE(course, 0);
    ASSERT_LT(course, 11);
    const int16_t laps = memory.s16(game::raceSession + game::race_session::lapTotal);
    ASSERT_EQ(laps, kCartridgeDefaultLaps) << "a one-player race takes the course's default lap count";
    ASSERT_EQ(memory.u8(game::raceSession + game::race_session::activeRacerCount), 4);
    EXPECT_EQ(memory.u8(game::racePlayerRecord(0) + game::race_player::setupBoard), 1) << "the board chosen";

    // The race, the pads centred, until the flow leaves the running race.
    int frames = 0;
    bool playerFinishEnded = false;
    const std::array<RacerLog, 4> log = rideRace(addr::prepareRaceResultsFlow, frames, playerFinishEnded);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::prepareRaceResultsFlow) << "after " << frames << " race frames";
    EXPECT_TRUE(playerFinishEnded) << "the player's finish ended the running race";
    // Two laps within a minute of the start.
    const std::vector<int> ranks = expectLapsAndPlaces(log, laps, 1, 1800);
    // The course's song from the cartridge played through the race.
    {
        SCOPED_TRACE("the race's music");
        expectPlaying(raceMusic, cartridge_course_music_bank(course));
    }

    // The results, A pressed now and then, to the split-screen select.
    note();
    for (int i = 0; i < 1500 && phase(game::kRaceFlowTask) != addr::handleRaceSplitscreenSelectFlow; ++i) {
        os.set_pad(0, i % 8 == 7 ? 0x8000 : 0);
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    os.set_pad(0, 0);
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::handleRaceSplitscreenSelectFlow) << testing::PrintToString(phases);
    for (const uint32_t p : {addr::prepareRaceResultsFlow, addr::updateRaceResultsFlow, addr::fadeOutRaceResultsFlow,
                             addr::finalizeRaceExitFlow, addr::openPassAwardCelebrationFlow}) {
        EXPECT_NE(std::find(phases.begin(), phases.end(), p), phases.end()) << std::hex << p;
    }
    EXPECT_EQ(memory.u8(game::controllerPakSaveImage(0) + game::controller_pak_save::bestPlacings +
                        static_cast<uint32_t>(course)),
              ranks[0] < 3 ? ranks[0] + 1 : 0)
        << "the player's place booked for the course (places 1 to 3)";
    EXPECT_EQ(ranks[0], 3) << "the computer racers, faster, are all over the line before the player";

    // Back into the board select, from the split-screen select's first
    // option as before: the board list opens on the board chosen before the
    // race, board 1 (list entry 1), not on the default board 0. Then B out
    // of it into the course menu, and B out of that to the split-screen
    // select's cards.
    rideMenus(MenuGoal::BoardSelect, note);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kScreenTask), addr::updateMultiplayerCourseSelectMenu) << testing::PrintToString(phases);
    EXPECT_EQ(memory.u8(game::racePlayerRecord(0) + game::race_player::setupBoard), 1);
    EXPECT_EQ(memory.u8(game::courseSelectCursorSlot), 1);
    for (int i = 0; i < 600; ++i) {
        const bool screen = task(game::kScreenTask) != 0;
        const uint32_t flow = phase(game::kRaceFlowTask);
        if (screen && flow == addr::handleRaceSplitscreenSelectFlow &&
            phase(game::kScreenTask) == addr::updateRaceSplitscreenSelectMenu &&
            memory.u8(game::splitscreenSelectCursorState) == 1) {
            break;
        }
        const bool boards = screen && flow == addr::handleMultiplayerCourseSelectFlow;
        const bool courses = screen && flow == addr::handleRaceSplitscreenSelectFlow &&
                             phase(game::kScreenTask) == addr::updateCharacterSelectCourseMenu;
        os.set_pad(0, i % 2 == 0 && (boards || courses) ? 0x4000 : 0);
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    os.set_pad(0, 0);
    ASSERT_EQ(phase(game::kScreenTask), addr::updateRaceSplitscreenSelectMenu) << testing::PrintToString(phases);
    EXPECT_NE(std::find(phases.begin(), phases.end(), addr::openRaceCourseMenuFlow), phases.end());

    // The split-screen select's last option, the race record save: down to
    // it, then START; the record written to the pak, and the flow's exit to
    // the main menu.
    const std::vector<uint8_t> pakBefore = pakBytes();
    for (int i = 0;
         i < 200 && task(game::kScreenTask) != 0 && phase(game::kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow;
         ++i) {
        const bool ready = memory.u8(game::splitscreenSelectCursorState) == 1;
        const bool onSave = memory.u8(game::splitscreenSelectHighlight) == 4;
        os.set_pad(0, i % 2 != 0 || !ready ? 0 : onSave ? 0x1000 : 0x0400);
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    os.set_pad(0, 0);
    EXPECT_EQ(memory.u8(game::splitscreenSelectHighlight), 4);
    // The save screen opens on its confirmation prompt with the lower choice
    // (leave) taken: up, then A, takes the upper one (go on); its offer opens
    // on the upper choice (save).
    for (int i = 0; i < 1500 && phase(game::kMainMenuTask) != addr::updateMainMenu; ++i) {
        os.set_pad(0, i % 8 == 7 ? 0x8000 : i % 2 == 0 ? 0x0800 : 0);
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    os.set_pad(0, 0);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu) << testing::PrintToString(phases);
    for (const uint32_t p : {addr::handleRaceRecordSaveOptionsFlow, addr::exitRaceFlowToMainMenu}) {
        EXPECT_NE(std::find(phases.begin(), phases.end(), p), phases.end()) << std::hex << p;
    }
    EXPECT_NE(pakBytes(), pakBefore) << "the race record save wrote the pak";
}

// Two players, the lap count screen on: the main menu's settings page turns
// the lap count screen on (its first row, left), the race setup takes two
// players (down once), both players' pads press A through their selects and
// the board select, and the lap count screen, shown for a race of two or
// more players, goes from the course's default of two to three laps (down
// once, then A). The race, both pads centred, against two computer racers:
// every racer rides the ramp twice and crosses into the finish section on
// its third lap; the places follow the order of the crossings.
TEST_F(WholeGame, TwoPlayersChooseThreeLapsInTheLapCountScreenAndRideThemToEveryRacersFinish) {
    os.set_controllers(0x3);
    boot();
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 2000);
    ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    framesUntil([&] { return memory.s32(game::gameTaskUserWord(task(game::kMainMenuTask), 0)) == 0; }, 40);
    std::vector<uint32_t> phases;
    const auto note = [&] {
        const uint32_t p = phase(game::kRaceFlowTask) != 0 ? phase(game::kRaceFlowTask) : phase(game::kMainMenuTask);
        if (phases.empty() || phases.back() != p) {
            phases.push_back(p);
        }
    };
    // The main menu: down twice to the settings page, A.
    for (const uint16_t press : {0x0400, 0x0400, 0x8000}) {
        os.set_pad(0, press);
        frame();
        os.set_pad(0, 0);
        frame();
    }
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenuSettings; }, 200);
    ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenuSettings) << testing::PrintToString(phases);
    // Left on the first row turns the lap count screen on; down three times
    // to the exit row, A.
    framesUntil([&] { return memory.s16(game::menuFadeAlpha) == 0; }, 60);
    for (const uint16_t press : {0x0200, 0x0400, 0x0400, 0x0400, 0x8000}) {
        os.set_pad(0, press);
        frame();
        os.set_pad(0, 0);
        frame();
    }
    EXPECT_EQ(memory.u8(game::lapChoiceOption), 1) << "the lap count screen turned on";
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 300);
    ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu) << testing::PrintToString(phases);
    framesUntil([&] { return memory.s32(game::gameTaskUserWord(task(game::kMainMenuTask), 0)) == 0; }, 40);
    // Up twice to the first option, START; then the menus up to the race,
    // both pads pressing A every other frame, port 0 taking two players and,
    // in the lap count screen once it has faded in, one lap more.
    for (const uint16_t press : {0x0800, 0x0800}) {
        os.set_pad(0, press);
        frame();
        os.set_pad(0, 0);
        frame();
    }
    os.set_pad(0, 0x1000);
    framesUntil([&] { return phase(game::kMainMenuTask) != addr::updateMainMenu; }, 4);
    os.set_pad(0, 0);
    bool chose = false;
    for (int i = 0; i < 1500 && phase(game::kRaceFlowTask) != addr::startRaceGameplayFlow; ++i) {
        const bool screen = task(game::kScreenTask) != 0;
        const uint32_t shown = phase(game::kScreenTask);
        const uint32_t flow = phase(game::kRaceFlowTask);
        uint16_t pad0 = 0;
        uint16_t pad1 = 0;
        if (i % 2 == 0) {
            const uint16_t answer = memory.u8(game::rumblePromptState) == 9 ? 0x8800 : 0x8000;
            pad0 = answer;
            pad1 = 0x8000;
            if (screen && shown == addr::updateRaceSetupPlayerCountMenu &&
                memory.s32(game::gameTaskUserWord(task(game::kScreenTask), game::race_setup_task::inputGate)) == 1 &&
                memory.u8(game::raceSession + game::race_session::playerCount) == 1) {
                pad0 = 0x0400;
            }
            if (flow == addr::updateRaceRecordSettingsFlow && !chose) {
                pad0 = memory.s16(game::menuFadeAlpha) == 0 ? 0x0400 : 0;
                chose = pad0 != 0;
            }
        }
        os.set_pad(0, pad0);
        os.set_pad(1, pad1);
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    os.set_pad(0, 0);
    os.set_pad(1, 0);
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
    EXPECT_EQ(memory.u8(game::raceSession + game::race_session::playerCount), 2);
    const int16_t laps = memory.s16(game::raceSession + game::race_session::lapTotal);
    EXPECT_EQ(laps, kCartridgeDefaultLaps + 1) << "one more than the course's default";
    EXPECT_NE(std::find(phases.begin(), phases.end(), addr::updateRaceRecordSettingsFlow), phases.end())
        << "the lap count screen ran";
    ASSERT_EQ(memory.u8(game::raceSession + game::race_session::activeRacerCount), 4);

    // The race, the pads centred, until the flow zooms in on the winner.
    int frames = 0;
    bool finishWaited = false;
    const std::array<RacerLog, 4> log = rideRace(addr::zoomRaceWinnerViewport, frames, finishWaited);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::zoomRaceWinnerViewport) << "after " << frames << " race frames";
    EXPECT_TRUE(finishWaited) << "the players' finish ended the running race";
    // Three laps within 100 seconds of the start.
    expectLapsAndPlaces(log, laps, 2, 3000);
    // The course's song played through the race, after the lap count
    // screen's.
    {
        SCOPED_TRACE("the race's music");
        expectPlaying(raceMusic,
                      cartridge_course_music_bank(memory.s16(game::raceSession + game::race_session::courseId)));
    }
}

// The fixture as an object of its own, so that one test can boot the game
// twice, each time on fresh guest memory and a fresh blank pak.
class ScriptedOnePlayerRun : public WholeGame {
public:
    void TestBody() override {}
    std::vector<Checkpoint> ride() {
        SetUp();
        if (HasFatalFailure()) {
            return {};
        }
        return rideScriptedOnePlayerRun();
    }
};

// The same scripted one-player run twice, each from power-on: at every
// checkpoint, from the main menu through the race to the results and the
// select after them, both runs stand at the same game frame with the same
// RDRAM. The run is not a still picture: its memory changes between any two
// checkpoints, and it reaches every checkpoint.
TEST(WholeGameDeterminism, TheSameScriptedOnePlayerRunTwiceGivesTheSameRdramAtEveryCheckpoint) {
    std::vector<Checkpoint> first;
    {
        ScriptedOnePlayerRun run;
        first = run.ride();
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<std::string> names = {
        "the main menu",  "the race's start", "race frame 1", "race frame 150",
        "race frame 600", "race frame 1200",  "the results",  "the split-screen select after the results"};
    std::vector<std::string> reached;
    std::set<uint64_t> digests;
    for (const Checkpoint& c : first) {
        reached.push_back(c.name);
        digests.insert(c.digest);
    }
    ASSERT_EQ(reached, names);
    EXPECT_EQ(digests.size(), first.size()) << "guest memory changes between checkpoints";
    std::vector<Checkpoint> second;
    {
        ScriptedOnePlayerRun run;
        second = run.ride();
    }
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i], first[i]);
    }
}

}  // namespace
}  // namespace phc::test
