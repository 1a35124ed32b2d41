// Must not compile, each case with its own message: the accesses a typed cell
// refuses. Built once per case with PHC_REFUSED_<CASE> defined; without any,
// it compiles.
#include <cstdint>

#include "execution/guest/GuestCell.h"

namespace refused {

using phc::guest::Cell;
using phc::guest::Field;

inline constexpr Cell<int16_t> heading{0x80000100};
inline constexpr Field<uint8_t> flags{0x04};
inline constexpr phc::guest::ArrayField<uint8_t, 3> colour{0x08};

inline constexpr phc::guest::ArrayCell<uint16_t, 4> table{0x80000200};
inline constexpr phc::guest::TableCell<uint16_t> titles{0x80000300};

inline int16_t takes_a_vector(const uint8_t* rdram, phc::guest::VectorCell<int16_t> position) {
    return phc::guest::load(rdram, position.y);
}

void accesses(uint8_t* rdram, uint32_t record, float value) {
    (void)takes_a_vector(rdram, phc::guest::VectorCell<int16_t>{record});
    (void)phc::guest::load(rdram, table.at(record));
    (void)phc::guest::load(rdram, titles.at(record));
    phc::guest::store(rdram, heading, 1);
    phc::guest::store(rdram, record + flags, 2u);
    phc::guest::store(rdram, record + colour[2], 3);
    (void)value;
#if defined(PHC_REFUSED_WRONG_WIDTH_LOAD)
    // A halfword cell read as a word.
    (void)phc::guest::load_u32(rdram, heading);
#endif
#if defined(PHC_REFUSED_WRONG_WIDTH_STORE)
    // A byte field written as a halfword.
    phc::guest::store_u16(rdram, record + flags, 7);
#endif
#if defined(PHC_REFUSED_LOAD_AS_WIDTH)
    // Another width through load_as.
    (void)phc::guest::load_as<uint32_t>(rdram, heading);
#endif
#if defined(PHC_REFUSED_FLOAT_INTO_INTEGER)
    // A float stored into an integer cell without saying how it rounds.
    phc::guest::store(rdram, heading, value);
#endif
#if defined(PHC_REFUSED_ELEMENT_PAST_THE_END)
    // The fourth element of three.
    phc::guest::store(rdram, record + colour[3], 1);
#endif
#if defined(PHC_REFUSED_COMPONENT_WRONG_WIDTH)
    // A component of a vector of bytes read as a halfword.
    (void)phc::guest::load_u16(rdram, record + colour[1]);
#endif
#if defined(PHC_REFUSED_PLAIN_ADDRESS_FOR_A_VECTOR)
    // A plain address where a helper takes a typed vector: the type is said
    // where the address is made.
    (void)takes_a_vector(rdram, record);
#endif
#if defined(PHC_REFUSED_ARRAY_CELL_PLACED_AGAIN)
    // An array at a guest address placed at another record's address.
    (void)table.of(record);
#endif
#if defined(PHC_REFUSED_RUN_TIME_INDEX_IN_BRACKETS)
    // An index chosen at run time takes at(index), which says it checks no bound.
    (void)phc::guest::load(rdram, table[record & 3]);
#endif
#if defined(PHC_REFUSED_RAW_ACCESS_ON_A_TABLE_ENTRY)
    // A table's entry read at another width than the table's.
    (void)phc::guest::load_u32(rdram, titles.at(record));
#endif
#if defined(PHC_REFUSED_POINTER)
    // Something that is no number.
    phc::guest::store(rdram, heading, "text");
#endif
}

}  // namespace refused
