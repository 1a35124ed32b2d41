// The whole game booted on the synthetic cartridge over the scripted OS side,
// with a blank virtual Controller Pak in port 0 and the sound on: the boot
// copies the cartridge's code-and-data image in and the game reads every asset
// from the cartridge through its own loads, its songs and effects played by
// the music player on the audio thread. From power-on through the start-up flow,
// the replay-save message pages and the title demo, whose race runs to its
// end, to the main menu; each screen's decisions read back from guest memory.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <span>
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
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/flow/RaceReplay.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/BoardSelectMemoryMap.h"
#include "game/screens/characters/CharacterSelectMemoryMap.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCastCalls.h"
#include "game/screens/credits/EndingCastPippoOriel.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/PakScreens.h"
#include "game/screens/select/SelectScreens.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/ScriptedOs.h"
#include "tests/fixtures/SyntheticCartridge.h"
#include "tests/fixtures/SyntheticCartridgeAudio.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/CartridgeFrontEndHarness.h"
#include "tests/game/frontend/FrontEndHarness.h"
#include "tests/game/wholegame/MenuRoutes.h"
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

// The game's OSTask within its task records, and the task's display-list word.
constexpr uint32_t kOsTaskInRecord = 0x10;
constexpr uint32_t kOsTaskDataPointer = 0x30;

// Two pictures match loosely: a pixel matches when each of its channels is
// within kPictureTolerance of the other's; the pictures match when at least
// kPictureMatchShare of their pixels do. Loose enough for a renderer's
// rounding, strict enough that a black screen, a sky drawn in another colour
// or swapped colour channels fail.
constexpr int kPictureTolerance = 24;
constexpr double kPictureMatchShare = 0.97;
double matching_pixel_share(const PngImage& a, const PngImage& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) {
        return 0.0;
    }
    size_t matching = 0;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            bool same = true;
            for (int k = 0; k < 4; ++k) {
                same = same && std::abs(a.at(x, y)[k] - b.at(x, y)[k]) <= kPictureTolerance;
            }
            matching += same ? 1 : 0;
        }
    }
    return static_cast<double>(matching) / (static_cast<double>(a.width) * a.height);
}

// The one-player run's pictures, one a screen in the order the run shows
// them: the start-up's two message pages, the title demo, the main menu, the
// race setup's player count and save menus, the character select, the
// split-screen select, the course menu and its submenu, the board select,
// the race after the start, the winner's finish, the results, the course
// menu again after the race and the race record save.
const std::vector<std::string> kOnePlayerPictures = {"message-first",
                                                     "message-second",
                                                     "title",
                                                     "main-menu",
                                                     "player-count",
                                                     "save-menu",
                                                     "characters",
                                                     "splitscreen-select",
                                                     "course-menu",
                                                     "course-submenu",
                                                     "boards",
                                                     "race",
                                                     "winner",
                                                     "results",
                                                     "course-menu-after-race",
                                                     "record-save"};

// The two-player run's, in its order: the character select, the course menu
// and the board select for two, the lap count screen, the split race, the
// winner's zoom and the continue prompt.
const std::vector<std::string> kTwoPlayerPictures = {
    "two-players-characters", "two-players-course-menu", "two-players-boards",  "two-players-lap-count",
    "two-players-race",       "two-players-winner",      "two-players-continue"};
// The challenges' run's: the race type select and the course menu of its
// limited lists.
const std::vector<std::string> kChallengePictures = {"race-type-select", "challenge-course-menu"};
// The training run's: the mode select.
const std::vector<std::string> kTrainingPictures = {"mode-select"};

// A picture is black when fewer than kLeastLitShare of its pixels have a
// channel above kBlackLevel: a screen that drew nothing over its clear, or
// only its fade. The darkest screen of the runs (the record save's prompt on
// its own) lights some 8 % of the picture.
constexpr int kBlackLevel = 10;
constexpr double kLeastLitShare = 0.02;
double lit_pixel_share(const PngImage& picture) {
    size_t lit = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            lit += p[0] > kBlackLevel || p[1] > kBlackLevel || p[2] > kBlackLevel ? 1 : 0;
        }
    }
    return picture.width == 0 ? 0.0 : static_cast<double>(lit) / (static_cast<double>(picture.width) * picture.height);
}

// A frame as the renderer kit is handed it: guest memory when the frame's
// task started, its display list, its framebuffer and the list of the clear
// task that prepared that framebuffer (the task before it on the same
// framebuffer).
struct FrameCapture {
    std::string name;
    std::vector<uint8_t> rdram;
    uint32_t list = 0, framebuffer = 0, clear = 0;
};

