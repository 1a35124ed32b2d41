// The save image's checksum and validation over images built in guest memory.

#include <gtest/gtest.h>

#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/fixtures/ControllerPakSaveImage.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {
namespace {

namespace save = game::controller_pak_save;

// The sum covers 30940 bytes, from offset 4 up to 30944. With each of them 0xFF it comes to 30940
// * 255 = 7889700; counting word 0 or the tail, both also set to 0xFF, would make it larger.
TEST(ControllerPakSaveChecksum, SumsEveryByteFromFourToTheEndOfTheSavedPart) {
    GuestRdram memory;
    ControllerPakSaveImage image;
    image.place(memory, 2);
    EXPECT_EQ(game::controllerPakSaveChecksum(memory.rdram(), 2), 0u);

    // Word 0 and the RDRAM-only tail are outside the sum.
    image.fill_saved([](uint32_t) { return 0xFF; }).u32(save::checksum, 0xFFFFFFFF).u8(save::rdramOnly, 0xFF);
    // The edits above change only the test's own image, so it has to be placed again before the
    // guest-side sum can see them.
    image.place(memory, 2);
    EXPECT_EQ(game::controllerPakSaveChecksum(memory.rdram(), 2), 30940u * 255u);
    // Port 1 was not filled, so a sum of 0 shows that the port argument selects a separate image.
    EXPECT_EQ(game::controllerPakSaveChecksum(memory.rdram(), 1), 0u);
    EXPECT_EQ(image.checksum(), 7889700u);
}

// The table of cases below depends on this: since an all-zero image is accepted, a rejection there
// comes from the one field the case edits.
TEST(ControllerPakSaveValidation, AZeroedImagePassesOnEveryPort) {
    GuestRdram memory;
    for (uint32_t port = 0; port < 4; ++port) {
        ControllerPakSaveImage().place(memory, port);
        EXPECT_EQ(game::validateControllerPakSave(memory.rdram(), static_cast<uint16_t>(port)), 0) << port;
    }
}

// The edit is a plain function pointer, so the lambdas in the table cannot capture anything. A
// result of 0 means accepted and 1 rejected.
struct Case {
    const char* what;
    void (*edit)(ControllerPakSaveImage&);
    uint16_t result;
};

// Most cases sit on either side of a limit: fraction 25344, seconds 59, minutes 99, trick score
// 9999. Minutes 0x80 would slip under the limit if read as a signed byte. A holder byte keeps the
// character in its low three bits and the board in the next four: 0x7D is character 5 with board
// 15, 0x76 is character 6 with board 14, and 0x15 is character 5 with board 2. The score-attack
// limit depends on the course, as 31 passes on course 8 but not on course 9.
const Case kCases[] = {
    {"1:59.99 passes", [](ControllerPakSaveImage& i) { i.time(save::timeTrialTimes, 10, 4, 1, 59, 25344); }, 0},
    {"fraction 25,345 fails", [](ControllerPakSaveImage& i) { i.time(save::timeTrialTimes, 3, 2, 1, 0, 25345); }, 1},
    {"seconds 60 fails", [](ControllerPakSaveImage& i) { i.time(save::courseRecordTimes, 0, 0, 0, 60, 0); }, 1},
    {"minutes 99 pass", [](ControllerPakSaveImage& i) { i.time(save::courseRecordTimes, 7, 3, 99, 0, 0); }, 0},
    {"minutes 100 fail", [](ControllerPakSaveImage& i) { i.time(save::courseRecordTimes, 7, 3, 100, 0, 0); }, 1},
    {"minutes 0x80 fail", [](ControllerPakSaveImage& i) { i.time(save::timeTrialTimes, 0, 1, 0x80, 0, 0); }, 1},
    {"split seconds 60 fail", [](ControllerPakSaveImage& i) { i.time(save::timeTrialSplitTimes, 10, -1, 0, 60, 0); },
     1},
    {"split 99:59.99 passes",
     [](ControllerPakSaveImage& i) { i.time(save::timeTrialSplitTimes, 5, -1, 99, 59, 25344); }, 0},
    {"holder 0x7D fails (board 15)", [](ControllerPakSaveImage& i) { i.entry_u8(save::timeTrialHolders, 4, 4, 0x7D); },
     1},
    {"holder 0x76 fails (character 6)",
     [](ControllerPakSaveImage& i) { i.entry_u8(save::courseRecordHolders, 10, 4, 0x76); }, 1},
    {"holder 0x15 passes", [](ControllerPakSaveImage& i) { i.entry_u8(save::scoreAttackHolders, 2, 0, 0x15); }, 0},
    {"holder 0x80 passes (bit 7 untested)",
     [](ControllerPakSaveImage& i) { i.entry_u8(save::trickAttackHolders, 1, 1, 0x80); }, 0},
    {"trick holder 0x07 fails", [](ControllerPakSaveImage& i) { i.entry_u8(save::trickAttackHolders, 0, 0, 0x07); }, 1},
    {"score-attack 31 passes on course 8",
     [](ControllerPakSaveImage& i) { i.entry_u8(save::scoreAttackCounts, 8, 0, 31); }, 0},
    {"score-attack 31 fails on course 9",
     [](ControllerPakSaveImage& i) { i.entry_u8(save::scoreAttackCounts, 9, 4, 31); }, 1},
    {"score-attack 30 passes on course 9",
     [](ControllerPakSaveImage& i) { i.entry_u8(save::scoreAttackCounts, 9, 4, 30); }, 0},
    {"score-attack 61 fails", [](ControllerPakSaveImage& i) { i.entry_u8(save::scoreAttackCounts, 0, 0, 61); }, 1},
    {"trick score 9,999 passes", [](ControllerPakSaveImage& i) { i.trick_score(10, 4, 9999); }, 0},
    {"trick score 10,000 fails", [](ControllerPakSaveImage& i) { i.trick_score(6, 2, 10000); }, 1},
    {"money, slots, flags and replays are never tested",
     [](ControllerPakSaveImage& i) {
         i.u32(save::savedMoney, 0xFFFFFFFF).u8(save::courseSlotList + 11, 0x77).u8(save::passLevel, 200);
         i.u8(save::extraUnlockMask, 0xFF).u8(save::rosterUnlockFlags, 0xFF).u8(save::reserved + 7, 0xFF);
         // Stops just short of the trick scores, which are range-checked; filling them with 0xEE
         // as well would get the image rejected.
         for (uint32_t o = save::replayDirectory; o < save::trickAttackScores; ++o)
             i.u8(o, 0xEE);
     },
     0},
};

// Each case starts from a new zeroed image, so edits do not add up, and both validation entry
// points must give the same answer.
TEST(ControllerPakSaveValidation, EachRuleOnItsEdges) {
    GuestRdram memory;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ControllerPakSaveImage image;
        c.edit(image);
        image.place(memory, 3);
        EXPECT_EQ(game::validateControllerPakSaveData(memory.rdram(), 3), c.result);
        EXPECT_EQ(game::validateControllerPakSave(memory.rdram(), 3), c.result);
    }
}

