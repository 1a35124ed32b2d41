#pragma once
// Typed guest cells: a guest address (Cell<T>) or an offset into a record
// (Field<T>) that carries the type the game keeps there, so a read takes its
// width and sign from the declaration and a store of a value the cell cannot
// hold does not compile. Both still convert to the plain address or offset for
// address arithmetic; a record's base plus a typed field is the typed cell of
// that record. The accessors go through the checked ones of GuestMemory.h and
// compile to the same loads and stores.

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "execution/guest/GuestMemory.h"

namespace phc::guest {

// The types a cell can hold: the widths the checked accessors read.
template <typename T>
concept CellValue = std::same_as<T, uint8_t> || std::same_as<T, int8_t> || std::same_as<T, uint16_t> ||
    std::same_as<T, int16_t> || std::same_as<T, uint32_t> || std::same_as<T, int32_t> || std::same_as<T, uint64_t> ||
    std::same_as<T, float> || std::same_as<T, double>;

// A guest address holding a T.
template <CellValue T>
struct Cell {
    using value_type = T;
    uint32_t address;
    constexpr operator uint32_t() const { return address; }
};

// The offset of a T inside a record.
template <CellValue T>
struct Field {
    using value_type = T;
    uint32_t offset;
    constexpr operator uint32_t() const { return offset; }
};

// A record's address plus one of its fields is that field's cell. Only a base
// of at most 32 bits: a wider sum is no guest address.
template <std::integral Base, CellValue T>
requires(sizeof(Base) <= 4 && !std::same_as<Base, bool>) [[gnu::always_inline]] constexpr Cell<T> operator+(
    Base base, Field<T> field) {
    return Cell<T>{static_cast<uint32_t>(base) + field.offset};
}

// A field of a record that lies in a field of another (or at a typed cell):
// the inner field's cell.
template <CellValue U, CellValue T>
[[gnu::always_inline]] constexpr Cell<T> operator+(Cell<U> base, Field<T> field) {
    return Cell<T>{base.address + field.offset};
}

// A cell or field of several Ts one after another: an array
// (`Elements<T, N>`) or a vector of three components (`Components<T>`). An
// element is named by a constant index (`fillColour[2]`), a component by its
// axis (`velocity.y`): each is that element's own typed field or cell, so its
// access takes the width and sign from it. An index past the end does not
// compile. The whole still converts to its offset or address, for a copy of
// the whole or a helper that takes its address.
//
// An index chosen at run time (an element, or a vector's axis in a loop)
// goes through `at(index)`: the element's typed
// field or cell at start + index * sizeof(T), in the guest's 32-bit wrapping
// arithmetic. It checks no bound, on purpose: the game's own tables are read
// past their ends where the game reads them so, and such a read must read what
// the guest would (the checked accessors still fault outside usable memory).
// `of(base)` places an array or a vector of a record at that record's address,
// for a helper that takes the whole as a typed parameter (`position.y` in
// place of `position + 4`).
namespace detail {
template <CellValue T, bool AtAddress>
using Unit = std::conditional_t<AtAddress, Cell<T>, Field<T>>;

// Reached only from a constant evaluation of an index past an array's end:
// being no constant expression, it makes that index fail to compile.
inline uint32_t element_index_past_the_end(uint32_t index) { return index; }

// An index written as a constant: checked against the array's size where it
// is written, so the array itself may be one placed at run time.
template <uint32_t N>
struct ConstantIndex {
    uint32_t value;
    consteval ConstantIndex(uint32_t index) : value(index < N ? index : element_index_past_the_end(index)) {}
};
}  // namespace detail

template <CellValue T, uint32_t N, bool AtAddress = false>
struct Elements {
    using value_type = T;
    static constexpr uint32_t size = N;
    uint32_t start;
    constexpr operator uint32_t() const { return start; }
    [[gnu::always_inline]] constexpr detail::Unit<T, AtAddress> operator[](detail::ConstantIndex<N> index) const {
        return {start + index.value * static_cast<uint32_t>(sizeof(T))};
    }
    [[gnu::always_inline]] constexpr detail::Unit<T, AtAddress> at(uint32_t index) const {
        return {start + index * static_cast<uint32_t>(sizeof(T))};
    }
    template <std::integral Base>
    requires(!AtAddress && sizeof(Base) <= 4 && !std::same_as<Base, bool>)
        [[gnu::always_inline]] constexpr Elements<T, N, true> of(Base base) const {
        return {static_cast<uint32_t>(base) + start};
    }
};

template <CellValue T, bool AtAddress = false>
struct Components {
    using value_type = T;
    detail::Unit<T, AtAddress> x, y, z;
    constexpr explicit Components(uint32_t start)
        : x{start}, y{start + static_cast<uint32_t>(sizeof(T))}, z{start + 2 * static_cast<uint32_t>(sizeof(T))} {}
    constexpr operator uint32_t() const { return static_cast<uint32_t>(x); }
    // The component of an axis chosen at run time (0 x, 1 y, 2 z; further on
    // as the guest's address arithmetic goes, unchecked like an array's at).
    [[gnu::always_inline]] constexpr detail::Unit<T, AtAddress> at(uint32_t axis) const {
        return {static_cast<uint32_t>(x) + axis * static_cast<uint32_t>(sizeof(T))};
    }
    template <std::integral Base>
    requires(!AtAddress && sizeof(Base) <= 4 && !std::same_as<Base, bool>)
        [[gnu::always_inline]] constexpr Components<T, true> of(Base base) const {
        return Components<T, true>{static_cast<uint32_t>(base) + static_cast<uint32_t>(x)};
    }
};

// A table at a guest address whose length the game does not fix (one entry
// per course, per kind, per mode): its entries are Ts, reached only by an
// index chosen at run time, at(index), as an array's are and as unchecked.
template <CellValue T>
struct TableCell {
    using value_type = T;
    uint32_t start;
    constexpr operator uint32_t() const { return start; }
    [[gnu::always_inline]] constexpr Cell<T> at(uint32_t index) const {
        return {start + index * static_cast<uint32_t>(sizeof(T))};
    }
};

// The four forms a memory map declares: an array or a vector inside a record,
// and one at a guest address.
template <CellValue T, uint32_t N>
using ArrayField = Elements<T, N, false>;
template <CellValue T, uint32_t N>
using ArrayCell = Elements<T, N, true>;
template <CellValue T>
using VectorField = Components<T, false>;
template <CellValue T>
using VectorCell = Components<T, true>;

// The value of a cell, at its width and sign.
template <CellValue T>
[[gnu::always_inline]] inline T load(const uint8_t* rdram, Cell<T> cell) {
    if constexpr (std::same_as<T, uint8_t>) {
        return load_u8(rdram, cell.address);
    } else if constexpr (std::same_as<T, int8_t>) {
        return load_s8(rdram, cell.address);
    } else if constexpr (std::same_as<T, uint16_t>) {
        return load_u16(rdram, cell.address);
    } else if constexpr (std::same_as<T, int16_t>) {
        return load_s16(rdram, cell.address);
    } else if constexpr (std::same_as<T, uint32_t>) {
        return load_u32(rdram, cell.address);
    } else if constexpr (std::same_as<T, int32_t>) {
        return load_s32(rdram, cell.address);
    } else if constexpr (std::same_as<T, uint64_t>) {
        return load_u64(rdram, cell.address);
    } else if constexpr (std::same_as<T, float>) {
        return load_f32(rdram, cell.address);
    } else {
        return load_f64(rdram, cell.address);
    }
}

// The bits of a cell read as another type of the same width: a deliberate read
// under another sign (or a float's bits), written where it happens.
template <CellValue U, CellValue T>
[[gnu::always_inline]] inline U load_as(const uint8_t* rdram, Cell<T> cell) {
    static_assert(sizeof(U) == sizeof(T), "load_as reads a cell at its own width: a read of another width is a fault");
    return std::bit_cast<U>(load(rdram, cell));
}

// Stores a value into a cell, converted to the cell's type as an assignment
// would. A floating-point value is refused for an integer cell (say which
// rounding is meant), and so is anything that is not a number.
template <CellValue T, typename V>
[[gnu::always_inline]] inline void store(uint8_t* rdram, Cell<T> cell, V value) {
    static_assert(std::is_convertible_v<V, T> && !std::is_pointer_v<V>,
                  "a typed cell stores a number of its own kind: this value is none");
    static_assert(!(std::is_integral_v<T> && std::is_floating_point_v<V>),
                  "a floating-point value stored into an integer cell: convert it on purpose first");
    const T stored = static_cast<T>(value);
    if constexpr (std::same_as<T, uint8_t> || std::same_as<T, int8_t>) {
        store_u8(rdram, cell.address, static_cast<uint8_t>(stored));
    } else if constexpr (std::same_as<T, uint16_t> || std::same_as<T, int16_t>) {
        store_u16(rdram, cell.address, static_cast<uint16_t>(stored));
    } else if constexpr (std::same_as<T, uint32_t> || std::same_as<T, int32_t>) {
        store_u32(rdram, cell.address, static_cast<uint32_t>(stored));
    } else if constexpr (std::same_as<T, uint64_t>) {
        store_u64(rdram, cell.address, stored);
    } else if constexpr (std::same_as<T, float>) {
        store_f32(rdram, cell.address, stored);
    } else {
        store_f64(rdram, cell.address, stored);
    }
}

namespace detail {
template <typename>
inline constexpr bool kRawAccessOnTypedCell = false;
}  // namespace detail

// A typed cell is read and written through load and store alone: a raw
// accessor would choose its width again, so it does not compile on one.
#define PHC_GUEST_REFUSE_RAW_LOAD_(name, result)                                                              \
    template <CellValue T>                                                                                    \
    result name(const uint8_t*, Cell<T>) {                                                                    \
        static_assert(detail::kRawAccessOnTypedCell<T>,                                                       \
                      "a typed cell is read with load(rdram, cell), which takes its width and sign from it, " \
                      "or load_as<U> for a deliberate read under another sign");                              \
        return {};                                                                                            \
    }
#define PHC_GUEST_REFUSE_RAW_STORE_(name, value)                                                                   \
    template <CellValue T>                                                                                         \
    void name(uint8_t*, Cell<T>, value) {                                                                          \
        static_assert(detail::kRawAccessOnTypedCell<T>,                                                            \
                      "a typed cell is written with store(rdram, cell, value), which stores at the cell's width"); \
    }
PHC_GUEST_REFUSE_RAW_LOAD_(load_u8, uint8_t)
PHC_GUEST_REFUSE_RAW_LOAD_(load_s8, int8_t)
PHC_GUEST_REFUSE_RAW_LOAD_(load_u16, uint16_t)
PHC_GUEST_REFUSE_RAW_LOAD_(load_s16, int16_t)
PHC_GUEST_REFUSE_RAW_LOAD_(load_u32, uint32_t)
PHC_GUEST_REFUSE_RAW_LOAD_(load_s32, int32_t)
PHC_GUEST_REFUSE_RAW_LOAD_(load_u64, uint64_t)
PHC_GUEST_REFUSE_RAW_LOAD_(load_f32, float)
PHC_GUEST_REFUSE_RAW_LOAD_(load_f64, double)
PHC_GUEST_REFUSE_RAW_STORE_(store_u8, uint8_t)
PHC_GUEST_REFUSE_RAW_STORE_(store_u16, uint16_t)
PHC_GUEST_REFUSE_RAW_STORE_(store_u32, uint32_t)
PHC_GUEST_REFUSE_RAW_STORE_(store_u64, uint64_t)
PHC_GUEST_REFUSE_RAW_STORE_(store_f32, float)
PHC_GUEST_REFUSE_RAW_STORE_(store_f64, double)
#undef PHC_GUEST_REFUSE_RAW_LOAD_
#undef PHC_GUEST_REFUSE_RAW_STORE_

}  // namespace phc::guest