// Draws the frames with one run of phc-render-task, frame k's picture into
// pictures[k]: its RDRAM image, its clear task's and its own list in order,
// its framebuffer read back. Strict: a frame whose lists name what no display
// list may (an unknown command, an address outside RDRAM, an endless chain, a
// bad vertex) or that the kit had to skip part of (a texture load past TMEM
// or from outside RDRAM, as a sprite of a frame its sheet does not hold
// gives) is refused by the kit's own count of them, on a line naming its
// picture. The run's exit status and what it wrote to standard error.
int render_whole_game_frames(const std::vector<FrameCapture>& frames,
                             const std::vector<std::filesystem::path>& pictures, std::string& errors) {
    TempFolder folder;
    const std::string err = (folder.path() / "err.txt").string();
    std::string command = std::string(PHC_RENDER_TASK) + " --ucode f3dex --strict";
    char address[16];
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameCapture& c = frames[k];
        const std::string image = (folder.path() / ("rdram-" + std::to_string(k) + ".bin")).string();
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(c.rdram.data()), c.rdram.size());
        command += " --rdram " + image;
        for (const uint32_t list : {c.clear, c.list}) {
            std::snprintf(address, sizeof address, "%08X", list);
            command += std::string(" --dl ") + address;
        }
        std::snprintf(address, sizeof address, "%08X", c.framebuffer);
        command += std::string(" --image ") + address + " --out " + pictures[k].string();
    }
    const int status = std::system((command + " 2>" + err).c_str());
    std::ifstream in(err);
    errors.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WholeGame : public ::testing::Test {
public:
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
    void expectTwoPlayerRaceTilesInPlace();
    // The retraces up to the next game frame.
    void frame() {
        const int16_t before = memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 50 && memory.s16(game::gameFrameCounter) == before; ++i) {
            os.retraces(1);
        }
        if (afterFrame) {
            afterFrame();
        }
        ASSERT_NE(memory.s16(game::gameFrameCounter), before) << "no game frame ran";
    }
    // Run after every frame (a test that watches the run whatever rides it).
    std::function<void()> afterFrame;

    // ---- Pictures of the run ----
    std::vector<FrameCapture> pictures;
    // The moment the next frame task started is kept as; empty: none.
    std::string pictureWanted;
    void keepPictures() {
        os.renderer = [this](uint8_t* ram, uint32_t osTask) {
            if (pictureWanted.empty()) {
                return;
            }
            for (uint32_t k = 0; k < 2; ++k) {
                if (osTask == game::framebufferClearTask(k) + kOsTaskInRecord) {
                    return;
                }
            }
            FrameCapture c;
            c.name = pictureWanted;
            c.rdram = memory.bytes(0x80000000, 0x800000);
            c.list = guest::load_u32(ram, osTask + kOsTaskDataPointer);
            c.framebuffer = memory.u32((osTask - kOsTaskInRecord) + game::render_task::framebuffer);
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t list = memory.u32(game::framebufferClearTask(k) + kOsTaskInRecord + kOsTaskDataPointer);
                for (uint32_t at = list; list != 0 && at < list + 8 * 64; at += 8) {
                    if (memory.u32(at) == 0xFF10013F && memory.u32(at + 4) == c.framebuffer) {
                        c.clear = list;
                    }
                }
            }
            pictures.push_back(std::move(c));
            pictureWanted.clear();
        };
    }
    // A moment of a run to keep a picture of: its name (empty: none) and
    // the frame of it to keep.
    struct Moment {
        std::string name;
        int frame = 0;
    };
    // The moments kept so far.
    std::set<std::string> keptMoments;
    // Keeps a picture of each moment `now` names after a frame, once.
    void keepMomentPictures(std::function<Moment()> now) {
        keepPictures();
        afterFrame = [this, now, moment = std::string(), frames = 0]() mutable {
            const Moment m = now();
            frames = m.name == moment ? frames + 1 : 1;
            moment = m.name;
            if (!m.name.empty() && frames == m.frame && keptMoments.insert(m.name).second) {
                pictureWanted = m.name;
            }
        };
    }
    // Renders every picture kept with the renderer kit on the Vulkan device
    // there is (lavapipe in CI) into the pictures folder and compares each
    // with its stored reference; PHC_UPDATE_PICTURES=1 stores them as the
    // references instead.
    void checkPictures(const std::vector<std::string>& names) {
        std::vector<std::string> kept;
        for (const FrameCapture& c : pictures) {
            kept.push_back(c.name);
        }
        EXPECT_EQ(kept, names) << "every moment of the run kept once, in order";
        const std::filesystem::path out = PHC_WHOLE_GAME_PICTURES;
        const std::filesystem::path references = PHC_WHOLE_GAME_REFERENCE_PICTURES;
        std::filesystem::create_directories(out);
        const char* update = std::getenv("PHC_UPDATE_PICTURES");
        const bool updating = update != nullptr && std::string(update) == "1";
        SCOPED_TRACE("the pictures of the run are in " + out.string() + ", the references in " + references.string());
        std::vector<std::filesystem::path> drawnPictures;
        for (const FrameCapture& c : pictures) {
            ASSERT_NE(c.clear, 0u) << c.name << ": the clear task of the framebuffer was found";
            drawnPictures.push_back(out / (c.name + ".png"));
            std::filesystem::remove(drawnPictures.back());  // none of an earlier run is taken for this one's
        }
        std::string errors;
        const int status = render_whole_game_frames(pictures, drawnPictures, errors);
        if (status != 0 && errors.find("cannot start") != std::string::npos) {
            PHC_PEER_MISSING(errors);
        }
        for (size_t k = 0; k < pictures.size(); ++k) {
            SCOPED_TRACE(pictures[k].name);
            const std::filesystem::path& picture = drawnPictures[k];
            if (const size_t at = errors.find(picture.string() + ": "); at != std::string::npos) {
                ADD_FAILURE() << "phc-render-task: " << errors.substr(at, errors.find('\n', at) - at);
                continue;
            }
            ASSERT_TRUE(status == 0 || errors.find(".png: ") != std::string::npos)
                << "phc-render-task (status " << status << "): " << errors;
            const PngImage drawn = read_png(picture.string());
            ASSERT_EQ(drawn.width, 320u);
            ASSERT_EQ(drawn.height, 240u);
            // A black screen is never a picture, nor stored as a reference.
            if (const double lit = lit_pixel_share(drawn); lit < kLeastLitShare) {
                ADD_FAILURE() << picture.string() << " is black: only " << lit << " of its pixels are lit";
                continue;
            }
            if (updating) {
                std::filesystem::create_directories(references);
                std::filesystem::copy_file(picture, references / picture.filename(),
                                           std::filesystem::copy_options::overwrite_existing);
                std::printf("PHC_UPDATE_PICTURES=1: %s stored as the reference\n", picture.string().c_str());
                continue;
            }
            const PngImage reference = read_png((references / picture.filename()).string());
            ASSERT_EQ(reference.width, 320u) << "no reference " << (references / picture.filename()).string()
                                             << " (PHC_UPDATE_PICTURES=1 stores the pictures drawn as references)";
            const double share = matching_pixel_share(drawn, reference);
            EXPECT_GE(share, kPictureMatchShare)
                << picture.string() << " differs from " << (references / picture.filename()).string() << ": only "
                << share << " of its pixels match";
        }
    }
    uint8_t* rdram() { return memory.rdram(); }
    menus::GuestView view() const { return {memory.rdram()}; }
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

    // From power-on or a return to the main menu: the main menu once it has
    // faded in, START, and the frames until the main menu hands over to the
    // race setup.
    void enterRaceSetup() {
        framesUntil([&] { return menus::atMainMenu(view()); }, 3000);
        ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
        framesUntil([&] { return menus::mainMenuReady(view()); }, 40);
        os.set_pad(0, menus::kStart);
        framesUntil([&] { return !menus::atMainMenu(view()); }, 4);
        os.set_pad(0, 0);
    }

    // From power-on to the main menu, the title demo ended with START once
    // its race runs (a test that needs the menus alone).
    void bootToMainMenu() {
        boot();
        for (int i = 0; i < 3000 && !menus::atMainMenu(view()); ++i) {
            os.set_pad(0, menus::titleDemoPad(view(), i));
            frame();
            ASSERT_FALSE(HasFatalFailure());
        }
        os.set_pad(0, 0);
        ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    }

    // Notes the flow's phase in a trail, once however many frames it lasts:
    // the race flow's while it runs, else the main menu's.
    auto flowPhaseNote(std::vector<uint32_t>& phases) {
        return [this, &phases] {
            const uint32_t p =
                phase(game::kRaceFlowTask) != 0 ? phase(game::kRaceFlowTask) : phase(game::kMainMenuTask);
            if (phases.empty() || phases.back() != p) {
                phases.push_back(p);
            }
        };
    }

    // On the split-screen select's cards: the highlight moved to `option`,
    // then START, and the frames until the flow leaves the select.
    template <typename Note>
    void chooseSplitscreenOption(uint8_t option, Note note) {
        framesUntil([&] { return task(game::kScreenTask) != 0; }, 20);
        for (int i = 0; i < 300 && phase(game::kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow; ++i) {
            const bool ready = task(game::kScreenTask) != 0 &&
                               phase(game::kScreenTask) == addr::updateRaceSplitscreenSelectMenu &&
                               memory.u8(game::splitscreenSelectCursorState) == 1;
            const uint8_t highlight = memory.u8(game::splitscreenSelectHighlight);
            os.set_pad(0, i % 2 != 0 || !ready ? 0
                          : highlight < option ? 0x0400
                          : highlight > option ? 0x0800
                                               : 0x1000);
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
        }
        os.set_pad(0, 0);
    }

    // For each cast member of the ending credits (Tarrow, Wrenna, Borin, Pippo,
    // Oriel), how many callback tasks in use stand in a final pose of its
    // table.
    std::vector<int> castInFinalPoses() {
        const std::span<const game::EndingCastRow> tables[] = {game::endingTarrowRows(), game::endingWrennaRows(),
                                                               game::endingBorinRows(), game::kPippoStates,
                                                               game::kOrielStates};
        std::vector<int> posed;
        for (const std::span<const game::EndingCastRow> table : tables) {
            int n = 0;
            for (uint32_t k = 0; k < game::kCallbackTaskCount; ++k) {
                const uint32_t t = game::callbackTaskRecord(k);
                if (memory.s16(t + game::callback_task::inUse) == 0) {
                    continue;
                }
                const uint32_t state = memory.u32(t + game::callback_task::callback);
                for (const game::EndingCastRow& row : table) {
                    n += row.state == state && row.kind == game::CastKind::FinalPose ? 1 : 0;
                }
            }
            posed.push_back(n);
        }
        return posed;
    }

    // From the split-screen select: down (or up) to its last option, the race
    // record save, and START; the save screen's prompt answered "go on" (up,
    // then A: it opens on the lower choice, leave) and its offer taken (A on
    // its upper choice, save); then the frames until the main menu runs.
    template <typename Note>
    void saveRecordToPak(Note note) {
        for (int i = 0; i < 200 && task(game::kScreenTask) != 0 &&
                        phase(game::kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow;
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
        for (int i = 0; i < 1500 && phase(game::kMainMenuTask) != addr::updateMainMenu; ++i) {
            os.set_pad(0, i % 8 == 7 ? 0x8000 : i % 2 == 0 ? 0x0800 : 0);
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
        }
        os.set_pad(0, 0);
    }

    // From the main menu (START pressed) to the race's start with `players`
    // players: every pad presses A on every other frame, port 0 answers the
    // rumble check "go on" and takes the player count (down from one player
    // once the count menu reads input).
    template <typename Note>
    void rideMultiplayerMenus(uint32_t players, Note note) {
        for (int i = 0; i < 2000 && phase(game::kRaceFlowTask) != addr::startRaceGameplayFlow; ++i) {
            const std::array<uint16_t, 4> pads = menus::multiplayerPads(view(), players, i);
            for (uint32_t port = 0; port < 4; ++port) {
                os.set_pad(port, pads[port]);
            }
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
        }
        for (uint32_t port = 0; port < 4; ++port) {
            os.set_pad(port, 0);
        }
    }

    // After a race of two or more players: the results banner confirmed (A
    // now and then on port 0) up to the continue prompt, its option taken
    // (0 the top one, continue; 1 the bottom one, the main menu) once it
    // reads input, and the frames until the prompt's task is gone.
    template <typename Note>
    void answerContinuePrompt(uint32_t option, Note note) {
        bool answered = false;
        for (int i = 0; i < 2000 && !(answered && task(game::kScreenTask) == 0); ++i) {
            const bool prompt =
                task(game::kScreenTask) != 0 && phase(game::kScreenTask) == addr::updateControllerPakContinuePromptFlow;
            uint16_t pad = 0;
            if (prompt && memory.u8(game::continuePromptPhase) == 1 && i % 2 == 0) {
                const int32_t cursor = memory.s32(game::gameTaskUserWord(task(game::kScreenTask), 1));
                pad = cursor < static_cast<int32_t>(option) ? 0x0400 : 0x8000;
                answered = pad == 0x8000;
            } else if (!prompt && !answered) {
                pad = menus::confirmNowAndThen(i);
            }
            os.set_pad(0, pad);
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
        }
        os.set_pad(0, 0);
        ASSERT_TRUE(answered) << "the continue prompt took its answer";
    }

    // From the main menu (START pressed) through the race setup (the rumble
    // check answered "go on"), the character select, the split-screen
    // select's first option and the course menu to the board select; there,
    // down once to the second board list entry (board 1, not the default
    // board 0), then A on it and on its row menu's first row. Stops in the
    // board select's list, before any input there, for MenuGoal::BoardSelect,
    // and at the race's start for MenuGoal::Race.
    enum class MenuGoal { BoardSelect, Race };
    // The character and the course rideMenus takes (-1: the ones the
    // screens open on).
    int wantedCharacter = -1;
    int wantedCourse = -1;
    template <typename Note>
    void rideMenus(MenuGoal goal, Note note, uint8_t option = 0, int raceType = -1, bool* backPending = nullptr) {
        menus::RaceRoute route;
        route.option = option;
        route.raceType = raceType;
        route.backPending = backPending != nullptr && *backPending;
        route.character = wantedCharacter;
        route.course = wantedCourse;
        for (int i = 0; i < 800 && phase(game::kRaceFlowTask) != addr::startRaceGameplayFlow; ++i) {
            if (goal == MenuGoal::BoardSelect && menus::inBoardList(view())) {
                return;
            }
            os.set_pad(0, menus::racePad(view(), route, i));
            if (backPending != nullptr) {
                *backPending = route.backPending;
            }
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
            os.set_pad(0, menus::confirmNowAndThen(i));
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

// The display lists of the game data that the frames call, in the image the
// boot copies in: each reaches its G_ENDDL within a few commands, calling
// nothing. A list left as zero bytes reads as no-ops that run on through the
// data after it (into the heap's records, which read as an endless branch),
// and every frame's task then spends the renderer's whole command budget.
TEST(WholeGameCartridge, TheGameDatasDisplayListsThatFramesCallEndWithinTheImage) {
    GuestRdram ram;
    copy_cartridge_boot_image(ram.rdram(), synthetic_cartridge());
    for (const uint32_t list :
         {game::sceneSetupDisplayList, game::farSceneSetupDisplayList, game::spriteRenderModeDisplayList,
          game::translucentRectSetupDisplayList, game::endingShadowStateDisplayList}) {
        SCOPED_TRACE(testing::Message() << std::hex << list);
        uint32_t at = list;
        int commands = 0;
        while (commands < 16 && ram.u32(at) >> 24 != 0xB8) {
            EXPECT_NE(ram.u32(at) >> 24, 0x06u) << "a call or branch at " << at;
            at += 8;
            ++commands;
        }
        EXPECT_EQ(ram.u32(at) >> 24, 0xB8u) << "no G_ENDDL within 16 commands";
    }
}

// The two video modes the kernel picks from the game data (2 and 30) describe
// a picture as the video interface reads them: a pixel size in the control
// word's low bits (0 is no picture: the window stays black however the
// frames are drawn), 320 pixels a line, a horizontal start before its end,
// scales that are not 0, and in each field a vertical start before its end.
TEST(WholeGameCartridge, TheVideoModesTheKernelPicksDescribeAPicture) {
    GuestRdram ram;
    copy_cartridge_boot_image(ram.rdram(), synthetic_cartridge());
    const auto before = [](uint32_t range) { return (range >> 16) < (range & 0x3FF); };
    for (const uint32_t mode : {2u, 30u}) {
        SCOPED_TRACE(mode);
        const uint32_t record = game::videoModeTable + 80 * mode;
        const auto word = [&](uint32_t i) { return ram.u32(record + 4 + 4 * i); };
        EXPECT_EQ(ram.u32(record), mode) << "the entry names its index";
        EXPECT_NE(word(0) & 3u, 0u) << "a pixel size";
        EXPECT_EQ(word(1), 320u);
        EXPECT_TRUE(before(word(6))) << std::hex << word(6);
        EXPECT_NE(word(7), 0u) << "the horizontal scale";
        for (const uint32_t field : {9u, 14u}) {
            EXPECT_NE(word(field + 1), 0u) << "the field's vertical scale";
            EXPECT_TRUE(before(word(field + 2))) << std::hex << word(field + 2);
        }
    }
}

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
    // Course 0's mesh, decoded from the cartridge's course range.
    const game::RelocatableHeapHandle mesh = game::getAssetHandle(rdram(), kCourseMeshSlot);
    ASSERT_NE(mesh, game::kNoRelocatableHeapBlock);
    const std::vector<uint8_t> coursed = synthetic_cartridge_long_course_mesh();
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
// again, remembers board 1. A picture of each screen of the run
// (kOnePlayerPictures), drawn by the renderer kit with no part of a list
// skipped, is not black and matches its stored reference loosely.
TEST_F(WholeGame, OnePlayerRidesTheRaceToEveryRacersFinishThenSavesTheRecordAndReturnsToTheMainMenu) {
    bool raceFlow = false;
    keepMomentPictures([&]() -> Moment {
        const uint32_t shown = task(game::kScreenTask) != 0 ? phase(game::kScreenTask) : 0;
        const uint32_t flow = phase(game::kRaceFlowTask);
        raceFlow = raceFlow || (keptMoments.contains("characters") && flow == addr::startRaceGameplayFlow);
        if (shown == addr::updateControllerPakReplaySaveMessageFirstPageFadeIn) {
            return {"message-first", 60};
        } else if (shown == addr::updateControllerPakReplaySaveMessageSecondPageFadeIn) {
            return {"message-second", 60};
        } else if (shown == addr::updateTitleDemoRaceIntro) {
            return {"title", 40};
        } else if (phase(game::kMainMenuTask) == addr::updateMainMenu) {
            return {"main-menu", 17};
        } else if (shown == addr::updateRaceSetupPlayerCountMenu) {
            return {"player-count", 30};
        } else if (shown == addr::updateRaceSetupSaveMenu) {
            return {"save-menu", 30};
        } else if (shown == addr::updateCharacterSelectMenu) {
            return {"characters", 30};
        } else if (shown == addr::updateRaceSplitscreenSelectMenu) {
            return {"splitscreen-select", 30};
        } else if (shown == addr::updateCharacterSelectCourseMenu) {
            return {keptMoments.contains("race") ? "course-menu-after-race" : "course-menu", 30};
        } else if (shown == addr::updateCharacterSelectCourseSubmenu) {
            return {"course-submenu", 18};
        } else if (shown == addr::updateMultiplayerCourseSelectMenu) {
            return {"boards", 30};
        } else if (shown == addr::updateControllerPakRaceRecordSaveFlow) {
            return {"record-save", 7};
        } else if (flow == addr::waitRaceFinishResultsFlow) {
            return {"winner", 30};
        } else if (flow == addr::updateRaceResultsFlow) {
            return {"results", 4};
        } else if (raceFlow && (memory.s32(game::screenExitCode) & game::race_exit::inputHeld) == 0) {
            // The race after the character select, once the countdown gave the start.
            return {"race", 1};
        }
        return {};
    });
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
        os.set_pad(0, menus::confirmNowAndThen(i));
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
    afterFrame = nullptr;
    checkPictures(kOnePlayerPictures);
}

// The loose comparison of the run's pictures, on their stored references: a
// reference matches itself and itself nudged by a renderer's rounding; a
// black screen or the picture with its red and blue swapped does not match it.
TEST(WholeGamePictures, TheLooseComparisonTakesRoundingButNotABlackScreenOrSwappedColoursAndNoReferenceIsBlack) {
    const std::filesystem::path references = PHC_WHOLE_GAME_REFERENCE_PICTURES;
    std::vector<std::string> names = kOnePlayerPictures;
    names.insert(names.end(), kTwoPlayerPictures.begin(), kTwoPlayerPictures.end());
    names.insert(names.end(), kChallengePictures.begin(), kChallengePictures.end());
    names.insert(names.end(), kTrainingPictures.begin(), kTrainingPictures.end());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const PngImage reference = read_png((references / (name + ".png")).string());
        ASSERT_EQ(reference.width, 320u);
        ASSERT_EQ(reference.height, 240u);
        EXPECT_EQ(matching_pixel_share(reference, reference), 1.0);
        EXPECT_GE(lit_pixel_share(reference), kLeastLitShare) << "no reference is black";
        const auto changed = [&](auto&& change) {
            PngImage copy = reference;
            for (uint32_t y = 0; y < copy.height; ++y) {
                for (uint32_t x = 0; x < copy.width; ++x) {
                    change(x, y, &copy.rgba[(size_t{y} * copy.width + x) * 4]);
                }
            }
            return copy;
        };
        const PngImage rounded = changed([](uint32_t x, uint32_t y, uint8_t* p) {
            for (int k = 0; k < 3; ++k) {
                const int nudge = (x + y + k) % 3 == 0 ? 0 : (x + k) % 2 == 0 ? 6 : -6;
                p[k] = static_cast<uint8_t>(std::clamp(p[k] + nudge, 0, 255));
            }
        });
        EXPECT_GE(matching_pixel_share(rounded, reference), kPictureMatchShare);
        const PngImage black = changed([](uint32_t, uint32_t, uint8_t* p) { p[0] = p[1] = p[2] = 0; });
        EXPECT_LT(matching_pixel_share(black, reference), kPictureMatchShare);
        EXPECT_LT(lit_pixel_share(black), kLeastLitShare);
        const PngImage swapped = changed([](uint32_t, uint32_t, uint8_t* p) { std::swap(p[0], p[2]); });
        EXPECT_LT(matching_pixel_share(swapped, reference), kPictureMatchShare);
    }
}

// The two-player race's tiles of the race asset (slot 28) where the game
// draws them, each image's size read from the loaded asset's table (width and
// height bytes at +6 and +7 of its entry): the coin counter's animated icon
// (frames 4 to 9) at (120, -40) from the top view's centre (160, 67) and at
// (120, 26) from the bottom view's centre (160, 173), inside each view's
// scissor (x 16 to 304; y 15 to 119 and 121 to 225) and, in the bottom view,
// above the lap row 16 rows below the coin row (its text at x 112 to 136
// shares the icon's columns); the countdown's prompts, drawn once over the
// whole screen at (-52, -12) and (-32, -12) from its centre (160, 120),
// centred on it (the split runs through their middle, as on the console).
void WholeGame::expectTwoPlayerRaceTilesInPlace() {
    const game::RelocatableHeapHandle handle = game::getAssetHandle(rdram(), 28);
    ASSERT_NE(handle, game::kNoRelocatableHeapBlock);
    const uint32_t table = game::getRelocatableHeapBlockBase(rdram(), handle);
    const auto sizeOf = [&](uint16_t image) {
        const uint32_t entry = table + 8 + 8 * uint32_t{image};
        return std::pair<int, int>{memory.u8(entry + 6), memory.u8(entry + 7)};
    };
    struct Tile {
        const char* what;
        uint16_t image;
        int left, top;               // on the screen
        int minX, minY, maxX, maxY;  // where it must lie
    };
    std::vector<Tile> tiles;
    for (uint16_t frame = 4; frame <= 9; ++frame) {
        tiles.push_back({"top view's coin icon", frame, 280, 27, 16, 15, 304, 119});
        tiles.push_back({"bottom view's coin icon", frame, 280, 199, 16, 121, 304, 215});
    }
    for (const Tile& tile : tiles) {
        SCOPED_TRACE(testing::Message() << tile.what << ", image " << tile.image);
        const auto [width, height] = sizeOf(tile.image);
        EXPECT_GT(width * height, 0);
        EXPECT_GE(tile.left, tile.minX);
        EXPECT_GE(tile.top, tile.minY);
        EXPECT_LE(tile.left + width, tile.maxX) << width << " x " << height;
        EXPECT_LE(tile.top + height, tile.maxY) << width << " x " << height;
    }
    const struct {
        const char* what;
        uint16_t image;
        int left;
    } prompts[] = {{"ready prompt", 63, 108}, {"go prompt", 64, 128}};
    for (const auto& prompt : prompts) {
        SCOPED_TRACE(prompt.what);
        const auto [width, height] = sizeOf(prompt.image);
        EXPECT_EQ(2 * prompt.left + width, 320) << width << " x " << height << " is centred across";
        EXPECT_EQ(2 * 108 + height, 240) << width << " x " << height << " is centred down";
    }
}

// Two players, the lap count screen on: the main menu's settings page turns
// the lap count screen on (its first row, left), the race setup takes two
// players (down once), both players' pads press A through their selects and
// the board select, and the lap count screen, shown for a race of two or
// more players, goes from the course's default of two to three laps (down
// once, then A). The race, both pads centred, against two computer racers:
// every racer rides the ramp twice and crosses into the finish section on
// its third lap; the places follow the order of the crossings. After the
// results the continue prompt's upper option leads through the character
// select back to the course menu. A picture of each screen of the two
// players' way (kTwoPlayerPictures), the split race among them, is drawn
// strictly, not black, and matches its reference loosely.
TEST_F(WholeGame, TwoPlayersChooseThreeLapsInTheLapCountScreenAndRideThemToEveryRacersFinish) {
    keepMomentPictures([&]() -> Moment {
        const uint32_t shown = task(game::kScreenTask) != 0 ? phase(game::kScreenTask) : 0;
        const uint32_t flow = phase(game::kRaceFlowTask);
        if (shown == addr::updateCharacterSelectMenu) {
            return {"two-players-characters", 30};
        } else if (shown == addr::updateMultiplayerCourseSelectMenu) {
            return {"two-players-boards", 30};
        } else if (flow == addr::updateRaceRecordSettingsFlow) {
            return {"two-players-lap-count", 18};
        } else if (flow == addr::updateRaceGameplayFlow) {
            return {"two-players-race", 60};
        } else if (flow == addr::zoomRaceWinnerViewport) {
            return {"two-players-winner", 14};
        } else if (shown == addr::updateControllerPakContinuePromptFlow) {
            return {"two-players-continue", 9};
        } else if (shown == addr::updateCharacterSelectCourseMenu) {
            return {"two-players-course-menu", 30};
        }
        return {};
    });
    os.set_controllers(0x3);
    boot();
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 2000);
    ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    framesUntil([&] { return memory.s32(game::gameTaskUserWord(task(game::kMainMenuTask), 0)) == 0; }, 40);
    std::vector<uint32_t> phases;
    const auto note = flowPhaseNote(phases);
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
    expectTwoPlayerRaceTilesInPlace();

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

    // The results banner, then the continue prompt's upper option: the
    // character select again, both players' A, and the course menu for two
    // players after it, its list reading input.
    answerContinuePrompt(0, note);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 1500; ++i) {
        const bool screen = task(game::kScreenTask) != 0;
        if (screen && phase(game::kRaceFlowTask) == addr::handlePlayerSelectCourseMenuFlow &&
            phase(game::kScreenTask) == addr::updateCharacterSelectCourseMenu &&
            memory.u8(game::courseMenuCursorState) == 1) {
            break;
        }
        const bool characters = screen && phase(game::kRaceFlowTask) == addr::routeRaceCharacterSetupFlow;
        os.set_pad(0, characters && i % 2 == 0 ? 0x8000 : 0);
        os.set_pad(1, characters && i % 2 == 0 ? 0x8000 : 0);
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    os.set_pad(0, 0);
    os.set_pad(1, 0);
    EXPECT_EQ(phase(game::kScreenTask), addr::updateCharacterSelectCourseMenu) << testing::PrintToString(phases);
    EXPECT_EQ(memory.u8(game::courseMenuCursorState), 1) << "the course list reads input";
    for (const uint32_t p : {addr::handleControllerPakContinuePromptFlow, addr::openRaceCharacterSelectMenuFlow,
                             addr::handlePlayerSelectCourseMenuFlow}) {
        EXPECT_NE(std::find(phases.begin(), phases.end(), p), phases.end()) << std::hex << p;
    }
    EXPECT_EQ(memory.u8(game::raceSession + game::race_session::playerCount), 2);
    afterFrame = nullptr;
    checkPictures(kTwoPlayerPictures);
}

// The fixture as an object of its own, for a test that boots the game twice
// on one pak: the first run's trials, then a fresh boot on a copy of its pak.
class TimeTrialRun : public WholeGame {
public:
    static constexpr uint8_t kTimeTrial = 2;
    // The buttons a stored replay keeps: A, B and the C buttons.
    static constexpr uint32_t kKeptButtons = 0xC00F;
    void TestBody() override {}
    // Boots, rides the first trial and its replay, saves, and sets up the
    // second trial and rides it; gives the course, the save image after
    // the save and the ghost's decoded record.
    void firstProcess(int16_t& raced, std::vector<uint8_t>& savedImage, std::vector<uint8_t>& ghostRecord) {
        namespace rp = game::race_player;
        namespace save = game::controller_pak_save;
        namespace history = game::race_input_history;
        const uint32_t image = game::controllerPakSaveImage(0);
        std::vector<uint32_t> phases;
        const auto note = flowPhaseNote(phases);
        const auto seen = [&](uint32_t p) { return std::find(phases.begin(), phases.end(), p) != phases.end(); };
        // The buttons the player holds in the first trial: C-right, later
        // C-up, which change nothing on the ground, so the run rides straight
        // down the corridor; the stick stays centred (a turn would lose the
        // run its speed against the walls).
        const auto buttons = [](int frame) -> uint16_t {
            return frame >= 200 && frame < 260 ? 0x0001 : frame >= 300 && frame < 330 ? 0x0008 : 0;
        };
        boot();
        enterRaceSetup();
        ASSERT_FALSE(HasFatalFailure());
        rideMenus(MenuGoal::Race, note, kTimeTrial);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
        ASSERT_EQ(memory.u8(game::frontEndSession + game::front_end_session::gameMode), kTimeTrial);
        const int16_t course = memory.s16(game::raceSession + game::race_session::courseId);
        ASSERT_GE(course, 0);
        ASSERT_LT(course, 10);
        ASSERT_NE(course, 7) << "a course with a stored replay slot";
        const auto c = static_cast<uint32_t>(course);
        EXPECT_EQ(memory.s16(game::raceSession + game::race_session::lapTotal), 1) << "a time trial is one lap";
        EXPECT_EQ(memory.u8(game::raceSession + game::race_session::activeRacerCount), 1) << "no replay stored yet";
        const uint32_t player = game::racePlayerRecord(0);
        const uint32_t ghost = game::racePlayerRecord(1);
        EXPECT_EQ(memory.u8(player + rp::recordInput), 1);
        EXPECT_EQ(memory.u8(ghost + rp::isRacing), 0);

        // The first trial: the buttons the racer held (of those a history
        // keeps), frame by frame, and the history's frame cursor after each.
        std::vector<uint32_t> rode;
        std::vector<int32_t> cursors;
        const auto historyBlock = [&] { return game::replayAssetBlock(rdram(), game::replay_asset_slot::history); };
        int finishFrame = -1;
        for (int f = 0; f < 3000 && phase(game::kRaceFlowTask) != addr::prepareRaceResultsFlow; ++f) {
            os.set_pad(0, buttons(f));
            frame();
            ASSERT_FALSE(HasFatalFailure());
            rode.push_back(memory.u32(player + rp::heldButtons) & kKeptButtons);
            const auto block = historyBlock();
            ASSERT_TRUE(block.has_value()) << "the race's history lives through the race";
            cursors.push_back(memory.s32(block->base + history::frameCursor));
            if (finishFrame < 0 && (memory.u32(player + rp::stateFlags) & kFinished) != 0) {
                finishFrame = f;
                EXPECT_EQ(memory.s16(player + rp::surfaceHint), kCartridgeFinishSection);
            }
        }
        os.set_pad(0, 0);
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::prepareRaceResultsFlow);
        ASSERT_GE(finishFrame, 0) << "the player crossed the finish line";
        EXPECT_EQ(std::count(rode.begin(), rode.end(), 0x0001u), 60) << "C-right held 60 frames";
        EXPECT_EQ(std::count(rode.begin(), rode.end(), 0x0008u), 30) << "C-up held 30 frames";
        // The history holds, at each frame it recorded, the stick (centred) and
        // the button byte of that frame: C-right is bit 3 (0x08), C-up bit 0.
        {
            const auto block = historyBlock();
            ASSERT_TRUE(block.has_value());
            const int32_t recorded = memory.s32(block->base + history::frameCount);
            EXPECT_EQ(recorded, cursors.back());
            EXPECT_EQ(memory.u8(block->base + history::active), 1);
            EXPECT_EQ(memory.u8(block->base + history::courseId), c);
            EXPECT_EQ(memory.u8(block->base + history::characterId), memory.u8(player + rp::characterId));
            EXPECT_EQ(memory.u8(block->base + history::boardId), memory.u8(player + rp::boardId));
            int32_t previous = 0;
            int pressed = 0;
            for (size_t f = 0; f < cursors.size(); ++f) {
                if (cursors[f] == previous + 1) {
                    const uint32_t at = static_cast<uint32_t>(previous);
                    EXPECT_EQ(memory.u8(block->base + history::stickXStream + at), 0u) << "history frame " << at;
                    EXPECT_EQ(memory.u8(block->base + history::buttonStream + at), rode[f] == 0x0001u   ? 0x08u
                                                                                   : rode[f] == 0x0008u ? 0x01u
                                                                                                        : 0u)
                        << "history frame " << at;
                    pressed += memory.u8(block->base + history::buttonStream + at) != 0 ? 1 : 0;
                }
                previous = cursors[f];
            }
            EXPECT_EQ(pressed, 90) << "every frame of a button recorded";
        }
        const uint32_t elapsed = memory.u32(game::raceSession + game::race_session::elapsedTime);
        const uint32_t split = memory.u32(game::raceSession + game::race_session::timeTrialSplitTime);
        EXPECT_EQ(elapsed >> 24, 0u) << "under a minute";
        EXPECT_LT((elapsed >> 16) & 0xFF, kCartridgeDefaultTrialSeconds) << "faster than the best record";
        EXPECT_NE(split, 0u) << "the split point (section 10) was passed";
        EXPECT_LT(split, elapsed);
        const uint8_t holder =
            static_cast<uint8_t>(memory.u8(player + rp::characterId) + 8 * memory.u8(player + rp::boardId));

        // The results (A now and then confirms the course stats), the fade, the
        // ghost replay's cuts, the pass award and the split-screen select.
        struct Cut {
            int frame;
            int16_t section;
            int32_t camera[3];
            uint8_t playback;
        };
        std::vector<Cut> cuts;
        int replayFrames = 0;
        uint32_t previousCut = 0;
        for (int i = 0; i < 3000 && phase(game::kRaceFlowTask) != addr::handleRaceSplitscreenSelectFlow; ++i) {
            const bool replay = phase(game::kRaceFlowTask) == addr::updateRaceGhostReplayFlow;
            os.set_pad(0, replay ? 0 : menus::confirmNowAndThen(i));
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
            // A replay pass: the cut it made, if it made one (the index of
            // the next cut moved on).
            if (replay) {
                const uint32_t cut = memory.u32(game::gameTaskUserWord(task(game::kRaceFlowTask), 1));
                if (cut != previousCut) {
                    cuts.push_back(
                        {replayFrames,
                         memory.s16(player + rp::surfaceHint),
                         {memory.s32(game::raceReplayCameraPosition), memory.s32(game::raceReplayCameraPosition + 4),
                          memory.s32(game::raceReplayCameraPosition + 8)},
                         memory.u8(player + rp::playbackInput)});
                    previousCut = cut;
                }
                ++replayFrames;
            }
        }
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::handleRaceSplitscreenSelectFlow) << testing::PrintToString(phases);
        for (const uint32_t p :
             {addr::updateRaceResultsFlow, addr::fadeOutRaceResultsFlow, addr::initRaceGhostReplayFlow,
              addr::updateRaceGhostReplayFlow, addr::fadeOutRaceGhostReplayFlow, addr::finalizeRaceExitFlow,
              addr::openPassAwardCelebrationFlow}) {
            EXPECT_TRUE(seen(p)) << std::hex << p;
        }
        EXPECT_EQ(memory.u8(game::raceSession + game::race_session::bestTimeState), 1) << "a new best time, stored";
        // Slot 0 is the run; 0:30, 0:35, 0:40 and 0:45 moved down (a packed
        // time is {minutes, seconds, fraction u16}: 0:30 is 0x001E0000).
        const auto time = [&](uint32_t k) { return memory.u32(image + save::timeTrialTimes + 20 * c + 4 * k); };
        EXPECT_EQ(time(0), elapsed);
        for (uint32_t k = 1; k < 5; ++k) {
            EXPECT_EQ(time(k),
                      uint32_t{kCartridgeDefaultTrialSeconds + kCartridgeDefaultTrialSecondsStep * (k - 1)} << 16)
                << k;
        }
        EXPECT_EQ(memory.u8(image + save::timeTrialHolders + 5 * c), holder);
        EXPECT_EQ(memory.u8(image + save::timeTrialHolders + 5 * c + 1), 16)
            << "the default holders 16 to 19 moved down";
        EXPECT_EQ(memory.u8(image + save::timeTrialHolders + 5 * c + 4), 19);
        EXPECT_EQ(memory.u32(image + save::timeTrialSplitTimes + 4 * c), split);
        // The course's replay slot (courses 8 and 9 keep theirs in slots 7 and 8).
        const uint32_t slot = c < 7 ? c : c - 1;
        const uint32_t stored = memory.u16(image + save::replayDirectory + 4 * slot);
        EXPECT_GT(stored, 1u) << "the run's replay stored";
        for (uint32_t other = 0; other < game::kReplayDirectoryEntries; ++other) {
            EXPECT_EQ(memory.u16(image + save::replayDirectory + 4 * other), other == slot ? stored : 0u) << other;
        }
        // The replay: a cut every 90 frames from its first, each to the next
        // grid snapshot in the grid's order, then the fade once none is left.
        ASSERT_EQ(cuts.size(), kCartridgeReplayGridSections.size());
        for (size_t k = 0; k < cuts.size(); ++k) {
            SCOPED_TRACE(k);
            const int32_t s = kCartridgeReplayGridSections[k];
            EXPECT_EQ(cuts[k].frame, static_cast<int>(kCartridgeReplayCutFrames * k));
            EXPECT_EQ(cuts[k].section, s);
            EXPECT_EQ(cuts[k].camera[0], 64 * 0x10000);
            EXPECT_EQ(cuts[k].camera[1], (32 - 12 * s) * 0x10000);
            EXPECT_EQ(cuts[k].camera[2], (-128 * s - 64) * 0x10000);
            EXPECT_EQ(cuts[k].playback, game::playback_source::history);
        }
        // Passes 0 to 270: the cut of pass 270 finds no snapshot and starts
        // the fade.
        EXPECT_EQ(replayFrames, static_cast<int>(kCartridgeReplayCutFrames * cuts.size()) + 1);

        // The race record save writes the image to the pak.
        const std::vector<uint8_t> pakBefore = pakBytes();
        saveRecordToPak(note);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu) << testing::PrintToString(phases);
        EXPECT_NE(pakBytes(), pakBefore) << "the race record save wrote the pak";
        savedImage = memory.bytes(image, game::kControllerPakSavedBytes);

        // The next trial, the pad left alone: racer 1 is the ghost of the
        // stored run, and holds the buttons the player held, frame for frame.
        enterRaceSetup();
        ASSERT_FALSE(HasFatalFailure());
        rideMenus(MenuGoal::Race, note, kTimeTrial);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
        ASSERT_EQ(memory.s16(game::raceSession + game::race_session::courseId), course);
        EXPECT_EQ(memory.bytes(image, game::kControllerPakSavedBytes), savedImage) << "the save read back from the pak";
        EXPECT_EQ(memory.u8(game::raceSession + game::race_session::activeRacerCount), 2);
        EXPECT_EQ(memory.u8(game::raceSession + game::race_session::playerCount), 1);
        EXPECT_EQ(memory.u8(ghost + rp::isRacing), 1);
        EXPECT_EQ(memory.u8(ghost + rp::cpuControlled), 0);
        EXPECT_EQ(static_cast<int8_t>(memory.u8(ghost + rp::isGhost)), 1);
        EXPECT_EQ(memory.u8(ghost + rp::playbackInput), game::playback_source::storedRecord);
        EXPECT_EQ(static_cast<uint8_t>(memory.u8(ghost + rp::characterId) + 8 * memory.u8(ghost + rp::boardId)),
                  holder);
        const auto storedRecord = [&] {
            return game::replayAssetBlock(rdram(), game::replay_asset_slot::storedRecord);
        };
        ASSERT_TRUE(storedRecord().has_value());
        ghostRecord = memory.bytes(storedRecord()->base, history::used);
        std::vector<uint32_t> ghostRode;
        for (size_t f = 0; f < rode.size(); ++f) {
            frame();
            ASSERT_FALSE(HasFatalFailure());
            ghostRode.push_back(memory.u32(ghost + rp::heldButtons) & kKeptButtons);
            EXPECT_EQ(memory.u32(player + rp::heldButtons) & kKeptButtons, 0u);
        }
        EXPECT_EQ(ghostRode, rode) << "the ghost rides the stored run's input";
        raced = course;
    }

    // A fresh boot on the same pak: the save menu reads the same image, and
    // the time trial on the course decodes the same ghost.
    void freshBoot(int16_t course, const std::vector<uint8_t>& savedImage, const std::vector<uint8_t>& ghostRecord) {
        const uint32_t image = game::controllerPakSaveImage(0);
        boot();
        enterRaceSetup();
        ASSERT_FALSE(HasFatalFailure());
        rideMenus(
            MenuGoal::Race, [] {}, kTimeTrial);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow);
        EXPECT_EQ(memory.s16(game::raceSession + game::race_session::courseId), course);
        EXPECT_EQ(memory.bytes(image, game::kControllerPakSavedBytes), savedImage);
        EXPECT_EQ(memory.u8(game::raceSession + game::race_session::activeRacerCount), 2);
        const auto record = game::replayAssetBlock(rdram(), game::replay_asset_slot::storedRecord);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(memory.bytes(record->base, game::race_input_history::used), ghostRecord);
    }
};

