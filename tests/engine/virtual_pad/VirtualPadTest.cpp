// Test pads through SDL's real virtual-joystick path: the pad file attaches,
// drives and detaches pads that SDL then presents as game controllers; the
// multi pads are assigned once; the guest log prints only changes.

#include <SDL2/SDL.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/virtual_pad/VirtualPad.h"
#include "execution/continuation/Continuation.h"
#include "game/frame/WatchTable.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::virtual_pad {
namespace {

using phc::test::TempFolder;

// Every virtual joystick SDL presents, by instance id, with its name.
struct Presented {
    // The instance id stays with a pad while it is attached, whereas its device index can shift
    // when another pad leaves. Tests therefore remember pads by this id.
    SDL_JoystickID instance;
    std::string name;
};

// The update comes first so that pads just attached or detached show in the count. The list takes
// in each joystick SDL reports, so the size checks need a machine with no other joystick
// connected.
std::vector<Presented> presented() {
    SDL_JoystickUpdate();
    std::vector<Presented> out;
    for (int device = 0; device < SDL_NumJoysticks(); ++device) {
        out.push_back({SDL_JoystickGetDeviceInstanceID(device), SDL_JoystickNameForIndex(device)});
    }
    return out;
}

class VirtualPad : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL picks its joystick drivers during SDL_Init, so the hint must be set before it. It
        // keeps the HIDAPI driver out of these tests.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
            GTEST_SKIP() << "SDL joysticks unavailable: " << SDL_GetError();
        }
        ::unsetenv("PHC_TEST_PAD_FILE");
        ::unsetenv("PHC_TEST_MULTI_PAD_FILE");
        // Pads and the last line read belong to the harness, not to the fixture, so what an
        // earlier test left must go before this one names its file.
        reset_for_tests();
        // The cells the guest log reads are the game's, handed over as the
        // module does when it loads.
        continuation::register_watch_table(game::kWatchTable);
    }
    // The order matters: controller handles are closed while SDL still runs, the harness then
    // drops its pads, and SDL_Quit comes last. GoogleTest also calls this after a skipped SetUp,
    // when the list of handles is empty.
    void TearDown() override {
        for (SDL_GameController* controller : controllers)
            SDL_GameControllerClose(controller);
        reset_for_tests();
        ::unsetenv("PHC_TEST_PAD_FILE");
        ::unsetenv("PHC_TEST_MULTI_PAD_FILE");
        SDL_Quit();
    }

    // Only the path is set here. The file itself does not exist until write_and_poll() first
    // writes it.
    void use_file(const char* variable) { ::setenv(variable, file.c_str(), 1); }

    // Rewrites the pad file and polls once it is due to be read again; returns
    // what the harness printed.
    std::string write_and_poll(const std::string& text) {
        // A poll that follows the last read too closely may leave the file alone, and the new text
        // would then go unseen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TempFolder::write_text(file, text);
        return poll_output();
    }
    // Polls without touching the file, which shows what an unchanged line, new guest memory or new
    // controller records cause. The capture spans poll() alone, so output from SDL calls made by
    // the test stays out of the result.
    std::string poll_output() {
        ::testing::internal::CaptureStderr();
        poll();
        return ::testing::internal::GetCapturedStderr();
    }

    // Opens the device as a game controller, as live input does.
    SDL_GameController* open_controller(SDL_JoystickID instance) {
        // SDL opens controllers by device index while the tests hold instance ids, so the current
        // index is looked up on each call. The result is null when the id is not listed or SDL
        // cannot open the device.
        for (int device = 0; device < SDL_NumJoysticks(); ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == instance) {
                SDL_GameController* controller = SDL_GameControllerOpen(device);
                // Only handles that were really opened are kept, and TearDown closes them, so
                // callers must not close them too.
                if (controller)
                    controllers.push_back(controller);
                return controller;
            }
        }
        return nullptr;
    }

    TempFolder folder;
    // Built from folder, which must stay declared above it because members are initialised in
    // order of declaration.
    std::string file = (folder / "pad.txt").string();
    std::vector<SDL_GameController*> controllers;
};

