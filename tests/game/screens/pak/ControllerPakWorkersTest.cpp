// The Controller Pak workers on the real controller thread over the scripted OS
// side, calling the engine's own Controller Pak emulation on a temporary folder
// of .mpk files: what each request code leaves in pakStatus, the error and
// outcome counts, the save images, the note list and the free space.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "corevisor/src/pfs/PakImage.h"
#include "corevisor/src/pfs/Pfs.h"
#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/ControllerInput.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "tests/fixtures/ControllerPakSaveImage.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {
namespace {

namespace save = game::controller_pak_save;

const std::vector<uint8_t> kNoteName = {0x1A, 0x28, 0x30, 0x1E, 0x2B, 0x21, 0x28, 0x29,
                                        0x0F, 0x1C, 0x2B, 0x1E, 0x30, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kExtension = {0x1A, 0x00, 0x00, 0x00};

pfs::Identity gameIdentity() {
    pfs::Identity identity;
    identity.company_code = game::kControllerPakCompanyCode;
    identity.game_code = game::kControllerPakGameCode;
    std::copy(kNoteName.begin(), kNoteName.end(), identity.game_name.begin());
    std::copy(kExtension.begin(), kExtension.end(), identity.ext_name.begin());
    return identity;
}

class PakWorkers : public ::testing::Test {
protected:
    PakWorkers() : kernel({}, 0b1111) {
        pfs::configure(folder.path());
        EXPECT_TRUE(pfs::bind_native_routines());
        kernel.memory.set_bytes(game::controllerPakSaveDefaultsNoteName, kNoteName);
        kernel.memory.set_bytes(game::controllerPakSaveDefaultsExtensionName, kExtension);
        kernel.os.create_queue(game::controllerDoneQueue, game::controllerDoneMessages, 8);
        kernel.call(game::fn::initControllerSubsystem);
        kernel.os.run_until_idle();
    }
    ~PakWorkers() override { pfs::shutdown(); }

    // Sends one code to the controller thread and checks that it replied.
    void request(uint32_t code) {
        kernel.os.post(game::controllerRequestQueue, code);
        kernel.os.run_until_idle();
        EXPECT_EQ(kernel.os.queued(game::controllerReplyQueue),
                  (std::vector<uint32_t>{game::controllerPakReplyMessage}))
            << std::hex << code;
        kernel.os.create_queue(game::controllerReplyQueue, game::controllerReplyMessages, 1);
    }
    // A new emulator on the same folder, as a fresh run finds it.
    void restart_emulator() { pfs::configure(folder.path()); }
    void write_pak(int port, const pfs::Image& image) {
        TempFolder::write_file(pfs::emulator()->path_for(port), pfs::test::bytes_of(image));
        restart_emulator();
    }

    uint16_t status(uint32_t port) const { return kernel.memory.u16(game::pakStatusCell(port)); }
    uint8_t errors(uint32_t port) const { return kernel.memory.u8(game::pakErrorCountCell(port)); }
    uint8_t outcomes(uint32_t port) const { return kernel.memory.u8(game::pakOutcomeCountCell(port)); }
    void set_status(uint32_t port, uint16_t value) { kernel.memory.set_u16(game::pakStatusCell(port), value); }
    std::vector<uint8_t> image_bytes(uint32_t port, uint32_t length = game::kControllerPakSavedBytes) const {
        return kernel.memory.bytes(game::controllerPakSaveImage(port), length);
    }

    TempFolder folder;
    KernelHarness kernel;
};

TEST_F(PakWorkers, TheProbeClassifiesEveryInitResultAndCountsEachFailure) {
    // A fresh folder: the emulator formats a new pak, which is ready.
    request(0x20);
    EXPECT_EQ(status(0), game::kPakReady);
    EXPECT_EQ(outcomes(0), 0);

    // No pak in port 1: no Controller Pak, one outcome per probe.
    pfs::set_port_present(1, false);
    request(0x21);
    request(0x21);
    EXPECT_EQ(status(1), game::kPakNoPak);
    EXPECT_EQ(outcomes(1), 2);

    // A file of the wrong size reads as a damaged id area: 7, or 16 when the
    // port's rumble flag is 1.
    TempFolder::write_file(pfs::emulator()->path_for(2), std::vector<uint8_t>(1000, 0));
    restart_emulator();
    request(0x22);
    EXPECT_EQ(status(2), game::kPakIdDamaged);
    kernel.memory.set_u8(game::rumblePakFlags + 2, 1);
    request(0x22);
    EXPECT_EQ(status(2), game::kPakIdDamagedRumblePak);
    EXPECT_EQ(outcomes(2), 2);
}

TEST_F(PakWorkers, InitResultsTheGameDoesNotClassifyReadAsNoControllerPak) {
    // An inconsistent index (3) on port 0; a folder that cannot be made (4) for port 3.
    pfs::Image image = pfs::test::blank_image();
    image[pfs::kIndexOffset + 1] ^= 0x55;
    write_pak(0, image);
    set_status(0, 0);
    request(0x20);
    EXPECT_EQ(status(0), game::kPakNoPak);
    EXPECT_EQ(outcomes(0), 1);

    pfs::configure(folder / "blocked");
    TempFolder::write_file(folder / "blocked" / "controller-paks", {1});  // a file where the folder belongs
    set_status(3, 0);
    request(0x23);
    EXPECT_EQ(status(3), game::kPakNoPak);
    EXPECT_EQ(outcomes(3), 1);

    // No emulator at all (5).
    pfs::shutdown();
    set_status(1, 0);
    request(0x21);
    EXPECT_EQ(status(1), game::kPakNoPak);
}

TEST_F(PakWorkers, TheSaveStatusFollowsTheNotesInUseAndTheFreePages) {
    struct Case {
        const char* what;
        int notes;
        int pages_each;
        uint16_t status;
    };
    for (const Case& c : {Case{"an empty pak has room", 0, 0, game::kPakNoNoteRoomToCreate},
                          Case{"16 foreign notes use every entry", 16, 1, game::kPakAllNotesInUse},
                          Case{"120 free pages are too few", 1, 3, game::kPakNoteNoRoom},
                          Case{"121 free pages are enough", 1, 2, game::kPakNoNoteRoomToCreate},
                          Case{"15 notes, 108 free pages", 15, 1, game::kPakNoteNoRoom}}) {
        SCOPED_TRACE(c.what);
        pfs::Image image = pfs::test::blank_image();
        int page = pfs::kFirstDataPage;
        for (int n = 0; n < c.notes; ++n) {
            std::vector<int> pages;
            for (int p = 0; p < c.pages_each; ++p)
                pages.push_back(page++);
            pfs::test::put_note(
                image, n, pfs::test::make_identity(0x3030, 0x4E414141 + static_cast<uint32_t>(n), "X", "A"), pages);
        }
        write_pak(1, image);
        set_status(1, 0);
        kernel.memory.set_u8(game::pakOutcomeCountCell(1), 0);
        request(0x31);
        EXPECT_EQ(status(1), c.status);
        EXPECT_EQ(outcomes(1), 1);
        EXPECT_EQ(kernel.memory.u32(game::controllerPakNoteInfo), 0x7900u);
    }
}

TEST_F(PakWorkers, ASaveStatusWithoutAPakReadsAsAllNotesInUse) {
    // The note count fails and writes nothing: all entries count as in use.
    pfs::set_port_present(2, false);
    set_status(2, 0);
    request(0x32);
    EXPECT_EQ(status(2), game::kPakAllNotesInUse);
    EXPECT_EQ(outcomes(2), 1);
}

TEST_F(PakWorkers, AnImageWrittenIsReadBackByAFreshRunWithTheSameBytes) {
    ControllerPakSaveImage image;
    image.fill_saved([](uint32_t offset) { return offset * 13 + 7; });
    image.place(kernel.memory, 0);
    request(0x50);
    EXPECT_EQ(errors(0), 0);
    const uint32_t sum = image.checksum();
    EXPECT_EQ(kernel.memory.u32(game::controllerPakSaveImage(0)), sum);

    // The note was made with 0x7900 bytes under the game's identity.
    int file = -1;
    ASSERT_EQ(pfs::emulator()->find(0, gameIdentity(), file), pfs::kOk);
    pfs::FileState state;
    ASSERT_EQ(pfs::emulator()->file_state(0, file, state), pfs::kOk);
    EXPECT_EQ(state.file_size, 0x7900);

    // The pattern breaks the record rules: the read rejects it, but the bytes
    // it read stay in the image.
    const std::vector<uint8_t> written = image_bytes(0);
    restart_emulator();
    kernel.memory.set_bytes(game::controllerPakSaveImage(0), std::vector<uint8_t>(game::kControllerPakSavedBytes, 0));
    request(0x40);
    EXPECT_EQ(image_bytes(0), written);
    EXPECT_EQ(errors(0), 1);
    EXPECT_EQ(outcomes(0), 0);
    EXPECT_EQ(game::controllerPakSaveChecksum(kernel.memory.rdram(), 0), sum);
}

TEST_F(PakWorkers, FailedReadsCountUpAndTheThirdRaisesTheOutcomeOnce) {
    // No note of the game: every read fails.
    for (uint8_t n = 1; n <= 4; ++n) {
        request(0x43);
        EXPECT_EQ(errors(3), n);
        EXPECT_EQ(outcomes(3), n >= 3 ? 1 : 0);
    }
    // A good image clears the count and counts as an outcome.
    ControllerPakSaveImage().place(kernel.memory, 3);
    request(0x53);
    EXPECT_EQ(errors(3), 0);
    kernel.memory.set_u8(game::pakErrorCountCell(3), 2);
    request(0x43);
    EXPECT_EQ(errors(3), 0);
    EXPECT_EQ(outcomes(3), 2);
}

TEST_F(PakWorkers, ADamagedNoteRaisesTheErrorCountAndItsBytesStayInTheImage) {
    ControllerPakSaveImage image;
    image.u32(save::savedMoney, 5000).place(kernel.memory, 1);
    request(0x51);
    int file = -1;
    ASSERT_EQ(pfs::emulator()->find(1, gameIdentity(), file), pfs::kOk);
    // One byte of the note's data changes behind the game's back.
    std::vector<uint8_t> bytes = TempFolder::read_file(pfs::emulator()->path_for(1));
    pfs::Image pak = pfs::test::image_of(bytes);
    pfs::PageList pages{};
    int count = 0;
    ASSERT_EQ(pfs::chain(pak, file, pages, count), pfs::kOk);
    bytes[pages[0] * pfs::kPageSize + save::savedMoney + 3] ^= 0x01;
    TempFolder::write_file(pfs::emulator()->path_for(1), bytes);
    restart_emulator();

    request(0x41);
    EXPECT_EQ(errors(1), 1);
    EXPECT_EQ(outcomes(1), 0);
    EXPECT_EQ(kernel.memory.s32(game::controllerPakSaveImage(1) + save::savedMoney), 5000 ^ 1);
    // The note itself is untouched by the read.
    EXPECT_EQ(TempFolder::read_file(pfs::emulator()->path_for(1)), bytes);
}

// What one read or repair leaves in the error and outcome counts from a given
// error count: a good read clears it and counts an outcome; a note whose
// checksum matches over records that break the rules (a trick score of 10000)
// is rejected like a damaged one, up to the outcome at the third; a repair
// whose first write fails, then succeeds, ends at 0.
TEST_F(PakWorkers, EachReadAndRepairLeavesItsErrorAndOutcomeCounts) {
    struct Case {
        const char* what;
        std::function<void()> pak;
        uint32_t code;
        uint8_t errorsBefore;
        std::vector<uint8_t> errors;  // after each request
        std::vector<uint8_t> outcomes;
    };
    const auto goodNote = [this] {
        ControllerPakSaveImage().u32(save::savedMoney, 77).place(kernel.memory, 2);
        request(0x52);
    };
    const auto ruleBreakingNote = [this] {
        ControllerPakSaveImage().trick_score(0, 0, 10000).place(kernel.memory, 2);
        request(0x52);
    };
    const auto badChecksum = [this] {
        ControllerPakSaveImage image;
        image.place(kernel.memory, 2);
        request(0x52);
        // The image written with its sum, then read back with another sum:
        // a note whose first word no longer matches.
        int file = -1;
        ASSERT_EQ(pfs::emulator()->init(2), pfs::kOk);
        ASSERT_EQ(pfs::emulator()->find(2, gameIdentity(), file), pfs::kOk);
        std::vector<uint8_t> first(32);  // transfers go in 32-byte blocks
        ASSERT_EQ(pfs::emulator()->read(2, file, 0, first), pfs::kOk);
        first[3] ^= 0x01;
        ASSERT_EQ(pfs::emulator()->write(2, file, 0, first), pfs::kOk);
    };
    // A damaged id area whose first repaired image cannot be stored.
    const auto damagedIdFailingOnce = [this] {
        pfs::Image image = pfs::test::blank_image();
        image[pfs::kIdBlockOffsets[0] + pfs::kIdChecksum] ^= 0xFF;
        TempFolder::write_file(pfs::emulator()->path_for(2), pfs::test::bytes_of(image));
        pfs::FileCalls calls = pfs::test::failing_writes(1);
        pfs::configure(folder.path(), calls);
    };
    for (const Case& c : {
             Case{"a good read after a failure", goodNote, 0x42, 1, {0}, {1}},
             Case{"a rule-breaking note after a clean history", ruleBreakingNote, 0x42, 0, {1, 2, 3}, {0, 0, 1}},
             Case{"a rule-breaking note after a failure", ruleBreakingNote, 0x42, 1, {2, 3}, {0, 1}},
             Case{"a bad checksum", badChecksum, 0x42, 0, {1}, {0}},
             Case{"a repair failing once, then succeeding", damagedIdFailingOnce, 0x62, 0, {1, 0}, {0, 0}},
         }) {
        SCOPED_TRACE(c.what);
        pfs::configure(folder.path());
        std::filesystem::remove(pfs::emulator()->path_for(2));
        restart_emulator();
        kernel.memory.set_u8(game::pakOutcomeCountCell(2), 0);
        c.pak();
        kernel.memory.set_u8(game::pakErrorCountCell(2), c.errorsBefore);
        for (size_t n = 0; n < c.errors.size(); ++n) {
            SCOPED_TRACE(n);
            request(c.code);
            EXPECT_EQ(errors(2), c.errors[n]);
            EXPECT_EQ(outcomes(2), c.outcomes[n]);
        }
    }
    // The repaired pak is sound.
    request(0x22);
    EXPECT_EQ(status(2), game::kPakReady);
}

TEST_F(PakWorkers, ANoteAllocatedButNeverWrittenReadsAsFailed) {
    int file = -1;
    ASSERT_EQ(pfs::emulator()->allocate(0, gameIdentity(), 0x7900, file), pfs::kOk);
    request(0x40);
    EXPECT_EQ(errors(0), 1);
    EXPECT_EQ(kernel.memory.s32(game::controllerPakFileNumbers), file);
}

TEST_F(PakWorkers, TheNoteListDeleteAndFreeSpaceActOnPortZero) {
    pfs::Image image = pfs::test::blank_image();
    pfs::test::put_note(image, 0, pfs::test::kNoteA, {5, 6, 7});
    pfs::test::put_note(image, 3, pfs::test::kNoteB, {8});
    write_pak(0, image);
    kernel.memory.set_u32(game::controllerPakFileState(1), 0xAAAA5555);
    request(0xA0);
    EXPECT_EQ(kernel.memory.u32(game::controllerPakFileState(0) + 4), pfs::test::kNoteA.game_code);
    EXPECT_EQ(kernel.memory.u16(game::controllerPakFileState(3) + 8), pfs::test::kNoteB.company_code);
    EXPECT_EQ(kernel.memory.u32(game::controllerPakFileState(0)), 3u * 256u);
    EXPECT_EQ(kernel.memory.u32(game::controllerPakFileState(1)), 0xAAAA5555u);  // empty slot kept

    request(0xC0);
    EXPECT_EQ(kernel.memory.s32(game::controllerPakFreeSpaceInfo), 119 * 256);
    EXPECT_EQ(kernel.memory.s32(game::controllerPakFreeSpaceInfo + 4), 14);

    kernel.memory.set_u8(game::pakErrorCountCell(0), 5);
    request(0xB3);
    EXPECT_EQ(errors(0), 0);
    int file = -1;
    EXPECT_EQ(pfs::emulator()->find(0, pfs::test::kNoteB, file), pfs::kInvalid);
    // The same entry again: the note is gone, three tries fail.
    request(0xB3);
    EXPECT_EQ(errors(0), 3);

    // Without a pak nothing is free.
    pfs::set_port_present(0, false);
    request(0xC0);
    EXPECT_EQ(kernel.memory.s32(game::controllerPakFreeSpaceInfo), 0);
    EXPECT_EQ(kernel.memory.s32(game::controllerPakFreeSpaceInfo + 4), 0);
}

TEST_F(PakWorkers, ARepairCountsOnlyADeviceErrorOrAStillDamagedIdArea) {
    request(0x60);  // a sound pak
    EXPECT_EQ(errors(0), 0);
    pfs::set_port_present(1, false);
    request(0x61);  // no pak (1): the game counts it as repaired
    EXPECT_EQ(errors(1), 0);
    TempFolder::write_file(pfs::emulator()->path_for(2), std::vector<uint8_t>(100, 0));
    restart_emulator();
    request(0x62);  // nothing sound to repair from
    request(0x22);
    EXPECT_EQ(errors(2), status(2) == game::kPakReady ? 0 : 1);
}

}  // namespace
}  // namespace phc::test