// A time trial, then a second one against the first one's ghost, then a
// fresh boot on the same pak. The cartridge's new save holds the course's
// five records at 0:30 to 0:50 (5 s apart) and its split time at 0:15; a
// run down the corridor takes well under 30 seconds. So the first trial's
// run takes record slot 0: the four old times move down a slot (0:50 is
// lost), the holder byte is the player's character + 8 x board, the split
// time is the run's, and its input history is stored as the course's
// replay. Its ghost replay cuts to each grid snapshot in turn, one every 90
// replay frames, the camera at the grid entry's position, racer 0 back in
// the section that took the snapshot and played from the race's history.
// The record save writes the pak; the next trial decodes the course's
// replay into racer 1, the ghost, which holds the buttons the first run
// held, frame for frame; a fresh boot on that pak reads back the same records and
// decodes the same ghost.
TEST(WholeGameTimeTrial, ARecordIsSavedToThePakAndRiddenAsTheGhostOfTheNextTrialAlsoAfterAFreshBoot) {
    int16_t course = -1;
    std::vector<uint8_t> savedImage;
    std::vector<uint8_t> ghostRecord;
    TempFolder kept;
    {
        TimeTrialRun run;
        run.SetUp();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        run.firstProcess(course, savedImage, ghostRecord);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::filesystem::copy(run.paks.path(), kept.path(), std::filesystem::copy_options::recursive);
    }
    TimeTrialRun fresh;
    std::filesystem::copy(kept.path(), fresh.paks.path(), std::filesystem::copy_options::recursive);
    fresh.SetUp();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    fresh.freshBoot(course, savedImage, ghostRecord);
}

