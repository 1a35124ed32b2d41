// The race setup screen's save stage in the booted game over the scripted OS
// side, with the engine's own Controller Pak emulation on a temporary folder:
// one pak image per port (ports 1 to 3 present through the connected-ports
// mask), each player pressing on their own port when their state waits for
// them. Each scenario is a per-player trail of (state, prompt, failures), the
// save images and money the players end with, and the hand-over to the
// rumble check once the ready counter has counted to 15. The widgets' icons,
// statuses and choice prompts read back from the drawn list.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "corevisor/src/pfs/PakImage.h"
#include "corevisor/src/pfs/Pfs.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/RumbleCheckPrompt.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/ControllerPakSaveImage.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/frontend/DrawnSprites.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"
#include "tests/game/screens/ScreenPasses.h"

namespace phc::test {
namespace save_menu_test {

namespace addr = game::addr;
using Sounds = std::vector<int>;

constexpr uint16_t kA = 0x8000, kStart = 0x1000, kUp = 0x0800, kDown = 0x0400;
constexpr uint32_t kScreen = game::kScreenTask;

struct Step {
    int16_t state;
    int16_t prompt;
    uint8_t failures = 0;
    bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Step& s) {
    return out << "{" << s.state << "," << s.prompt << "," << int(s.failures) << "}";
}
using Trail = std::vector<Step>;

// The game data the stage reads, at addresses of their own.
constexpr uint32_t kHomePositions = 0x80260000;
constexpr uint32_t kPromptOpenTable = 0x80260020;
constexpr uint32_t kNoPakText = 0x80260040;
constexpr uint32_t kNumberFormat = 0x80260060;
constexpr uint32_t kMoneyFormat = 0x80260070;

const pfs::Identity kGameNote = pfs::test::make_identity(0x5158, 0x4E504845, "", "");

// A sheet of `frames` frames with sixteen palettes.
std::vector<uint8_t> compressedSheet(uint32_t frames, uint8_t size) {
    std::vector<menu_test::FrameSpec> specs(frames, menu_test::FrameSpec{size, size});
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 16; ++p) {
        const std::vector<uint16_t> palette = menu_test::distinctPalette(p);
        colours.insert(colours.end(), palette.begin(), palette.end());
    }
    return encode_compressed_asset(menu_test::sheetBytes(specs, colours), 0);
}

class SaveMenu;
// What a port holds: a pak image set up by `pak` (null: a fresh folder's
// blank pak), the rumble result, and a hook the scenario runs once after the
// pass that leaves the player at `hookAt` (the player changes the pak, say).
struct Port {
    void (*pak)(SaveMenu&, int port) = nullptr;
    int32_t motor = 1;
    std::vector<uint16_t> presses;  // each pressed once the player's state waits for it
    Trail trail;
    bool loaded = false;  // the player ends on the loaded save
    Step hookAt = {-1, -1};
    void (*hook)(SaveMenu&, int port) = nullptr;
};

class SaveMenu : public ::testing::Test {
public:
    SaveMenu() : kernel(SyntheticGameData{}, 0xF) {}
    void SetUp() override {
        pfs::configure(folder.path());
        ASSERT_TRUE(pfs::bind_native_routines());
        expose_folder_functions<29>();
        expose_folder_functions<30>();  // the character select the save menu hands on to
        const uint32_t frames[] = {40, 145, 48, 48, 12};
        const uint8_t sizes[] = {16, 8, 16, 8, 16};
        for (size_t i = 0; i < std::size(game::kRaceSetupAssets); ++i) {
            const auto& asset = game::kRaceSetupAssets[i];
            const std::vector<uint8_t> coded = compressedSheet(frames[i], sizes[i]);
            ASSERT_LE(coded.size(), asset.romEnd - asset.romStart);
            kernel.os.place_rom(asset.romStart, coded);
        }
        if (boot) {
            kernel.boot();
            game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
        }
        writeGameData();
    }
    void TearDown() override {
        pfs::shutdown();
        for (uint32_t d = static_cast<uint32_t>(game::ScreenData::saveMenuHomePanelPositions);
             d <= static_cast<uint32_t>(game::ScreenData::saveMenuPanelMoneyFormat); ++d)
            game::setScreenDataAddress(static_cast<game::ScreenData>(d), 0);
    }

    // The status texts (glyph s for state s), the choice images, the course
    // icon order (reversed), the home positions, and the prompt table: every
    // message state opens on the upper choice but 16, which opens on the lower.
    void writeGameData() {
        for (uint32_t s = 0; s <= 18; ++s) {
            kernel.memory.set_u16(game::saveMenuStatusScripts + game::kSaveMenuStatusScriptSize * s, s);
            kernel.memory.set_u16(game::saveMenuStatusScripts + game::kSaveMenuStatusScriptSize * s + 2,
                                  game::glyph_script::kEnd);
            kernel.memory.set_u8(game::saveMenuChoiceFrames + 2 * s, static_cast<uint8_t>(19 + s % 3));
            kernel.memory.set_u8(game::saveMenuChoiceFrames + 2 * s + 1, static_cast<uint8_t>(22 + s % 3));
        }
        for (uint32_t j = 0; j < 9; ++j)
            kernel.memory.set_u16(game::saveMenuCourseIconOrder + 2 * j, static_cast<uint16_t>(10 - j));
        const int16_t home[] = {-136, -96, -136, 4, 4, -96, 4, 4};
        for (uint32_t k = 0; k < 8; ++k)
            kernel.memory.set_u16(kHomePositions + 2 * k, static_cast<uint16_t>(home[k]));
        for (uint32_t s = 7; s <= 16; ++s)
            kernel.memory.set_u8(kPromptOpenTable + s - 7, s == 16 ? 2 : 1);
        const char noPak[] = "NO PAK";
        kernel.memory.set_bytes(kNoPakText, std::vector<uint8_t>(noPak, noPak + sizeof noPak));
        const char format[] = "%d";
        kernel.memory.set_bytes(kNumberFormat, std::vector<uint8_t>(format, format + sizeof format));
        kernel.memory.set_bytes(kMoneyFormat, std::vector<uint8_t>(format, format + sizeof format));
        game::setScreenDataAddress(game::ScreenData::saveMenuHomePanelPositions, kHomePositions);
        game::setScreenDataAddress(game::ScreenData::saveMenuPromptOpenTable, kPromptOpenTable);
        game::setScreenDataAddress(game::ScreenData::saveMenuNoPakText, kNoPakText);
        game::setScreenDataAddress(game::ScreenData::saveMenuPanelNumberFormat, kNumberFormat);
        game::setScreenDataAddress(game::ScreenData::saveMenuPanelMoneyFormat, kMoneyFormat);
    }

    // ---- Paks ----