TEST_F(VirtualPad, SinglePadFileAttachesDrivesAndDetachesAGameController) {
    use_file("PHC_TEST_PAD_FILE");
    EXPECT_EQ(poll_output(), "");  // no file yet

    // A line holds stick x, stick y and a hexadecimal button mask whose bit numbers are SDL's
    // button numbers, so mask 1 is bit 0, the A button. The first usable line attaches the pad and
    // then applies the state.
    EXPECT_EQ(write_and_poll("0 0 1\n"), "VPAD attach ok (PHC virtual pad)\nVPAD host lx=0 ly=0 buttons=1\n");
    const auto pads = presented();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].name, "PHC virtual pad");
    SDL_GameController* controller = open_controller(pads[0].instance);
    ASSERT_NE(controller, nullptr) << SDL_GetError();
    // SDL hands out cached controller state, so an update must come between a poll and the reads.
    SDL_GameControllerUpdate();
    EXPECT_EQ(SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_A), 1);
    // The pad never sets its triggers: they must rest released, not half way.
    EXPECT_EQ(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 0);
    EXPECT_EQ(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 0);

    // Only the first line counts. -40000 is held to -32768, the lowest value of a 16-bit axis.
    // Mask 440 is 0x400 + 0x40, bits 10 and 6: right shoulder and Start. Bit 0 is clear, so A is
    // released.
    EXPECT_EQ(write_and_poll("12000 -40000 440\nignored second line\n"), "VPAD host lx=12000 ly=-32768 buttons=440\n");
    SDL_GameControllerUpdate();
    EXPECT_EQ(SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_A), 0);
    EXPECT_EQ(SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_START), 1);
    EXPECT_EQ(SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 1);
    EXPECT_EQ(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX), 12000);
    EXPECT_EQ(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY), -32768);

    // Rumble through SDL reaches the pad's handler.
    ::testing::internal::CaptureStderr();
    // No poll takes place inside this capture, so the line must come from the handler during the
    // rumble call itself.
    SDL_GameControllerRumble(controller, 100, 200, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VPAD rumble low=100 high=200\n");

    // The file did change, since its second line is gone, but the first line is the same and so
    // nothing is printed.
    EXPECT_EQ(write_and_poll("12000 -40000 440\n"), "");  // unchanged line
    EXPECT_EQ(write_and_poll("detach"), "VPAD detach\n");
    EXPECT_TRUE(presented().empty());
    // After a detach the next line with numbers attaches a pad again and prints its state anew.
    EXPECT_EQ(write_and_poll("0 0 1"), "VPAD attach ok (PHC virtual pad)\nVPAD host lx=0 ly=0 buttons=1\n");
    EXPECT_EQ(presented().size(), 1u);
}

TEST_F(VirtualPad, OverlongLinesAreCut) {
    use_file("PHC_TEST_PAD_FILE");
    // The three values stand at the front and still count, while the ff after 10000 spaces must
    // not alter the mask. The search is for a part of the output because the attach line comes
    // before it.
    const std::string output = write_and_poll("5 6 1" + std::string(10000, ' ') + "ff\n");
    EXPECT_NE(output.find("VPAD host lx=5 ly=6 buttons=1\n"), std::string::npos) << output;
}

TEST_F(VirtualPad, MultiPadLinesAttachCountedPadsAndDetachTheRest) {
    use_file("PHC_TEST_MULTI_PAD_FILE");
    ::setenv("PHC_TEST_PAD_FILE", "/nonexistent", 1);  // ignored beside the multi file

    // The line starts with the number of pads, followed by stick x, stick y and button mask for
    // each. Here two pads both hold A.
    EXPECT_EQ(write_and_poll("2 0 0 1 0 0 1"), "VMULTI host count=2 state=2 0 0 1 0 0 1\n");
    auto pads = presented();
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0].name, "PHC isolated test controller");
    const SDL_JoystickID second = pads[1].instance;

    // A count of 5 is refused even with values for five pads, as are a count of 0 and text that is
    // no number. A refused line must leave both attached pads as they were, on the poll that reads
    // it and on the next.
    for (const char* ignored : {"5 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1", "0", "x"}) {
        EXPECT_EQ(write_and_poll(ignored), "") << ignored;
        EXPECT_EQ(poll_output(), "") << ignored;
        EXPECT_EQ(presented().size(), 2u) << ignored;
    }

    // -99999 in place of a pad's stick x detaches that pad alone. Pad 1 stays and now holds mask
    // 4, bit 2, which is X.
    EXPECT_EQ(write_and_poll("2 -99999 0 0 0 0 4"), "VMULTI host count=2 state=2 -99999 0 0 0 0 4\n");
    pads = presented();
    ASSERT_EQ(pads.size(), 1u);
    // Pad 1 moved from device index 1 to 0 when pad 0 left, but its instance id is unchanged.
    EXPECT_EQ(pads[0].instance, second);
    SDL_GameController* controller = open_controller(second);
    ASSERT_NE(controller, nullptr);
    SDL_GameControllerUpdate();
    EXPECT_EQ(SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_X), 1);

    // Pad 0 comes back at a new device index; detaching pad 1 by its instance
    // id must leave the new pad 0 in place.
    write_and_poll("1 0 0 0");
    pads = presented();
    ASSERT_EQ(pads.size(), 1u);
    // SDL gives a new id at each attach, so an id other than pad 1's shows that the one pad left
    // is the new pad 0.
    EXPECT_NE(pads[0].instance, second);
    EXPECT_EQ(pads[0].name, "PHC isolated test controller");
}