// Four players, each with a blank virtual Controller Pak on its own port:
// port 0 takes four players in the race setup (down three times), every
// player's pad presses A through the save menu, the character select and the
// board select (the course menu follows the character select for two or
// more players), and the race on the course's two laps has four human
// racers and no computer racer. Every racer rides the ramp once and crosses
// into the finish section on its second lap; the places follow the order of
// the crossings. The winner's zoom takes the four-view layout of the winner
// (layout 5 + the winner's racer), the results banner adds one win to the
// winner's count, and the continue prompt's lower option leads to the main
// menu.
TEST_F(WholeGame, FourPlayersOnTheirOwnPaksRideTheRaceToEveryRacersFinishThenTheContinuePromptLeadsToTheMainMenu) {
    namespace rp = game::race_player;
    os.set_controllers(0xF);
    boot();
    enterRaceSetup();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint32_t> phases;
    const auto note = flowPhaseNote(phases);
    const auto seen = [&](uint32_t p) { return std::find(phases.begin(), phases.end(), p) != phases.end(); };
    rideMultiplayerMenus(4, note);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
    EXPECT_EQ(memory.u8(game::raceSession + game::race_session::playerCount), 4);
    EXPECT_EQ(memory.u8(game::raceSession + game::race_session::activeRacerCount), 4);
    EXPECT_TRUE(seen(addr::handleMultiplayerCourseSelectFlow)) << "every player chose a board";
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(memory.u8(game::racePlayerRecord(r) + rp::cpuControlled), 0) << "racer " << r << " is a player's";
    }
    // Every port's virtual pak, a file of its own, holds its player's save.
    size_t pakFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(paks.path())) {
        pakFiles += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_GE(pakFiles, 4u) << "a pak for every port";
    const int16_t laps = memory.s16(game::raceSession + game::race_session::lapTotal);
    EXPECT_EQ(laps, kCartridgeDefaultLaps);

    int frames = 0;
    bool finishWaited = false;
    const std::array<RacerLog, 4> log = rideRace(addr::zoomRaceWinnerViewport, frames, finishWaited);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::zoomRaceWinnerViewport) << "after " << frames << " race frames";
    EXPECT_TRUE(finishWaited);
    const std::vector<int> ranks = expectLapsAndPlaces(log, laps, 4, 3000);
    const auto winner = static_cast<uint32_t>(std::find(ranks.begin(), ranks.end(), 0) - ranks.begin());
    ASSERT_LT(winner, 4u);
    EXPECT_EQ(memory.u32(game::gameTaskUserWord(task(game::kRaceFlowTask), 1)), 5 + winner) << "the zoom's layout";
    // The zoom's fifteen frames: the losers' cameras are hidden at its end.
    framesUntil([&] { return phase(game::kRaceFlowTask) != addr::zoomRaceWinnerViewport; }, 20);
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(static_cast<int8_t>(memory.u8(game::raceCameraRecord(r) + game::race_camera::viewState)),
                  r == winner ? 1 : 0)
            << "camera " << r;
    }

    answerContinuePrompt(1, note);
    ASSERT_FALSE(HasFatalFailure());
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(memory.u16(game::racePlayerRecord(r) + rp::saveField18), r == winner ? 1 : 0)
            << "racer " << r << "'s wins";
    }
    // The main menu, after the title demo it plays first.
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 2000);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu) << testing::PrintToString(phases);
    for (const uint32_t p :
         {addr::updateRaceResultsFlow, addr::finalizeRaceExitFlow, addr::openPostRaceControllerPakContinuePromptFlow,
          addr::handleControllerPakContinuePromptFlow}) {
        EXPECT_TRUE(seen(p)) << std::hex << p;
    }
}