    void writeImage(int port, const pfs::Image& image) {
        TempFolder::write_file(pfs::emulator()->path_for(port), pfs::test::bytes_of(image));
        pfs::set_port_present(port, true);
    }
    // The game's note on the port's pak, holding `save`'s saved bytes.
    void writeNote(int port, const std::vector<uint8_t>& bytes) {
        int file = -1;
        if (pfs::emulator()->find(port, kGameNote, file) != pfs::kOk) {
            ASSERT_EQ(pfs::emulator()->allocate(port, kGameNote, game::kControllerPakNoteLength, file), pfs::kOk);
        }
        std::vector<uint8_t> note(game::kControllerPakNoteLength, 0);
        std::copy(bytes.begin(), bytes.end(), note.begin());
        ASSERT_EQ(pfs::emulator()->write(port, file, 0, note), pfs::kOk);
    }
    // Port p's save: money 1000 (p + 1), unlock level p, course c placed
    // (c + p) % 4.
    static ControllerPakSaveImage savedImage(int port) {
        ControllerPakSaveImage image;
        image.u32(game::controller_pak_save::savedMoney, 1000u * static_cast<uint32_t>(port + 1));
        image.u8(game::controller_pak_save::passLevel, static_cast<uint8_t>(port));
        for (uint32_t c = 0; c < 11; ++c)
            image.u8(game::controller_pak_save::bestPlacings + c, static_cast<uint8_t>((c + port) % 4));
        return image.seal();
    }

    // ---- Passes ----

    uint32_t screenTask() {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == kScreen)
                return t;
        return 0;
    }
    uint32_t screenPhase() { return screenTask() == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(screenTask(), 0)); }
    Step now(uint32_t i) {
        return {kernel.memory.s16(game::saveMenuStateCell(i)), kernel.memory.s16(game::saveMenuPromptCell(i)),
                kernel.memory.u8(game::saveMenuFailureCell(i))};
    }
    uint8_t promptState() { return kernel.memory.u8(game::raceSetupPromptState); }

    // One game frame with each port holding its buttons; the sounds requested.
    Sounds pass(std::array<uint16_t, 4> pads = {}) {
        for (uint32_t p = 0; p < 4; ++p)
            kernel.os.set_pad(p, pads[p]);
        const uint32_t before = kernel.memory.u32(kSoundEffectQueueWriteIndex);
        const int16_t frame = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == frame; ++i)
            kernel.retrace();
        EXPECT_NE(kernel.memory.s16(game::gameFrameCounter), frame) << "no game frame ran";
        Sounds sounds;
        for (uint32_t i = before; i != kernel.memory.u32(kSoundEffectQueueWriteIndex);
             i = (i + 1) % kSoundEffectQueueLength)
            sounds.push_back(kernel.memory.u8(kSoundEffectQueue + 6 * i + 1));
        return sounds;
    }

    // The screen entered, then handed to the save stage with `players`
    // chosen, the prompt panel published at phase 5 as the count stage
    // leaves it.
    void enterSaveMenu(uint8_t players, uint8_t connected) {
        game::createGameTask(kernel.rdram(), kScreen, addr::initRaceSetupMenu, 100);
        for (int i = 0; i < 20 && screenPhase() != addr::updateRaceSetupPlayerCountMenu; ++i)
            pass();
        ASSERT_EQ(screenPhase(), addr::updateRaceSetupPlayerCountMenu);
        kernel.memory.set_u8(game::connectedControllerCount, connected);
        kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, players);
        kernel.memory.set_u8(game::raceSetupPromptState, 5);
        kernel.memory.set_u16(game::raceSetupPromptAlpha, 256);
        kernel.memory.set_u32(game::gameTaskSlot(screenTask(), 0), addr::initRaceSetupSaveMenu);
        pass();
        ASSERT_EQ(screenPhase(), addr::updateRaceSetupSaveMenu);
    }

    // Whether player i's state machine waits for their press this pass.
    bool waiting(uint32_t i) {
        // The press-to-continue prompt gone (phase 8), the panels in place,
        // no transition running and the first checks shown.
        if (screenPhase() != addr::updateRaceSetupSaveMenu || promptState() != 8 ||
            kernel.memory.u8(game::saveMenuFramePhase) != 1 ||
            kernel.memory.u8(game::saveMenuTransitionPhase + i) != 0 ||
            kernel.memory.u8(game::saveMenuCheckCell(i)) == 1)
            return false;
        const Step s = now(i);
        if (s.prompt == 3 || s.prompt == 4)
            return true;
        return s.prompt == 0 && (s.state == 4 || s.state == 7 || (s.state >= 9 && s.state <= 17));
    }

    // Runs the stage to the hand-over (or `limit` passes): each port's
    // presses go down when its player waits, one pass held, and player 1
    // dismisses the press-to-continue prompt. Returns the passes from the
    // first one after which every player was ready to the hand-over.
    int run(const std::vector<Port>& ports, int limit = 600) {
        std::vector<size_t> next(ports.size(), 0);
        std::vector<int> cooldown(ports.size(), 0);
        std::vector<bool> hooked(ports.size(), false);
        trails.assign(ports.size(), Trail{});
        for (uint32_t i = 0; i < ports.size(); ++i)
            trails[i].push_back(now(i));
        int readyPasses = 0;
        for (int n = 0; n < limit && screenPhase() == addr::updateRaceSetupSaveMenu; ++n) {
            std::array<uint16_t, 4> pads{};
            for (uint32_t i = 0; i < ports.size(); ++i) {
                if (cooldown[i] > 0) {
                    --cooldown[i];
                } else if (i == 0 && promptState() == 6) {
                    pads[0] = kA;
                    cooldown[0] = 2;
                } else if (waiting(i) && next[i] < ports[i].presses.size()) {
                    pads[i] = ports[i].presses[next[i]++];
                    cooldown[i] = 2;
                }
            }
            const Sounds s = pass(pads);
            sounds.insert(sounds.end(), s.begin(), s.end());
            bool allReady = true;
            for (uint32_t i = 0; i < ports.size(); ++i) {
                if (trails[i].back() != now(i))
                    trails[i].push_back(now(i));
                allReady =
                    allReady && kernel.memory.u8(game::racePlayerRecord(i) + game::race_player::menuHighlight) == 1;
                if (!hooked[i] && ports[i].hook != nullptr && now(i) == ports[i].hookAt) {
                    hooked[i] = true;
                    ports[i].hook(*this, static_cast<int>(i));
                }
            }
            if (allReady)
                ++readyPasses;
        }
        return readyPasses;
    }

    // Sets each port's pak and rumble result up.
    void setUpPorts(const std::vector<Port>& ports) {
        pfs::apply_connected_ports((1u << ports.size()) - 1);
        for (uint32_t i = 0; i < ports.size(); ++i) {
            kernel.os.set_motor_init_result(i, ports[i].motor);
            if (ports[i].pak != nullptr)
                ports[i].pak(*this, static_cast<int>(i));
        }
    }

    bool boot = true;  // false: guest memory and the OS side come from a savestate
    TempFolder folder;
    FrontEndHarness kernel;
    std::vector<Trail> trails;
    Sounds sounds;
};