// What the assignment hooks saw.
struct AssignmentLog {
    // The hooks are static functions with no object behind them, so what they record is static too
    // and outlives a test. A test that uses the log must clear it first.
    static inline std::vector<SDL_JoystickID> known;
    static inline int starts = 0;
    static inline std::vector<SDL_Event> events;
    static bool has_record(int32_t instance) { return std::find(known.begin(), known.end(), instance) != known.end(); }
    static void start() { ++starts; }
    static void process(const SDL_Event& event) { events.push_back(event); }
    // True from the second event on, which is one button press for each of the two pads in the
    // test.
    static bool met() { return events.size() >= 2; }
    static std::size_t commit() { return events.size(); }
};

TEST_F(VirtualPad, MultiPadsBecomePlayersOnceEveryPadIsALiveController) {
    AssignmentLog::known.clear();
    AssignmentLog::events.clear();
    AssignmentLog::starts = 0;
    set_assignment_hooks({&AssignmentLog::has_record, &AssignmentLog::start, &AssignmentLog::process,
                          &AssignmentLog::met, &AssignmentLog::commit});
    use_file("PHC_TEST_MULTI_PAD_FILE");

    // Both masks are 0, so the A presses logged further down are made by the assignment and do not
    // come from the file.
    write_and_poll("2 0 0 0 0 0 0");
    const auto pads = presented();
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(AssignmentLog::starts, 0) << "no live controller record yet";

    // One record out of two must not start the assignment, or pad 1 would be left without a
    // player.
    AssignmentLog::known = {pads[0].instance};
    EXPECT_EQ(poll_output(), "");
    EXPECT_EQ(AssignmentLog::starts, 0) << "pad 1 has no live record yet";

    AssignmentLog::known = {pads[0].instance, pads[1].instance};
    EXPECT_EQ(poll_output(), "VMULTI assigned=2\n");
    EXPECT_EQ(AssignmentLog::starts, 1);
    ASSERT_EQ(AssignmentLog::events.size(), 2u);
    // Each pad gets one A press that carries its instance id, pad 0 before pad 1.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(AssignmentLog::events[i].type, SDL_CONTROLLERBUTTONDOWN);
        EXPECT_EQ(AssignmentLog::events[i].cbutton.button, SDL_CONTROLLER_BUTTON_A);
        EXPECT_EQ(AssignmentLog::events[i].cbutton.which, pads[i].instance);
    }
    EXPECT_EQ(poll_output(), "");
    EXPECT_EQ(AssignmentLog::starts, 1) << "assigned once per run";
}

TEST_F(VirtualPad, GuestLogPrintsOnlyChanges) {
    phc::test::GuestRdram memory;
    use_file("PHC_TEST_PAD_FILE");
    // Polled before the guest memory is set, so the attach and host lines are out of the way and
    // the next output is the guest line alone.
    write_and_poll("0 0 0");
    set_memory(memory.rdram());
    // A pad record holds the buttons in two bytes, then one byte each for stick x, stick y and the
    // error, with the sticks signed.
    memory.set_u16(0x800E4C00, 0x8000);
    memory.set_u8(0x800E4C02, 0xFB);  // -5
    memory.set_u8(0x800E4C03, 0x07);
    memory.set_u8(0x80123788, 0x80);  // -128
    memory.set_u32(0x80123758, 0xDEADBEEF);
    // The motor cell is read as a signed 32-bit number, hence motor0=-1, while the held buttons
    // print in hexadecimal.
    memory.set_u32(0x800EC898, 0xFFFFFFFF);
    EXPECT_EQ(poll_output(),
              "VPAD guest pad0 button=8000 stick_x=-5 stick_y=7 err=0 | stickX=-128 stickY=0 "
              "held=deadbeef motor0=-1\n");
    EXPECT_EQ(poll_output(), "");
    // One changed byte, the error at offset 4, is enough to print the guest line again.
    memory.set_u8(0x800E4C04, 8);
    EXPECT_NE(poll_output().find("err=8 "), std::string::npos);

    // The reset lets the same test go on with the multi pad file. Guest memory keeps its contents,
    // so the error 8 set above shows again in p0, but its pointer is handed over anew.
    reset_for_tests();
    use_file("PHC_TEST_MULTI_PAD_FILE");
    set_memory(memory.rdram());
    memory.set_u8(0x800B30F0, 0x03);
    memory.set_u8(0x800E29C0, 2);
    // Records lie 6 bytes apart: 0x800E4C00 + 6 holds the buttons of pad 1.
    memory.set_u16(0x800E4C06, 0x0010);
    EXPECT_EQ(write_and_poll("1 0 0 0"),
              "VMULTI host count=1 state=1 0 0 0\nVMULTI guest mask=03 count=2 p0=8000,-5,7,8 "
              "p1=0010,0,0,0 p2=0000,0,0,0 p3=0000,0,0,0\n");
    EXPECT_EQ(poll_output(), "");
    // The guest memory is local to the test and gone before TearDown runs, so the harness must let
    // go of the pointer here.
    set_memory(nullptr);
}

