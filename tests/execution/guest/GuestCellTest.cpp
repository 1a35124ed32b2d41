// Typed guest cells: a cell reads and writes at its own width and sign, a
// record's base plus a typed field is the field's cell, load_as reads the same
// bits under another sign, and the checks of the plain accessors still hold.

#include "execution/guest/GuestCell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "tests/fixtures/GuestRdram.h"

namespace phc::guest {
namespace {

// A small record of mixed widths, as a memory map declares one.
namespace sample_record {
inline constexpr Field<uint8_t> flags{0x01};
inline constexpr Field<int16_t> heading{0x02};
inline constexpr Field<int32_t> speed{0x04};
inline constexpr Field<float> scale{0x08};
inline constexpr Field<uint16_t> unaligned{0x0D};
inline constexpr VectorField<int16_t> angles{0x10};
inline constexpr ArrayField<uint8_t, 3> colour{0x16};
inline constexpr VectorField<int32_t> velocity{0x1C};
}  // namespace sample_record
inline constexpr uint32_t kRecord = 0x80000420;
inline constexpr Cell<int8_t> kSignedByte{0x80000503};

// An index the compiler cannot fold, as the game's run-time indexes are.
uint32_t volatile_index(uint32_t index) {
    volatile uint32_t held = index;
    return held;
}

TEST(GuestCell, ARecordPlusAFieldIsTheFieldsCellAndStaysAnAddressForArithmetic) {
    constexpr auto heading = kRecord + sample_record::heading;
    static_assert(std::is_same_v<decltype(heading), const Cell<int16_t>>);
    static_assert(heading.address == 0x80000422u);
    // Past the field, or for a table, the sum is a plain address again.
    static_assert(std::is_same_v<decltype(heading + 2), uint32_t>);
    static_assert(kRecord + sample_record::heading + 2 == 0x80000424u);
    // A base of any 32-bit integer type, as the record pointers come.
    const int32_t signed_base = static_cast<int32_t>(kRecord);
    EXPECT_EQ((signed_base + sample_record::speed).address, 0x80000424u);
    EXPECT_EQ((uint16_t{0x10} + sample_record::speed).address, 0x14u);
    // A record held inside another's field, or at a typed cell: the inner field's cell.
    constexpr Cell<uint32_t> outer{0x80000600};
    constexpr auto inner = outer + sample_record::heading;
    static_assert(std::is_same_v<decltype(inner), const Cell<int16_t>>);
    static_assert(inner.address == 0x80000602u);
}

TEST(GuestCell, EachCellReadsAndWritesAtItsOwnWidthAndSign) {
    test::GuestRdram ram;
    // Bytes in guest order: 0x80000420 .. 0x8000042F.
    ram.set_bytes(kRecord,
                  {0x00, 0xF0, 0xFF, 0x38, 0xFF, 0xFF, 0x80, 0x00, 0x3F, 0xC0, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0x00});
    uint8_t* rdram = ram.rdram();
    EXPECT_EQ(load(rdram, kRecord + sample_record::flags), 0xF0);
    EXPECT_EQ(load(rdram, kRecord + sample_record::heading), -200);  // 0xFF38
    EXPECT_EQ(load(rdram, kRecord + sample_record::speed), -32768);  // 0xFFFF8000
    EXPECT_EQ(load(rdram, kRecord + sample_record::scale), 1.5f);    // 0x3FC00000
    EXPECT_EQ(load(rdram, kRecord + sample_record::unaligned), 0xABCD);
    static_assert(std::is_same_v<decltype(load(rdram, kRecord + sample_record::heading)), int16_t>);
    static_assert(std::is_same_v<decltype(load(rdram, kRecord + sample_record::flags)), uint8_t>);

    // A store converts as an assignment would and touches the cell's bytes alone.
    store(rdram, kRecord + sample_record::heading, -2);
    store(rdram, kRecord + sample_record::flags, 0x1FF);  // keeps 0xFF
    store(rdram, kRecord + sample_record::scale, 3);      // 3.0f, 0x40400000
    store(rdram, kRecord + sample_record::unaligned, 0x1234);
    EXPECT_EQ(ram.bytes(kRecord, 16), (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x80, 0x00, 0x40, 0x40,
                                                            0x00, 0x00, 0x00, 0x12, 0x34, 0x00}));
    store(rdram, kSignedByte, -1);
    EXPECT_EQ(load(rdram, kSignedByte), -1);
    EXPECT_EQ(load_u8(rdram, kSignedByte.address), 0xFF);
}

TEST(GuestCell, AVectorsComponentsAndAnArraysElementsAreTheirOwnTypedFields) {
    // Each component or element names its own bytes, at its element's width.
    static_assert(std::is_same_v<decltype(sample_record::velocity.y), Field<int32_t>>);
    static_assert(sample_record::velocity.x.offset == 0x1C && sample_record::velocity.y.offset == 0x20 &&
                  sample_record::velocity.z.offset == 0x24);
    static_assert(sample_record::angles.z.offset == 0x14);
    static_assert(std::is_same_v<decltype(sample_record::colour[2]), Field<uint8_t>>);
    static_assert(sample_record::colour[0].offset == 0x16 && sample_record::colour[2].offset == 0x18);
    // The whole is still its first byte's offset, for a copy or a helper.
    static_assert(kRecord + sample_record::velocity == 0x8000043Cu);
    static_assert(std::is_same_v<decltype(kRecord + sample_record::velocity), uint32_t>);

    test::GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    // angles: 0x0102, -2, 0x7FFF; colour: 0x10 0x80 0xFF; velocity: 3, -4, 0x12345678.
    ram.set_bytes(kRecord + 0x10, {0x01, 0x02, 0xFF, 0xFE, 0x7F, 0xFF, 0x10, 0x80, 0xFF, 0xEE, 0xEE, 0xEE,
                                   0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFC, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(load(rdram, kRecord + sample_record::angles.x), 0x0102);
    EXPECT_EQ(load(rdram, kRecord + sample_record::angles.y), -2);
    EXPECT_EQ(load(rdram, kRecord + sample_record::angles.z), 0x7FFF);
    EXPECT_EQ(load(rdram, kRecord + sample_record::colour[1]), 0x80);
    EXPECT_EQ(load(rdram, kRecord + sample_record::colour[2]), 0xFF);
    EXPECT_EQ(load(rdram, kRecord + sample_record::velocity.x), 3);
    EXPECT_EQ(load(rdram, kRecord + sample_record::velocity.y), -4);
    EXPECT_EQ(load(rdram, kRecord + sample_record::velocity.z), 0x12345678);
    // A store touches its component's bytes alone.
    store(rdram, kRecord + sample_record::velocity.y, -0x100);
    store(rdram, kRecord + sample_record::angles.x, -1);
    EXPECT_EQ(ram.bytes(kRecord + 0x10, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(ram.bytes(kRecord + 0x1C, 12),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}));

    // The forms at a guest address: their parts are cells.
    constexpr VectorCell<int32_t> target{0x80000500};
    constexpr ArrayCell<uint16_t, 4> table{0x80000510};
    static_assert(std::is_same_v<decltype(target.z), Cell<int32_t>>);
    static_assert(target.z.address == 0x80000508u && table[3].address == 0x80000516u);
    store(rdram, target.z, -9);
    store(rdram, table[3], 0xBEEF);
    EXPECT_EQ(ram.bytes(0x80000508, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xF7}));
    EXPECT_EQ(load(rdram, table[3]), 0xBEEF);
    EXPECT_EQ(load_u16(rdram, target + 8), 0xFFFF);
}

// A helper that takes a vector as a typed parameter, as the game's helpers
// take a position: each component at its own width, named by its axis.
int32_t vertical_drop(const uint8_t* rdram, VectorCell<int32_t> position) {
    return load(rdram, position.x) - load(rdram, position.y);
}

TEST(GuestCell, AnIndexChosenAtRunTimeIsTheElementsTypedCellWithTheGuestsWrappingArithmetic) {
    test::GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    // A table of four halfwords at 0x80000510, with a halfword on each side.
    ram.set_bytes(0x8000050E, {0xFE, 0xDC, 0x00, 0x07, 0x80, 0x01, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78});
    constexpr ArrayCell<uint16_t, 4> table{0x80000510};
    constexpr ArrayCell<int16_t, 4> signed_table{0x80000510};
    struct Case {
        uint32_t index;
        uint32_t address;
        uint16_t value;
    };
    // Past either end the read is the guest's: the next element's bytes, or
    // (index -1 wrapping) the halfword before the table.
    for (const Case& c : {Case{0, 0x80000510, 0x0007}, Case{1, 0x80000512, 0x8001}, Case{3, 0x80000516, 0x1234},
                          Case{4, 0x80000518, 0x5678}, Case{0xFFFFFFFF, 0x8000050E, 0xFEDC}}) {
        SCOPED_TRACE(c.index);
        const auto element = table.at(c.index);
        static_assert(std::is_same_v<decltype(element), const Cell<uint16_t>>);
        EXPECT_EQ(element.address, c.address);
        EXPECT_EQ(load(rdram, element), c.value);
    }
    EXPECT_EQ(load(rdram, signed_table.at(volatile_index(1))), -32767);
    EXPECT_EQ(load(rdram, signed_table.at(volatile_index(2))), -1);
    // The run-time index names the same cell as the constant one.
    static_assert(table.at(3).address == table[3].address);

    // In a record: the element's field, so the record's base plus it is the cell.
    const uint32_t record = 0x80000500;
    const auto colour = sample_record::colour.at(volatile_index(2));
    static_assert(std::is_same_v<decltype(colour), const Field<uint8_t>>);
    EXPECT_EQ(colour.offset, 0x18u);
    store(rdram, record + colour, 0x1AB);  // keeps 0xAB
    EXPECT_EQ(ram.bytes(0x80000516, 4), (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0x78}));
    // A wrapping index in a record field wraps the offset, not the record.
    EXPECT_EQ((record + sample_record::colour.at(0xFFFFFFFE)).address, 0x80000514u);
}

TEST(GuestCell, ATableOfNoFixedLengthIsReadByARunTimeIndexAtItsEntriesType) {
    test::GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    // Signed halfwords at 0x80000602: 5, -3, 0x7FFF, with 0xAAAA before them.
    ram.set_bytes(0x80000600, {0xAA, 0xAA, 0x00, 0x05, 0xFF, 0xFD, 0x7F, 0xFF});
    constexpr TableCell<int16_t> offsets{0x80000602};
    static_assert(std::is_same_v<decltype(offsets.at(0)), Cell<int16_t>>);
    static_assert(offsets == 0x80000602u);
    EXPECT_EQ(load(rdram, offsets.at(volatile_index(0))), 5);
    EXPECT_EQ(load(rdram, offsets.at(volatile_index(1))), -3);
    EXPECT_EQ(load(rdram, offsets.at(volatile_index(2))), 0x7FFF);
    // Index -1 wraps to the entry before the table, as the guest's addition does.
    EXPECT_EQ(offsets.at(0xFFFFFFFF).address, 0x80000600u);
    EXPECT_EQ(load(rdram, offsets.at(0xFFFFFFFF)), static_cast<int16_t>(0xAAAA));
    store(rdram, offsets.at(volatile_index(1)), 0x1234);
    EXPECT_EQ(ram.bytes(0x80000602, 6), (std::vector<uint8_t>{0x00, 0x05, 0x12, 0x34, 0x7F, 0xFF}));
}

TEST(GuestCell, ARecordsVectorOrArrayPlacedAtItsAddressIsATypedWholeForAHelper) {
    test::GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    // velocity at record + 0x1C: 10, 3, -1; colour at record + 0x16: 0x20 0x40 0x60.
    ram.set_bytes(kRecord + 0x16, {0x20, 0x40, 0x60});
    ram.set_bytes(kRecord + 0x1C, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF});
    const auto velocity = sample_record::velocity.of(kRecord);
    static_assert(std::is_same_v<decltype(velocity), const VectorCell<int32_t>>);
    EXPECT_EQ(velocity.x.address, 0x8000043Cu);
    EXPECT_EQ(velocity.z.address, 0x80000444u);
    EXPECT_EQ(vertical_drop(rdram, velocity), 7);
    EXPECT_EQ(load(rdram, velocity.z), -1);
    // An axis chosen at run time, as a loop over the three takes it.
    for (uint32_t axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(velocity.at(axis).address, 0x8000043Cu + 4 * axis);
        EXPECT_EQ(sample_record::velocity.at(axis).offset, 0x1Cu + 4 * axis);
    }
    EXPECT_EQ(load(rdram, velocity.at(volatile_index(2))), -1);
    // A vector at an address computed at run time, typed where it is made.
    EXPECT_EQ(vertical_drop(rdram, VectorCell<int32_t>{kRecord + 0x20}), 3 - (-1));