// ---- Paks of the scenarios ----

void saved(SaveMenu& t, int port) { t.writeNote(port, SaveMenu::savedImage(port).saved_bytes()); }
void absent(SaveMenu&, int port) { pfs::set_port_present(port, false); }
void damagedId(SaveMenu& t, int port) {
    pfs::Image image = pfs::test::blank_image();
    image[pfs::kIdBlockOffsets[0] + pfs::kIdChecksum] ^= 0xFF;
    t.writeImage(port, image);
}
// A damaged id whose first repaired image cannot be stored; the second can.
void damagedIdFirstRepairFailing(SaveMenu& t, int port) {
    damagedId(t, port);
    pfs::FileCalls calls = pfs::test::failing_writes(1);
    pfs::configure(t.folder.path(), calls);
    pfs::apply_connected_ports(1u << port);
}
// Nothing sound to repair from.
void wrongSize(SaveMenu&, int port) {
    TempFolder::write_file(pfs::emulator()->path_for(port), std::vector<uint8_t>(1000, 0));
    pfs::set_port_present(port, true);
}
// A note whose byte sum does not match its first word.
void badSum(SaveMenu& t, int port) {
    ControllerPakSaveImage image = SaveMenu::savedImage(port);
    image.u32(0, image.checksum() + 1);
    t.writeNote(port, image.saved_bytes());
}
// A note whose sum matches over a record that breaks the rules.
void ruleBreaking(SaveMenu& t, int port) {
    ControllerPakSaveImage image = SaveMenu::savedImage(port);
    image.trick_score(0, 0, 10000).seal();
    t.writeNote(port, image.saved_bytes());
}
// Another game's note of `pages` pages: 123 - pages pages stay free.
template <int Pages>
void otherNote(SaveMenu&, int port) {
    int file = -1;
    ASSERT_EQ(pfs::emulator()->allocate(port, pfs::test::kNoteA, Pages * 256, file), pfs::kOk);
}
void sixteenNotes(SaveMenu& t, int port) {
    pfs::Image image = pfs::test::blank_image();
    for (int n = 0; n < 16; ++n)
        pfs::test::put_note(image, n, pfs::test::make_identity(0x3030, 0x4E414141 + static_cast<uint32_t>(n), "X", "A"),
                            {pfs::kFirstDataPage + n});
    t.writeImage(port, image);
}
// Hooks: the note becomes readable, the player takes the pak out.
void fixTheSum(SaveMenu& t, int port) { saved(t, port); }
void takeThePakOut(SaveMenu&, int port) { pfs::set_port_present(port, false); }

// ---- The scenarios ----

// The loaded save kept: the three silent checks, the prompt open on the
// upper choice, then 18 through the status transition.
const Trail kLoaded = {{0, 0}, {1, 0}, {2, 0}, {8, 1}, {8, 3}, {8, 5}, {8, 0}, {18, 0}};
// A message state s answered with its prompt's upper choice: fresh data.
Trail freshFrom(int16_t s) { return {{s, 1}, {s, 3}, {s, 5}, {s, 0}, {5, 0}}; }
Trail join(std::initializer_list<Trail> parts) {
    Trail all;
    for (const Trail& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Scenario {
    const char* name;
    std::vector<Port> ports;  // one per player
    uint8_t connected;
    bool promptTable = true;  // false: the game's prompt table is unknown
};
class Scenarios : public SaveMenu, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Scenarios, EachPlayerFollowsTheirPakToASaveAndTheStageHandsOverWhenTheReadyCounterReaches15) {
    const Scenario& c = GetParam();
    if (!c.promptTable)
        game::setScreenDataAddress(game::ScreenData::saveMenuPromptOpenTable, 0);
    setUpPorts(c.ports);
    enterSaveMenu(static_cast<uint8_t>(c.ports.size()), c.connected);
    const int readyPasses = run(c.ports);
    for (uint32_t i = 0; i < c.ports.size(); ++i)
        EXPECT_EQ(trails[i], c.ports[i].trail) << "player " << i + 1;
    ASSERT_EQ(screenPhase(), addr::updateRaceSetupRumblePrompt);
    // The ready counter advanced in the four passes after the one in which
    // the last first check ended (that player was handled, not ready): 4 at
    // the widgets' creation, so the hand-over comes on the eleventh pass
    // after which every player is ready.
    EXPECT_EQ(readyPasses, 11);
    EXPECT_EQ(kernel.memory.u8(game::saveMenuReadyCounter), 15);
    EXPECT_EQ(kernel.memory.u8(game::rumblePromptState), 6);
    uint8_t level = 0;
    for (uint32_t i = 0; i < c.ports.size(); ++i) {
        SCOPED_TRACE(i);
        const Port& p = c.ports[i];
        const uint32_t image = game::controllerPakSaveImage(i);
        const int32_t money = kernel.memory.s32(game::racePlayerRecord(i) + game::race_player::money);
        EXPECT_EQ(kernel.memory.u8(game::rumblePakPresent + i), p.motor == 1 ? 0 : 1);
        EXPECT_EQ(kernel.memory.u8(game::saveMenuTransitionPhase + i), 3) << "the status closes at the hand-over";
        if (p.loaded) {
            EXPECT_EQ(kernel.memory.bytes(image, game::kControllerPakSavedBytes), savedImage(i).saved_bytes());
            EXPECT_EQ(money, 1000 * static_cast<int32_t>(i + 1));
            level = std::max(level, static_cast<uint8_t>(i));
        } else {
            EXPECT_EQ(kernel.memory.u32(image), 0u) << "the default record's checksum";
            EXPECT_EQ(money, 0);
            EXPECT_EQ(kernel.memory.u8(image + game::controller_pak_save::passLevel), 0);
            EXPECT_EQ(kernel.memory.u8(image + game::controller_pak_save::courseSlotList + 1), 1);
        }
    }
    EXPECT_EQ(kernel.memory.u8(game::raceSetupUnlockLevel), level);
}

Port loadedPort() { return {saved, 1, {kA}, kLoaded, true}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Scenarios, ::testing::Values(
    Scenario{"SavesEverywhere", {loadedPort(), loadedPort(), loadedPort(), loadedPort()}, 4},
    // The lower choice on a loaded save: fresh data instead.
    Scenario{"ALoadedSaveDeclined", {
        {saved, 1, {kDown | kA}, {{0, 0}, {1, 0}, {2, 0}, {8, 1}, {8, 3}, {8, 6}, {8, 0}, {5, 0}}}}, 1},
    Scenario{"NoPakAndABlankPak", {
        {absent, 1, {kA, kA}, join({{{0, 0}, {10, 0}}, freshFrom(10)})},
        {nullptr, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {9, 0}}, freshFrom(9)})}}, 2},
    // A damaged id: repaired (15), checked again, then a blank pak (9); with a
    // rumble pak seen first it reads as a rumble pak (16), whose prompt opens
    // on the lower choice.
    Scenario{"ADamagedIdWithAndWithoutARumblePak", {
        {damagedId, 1, {kA, kDown | kA, kA, kA, kA},
         join({{{0, 0}, {7, 0}, {7, 1}, {7, 3}, {7, 6}, {7, 0}, {3, 0}, {15, 0}, {0, 0}, {1, 0}, {9, 0}}, freshFrom(9)})},
        {damagedId, 0, {kA, kUp | kA}, {{0, 0}, {16, 0}, {16, 2}, {16, 4}, {16, 5}, {16, 0}, {5, 0}}}}, 2},
    // A repair failing once, then succeeding: repaired (15), not stuck at one failure.
    Scenario{"ARepairFailingOnceThenSucceeding", {
        {damagedIdFirstRepairFailing, 1, {kA, kDown | kA, kA, kA, kA},
         join({{{0, 0}, {7, 0}, {7, 1}, {7, 3}, {7, 6}, {7, 0}, {3, 0}, {3, 0, 1}, {3, 0}, {15, 0}, {0, 0}, {1, 0}, {9, 0}},
               freshFrom(9)})}}, 1},
    // Three failed repairs (14), the follow-up (17), the pak taken out, no pak.
    Scenario{"ARepairFailingThreeTimes", {
        {wrongSize, 1, {kA, kDown | kA, kA, kA, kA, kA},
         join({{{0, 0}, {7, 0}, {7, 1}, {7, 3}, {7, 6}, {7, 0}, {3, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 0}, {14, 0}, {17, 0},
                {0, 0}, {10, 0}}, freshFrom(10)}),
         false, {17, 0}, takeThePakOut}}, 1},
    // Reads failing three times in the silent checks end in 13 at once; once
    // or twice, and the next read succeeds.
    Scenario{"ReadsFailingOneToThreeTimes", {
        {badSum, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {2, 0}, {2, 0, 1}, {2, 0, 2}, {13, 0}}, freshFrom(13)})},
        {badSum, 1, {kA}, {{0, 0}, {1, 0}, {2, 0}, {2, 0, 1}, {8, 1}, {8, 3}, {8, 5}, {8, 0}, {18, 0}}, true, {2, 0, 1}, fixTheSum},
        {badSum, 1, {kA}, {{0, 0}, {1, 0}, {2, 0}, {2, 0, 1}, {2, 0, 2}, {8, 1}, {8, 3}, {8, 5}, {8, 0}, {18, 0}}, true,
         {2, 0, 2}, fixTheSum}}, 3},
    // A note that matches its sum but breaks the record rules reads as
    // unreadable, like a damaged one.
    Scenario{"ARuleBreakingNote", {
        {ruleBreaking, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {2, 0}, {2, 0, 1}, {2, 0, 2}, {13, 0}}, freshFrom(13)})}}, 1},
    // 121 free pages leave room for the note (9), 120 do not (11); a full
    // note table (12).
    Scenario{"FreePagesAndNotes", {
        {otherNote<2>, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {9, 0}}, freshFrom(9)})},
        {otherNote<3>, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {11, 0}}, freshFrom(11)})},
        {sixteenNotes, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {12, 0}}, freshFrom(12)})}}, 3},
    // Fewer players than controllers: only the players are handled.
    Scenario{"OnePlayerOfFour", {loadedPort()}, 4},
    // Without the game's prompt table a message state still opens its
    // prompt, on the upper choice, so a first-time player gets past.
    Scenario{"NoPromptTableABlankPakNoPakAndAnUnreadableSave", {
        {nullptr, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {9, 0}}, freshFrom(9)})},
        {absent, 1, {kA, kA}, join({{{0, 0}, {10, 0}}, freshFrom(10)})},
        {badSum, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {2, 0}, {2, 0, 1}, {2, 0, 2}, {13, 0}}, freshFrom(13)})}}, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- The stages of one player's save, pass by pass ----