TEST(ControllerPakNoteInfo, FilledFromTheGameCodesAndTheDefaultsWithTheLengthOnlyWhenAsked) {
    GuestRdram memory;
    // The bytes all differ, so a name copied from the wrong offset or cut short shows up in the
    // comparison.
    const std::vector<uint8_t> name = {0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21,
                                       0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x00};
    memory.set_bytes(game::controllerPakSaveDefaultsNoteName, name);
    memory.set_bytes(game::controllerPakSaveDefaultsExtensionName, {0x0F, 0, 0, 0});
    // A marker in the length word: the Kept call must leave it alone while filling in the rest of
    // the record.
    memory.set_u32(game::controllerPakNoteInfo, 0x1234);
    game::fillControllerPakNoteInfo(memory.rdram(), game::NoteLength::Kept);
    EXPECT_EQ(memory.u32(game::controllerPakNoteInfo), 0x1234u);
    EXPECT_EQ(memory.u32(game::controllerPakNoteInfo + 4), 0x4E504845u);
    EXPECT_EQ(memory.u16(game::controllerPakNoteInfo + 8), 0x5158);
    EXPECT_EQ(memory.bytes(game::controllerPakNoteInfo + 0x0A, 4), (std::vector<uint8_t>{0x0F, 0, 0, 0}));
    EXPECT_EQ(memory.bytes(game::controllerPakNoteInfo + 0x0E, 16), name);
    game::fillControllerPakNoteInfo(memory.rdram(), game::NoteLength::Written);
    // 0x7900 is 30976 bytes, or 121 pages of 256.
    EXPECT_EQ(memory.u32(game::controllerPakNoteInfo), 0x7900u);
}

}  // namespace
}  // namespace phc::test