namespace phc::test {
namespace {

// Calls a bound native routine of the scripted OS from the test, as game code would.
void call_routine(uint8_t* rdram, std::string_view name, relux_context& ctx) {
    for (const continuation::HleRoutine& routine : continuation::hle_routines()) {
        if (continuation::hle_routine_name(routine.id) == name) {
            routine.routine(rdram, &ctx);
            return;
        }
    }
    FAIL() << name;
}

class PakRequests : public PakWorkers {
protected:
    PakRequests() {
        for (const game::detail::FunctionRow& row : game::detail::FolderTable<22>::rows()) {
            continuation::add_test_function_address(row.address, row.func);
        }
    }
    // Runs `function`(argument) on a guest thread of the game thread's priority
    // until it returns; gives the codes it sent to the controller thread.
    std::vector<uint32_t> run_request(uint32_t function, uint32_t argument) {
        kernel.os.clear_log();
        relux_context ctx{};
        constexpr uint32_t kSp = 0x80300000;
        ctx.r[guest::sp] = guest::sign_extend32(kSp);
        ++runs;
        const uint32_t id = 8 + runs;
        ctx.r[guest::a0] = guest::sign_extend32(kRequestThreads + 0x200 * runs);
        ctx.r[guest::a1] = id;
        ctx.r[guest::a2] = guest::sign_extend32(function);
        ctx.r[guest::a3] = argument;
        kernel.memory.set_u32(kSp + 16, 0x80280000);
        kernel.memory.set_u32(kSp + 20, 10);
        call_routine(kernel.rdram(), "osCreateThread_relux", ctx);
        call_routine(kernel.rdram(), "osStartThread_relux", ctx);
        kernel.os.run_until_idle();
        const ScriptedOs::Thread* thread = kernel.os.thread(id);
        EXPECT_TRUE(thread != nullptr && thread->state == ScriptedOs::ThreadState::Finished);
        std::vector<uint32_t> codes;
        for (const ScriptedOs::Message& m : kernel.os.sent()) {
            if (m.queue == game::controllerRequestQueue)
                codes.push_back(m.message);
        }
        EXPECT_TRUE(kernel.os.queued(game::controllerReplyQueue).empty());
        return codes;
    }
    // Each request runs on a thread record of its own.
    static constexpr uint32_t kRequestThreads = 0x80260000;
    uint32_t runs = 0;
};

TEST_F(PakRequests, EachRequestSendsItsCodeAndReturnsAfterTheReply) {
    struct Case {
        uint32_t function;
        uint32_t argument;
        uint32_t code;
    };
    for (const Case& c :
         {Case{game::addr::requestControllerPakProbe, 1, 0x21},
          Case{game::addr::requestControllerPakSaveStatus, 2, 0x32},
          Case{game::addr::requestControllerPakSaveRead, 3, 0x43},
          Case{game::addr::requestControllerPakSaveWrite, 0, 0x50},
          Case{game::addr::requestControllerPakRepair, 1, 0x61}, Case{game::addr::requestRumbleMotorInit, 2, 0x72},
          Case{game::addr::requestControllerPakFileList, 0, 0xA0},
          Case{game::addr::requestControllerPakDeleteFile, 15, 0xBF},
          Case{game::addr::requestControllerPakFreeSpaceUpdate, 0, 0xC0},
          // Out of range: cut to the field, never another command.
          Case{game::addr::requestControllerPakProbe, 5, 0x21},
          Case{game::addr::requestControllerPakDeleteFile, 17, 0xB1}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run_request(c.function, c.argument), (std::vector<uint32_t>{c.code}));
    }
    EXPECT_EQ(status(1), game::kPakReady);
}

TEST_F(PakRequests, AWriteRequestIsReadBackInAFreshRunWithTheSameBytes) {
    ControllerPakSaveImage image;
    image.fill_saved([](uint32_t offset) { return offset ^ (offset >> 8); }).place(kernel.memory, 0);
    run_request(game::addr::requestControllerPakSaveWrite, 0);
    const std::vector<uint8_t> written = image_bytes(0);
    restart_emulator();
    kernel.memory.set_bytes(game::controllerPakSaveImage(0), std::vector<uint8_t>(game::kControllerPakSavedBytes, 0));
    run_request(game::addr::requestControllerPakSaveRead, 0);
    EXPECT_EQ(image_bytes(0), written);
    EXPECT_EQ(errors(0), 1) << "the pattern breaks the record rules: rejected, its bytes kept";
}

}  // namespace
}  // namespace phc::test