class Timeline : public SaveMenu {
protected:
    uint32_t widget(uint32_t entry) { return kernel.memory.u32(game::menuWidgetTask(entry)); }
    int16_t frameX(uint32_t k) { return kernel.memory.s16(widget(1) + game::save_panel_frame::x + 2 * k); }
    int16_t frameY(uint32_t k) { return kernel.memory.s16(widget(1) + game::save_panel_frame::y + 2 * k); }
    int16_t statusAlpha() { return kernel.memory.s16(widget(3) + game::save_status::alpha); }
    int16_t promptSize() { return kernel.memory.s16(widget(2) + game::save_choice::size); }
    int16_t upperY() { return kernel.memory.s16(widget(2) + game::save_choice::upperY); }
    int16_t lowerY() { return kernel.memory.s16(widget(2) + game::save_choice::lowerY); }
    uint8_t checks() { return kernel.memory.u8(game::saveMenuCheckCell(0)); }
};

TEST_F(Timeline, SilentChecksThenWidgetsOnTheFifthPassASlideOfNinePassesThePromptAndATransition) {
    pfs::apply_connected_ports(0x1);
    saved(*this, 0);
    enterSaveMenu(1, 1);
    // The silent checks: probe, note search, read; the read ends the first
    // check (count 1) with the prompt at 1 and nothing of the menu exists.
    std::vector<int16_t> states;
    for (int i = 0; i < 3; ++i) {
        pass();
        states.push_back(now(0).state);
    }
    EXPECT_EQ(states, (std::vector<int16_t>{1, 2, 8}));
    EXPECT_EQ(now(0).prompt, 1);
    EXPECT_EQ(checks(), 1);
    // Four more passes with the count at 1: the widgets on the fourth, the
    // fifth such pass counting the one that ended the check.
    for (int i = 0; i < 3; ++i) {
        pass();
        EXPECT_EQ(widget(1), 0u) << i;
    }
    EXPECT_EQ(kernel.memory.u8(game::saveMenuCreationDelay), 4);
    pass();
    ASSERT_NE(widget(1), 0u);
    ASSERT_NE(widget(2), 0u);
    ASSERT_NE(widget(3), 0u);
    EXPECT_EQ(checks(), 2);
    EXPECT_EQ(kernel.memory.u8(game::saveMenuCreationDelay), 0);
    EXPECT_EQ(kernel.memory.u8(game::saveMenuReadyCounter), 4) << "the pass that ended the check was not all-ready";
    EXPECT_EQ(frameX(0), -276) << "the inits ran in the creating pass; the first step comes on the next";
    // The slide: 16 steps a pass, the last pass 12; the rise spread over the
    // run; the status trails the frame by one pass; the prompt opens meanwhile.
    std::vector<int> sizes;
    for (int p = 1; p <= 9; ++p) {
        const int16_t before = frameX(0);
        pass();
        const int steps = std::min(16 * p, 140);
        const int rise = 68 * steps / 140;
        EXPECT_EQ(frameX(0), -276 + steps) << "pass " << p;
        EXPECT_EQ(frameX(2), 144 - steps);
        EXPECT_EQ(frameY(0), -164 + rise);
        EXPECT_EQ(frameY(3), 72 - rise);
        EXPECT_EQ(kernel.memory.s16(widget(3) + game::save_status::x), before) << "pass " << p;
        EXPECT_EQ(kernel.memory.u8(game::saveMenuFramePhase), p == 9 ? 1 : 0) << "pass " << p;
        EXPECT_EQ(kernel.memory.s16(game::saveMenuPanelX + 2), frameX(1));
        sizes.push_back(promptSize());
        EXPECT_EQ(promptState(), 5);
    }
    EXPECT_EQ(sizes, (std::vector<int>{8, 16, 24, 32, 32, 32, 32, 32, 32}));
    EXPECT_EQ(now(0).prompt, 3);
    EXPECT_EQ(upperY(), -52 + 16);
    EXPECT_EQ(lowerY(), -52 + 32);
    EXPECT_EQ(frameY(1), 4);
    // In place: the press-to-continue prompt; only port 0's A counts, and
    // nobody is handled until the prompt has gone.
    pass();
    EXPECT_EQ(promptState(), 6);
    EXPECT_TRUE(pass({0, kA, kA, kA}).empty());
    pass();
    EXPECT_EQ(promptState(), 6);
    pass({kA});
    EXPECT_EQ(pass(), Sounds{1});
    EXPECT_EQ(promptState(), 7);
    EXPECT_EQ(kernel.memory.s16(game::raceSetupPromptAlpha), 255 - 48);
    pass({kA});
    EXPECT_TRUE(pass().empty()) << "A while the prompt fades is not read";
    EXPECT_EQ(now(0).prompt, 3);
    for (int i = 0; i < 10 && promptState() != 8; ++i)
        pass();
    EXPECT_EQ(promptState(), 8);
    // The choice taken: the prompt closes in four passes and completes in
    // its draw; the status fades out in seven passes, switches, fades in.
    pass({kA});
    EXPECT_EQ(pass(), Sounds{1});
    EXPECT_EQ(now(0).prompt, 5);
    EXPECT_EQ(kernel.memory.s16(game::saveMenuPendingState), 18);
    std::vector<int> closing;
    while (now(0).prompt == 5 && closing.size() < 10) {
        closing.push_back(promptSize());
        pass();
    }
    EXPECT_EQ(closing, (std::vector<int>{24, 16, 8})) << "the first step in the pass that took the choice";
    EXPECT_EQ(promptSize(), 0);
    EXPECT_EQ(upperY(), -52);
    EXPECT_EQ(lowerY(), -52);
    EXPECT_EQ(kernel.memory.u8(game::saveMenuTransitionPhase), 2);
    std::vector<int> alphas;
    std::vector<int16_t> trailStates;
    for (int i = 0; i < 14; ++i) {
        pass();
        alphas.push_back(statusAlpha());
        trailStates.push_back(now(0).state);
    }
    EXPECT_EQ(alphas, (std::vector<int>{218, 180, 142, 104, 66, 28, 0, 38, 76, 114, 152, 190, 228, 256}));
    EXPECT_EQ(trailStates, (std::vector<int16_t>{8, 8, 8, 8, 8, 8, 18, 18, 18, 18, 18, 18, 18, 18}));
    EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(0) + game::race_player::menuHighlight), 0)
        << "ready only once the status has faded in again";
    pass();
    EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(0) + game::race_player::menuHighlight), 1);
    EXPECT_EQ(kernel.memory.u8(game::saveMenuReadyCounter), 5);
}