// One player's challenges on a blank pak, each through its result screen and
// payout: the split-screen select's second option opens the race type
// select, whose last choice (back) is taken once, back to the split-screen
// select; then its three race types in turn, each through the course menu
// and the board select to a one-lap race of the player alone, the pad left
// centred, to the finish, its result screen confirmed with A and back to
// the race type select. The cartridge's course has no coin markers, rings
// or tricks, so every count of the payouts is 0 of 0; a run takes under 30
// seconds. The prizes, in money (course 9 pays less for finishing):
//   target time: 20 a whole second the run beat the 0:40 target by, the
//     perfect bonus of 300 (every one of the course's 0 coin markers), the
//     final prize of 300 (100 on course 9); the run beats the new save's
//     0:30 record and takes its slot 0;
//   score attack: 0 rings x 50, the perfect-hit bonus of 1000 (all 0 rings
//     hit) and the complete bonus of 300 (100 on course 9); 0 rings beat no
//     record count (0 each), so no record;
//   trick attack: 0 points x 3, 0 tricks x 10 and the complete bonus of 300
//     on every course; no record either.
// The race record save then writes the money they paid into the save image.
// The race type select's and its course menu's pictures (kChallengePictures)
// are drawn strictly, not black, and match their references.
TEST_F(WholeGame, EachChallengeOfTheRaceTypeSelectIsRiddenThroughItsResultScreenAndPaysIntoTheSaveImage) {
    namespace rp = game::race_player;
    namespace save = game::controller_pak_save;
    namespace rs = game::race_session;
    constexpr uint8_t kChallenges = 1;
    const uint32_t image = game::controllerPakSaveImage(0);
    const uint32_t player = game::racePlayerRecord(0);
    std::vector<uint32_t> phases;
    const auto note = flowPhaseNote(phases);
    const auto seen = [&](uint32_t p) { return std::find(phases.begin(), phases.end(), p) != phases.end(); };
    keepMomentPictures([&]() -> Moment {
        const uint32_t shown = task(game::kScreenTask) != 0 ? phase(game::kScreenTask) : 0;
        const uint32_t flow = phase(game::kRaceFlowTask);
        if (shown == addr::updateRaceTypeSelectMenu) {
            return {"race-type-select", 30};
        } else if (shown == addr::updateCharacterSelectCourseMenu && flow == addr::handleRaceTypeSelectFlow) {
            return {"challenge-course-menu", 30};
        }
        return {};
    });
    boot();
    enterRaceSetup();
    ASSERT_FALSE(HasFatalFailure());
    bool backPending = true;
    int32_t money = 0;
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        phases.clear();
        rideMenus(MenuGoal::Race, note, kChallenges, type, &backPending);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
        EXPECT_FALSE(backPending) << "the race type select's back was taken";
        if (type == 0) {
            EXPECT_EQ(std::count(phases.begin(), phases.end(), addr::handleRaceTypeSelectFlow), 2)
                << "the race type select twice, the split-screen select between";
            money = memory.s32(player + rp::money);
        }
        EXPECT_EQ(memory.u8(game::frontEndSession + game::front_end_session::gameMode), kChallenges);
        EXPECT_EQ(memory.u8(game::raceSession + rs::challengeType), type);
        EXPECT_EQ(memory.s16(game::raceSession + rs::lapTotal), 1);
        EXPECT_EQ(memory.u8(game::raceSession + rs::activeRacerCount), 1);
        const int16_t course = memory.s16(game::raceSession + rs::courseId);
        ASSERT_GE(course, 0);
        ASSERT_LT(course, 11);
        const auto c = static_cast<uint32_t>(course);

        int finishFrame = -1;
        for (int f = 0; f < 3000 && phase(game::kRaceFlowTask) != addr::prepareRaceResultsFlow; ++f) {
            frame();
            ASSERT_FALSE(HasFatalFailure());
            if (finishFrame < 0 && (memory.u32(player + rp::stateFlags) & kFinished) != 0) {
                finishFrame = f;
            }
        }
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::prepareRaceResultsFlow) << "the race ended";
        ASSERT_GE(finishFrame, 0) << "the player crossed the finish line";
        EXPECT_EQ(memory.u16(game::raceSession + rs::hudLayout), 5 + type) << "the challenge's HUD";
        EXPECT_EQ(memory.u8(game::raceSession + rs::overTimeFlag), 0) << "within the challenge's clock";
        const uint32_t elapsed = memory.u32(game::raceSession + rs::elapsedTime);
        ASSERT_LT(elapsed, uint32_t{kCartridgeDefaultTrialSeconds} << 16) << "a run under 30 seconds";

        for (int i = 0; i < 3000 && phase(game::kRaceFlowTask) != addr::handleRaceTypeSelectFlow; ++i) {
            os.set_pad(0, menus::confirmNowAndThen(i));
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
        }
        os.set_pad(0, 0);
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::handleRaceTypeSelectFlow) << testing::PrintToString(phases);
        for (const uint32_t p :
             {addr::updateRaceResultsFlow, addr::updateRaceResultsMusicFlow, addr::fadeOutRaceResultsFlow,
              addr::finalizeRaceExitFlow, addr::openRaceTypeSelectFlow}) {
            EXPECT_TRUE(seen(p)) << std::hex << p;
        }
        const int32_t finishing = type == 2 || c != 9 ? 300 : 100;
        int32_t paid = 0;
        if (type == 0) {
            // The margin: 0:40 less the run, in 1/25,600 s, its whole seconds.
            const int32_t runUnits =
                static_cast<int32_t>((elapsed >> 16) & 0xFF) * 25600 + static_cast<int16_t>(elapsed & 0xFFFF);
            const int32_t marginSeconds = (kCartridgeTargetSeconds * 25600 - runUnits) / 25600;
            paid = 20 * marginSeconds + 300 + finishing;
            EXPECT_EQ(memory.u32(image + save::courseRecordTimes + 20 * c), elapsed) << "the run's record";
            EXPECT_EQ(memory.u32(image + save::courseRecordTimes + 20 * c + 4),
                      uint32_t{kCartridgeDefaultTrialSeconds} << 16)
                << "0:30 moved down";
            EXPECT_EQ(memory.u8(game::raceSession + rs::resultState), 1);
        } else {
            paid = (type == 1 ? 1000 : 0) + finishing;
            EXPECT_EQ(memory.u8(game::raceSession + rs::resultState), 2) << "no record";
        }
        EXPECT_EQ(memory.s32(player + rp::money), money + paid) << "the payout";
        money = memory.s32(player + rp::money);
    }
    // Back (the race type select's last choice) to the split-screen select,
    // and its race record save: the money in the save image.
    backPending = true;
    for (int i = 0; i < 400 && phase(game::kRaceFlowTask) != addr::handleRaceSplitscreenSelectFlow; ++i) {
        const bool types = task(game::kScreenTask) != 0 && phase(game::kScreenTask) == addr::updateRaceTypeSelectMenu &&
                           memory.u8(game::raceTypeSelectCursorState) == 1;
        const int type = memory.u8(game::raceSession + rs::challengeType);
        os.set_pad(0, !types || i % 2 != 0 ? 0 : type < 3 ? 0x0400 : 0x1000);
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::handleRaceSplitscreenSelectFlow) << testing::PrintToString(phases);
    framesUntil([&] { return task(game::kScreenTask) != 0; }, 20);
    saveRecordToPak(note);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu) << testing::PrintToString(phases);
    EXPECT_EQ(memory.s32(image + save::savedMoney), money) << "the money paid, saved";
    afterFrame = nullptr;
    checkPictures(kChallengePictures);
}

