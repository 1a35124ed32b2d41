// The default save record against a reference written from the record's
// layout, over synthetic default tables whose every byte differs (fractions of
// both signs), with the hidden mode off and on, on every port; the bytes the
// record does not name keep what they held.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/setup/RaceSetup.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::test {
namespace player_save_defaults_test {

// Filler for the save images before the call and for the reference, so a byte that neither side
// writes compares equal and a stray write shows up as a mismatch.
constexpr uint8_t kUntouched = 0xA5;
// The range is filled with a * 7 + 3; as 7 is odd, two bytes less than 256 addresses apart differ,
// so a read from a neighbouring row or slot changes the result. The end is exclusive.
constexpr uint32_t kTablesStart = 0x800B31C8;
constexpr uint32_t kTablesEnd = 0x800B34A0;

// The expected image, byte by byte, from the record's layout (big-endian).
class Reference {
public:
    // Starts from filler and overwrites only the named fields. Offsets 0x4D and the halfwords
    // between those written from 0x232 on therefore stay 0xA5.
    Reference(const GuestRdram& memory, bool hidden) : m(memory), bytes(game::kControllerPakSaveDataSize, kUntouched) {
        u32(0x00, 0);
        u32(0x04, 0);
        for (uint32_t c = 0; c < 11; ++c) {
            u32(0x08 + 4 * c, 0);
            bytes[0x34 + c] = hidden ? 1 : 0;
        }
        // With hidden mode off, the first three entries hold their own index and the other nine
        // 0xFF; with it on, all twelve come from the table.
        const uint8_t slots[12] = {0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (uint32_t i = 0; i < 12; ++i)
            bytes[0x3F + i] = hidden ? m.u8(0x800B3490 + i) : slots[i];
        bytes[0x4B] = hidden ? 1 : 0;
        bytes[0x4C] = hidden ? 3 : 0;
        for (uint32_t c = 0; c < 11; ++c) {
            for (uint32_t k = 0; k < 5; ++k) {
                // Each course has five slots: 15 table bytes become 20 record bytes. Course 2,
                // slot 1 reads 0x800B31C8 + 33 and lands at 0x4E + 44.
                time(0x4E + 20 * c + 4 * k, 0x800B31C8 + 15 * c + 3 * k, 256);
                // Course 9 is tested first because it is odd too and would otherwise take the odd
                // row. The other courses share two rows by parity: course 3 reads from 0x800B32B3,
                // course 4 from 0x800B32A4.
                const uint32_t second = c == 9 ? 0x800B3294 : 0x800B32A4 + (c % 2 == 1 ? 15 : 0);
                time(0x156 + 20 * c + 4 * k, second + 3 * k, 256);
                u16(0x7756 + 10 * c + 2 * k, m.u16(0x800B32D0 + 2 * k));
                bytes[0x77C4 + 5 * c + k] = static_cast<uint8_t>(k);
                bytes[0x77FB + 5 * c + k] = static_cast<uint8_t>(16 + k);
                // Course 9 has its own five counts; the other ten courses share the row that
                // follows it.
                bytes[0x7832 + 5 * c + k] = m.u8((c == 9 ? 0x800B32C4 : 0x800B32C9) + k);
                bytes[0x7869 + 5 * c + k] = static_cast<uint8_t>(k);
                bytes[0x78A0 + 5 * c + k] = static_cast<uint8_t>(16 + k);
            }
            time(0x12A + 4 * c, 0x800B3270 + 3 * c, 1);
        }
        for (uint32_t j = 0; j < 9; ++j)
            u16(0x232 + 4 * j, 0);
        bytes[0x78D7] = hidden ? 63 : 0;
        for (uint32_t i = 0x78D8; i < 0x78F8; ++i)
            bytes[i] = 0;
    }
    const std::vector<uint8_t>& image() const { return bytes; }

private:
    void u16(uint32_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<uint8_t>(v);
    }
    void u32(uint32_t at, uint32_t v) {
        u16(at, static_cast<uint16_t>(v >> 16));
        u16(at + 2, static_cast<uint16_t>(v));
    }
    // Expands three table bytes to four: two are copied, and the third is sign-extended before
    // scaling and stored as a big-endian halfword. With scale 256, 0xFF gives -256, stored as FF
    // 00; with scale 1 it gives -1, stored as FF FF.
    void time(uint32_t at, uint32_t from, int32_t scale) {
        bytes[at] = m.u8(from);
        bytes[at + 1] = m.u8(from + 1);
        u16(at + 2, static_cast<uint16_t>(static_cast<int8_t>(m.u8(from + 2)) * scale));
    }
    // Borrowed, and read only while the constructor runs.
    const GuestRdram& m;
    std::vector<uint8_t> bytes;
};

struct DefaultsCase {
    const char* name;
    uint8_t hiddenFlag;
    uint32_t port;
};
class PlayerSaveDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(PlayerSaveDefaults, TheImageIsTheReferenceAndNothingElseChanges) {
    const DefaultsCase& c = GetParam();
    GuestRdram memory;
    // Every table byte distinct, fractions of both signs among them.
    for (uint32_t a = kTablesStart; a < kTablesEnd; ++a)
        memory.set_u8(a, static_cast<uint8_t>(a * 7 + 3));
    memory.set_u8(game::hiddenModeFlag, c.hiddenFlag);
    // All four images are prefilled, so a write through the wrong port's address is caught below.
    for (uint32_t port = 0; port < 4; ++port)
        memory.set_bytes(game::controllerPakSaveImage(port),
                         std::vector<uint8_t>(game::kControllerPakSaveDataSize, kUntouched));
    game::initRaceSetupPlayerSaveData(memory.rdram(), c.port);
    // Only a flag of exactly 1 counts as hidden mode; the case with flag 2 expects the ordinary
    // defaults.
    const Reference reference(memory, c.hiddenFlag == 1);
    const std::vector<uint8_t> image =
        memory.bytes(game::controllerPakSaveImage(c.port), game::kControllerPakSaveDataSize);
    for (uint32_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(image[i], reference.image()[i]) << "offset 0x" << std::hex << i;
    for (uint32_t port = 0; port < 4; ++port) {
        if (port == c.port)
            continue;
        const std::vector<uint8_t> other =
            memory.bytes(game::controllerPakSaveImage(port), game::kControllerPakSaveDataSize);
        EXPECT_EQ(other, std::vector<uint8_t>(game::kControllerPakSaveDataSize, kUntouched)) << "port " << port;
    }
}

const DefaultsCase kDefaultsCases[] = {
    {"Port0", 0, 0},
    {"Port3HiddenMode", 1, 3},
    {"AFlagOtherThanOneIsOff", 2, 1},
};
// The name becomes part of the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, PlayerSaveDefaults, ::testing::ValuesIn(kDefaultsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerSaveDefaultTimes, TheSplitTimeKeepsItsFractionUnscaledAndCourseNineHasItsOwnRows) {
    GuestRdram memory;
    memory.set_bytes(0x800B3270, {1, 2, 0xFF});    // course 0's split: -1, unscaled
    memory.set_bytes(0x800B31C8, {3, 4, 0x80});    // course 0, slot 0: -128 x 256
    memory.set_bytes(0x800B3294, {9, 9, 1});       // course 9's second record, slot 0
    // One row is five slots of three bytes, so + 15 skips the even row.
    memory.set_bytes(0x800B32A4 + 15, {7, 7, 2});  // the odd row, slot 0
    memory.set_u8(0x800B32C4, 30);                 // course 9's count row
    memory.set_u8(0x800B32C9, 60);
    game::initRaceSetupPlayerSaveData(memory.rdram(), 0);
    const uint32_t image = game::controllerPakSaveImage(0);
    namespace save = game::controller_pak_save;
    EXPECT_EQ(memory.s16(image + save::timeTrialSplitTimes + 2), -1);
    // -128 x 256 is the lowest value a signed halfword can hold.
    EXPECT_EQ(memory.s16(image + save::timeTrialTimes + 2), -32768);
    // Index 45 is course 9 x 5 slots, at four bytes a record.
    EXPECT_EQ(memory.u8(image + save::courseRecordTimes + 4 * 45), 9) << "course 9, slot 0";
    EXPECT_EQ(memory.s16(image + save::courseRecordTimes + 4 * 45 + 2), 256);
    EXPECT_EQ(memory.u8(image + save::courseRecordTimes + 4 * 5), 7) << "course 1 (odd), slot 0";
    EXPECT_EQ(memory.u8(image + save::scoreAttackCounts + 45), 30);
    // Index 50 is course 10, slot 0, which reads the shared row.
    EXPECT_EQ(memory.u8(image + save::scoreAttackCounts + 50), 60);
}

}  // namespace player_save_defaults_test
}  // namespace phc::test