// ---- The choice input ----

struct ChoiceCase {
    const char* name;
    int16_t state;   // the player's state under the prompt
    int16_t cursor;  // 3 upper, 4 lower
    uint16_t pad;
    int16_t prompt;   // the sub-state after the pass
    int16_t pending;  // saveMenuPendingState after it (-1: untouched)
    bool fresh;       // the save image was rewritten with the defaults
    Sounds sounds;
};
class ChoiceInput : public SaveMenu, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceInput, MovesUpThenDownAndTakesTheChoiceUnderTheCursor) {
    const ChoiceCase& c = GetParam();
    pfs::apply_connected_ports(0x3);
    enterSaveMenu(2, 2);
    // Player 2 (port 1) with the prompt open; the menu past its first checks.
    kernel.memory.set_u8(game::saveMenuCheckCell(0), 2);
    kernel.memory.set_u16(game::saveMenuStateCell(0), game::kSaveMenuReadyFresh);
    kernel.memory.set_u8(game::saveMenuCheckCell(1), 2);
    kernel.memory.set_u16(game::saveMenuStateCell(1), static_cast<uint16_t>(c.state));
    kernel.memory.set_u16(game::saveMenuPromptCell(1), static_cast<uint16_t>(c.cursor));
    kernel.memory.set_u8(game::raceSetupPromptState, 8);
    kernel.memory.set_u16(game::saveMenuPendingState + 2, 0xFFFF);
    ControllerPakSaveImage loaded = savedImage(1);
    loaded.place(kernel.memory, 1);
    kernel.memory.set_u32(game::racePlayerRecord(1) + game::race_player::money, 2000);
    pass({0, c.pad});
    const Sounds sounds = pass();
    EXPECT_EQ(now(1).prompt, c.prompt);
    EXPECT_EQ(kernel.memory.s16(game::saveMenuPendingState + 2), c.pending);
    EXPECT_EQ(sounds, c.sounds);
    EXPECT_EQ(kernel.memory.u8(game::controllerPakSaveImage(1) + game::controller_pak_save::passLevel),
              c.fresh ? 0 : 1);
    EXPECT_EQ(kernel.memory.s32(game::racePlayerRecord(1) + game::race_player::money), c.fresh ? 0 : 2000);
    EXPECT_EQ(now(1).state, c.state) << "the state changes only when the prompt has closed";
}