// The fixture as an object of its own, for the shop's test, which boots the
// game twice on one pak.
class ShopRun : public WholeGame {
public:
    void TestBody() override {}
    static constexpr uint8_t kChallenges = 1;
    // The board bought and painted: row 1 of column 1 (board 3 x 1 + 1), the
    // second row of the column whose first board a new save owns.
    static constexpr uint32_t kBoard = 4;
    static uint32_t boardCell(uint32_t board) {
        return game::controllerPakSaveImage(0) + game::controller_pak_save::courseSlotList + board;
    }
    uint32_t money() { return memory.u32(game::racePlayerRecord(0) + game::race_player::money); }

    // A target-time challenge ridden for its money, the shop (a board
    // bought, then painted, then left), and the race record save; gives the
    // money before the shop and the save image after the save.
    void firstProcess(uint32_t& earned, std::vector<uint8_t>& savedImage) {
        namespace rp = game::race_player;
        std::vector<uint32_t> phases;
        const auto note = flowPhaseNote(phases);
        bootToMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        enterRaceSetup();
        ASSERT_FALSE(HasFatalFailure());
        bool back = false;
        rideMenus(MenuGoal::Race, note, kChallenges, 0, &back);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
        EXPECT_EQ(money(), 0u) << "a new save has no money";
        framesUntil([&] { return phase(game::kRaceFlowTask) == addr::prepareRaceResultsFlow; }, 3000);
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::prepareRaceResultsFlow) << "the race ended";
        for (int i = 0; i < 3000 && phase(game::kRaceFlowTask) != addr::handleRaceTypeSelectFlow; ++i) {
            os.set_pad(0, menus::confirmNowAndThen(i));
            frame();
            ASSERT_FALSE(HasFatalFailure());
        }
        // Back (the race type select's last choice) to the split-screen select.
        for (int i = 0; i < 400 && phase(game::kRaceFlowTask) != addr::handleRaceSplitscreenSelectFlow; ++i) {
            const bool types = task(game::kScreenTask) != 0 &&
                               phase(game::kScreenTask) == addr::updateRaceTypeSelectMenu &&
                               memory.u8(game::raceTypeSelectCursorState) == 1;
            const int type = memory.u8(game::raceSession + game::race_session::challengeType);
            os.set_pad(0, !types || i % 2 != 0 ? 0 : type < 3 ? 0x0400 : 0x1000);
            frame();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::handleRaceSplitscreenSelectFlow) << testing::PrintToString(phases);
        earned = money();
        const uint32_t price = cartridge_board_price(kBoard);
        ASSERT_GE(earned, price) << "the challenge paid for the board";
        ASSERT_EQ(memory.u8(boardCell(kBoard)), 0xFF) << "a new save owns boards 0 to 2 alone";