// The log knows no address of its own: it reads where the registered table
// says, and logs nothing of the guest while no table names the pad records.
TEST_F(VirtualPad, GuestLogReadsTheCellsTheModulesWatchTableNames) {
    phc::test::GuestRdram memory;
    continuation::WatchTable table = game::kWatchTable;
    // An entry gives the guest address, the width in bytes and whether the value is signed.
    // Working on a copy leaves the game's own table as it is.
    table.pad[continuation::kPadCellRecords] = {0x80300000u, 2, false};
    table.pad[continuation::kPadCellStickX] = {0x80300100u, 1, true};
    table.pad[continuation::kPadCellStickY] = {0x80300104u, 2, true};
    table.pad[continuation::kPadCellHeld] = {0x80300108u, 4, false};
    table.pad[continuation::kPadCellMotor] = {0, 4, true};  // a cell the game does not have
    table.pad[continuation::kPadCellPortMask] = {0x8030010Cu, 1, false};
    table.pad[continuation::kPadCellPlayerCount] = {0x8030010Du, 1, false};
    // The registration outlasts this test; SetUp puts the game's table back for the next one.
    continuation::register_watch_table(table);
    memory.set_u16(0x80300000u, 0x1234);
    memory.set_u8(0x80300002u, 0x05);
    memory.set_u8(0x80300003u, 0xFE);  // -2
    memory.set_u8(0x80300004u, 8);
    memory.set_u16(0x80300006u, 0x0020);
    memory.set_u8(0x80300100u, 0xF6);     // -10
    // The entry for stick y is two bytes wide and signed: 0xFF00 is 65280 - 65536 = -256, which a
    // one-byte read could not give.
    memory.set_u16(0x80300104u, 0xFF00);  // -256
    memory.set_u32(0x80300108u, 0x00C0FFEEu);
    memory.set_u8(0x8030010Cu, 0x0F);
    memory.set_u8(0x8030010Du, 4);
    // What the game's own cells hold must not show.
    memory.set_u16(0x800E4C00, 0x8000);
    // This is the motor cell of the game's table. Reading it would print motor0=-1 instead of the
    // 0 expected for an absent cell.
    memory.set_u32(0x800EC898, 0xFFFFFFFF);

    use_file("PHC_TEST_PAD_FILE");
    write_and_poll("0 0 0");
    set_memory(memory.rdram());
    EXPECT_EQ(poll_output(),
              "VPAD guest pad0 button=1234 stick_x=5 stick_y=-2 err=8 | stickX=-10 stickY=-256 "
              "held=00c0ffee motor0=0\n");

    reset_for_tests();
    use_file("PHC_TEST_MULTI_PAD_FILE");
    set_memory(memory.rdram());
    EXPECT_EQ(write_and_poll("1 0 0 0"),
              "VMULTI host count=1 state=1 0 0 0\nVMULTI guest mask=0f count=4 p0=1234,5,-2,8 "
              "p1=0020,0,0,0 p2=0000,0,0,0 p3=0000,0,0,0\n");

    // Without the pad records the guest line stops as a whole, though the mask and the player
    // count still have addresses.
    table.pad[continuation::kPadCellRecords] = {};
    continuation::register_watch_table(table);
    // New buttons at the old address would call for a new guest line if the records were still
    // read. The host line in the next output proves that the poll did its work.
    memory.set_u16(0x80300000u, 0x4321);
    EXPECT_EQ(write_and_poll("1 1 0 0"), "VMULTI host count=1 state=1 1 0 0\n");
    set_memory(nullptr);
}

}  // namespace
}  // namespace phc::virtual_pad