// clang-format off
const ChoiceCase kChoiceCases[] = {
    {"UpAndDownTogetherFromTheLowerMoveUpAndBackDown", 8, 4, kUp | kDown, 4, -1, false, {25, 25}},
    {"DownOnTheLowerIsSilent", 8, 4, kDown, 4, -1, false, {}},
    {"UpWithAFromTheLowerTakesTheUpper", 8, 4, kUp | kA, 5, 18, false, {25, 1}},
    {"TheLoadedSaveDeclined", 8, 3, kDown | kStart, 6, 5, true, {25, 1}},
    {"ADamagedIdRetried", 7, 3, kA, 5, 4, false, {1}},
    {"ADamagedIdRepaired", 7, 4, kA, 6, 3, false, {1}},
    {"NoPakGoesOnWithFreshData", 10, 3, kA, 5, 5, true, {1}},
    {"NoPakChecksAgain", 10, 4, kStart, 6, 4, false, {1}},
    {"NoInputWhileOpening", 9, 1, kA, 1, -1, false, {}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, ChoiceInput, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Edges ----

TEST_F(SaveMenu, TheEntryStopsAtFourPlayersAndAStatePastTheTableHasNoHandler) {
    pfs::apply_connected_ports(0x1);
    // A fifth record's ready flag would be the current game task's top byte,
    // a sixth's this byte.
    const uint32_t sixth = game::racePlayerRecord(0) + 5 * game::kRacePlayerSize + game::race_player::menuHighlight;
    kernel.memory.set_u8(sixth, 0x5A);
    for (uint32_t i = 0; i < 4; ++i)
        kernel.memory.set_u8(game::racePlayerRecord(i) + game::race_player::menuHighlight, 1);
    enterSaveMenu(1, 9);
    EXPECT_EQ(kernel.memory.u8(sixth), 0x5A);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(i) + game::race_player::menuHighlight), 0) << i;
    // State 19 (the character select's): no handler, never ready, no request.
    kernel.memory.set_u16(game::saveMenuStateCell(0), 19);
    const size_t before = kernel.os.sent().size();
    for (int i = 0; i < 5; ++i)
        pass({kA});
    for (size_t m = before; m < kernel.os.sent().size(); ++m) {
        const auto& sent = kernel.os.sent()[m];
        if (sent.queue == game::controllerRequestQueue) {
            EXPECT_TRUE(sent.message == game::kControllerRead || sent.message == game::kRumbleMotorStop)
                << std::hex << sent.message;
        }
    }
    EXPECT_EQ(kernel.memory.u8(game::racePlayerRecord(0) + game::race_player::menuHighlight), 0);
    EXPECT_EQ(now(0).state, 19);
}

// ---- From a new game to the character select ----

TEST_F(SaveMenu, ANewGameOfTwoReachesTheCharacterSelectWithTheSavedAndTheBlankPaksImages) {
    pfs::apply_connected_ports(0x3);
    saved(*this, 0);
    kernel.memory.set_u8(game::connectedControllerCount, 2);
    // The rumble check's messages end at once.
    for (uint32_t message = 0; message < 8; ++message)
        kernel.memory.set_u16(game::rumbleCheckPromptMessageScripts + game::kRumbleCheckPromptMessageStride * message,
                              game::glyph_script::kEnd);
    // The main menu's start: the race flow as task 2 from the new game's set-up.
    game::createGameTask(kernel.rdram(), game::kRaceFlowTask, addr::initNewGameSaveData, 100);
    const auto flowPhase = [&] {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == game::kRaceFlowTask)
                return kernel.memory.u32(game::gameTaskSlot(t, 0));
        return 0u;
    };
    // The player count: A on the prompt, down to two, A.
    const auto count = [&] { return kernel.memory.u8(game::raceSession + game::race_session::playerCount); };
    const auto gate = [&] {
        return screenTask() == 0
                   ? 0
                   : kernel.memory.s32(game::gameTaskUserWord(screenTask(), game::race_setup_task::inputGate));
    };
    bool confirmed = false;
    for (int i = 0; i < 300 && screenPhase() != addr::updateRaceSetupSaveMenu; ++i) {
        uint16_t pad = 0;
        if (i % 2 == 0 && screenPhase() == addr::updateRaceSetupPlayerCountMenu) {
            if (promptState() == 1)
                pad = kA;
            else if (gate() == 1 && count() == 1)
                pad = kDown;
            else if (gate() == 1 && count() == 2 && !confirmed) {
                pad = kA;
                confirmed = true;
            }
        }
        pass({pad});
    }
    ASSERT_EQ(screenPhase(), addr::updateRaceSetupSaveMenu);
    ASSERT_EQ(count(), 2);
    // The save menu: player 1 keeps the loaded save, player 2 takes fresh data.
    run({loadedPort(), {nullptr, 1, {kA, kA}, join({{{0, 0}, {1, 0}, {9, 0}}, freshFrom(9)})}});
    EXPECT_EQ(trails[0], kLoaded);
    ASSERT_EQ(screenPhase(), addr::updateRaceSetupRumblePrompt);
    // The rumble check without rumble paks: A to every message, "go on" to the question.
    for (int i = 0; i < 400 && screenPhase() == addr::updateRaceSetupRumblePrompt; ++i) {
        const uint16_t answer = kernel.memory.u8(game::rumblePromptState) == 9 ? kUp | kA : kA;
        pass({static_cast<uint16_t>(i % 2 == 0 ? answer : 0)});
    }
    // The screen's task goes on to the character select (its own tests run it
    // from this hand-over) while the flow waits in the character set-up.
    EXPECT_EQ(screenPhase(), addr::initCharacterSelectMenu);
    EXPECT_EQ(flowPhase(), addr::routeRaceCharacterSetupFlow);
    // Port 0 holds the note's image, port 1 the default record (as the
    // untouched ports 2 and 3 do), and the unlock level is the save's.
    const std::vector<uint8_t> image0 =
        kernel.memory.bytes(game::controllerPakSaveImage(0), game::kControllerPakSavedBytes);
    EXPECT_EQ(image0, savedImage(0).saved_bytes());
    EXPECT_EQ(kernel.memory.bytes(game::controllerPakSaveImage(1), game::kControllerPakSaveDataSize),
              kernel.memory.bytes(game::controllerPakSaveImage(2), game::kControllerPakSaveDataSize));
    EXPECT_EQ(kernel.memory.u8(game::controllerPakSaveImage(1) + game::controller_pak_save::courseSlotList + 2), 2);
    EXPECT_EQ(kernel.memory.s32(game::racePlayerRecord(0) + game::race_player::money), 1000);
    EXPECT_EQ(kernel.memory.s32(game::racePlayerRecord(1) + game::race_player::money), 0);
    EXPECT_EQ(kernel.memory.u8(game::raceSetupUnlockLevel), 0);
}

// ---- A savestate of the save menu ----

// The fixture outside a test of its own, to run two harnesses in one test.
class Harness : public SaveMenu {
public:
    explicit Harness(bool booted) { boot = booted; }
    void TestBody() override {}
};