        // The split-screen select's fourth option, the shop.
        chooseSplitscreenOption(menus::kShopOption, note);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(memory.u8(game::frontEndSession + game::front_end_session::gameMode), 3);
        // The shop, port 0 alone: the mode menu's buy, the board list's second
        // column, its row menu's second row (board 4, for sale), the purchase
        // prompt's yes; then the mode menu's paint, the same column and row,
        // the paint menu's fourth paint of the page it opens on; then its last
        // row (the mode menu) and the mode menu's leave.
        enum Stage { kBuy, kPaint, kLeave };
        Stage stage = kBuy;
        std::vector<uint32_t> moneySeen{money()};
        int paintMenuOpenings = 0;
        uint8_t openPage = 0xFF;
        uint8_t openCursor = 0xFF;
        bool painted = false;
        uint8_t previewed = 0;
        bool left = false;
        for (int i = 0; i < 3000 && !(left && phase(game::kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow);
             ++i) {
            const uint32_t shown = task(game::kScreenTask) != 0 ? phase(game::kScreenTask) : 0;
            const uint32_t word = task(game::kScreenTask) != 0 ? task(game::kScreenTask) : 0;
            const int16_t rows = memory.s16(game::courseSelectRowMenuState);
            const uint8_t listState = memory.u8(game::racePlayerRecord(0) + rp::menuHighlight);
            uint16_t pad = 0;
            if (shown == addr::updateCourseSelectModeMenu) {
                if (stage == kBuy && memory.u8(boardCell(kBoard)) == 9) {
                    stage = kPaint;
                }
                if (stage == kPaint && painted) {
                    stage = kLeave;
                }
                const uint8_t choice = memory.u8(game::courseSelectShopMode);
                if (menus::shopModeMenuReady(view())) {
                    pad = choice < stage ? 0x0400 : choice > stage ? 0x0800 : 0x8000;
                    left = left || (pad == 0x8000 && stage == kLeave);
                }
            } else if (shown == addr::updateCourseSelectCourseList) {
                const int8_t slot = static_cast<int8_t>(memory.u8(game::courseSelectCursorSlot));
                if (rows == 0 && listState == 0 && memory.u8(game::courseSelectCursorState) == 1 &&
                    memory.s32(game::courseSelectSlideDistance) == 0) {
                    pad = slot < 1 ? 0x0400 : slot > 1 ? 0x0800 : 0x8000;
                } else if (rows >= 2 && rows <= 4) {
                    pad = rows < 3 ? 0x0400 : 0x8000;
                }
            } else if (shown == addr::updateCourseSelectPurchasePrompt) {
                pad = memory.s32(game::gameTaskUserWord(word, game::board_select_task::promptAnswer)) == 0 ? 0x8000 : 0;
            } else if (shown == addr::updateCourseSelectUnlockCourseList) {
                if (rows >= 2 && rows <= 4) {
                    pad = rows < 3 ? 0x0400 : 0x8000;
                }
            } else if (shown == addr::updateCourseSelectCourseDetailsMenu &&
                       memory.u8(game::courseDetailsMenuState) == game::kPaintMenuReady) {
                const uint8_t cursor = memory.u8(game::courseDetailsCursor);
                if (openPage == 0xFF) {
                    openPage = memory.u8(game::courseDetailsPage);
                    openCursor = cursor;
                    ++paintMenuOpenings;
                }
                const uint8_t target = painted ? 9 : 3;
                pad = cursor < target ? 0x0400 : cursor > target ? 0x0800 : 0x8000;
            }
            os.set_pad(0, i % 2 == 0 ? pad : 0);
            frame();
            ASSERT_FALSE(HasFatalFailure());
            note();
            if (money() != moneySeen.back()) {
                moneySeen.push_back(money());
            }
            if (!painted && task(game::kScreenTask) != 0 &&
                phase(game::kScreenTask) == addr::updateCourseSelectPreviewClose) {
                painted = true;
                previewed = memory.u8(boardCell(kBoard));
                EXPECT_EQ(memory.s16(game::courseSelectPreviewTexture), 9 + 1)
                    << "the preview shows the paint it replaces";
            }
        }
        os.set_pad(0, 0);
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::handleRaceSplitscreenSelectFlow) << testing::PrintToString(phases);
        ASSERT_TRUE(painted) << "the paint was chosen";
        // The price, 650, paid by the price panel in steps of 500 at most (A
        // not held): 500, then the 150 left.
        EXPECT_EQ(moneySeen, (std::vector<uint32_t>{earned, earned - 500, earned - price}));
        // The paint menu opens where the board's paint stands: a bought
        // board's 9 is page 9 / 7 = 1, entry 9 mod 7 = 2; the fourth row
        // of page 1 stores the paint value there, 13 - (7 + 3) = 3.
        EXPECT_EQ(paintMenuOpenings, 1);
        EXPECT_EQ(openPage, 1);
        EXPECT_EQ(openCursor, 2);
        EXPECT_EQ(previewed, cartridge_paint_value(1, 3));
        EXPECT_EQ(memory.u8(boardCell(kBoard)), 3);
        for (uint32_t b = 0; b < 12; ++b) {
            if (b != kBoard) {
                EXPECT_EQ(memory.u8(boardCell(b)), b < 3 ? b : 0xFFu) << "board " << b << " untouched";
            }
        }
        for (const uint32_t p : {addr::openSinglePlayerCourseSelectFlow, addr::openRaceSplitscreenSelectFlow}) {
            EXPECT_NE(std::find(phases.begin(), phases.end(), p), phases.end()) << std::hex << p;
        }

        // The race record save: the money left and the paint on the pak.
        const std::vector<uint8_t> pakBefore = pakBytes();
        saveRecordToPak(note);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu) << testing::PrintToString(phases);
        EXPECT_NE(pakBytes(), pakBefore) << "the race record save wrote the pak";
        const uint32_t image = game::controllerPakSaveImage(0);
        EXPECT_EQ(memory.u32(image + game::controller_pak_save::savedMoney), earned - price);
        savedImage = memory.bytes(image, game::kControllerPakSavedBytes);
    }

    // A fresh boot on the same pak, through the race setup (which reads the
    // save) and the character select to the split-screen select.
    void freshBoot(uint32_t left, const std::vector<uint8_t>& savedImage) {
        bootToMainMenu();
        ASSERT_FALSE(HasFatalFailure());
        enterRaceSetup();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 800 && !(task(game::kScreenTask) != 0 &&
                                     phase(game::kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow);
             ++i) {
            const bool setup =
                task(game::kScreenTask) != 0 && phase(game::kRaceFlowTask) == addr::routeRaceCharacterSetupFlow;
            const uint16_t answer = memory.u8(game::rumblePromptState) == 9 ? 0x8800 : 0x8000;
            os.set_pad(0, setup && i % 2 == 0 ? answer : 0);
            frame();
            ASSERT_FALSE(HasFatalFailure());
        }
        os.set_pad(0, 0);
        ASSERT_EQ(phase(game::kRaceFlowTask), addr::handleRaceSplitscreenSelectFlow);
        EXPECT_EQ(memory.bytes(game::controllerPakSaveImage(0), game::kControllerPakSavedBytes), savedImage)
            << "the save read back from the pak";
        EXPECT_EQ(memory.u8(boardCell(kBoard)), 3) << "board 4 owned, with its paint";
        EXPECT_EQ(money(), left) << "the money left after the shop";
    }
};

// Money from a race spent in the shop. A target-time challenge (the
// split-screen select's second option, the race type select's first) pays
// the new save's player, who starts with none, more than a board costs (the
// whole seconds under the 0:40 target x 20, the perfect bonus and the final
// prize of 300 each);
// the split-screen select's fourth option opens the shop, whose buy mode
// takes board 4 (650 on the cartridge: 550 + 25 x 4), then its paint mode
// gives the board a paint, and the shop hands back to the split-screen
// select. The race record save writes the image to the pak; a fresh boot on
// that pak reads back the money left, the board owned and its paint.
TEST(WholeGameShop, MoneyFromARaceBuysABoardAndItsPaintAndTheSaveKeepsThemAfterAFreshBoot) {
    uint32_t earned = 0;
    std::vector<uint8_t> savedImage;
    TempFolder kept;
    {
        ShopRun run;
        run.SetUp();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        run.firstProcess(earned, savedImage);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::filesystem::copy(run.paks.path(), kept.path(), std::filesystem::copy_options::recursive);
    }
    ShopRun fresh;
    std::filesystem::copy(kept.path(), fresh.paks.path(), std::filesystem::copy_options::recursive);
    fresh.SetUp();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    fresh.freshBoot(earned - cartridge_board_price(ShopRun::kBoard), savedImage);
}

// A one-player win on course 8, the pass award and the ending credits with
// their whole cast, to the split-screen select. The player takes character 2
// (the character select's third position), the fastest on the cartridge, and
// course 8 from the course menu's list (the row before course 9's); the
// computer racers take characters 3, 4 and 5, slower, so the player wins.
// The results book the win on course 8, which sets the credits' flag; the
// pass award, with no pass earned (a new save has won no course of the first
// pass), hands straight on to the check that opens the credits in place of
// the split-screen select. The credits: the set-up frame and 22 of fade-in,
// then the page text and the five cast members; the choreography's counter
// runs through every value from 1 to 0x43, the credits' song plays, the
// cast stands in its final poses, and 300 frames after 0x43 the credits fade
// out and hand the flow on to the split-screen select.
TEST_F(WholeGame, AOnePlayerWinOnCourse8LeadsThroughThePassAwardToTheEndingCreditsAndTheSplitscreenSelect) {
    namespace rp = game::race_player;
    std::vector<uint32_t> phases;
    const auto note = flowPhaseNote(phases);
    const auto seen = [&](uint32_t p) { return std::find(phases.begin(), phases.end(), p) != phases.end(); };
    bootToMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    enterRaceSetup();
    ASSERT_FALSE(HasFatalFailure());
    wantedCharacter = menus::kCreditsCharacter;
    wantedCourse = menus::kCreditsCourse;
    rideMenus(MenuGoal::Race, note);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::startRaceGameplayFlow) << testing::PrintToString(phases);
    ASSERT_EQ(memory.s16(game::raceSession + game::race_session::courseId), 8);
    ASSERT_EQ(memory.u8(game::racePlayerRecord(0) + rp::characterId), 2);
    for (uint32_t r = 1; r < 4; ++r) {
        EXPECT_EQ(memory.u8(game::racePlayerRecord(r) + rp::characterId), 2 + r) << "racer " << r;
    }
    framesUntil([&] { return phase(game::kRaceFlowTask) == addr::prepareRaceResultsFlow; }, 3000);
    ASSERT_EQ(phase(game::kRaceFlowTask), addr::prepareRaceResultsFlow) << "the race ended";
    ASSERT_EQ(static_cast<int8_t>(memory.u8(game::racePlayerRecord(0) + rp::rank)), 0) << "the player won";

    // The results, A now and then, up to the credits.
    for (int i = 0; i < 1500 && phase(game::kScreenTask) != addr::initEndingCreditsFlow; ++i) {
        os.set_pad(0, menus::confirmNowAndThen(i));
        frame();
        ASSERT_FALSE(HasFatalFailure());
        note();
    }
    os.set_pad(0, 0);
    ASSERT_EQ(phase(game::kScreenTask), addr::initEndingCreditsFlow) << testing::PrintToString(phases);
    EXPECT_EQ(memory.u8(game::controllerPakSaveImage(0) + game::controller_pak_save::bestPlacings + 8), 1);
    EXPECT_EQ(memory.u8(game::pendingEndingCreditsFlag), 1);
    EXPECT_TRUE(seen(addr::openPassAwardCelebrationFlow)) << "the pass award first";
    EXPECT_TRUE(seen(addr::openEndingCreditsIfUnlockedFlow));
    EXPECT_EQ(memory.s16(task(game::kRaceFlowTask) + gt::state), game::kGameTaskSuspended);

    // The credits: their phases in turn, the counter's values as written,
    // the cast's final poses when the fade-out starts, and the credits' song.
    std::vector<uint32_t> creditPhases;
    std::vector<uint16_t> values;
    int fadeInFrames = 0;
    int at43 = -1;
    int fadeOutAt = -1;
    std::vector<int> posed;
    MusicSample music;
    for (int frames = 1; frames <= 9000 && task(game::kScreenTask) != 0; ++frames) {
        frame();
        ASSERT_FALSE(HasFatalFailure());
        if (task(game::kScreenTask) == 0) {
            break;
        }
        const uint32_t now = phase(game::kScreenTask);
        if (creditPhases.empty() || creditPhases.back() != now) {
            creditPhases.push_back(now);
        }
        fadeInFrames += now == addr::fadeInEndingCreditsFlow ? 1 : 0;
        const uint16_t value = memory.u16(game::endingCreditsPhase);
        if (value != (values.empty() ? 0 : values.back())) {
            values.push_back(value);
        }
        at43 = at43 < 0 && value == 0x43 ? frames : at43;
        if (frames == 400) {
            music = sampleMusic();
        }
        if (now == addr::fadeOutEndingCreditsFlow && fadeOutAt < 0) {
            fadeOutAt = frames;
            posed = castInFinalPoses();
        }
    }
    ASSERT_EQ(task(game::kScreenTask), 0u)
        << "the credits ended; the counter at 0x" << std::hex << memory.u16(game::endingCreditsPhase);
    EXPECT_EQ(creditPhases, (std::vector<uint32_t>{addr::fadeInEndingCreditsFlow, addr::updateEndingCreditsFlow,
                                                   addr::fadeOutEndingCreditsFlow}));
    EXPECT_EQ(fadeInFrames, 5 + 16 + 1) << "5 frames of delay, 16 of fade and the one that finds it done";
    // Every value from 1 to 0x43 written, the last 0x43.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 0x43);
    for (uint16_t v = 1; v <= 0x43; ++v) {
        EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << "0x" << std::hex << v;
    }
    EXPECT_EQ(fadeOutAt - at43, 300) << "the fade-out 300 frames after 0x43";
    // Each of the five cast members (Tarrow, Wrenna, Borin, Pippo, Oriel) in
    // a final pose of its own table.
    EXPECT_EQ(posed, (std::vector<int>{1, 1, 1, 1, 1}));
    {
        SCOPED_TRACE("the credits' song");
        expectPlaying(music, 10);
    }
    // The flow goes on at the split-screen select.
    framesUntil([&] { return phase(game::kRaceFlowTask) == addr::handleRaceSplitscreenSelectFlow; }, 20);
    EXPECT_EQ(phase(game::kRaceFlowTask), addr::handleRaceSplitscreenSelectFlow);
}