    const auto colour = sample_record::colour.of(kRecord);
    static_assert(std::is_same_v<decltype(colour), const ArrayCell<uint8_t, 3>>);
    EXPECT_EQ(load(rdram, colour[2]), 0x60);
    EXPECT_EQ(load(rdram, colour.at(volatile_index(1))), 0x40);
    // A record base of another integer type, as record pointers come.
    EXPECT_EQ(sample_record::velocity.of(static_cast<int32_t>(kRecord)).y.address, 0x80000440u);
}

TEST(GuestCell, LoadAsReadsTheSameBitsUnderAnotherSign) {
    test::GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    const auto heading = kRecord + sample_record::heading;
    store(rdram, heading, -200);
    EXPECT_EQ(load_as<uint16_t>(rdram, heading), 0xFF38);
    const auto scale = kRecord + sample_record::scale;
    store(rdram, scale, -0.5f);
    EXPECT_EQ(load_as<uint32_t>(rdram, scale), 0xBF000000u);
}

TEST(GuestCell, ACellOutsideUsableMemoryFaultsAsThePlainAccessorsDo) {
    test::GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    const Cell<int32_t> last_word{0x9FFFFFFC};
    store(rdram, last_word, -7);
    EXPECT_EQ(load(rdram, last_word), -7);
    const Cell<int32_t> straddling{0x9FFFFFFE};
    EXPECT_THROW(load(rdram, straddling), MemoryFault);
    EXPECT_THROW(store(rdram, straddling, 1), MemoryFault);
    const Cell<uint8_t> below{0x7FFFFFFF};
    EXPECT_THROW(load(rdram, below), MemoryFault);
}

}  // namespace
}  // namespace phc::guest