TEST(SaveMenuSavestate, FourPlayersSavedBeforeTheirFirstChecksRunOnToTheSameTrailInAFreshHarness) {
    const std::vector<Port> ports = {
        loadedPort(),
        {nullptr, 1, {kA, kA}, {}},
        {absent, 1, {kA, kDown | kA, kA, kA, kA}, {}},
        {damagedId, 0, {kA, kUp | kA}, {}},
    };
    std::vector<uint8_t> memory;
    ScriptedOs::Snapshot os;
    std::vector<Trail> trails;
    std::vector<uint8_t> after;
    const auto cells = [](Harness& h) {
        std::vector<uint8_t> out = h.kernel.memory.bytes(game::frontEndSession, game::front_end_session::size);
        const std::vector<uint8_t> images =
            h.kernel.memory.bytes(game::controllerPakSaveData, 4 * game::kControllerPakSaveDataSize);
        out.insert(out.end(), images.begin(), images.end());
        return out;
    };
    {
        Harness first(true);
        first.SetUp();
        first.setUpPorts(ports);
        first.enterSaveMenu(4, 4);
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_EQ(first.now(i), (Step{0, 0})) << "player " << i + 1 << " before the first check";
        memory = first.kernel.memory.bytes(guest::kRdramBase, guest::kConsoleMemorySize);
        os = first.kernel.os.snapshot();
        first.run(ports);
        trails = first.trails;
        after = cells(first);
        ASSERT_EQ(first.screenPhase(), addr::updateRaceSetupRumblePrompt);
        first.TearDown();
    }
    Harness fresh(false);
    fresh.SetUp();
    fresh.setUpPorts(ports);
    fresh.kernel.memory.set_bytes(guest::kRdramBase, memory);
    fresh.kernel.watch->memory_replaced(fresh.kernel.rdram());
    fresh.kernel.os.restore(os);
    fresh.run(ports);
    EXPECT_EQ(fresh.trails, trails);
    EXPECT_EQ(fresh.screenPhase(), addr::updateRaceSetupRumblePrompt);
    EXPECT_TRUE(cells(fresh) == after) << "the session's cells and the four save images";
    EXPECT_GT(trails[2].size(), 8u) << "the third player went through a retry";
    fresh.TearDown();
}

// ---- The widgets as drawn ----

// The save stage's icons, status and choice prompts read back from the drawn
// list, on a 320 x 240 area with its origin at (160, 120): the widget sheet
// (slot 33) of 40 frames of 16 x 16 in 16 palettes, where palette selector p
// above 0 picks palette p - 1 and 0 the frame's own (palette 0); the level
// font in slot 35 (8-pixel cells). Player 0's panel at rest at (-136, -96),
// screen (24, 24); player 1's at (-136, 4), screen (24, 124). Two players.
struct SaveStageDrawn {
    SaveStageDrawn() : memory(world.memory), rdram(world.rdram()) {
        world.setDrawArea(320, 240, 160, 120);
        game::initCallbackTaskScheduler(rdram, 0);
        std::vector<uint16_t> colours;
        for (uint32_t p = 1; p <= 16; ++p)
            for (uint16_t c : menu_test::distinctPalette(p))
                colours.push_back(c);
        sheet = world.placeInSlot(
            game::kRaceSetupWidgetSheetSlot,
            menu_test::sheetBytes(std::vector<menu_test::FrameSpec>(kFrames, menu_test::FrameSpec{16, 16, 0}),
                                  colours));
        const std::vector<uint8_t> fontBytes = menu_test::levelFontBytes(48, 8);
        font = world.placeInSlot(game::kDefaultMenuFontBank + 1, fontBytes);
        fontEnd = font + static_cast<uint32_t>(fontBytes.size());
        memory.set_u8(game::raceSession + game::race_session::playerCount, 2);
        // The count prompt has faded out.
        const uint32_t prompt = widget(game::initRaceSetupPlayerCountPrompt);
        memory.set_u8(prompt + game::race_setup_prompt::phase, 8);
        memory.set_u32(game::menuWidgetTask(game::kPlayerCountPromptEntry), prompt);
        frame = widget(game::initRaceSetupSavePanelFrame);
        memory.set_u32(game::menuWidgetTask(game::kSavePanelFrameEntry), frame);
        const int16_t restX[] = {-136, -136, 4, 4}, restY[] = {-96, 4, -96, 4};
        for (uint32_t k = 0; k < 4; ++k) {
            memory.set_u16(frame + game::save_panel_frame::x + 2 * k, static_cast<uint16_t>(restX[k]));
            memory.set_u16(frame + game::save_panel_frame::y + 2 * k, static_cast<uint16_t>(restY[k]));
            memory.set_u16(game::saveMenuPanelX + 2 * k, static_cast<uint16_t>(restX[k]));
            memory.set_u16(game::saveMenuPanelY + 2 * k, static_cast<uint16_t>(restY[k]));
        }
    }
    uint32_t widget(void (*init)(uint8_t*, uint32_t)) {
        const uint32_t task = game::createCallbackTask(rdram, game::addr::raceSetupMenuNoop, 0, 99);
        init(rdram, task);
        return task;
    }
    std::vector<menu_test::DrawnSprite> drawn(void (*draw)(uint8_t*, uint32_t), uint32_t task) {
        world.taken();
        draw(rdram, task);
        return menu_test::withGlyphLevels(rdram, menu_test::drawnSprites(world.taken()), font, fontEnd);
    }
    // Frame `image` at screen (x, y) with palette selector `selector`.
    menu_test::DrawnSprite sprite(uint32_t image, int x, int y, uint32_t selector, int shade) {
        return {x,
                y,
                16,
                16,
                menu_test::frameImage(rdram, sheet, image),
                menu_test::sheetPalette(sheet, kFrames, selector == 0 ? 0 : selector - 1),
                shade};
    }
    menu_test::DrawnSprite glyph(uint32_t code, int x, int y, int level) {
        return {x, y, 8, 16, menu_test::frameImage(rdram, font, code), 0, level};
    }
    static constexpr uint32_t kFrames = 40;
    menu_test::MenuWorld world;
    GuestRdram& memory;
    uint8_t* rdram;
    uint32_t sheet = 0, font = 0, fontEnd = 0, frame = 0;
};