// Training from the mode select: the main menu's second option, the mode
// select's first (training). Lesson 1 on course 0 with the player alone
// (character 0), five laps, the race in its window behind the opening
// dialog, the pad read by no racer until the zoom has ended; A closes the
// dialog, the zoom takes 16 frames, and the lesson runs with the pad left
// centred until the player's racer enters section 80 (course 0's corridor is
// long enough for it). The lesson end menu (its ramp of 8 frames) opens on
// next lesson; down and A take retry, which sets the same lesson up again
// through its dialog to the lesson end; down twice and A then take quit,
// which leads, after lesson 1, straight back to the main menu. The mode
// select's picture is drawn strictly, not black, and matches its reference.
TEST_F(WholeGame, TrainingLessonsArePlayedThroughTheirDialogsToTheLessonEndMenuThenRetriedAndQuit) {
    namespace rp = game::race_player;
    namespace rs = game::race_session;
    namespace lem = game::lesson_end_menu;
    std::vector<uint32_t> phases;
    const auto note = [&] {
        const uint32_t p = task(game::kScreenTask) != 0 ? phase(game::kScreenTask) : 0;
        if (p != 0 && (phases.empty() || phases.back() != p)) {
            phases.push_back(p);
        }
    };
    const auto seen = [&](uint32_t p) { return std::count(phases.begin(), phases.end(), p); };
    keepMomentPictures([&]() -> Moment {
        // Once it has faded in (the route takes its entry at once).
        const bool shown = phase(game::kMainMenuTask) == addr::updateMainMenuModeSelect;
        return {shown && memory.s16(game::menuFadeAlpha) == 0 ? "mode-select" : "", 2};
    });
    bootToMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    // Down to the mode select, A; A again on its first entry once it reads
    // input (its fade done).
    int modeSelectEntry = -1;
    for (int i = 0; i < 600 && task(game::kScreenTask) == 0; ++i) {
        if (modeSelectEntry < 0 && phase(game::kMainMenuTask) == addr::updateMainMenuModeSelect &&
            memory.s16(game::menuFadeAlpha) == 0) {
            modeSelectEntry = memory.s32(game::screenExitCode);
        }
        os.set_pad(0, menus::trainingPad(view(), i));
        frame();
        ASSERT_FALSE(HasFatalFailure());
    }
    os.set_pad(0, 0);
    EXPECT_EQ(modeSelectEntry, 0) << "the mode select reached, opened on training";
    ASSERT_NE(task(game::kScreenTask), 0u) << "the training task";
    EXPECT_EQ(memory.s16(task(game::kMainMenuTask) + gt::state), game::kGameTaskSuspended);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::initMainMenu);

    // One lesson from its set-up: the dialog closed with A (pressed every
    // other frame while it waits), the zoom, the run to the lesson end menu;
    // gives the section the player's racer stood on when it opened.
    const auto rideLesson = [&](int& zoomFrames, int& runFrames, bool& inputOffBeforeRun) -> int16_t {
        inputOffBeforeRun = true;
        for (int i = 0; i < 600 && phase(game::kScreenTask) != addr::zoomTrainingCourseRaceViewport; ++i) {
            os.set_pad(0, menus::trainingPad(view(), i));
            frame();
            if (HasFatalFailure()) {
                return -1;
            }
            note();
            const bool shown = phase(game::kScreenTask) == addr::fadeInTrainingCourseRace ||
                               phase(game::kScreenTask) == addr::waitForTrainingCourseStartSelection;
            inputOffBeforeRun = inputOffBeforeRun && (!shown || (memory.s32(game::screenExitCode) & 1) == 1);
        }
        os.set_pad(0, 0);
        zoomFrames = 0;
        for (; zoomFrames < 40 && phase(game::kScreenTask) == addr::zoomTrainingCourseRaceViewport; ++zoomFrames) {
            frame();
            if (HasFatalFailure()) {
                return -1;
            }
            note();
            inputOffBeforeRun = inputOffBeforeRun && (memory.s32(game::screenExitCode) & 1) == 1;
        }
        runFrames = 0;
        for (; runFrames < 4000 && phase(game::kScreenTask) == addr::runTrainingCourseUntilLessonEnd; ++runFrames) {
            frame();
            if (HasFatalFailure()) {
                return -1;
            }
            note();
        }
        return memory.s16(game::racePlayerRecord(0) + rp::surfaceHint);
    };
    // The lesson end menu: `downs` presses down once it reads input, then A;
    // the frames until the choice is carried out.
    const auto chooseAtLessonEnd = [&](int downs) {
        uint32_t menu = 0;
        const auto findMenu = [&] {
            for (uint32_t k = 0; k < game::kCallbackTaskCount && menu == 0; ++k) {
                const uint32_t t = game::callbackTaskRecord(k);
                if (memory.s16(t + game::callback_task::inUse) != 0 &&
                    memory.u32(t + game::callback_task::callback) == addr::updateTrainingCourseLessonEndMenu) {
                    menu = t;
                }
            }
            return menu != 0;
        };
        // The darkening ramp of 8 frames creates the menu; its update runs
        // from the pass after.
        EXPECT_EQ(framesUntil(findMenu, 20), 8 + 1);
        ASSERT_NE(menu, 0u) << "the lesson end menu";
        EXPECT_EQ(phase(game::kScreenTask), addr::waitForTrainingCourseLessonEndMenuSelection);
        EXPECT_EQ(memory.u16(menu + lem::option), 0) << "it opens on next lesson";
        for (int d = 0; d < downs; ++d) {
            os.set_pad(0, 0x0400);
            frame();
            os.set_pad(0, 0);
            frame();
        }
        EXPECT_EQ(memory.u16(menu + lem::option), downs);
        os.set_pad(0, 0x8000);
        frame();
        os.set_pad(0, 0);
        note();
    };

    int zoomFrames = 0;
    int runFrames = 0;
    bool inputOff = false;
    const int16_t firstEnd = rideLesson(zoomFrames, runFrames, inputOff);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(memory.u8(game::raceSession + rs::trainingFlag), 1);
    EXPECT_EQ(memory.s16(game::raceSession + rs::courseId), 0);
    EXPECT_EQ(memory.u8(game::raceSession + rs::activeRacerCount), 1);
    EXPECT_EQ(memory.s16(game::raceSession + rs::lapTotal), 5);
    EXPECT_EQ(memory.u8(game::racePlayerRecord(0) + rp::characterId), 0);
    EXPECT_TRUE(inputOff) << "no racer reads the pad before the zoom has ended";
    EXPECT_EQ(zoomFrames, 16);
    ASSERT_EQ(phase(game::kScreenTask), addr::fadeInTrainingCourseLessonEndMenu) << "after " << runFrames;
    EXPECT_EQ(firstEnd, 80) << "lesson 1 ends on section 80";
    // Frames until `done`, the phases noted.
    const auto notedUntil = [&](auto done, int limit) {
        framesUntil(
            [&] {
                note();
                return done();
            },
            limit);
    };
    chooseAtLessonEnd(1);
    ASSERT_FALSE(HasFatalFailure());
    notedUntil([&] { return phase(game::kScreenTask) == addr::fadeInTrainingCourseRace; }, 100);
    ASSERT_EQ(phase(game::kScreenTask), addr::fadeInTrainingCourseRace) << "retry";
    EXPECT_EQ(memory.u8(game::raceSession + rs::trainingFlag), 1) << "the same lesson";

    const int16_t secondEnd = rideLesson(zoomFrames, runFrames, inputOff);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phase(game::kScreenTask), addr::fadeInTrainingCourseLessonEndMenu) << "after " << runFrames;
    EXPECT_EQ(secondEnd, 80);
    EXPECT_TRUE(inputOff);
    chooseAtLessonEnd(2);
    ASSERT_FALSE(HasFatalFailure());
    // Quit after lesson 1: back to the main menu, started afresh.
    notedUntil([&] { return task(game::kScreenTask) == 0; }, 100);
    EXPECT_EQ(task(game::kScreenTask), 0u) << "the training task is gone";
    framesUntil([&] { return phase(game::kMainMenuTask) == addr::updateMainMenu; }, 300);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    EXPECT_EQ(seen(addr::fadeInTrainingCourseRace), 2);
    EXPECT_EQ(seen(addr::waitForTrainingCourseStartSelection), 2) << "a dialog for each lesson";
    EXPECT_EQ(seen(addr::fadeInTrainingCourseLessonEndMenu), 2);
    EXPECT_EQ(seen(addr::fadeOutTrainingCourseLessonEndMenu), 2);
    // Both lessons set up; the start queues its set-up (one empty pass), the
    // retry enters it directly.
    EXPECT_EQ(seen(addr::initTrainingCourseRace), 2);
    EXPECT_EQ(seen(addr::queueTrainingCourseRaceInit), 1);
    afterFrame = nullptr;
    checkPictures(kTrainingPictures);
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