// Course row position j shows course 10 - j. Player 0 at unlock level 2, its
// course 10 placed 1 and course 8 placed 2: level icons (frame 25) at (24 +
// 4 + 16j, 24 + 17) = (28, 41), (44, 41) lit (256) and (60, 41) dimmed
// (112), selectors 9 - j = 9, 8, 7; 6 + 2 = 8 course icons (frame 26 + j) at
// (24 + 2 + 14j, 24 + 39) = (26 + 14j, 63): j = 0 placed 1 (256, selector 1
// + 6 = 7), j = 2 placed 2 (256, selector 8), the others dimmed (112,
// selector 9). Player 1 at level 0: one dimmed level icon at (28, 141), six
// dimmed course icons at (26 + 14j, 163).
TEST(SaveStageDrawnIcons, TheLevelRowLightsTheReachedLevelsAndTheCourseRowThePlacedCourses) {
    SaveStageDrawn t;
    for (uint32_t j = 0; j < 9; ++j)
        t.memory.set_u16(game::saveMenuCourseIconOrder + 2 * j, static_cast<uint16_t>(10 - j));
    const uint32_t first = game::controllerPakSaveImage(0), second = game::controllerPakSaveImage(1);
    t.memory.set_u8(first + game::controller_pak_save::passLevel, 2);
    t.memory.set_u8(second + game::controller_pak_save::passLevel, 0);
    for (uint32_t c = 0; c < 11; ++c) {
        t.memory.set_u8(first + game::controller_pak_save::bestPlacings + c, c == 10 ? 1 : c == 8 ? 2 : 0);
        t.memory.set_u8(second + game::controller_pak_save::bestPlacings + c, 0);
    }
    const uint32_t icons = t.widget(game::initRaceSetupSavePanelIcons);
    game::updateRaceSetupSavePanelIcons(t.rdram, icons);
    std::vector<menu_test::DrawnSprite> expected = {t.sprite(25, 28, 41, 9, 256), t.sprite(25, 44, 41, 8, 256),
                                                    t.sprite(25, 60, 41, 7, 112)};
    for (int j = 0; j < 8; ++j) {
        const uint32_t image = static_cast<uint32_t>(26 + j);
        expected.push_back(j == 0   ? t.sprite(image, 26, 63, 7, 256)
                           : j == 2 ? t.sprite(image, 54, 63, 8, 256)
                                    : t.sprite(image, 26 + 14 * j, 63, 9, 112));
    }
    expected.push_back(t.sprite(25, 28, 141, 9, 112));
    for (int j = 0; j < 6; ++j)
        expected.push_back(t.sprite(static_cast<uint32_t>(26 + j), 26 + 14 * j, 163, 9, 112));
    EXPECT_EQ(t.drawn(game::drawRaceSetupSavePanelIcons, icons), expected);
}

// Player 0 without a note (state 9), its status shown: the banner, frames 8
// and 9 at (x - 2, y + 12) = (22, 36) and (x + 62, y + 12) = (86, 36) as
// stored; its script (glyphs 29, 30) at (x + 2, y + 16) = (26, 40) and (34,
// 40) at 256 (white 31); the A icon at (x + 112, y + 32) = (136, 56), frame 6
// with the blink counted from 8 to 9. Player 1 fading in to fresh data
// (state 5) from 76: 76 + 38 = 114, the banner at (22, 136) and (86, 136)
// with the message, its glyphs (25, 26) at (26, 140) and (34, 140) at 31 *
// 114 / 256 = 13.8 -> 13; no A icon.
TEST(SaveStageDrawnStatus, TheBannersTheMessagesAtTheirAlphaAndTheAIconOnlyOnTheShownWait) {
    SaveStageDrawn t;
    for (uint32_t s : {9u, 5u}) {
        const uint32_t script = game::saveMenuStatusScripts + game::kSaveMenuStatusScriptSize * s;
        t.memory.set_u16(script, static_cast<uint16_t>(20 + s));
        t.memory.set_u16(script + 2, static_cast<uint16_t>(21 + s));
        t.memory.set_u16(script + 4, game::glyph_script::kEnd);
    }
    t.memory.set_u16(game::saveMenuStateCell(0), game::kSaveMenuNoNote);
    t.memory.set_u16(game::saveMenuPromptCell(0), game::kSavePromptClosed);
    t.memory.set_u16(game::saveMenuStateCell(1), game::kSaveMenuReadyFresh);
    const uint32_t status = t.widget(game::initRaceSetupSaveStatusWidgets);
    namespace st = game::save_status;
    t.memory.set_u16(status + st::alpha + 2, 76);
    t.memory.set_u8(status + st::phase + 1, game::kSaveTransitionFadingIn);
    t.memory.set_u8(game::saveMenuTransitionPhase + 1, game::kSaveTransitionFadingIn);
    t.memory.set_u8(status + st::blink, 8);
    game::updateRaceSetupSaveStatusWidgets(t.rdram, status);
    EXPECT_EQ(t.drawn(game::drawRaceSetupSaveStatusWidgets, status),
              (std::vector<menu_test::DrawnSprite>{
                  t.sprite(8, 22, 36, 0, 256), t.sprite(9, 86, 36, 0, 256), t.glyph(29, 26, 40, 31),
                  t.glyph(30, 34, 40, 31), t.sprite(6, 136, 56, 0, 256), t.sprite(8, 22, 136, 0, 114),
                  t.sprite(9, 86, 136, 0, 114), t.glyph(25, 26, 140, 13), t.glyph(26, 34, 140, 13)}));
}

// Player 0's prompt after the save was read (state 8, choices 20 over 21) at
// (-112, -52), screen (48, 68). Opened towards the lower choice (sub-state
// 2): four passes of 8 take the upper choice 16 down and the lower one 32
// down, to screen 84 and 100, sub-state 4; the cursor pulse's first step
// 256 - 9 = 247. Frame 21 at (48, 100) bright (256), frame 20 at (48, 84)
// dim (96), the cursor (frame 18) at the upper y + 16 * 4 - 48 = 100, in
// selector 0 + 7. Closing after the lower choice (sub-state 6): four passes
// bring both back to 68, the lower still bright; no cursor; that draw ends
// the prompt.
TEST(SaveStageDrawnChoice, ThePromptOpensTowardsTheLowerChoiceWithTheCursorAndClosesBack) {
    SaveStageDrawn t;
    t.memory.set_u8(game::saveMenuChoiceFrames + 2 * 8, 20);
    t.memory.set_u8(game::saveMenuChoiceFrames + 2 * 8 + 1, 21);
    t.memory.set_u16(game::saveMenuStateCell(0), game::kSaveMenuSaveRead);
    t.memory.set_u16(game::saveMenuStateCell(1), game::kSaveMenuNoNote);
    t.memory.set_u16(game::saveMenuPromptCell(1), game::kSavePromptClosed);
    t.memory.set_u16(game::saveMenuPromptCell(0), game::kSavePromptOpeningLower);
    const uint32_t choice = t.widget(game::initRaceSetupSaveChoicePrompts);
    for (int u = 0; u < 4; ++u)
        game::updateRaceSetupSaveChoicePrompts(t.rdram, choice);
    EXPECT_EQ(t.drawn(game::drawRaceSetupSaveChoicePrompts, choice),
              (std::vector<menu_test::DrawnSprite>{t.sprite(21, 48, 100, 0, 256), t.sprite(20, 48, 84, 0, 96),
                                                   t.sprite(18, 48, 100, 7, 247)}))
        << "open on the lower choice";
    t.memory.set_u16(game::saveMenuPromptCell(0), game::kSavePromptClosingLower);
    for (int u = 0; u < 4; ++u)
        game::updateRaceSetupSaveChoicePrompts(t.rdram, choice);
    EXPECT_EQ(t.drawn(game::drawRaceSetupSaveChoicePrompts, choice),
              (std::vector<menu_test::DrawnSprite>{t.sprite(21, 48, 68, 0, 256), t.sprite(20, 48, 68, 0, 96)}))
        << "closed";
    EXPECT_EQ(t.memory.s16(game::saveMenuPromptCell(0)), game::kSavePromptClosed);
}

}  // namespace save_menu_test
}  // namespace phc::test
