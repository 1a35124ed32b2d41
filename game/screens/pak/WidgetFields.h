#pragma once
// A widget's starting values as a table of its typed fields: each entry is a
// field and the value it starts at, in the field's own type, so an entry whose
// value the field cannot hold, or whose offset carries no type, does not
// compile, and each value is stored at its field's width and sign.

#include <concepts>
#include <cstdint>
#include <tuple>
#include <utility>

#include "game/frame/GuestCells.h"

namespace game {

// One field of a widget's record and the value it starts at.
template <typename T>
struct WidgetField {
    Field<T> field;
    T initial;
};

namespace detail {
// Reached only from a constant evaluation of a value its field cannot hold:
// being no constant expression, it makes that entry fail to compile.
inline int64_t widget_field_value_out_of_range(int64_t value) { return value; }
}  // namespace detail

// The entry of a field and its starting value, checked where it is written:
// the value must be one the field's type holds exactly.
template <std::integral T>
consteval WidgetField<T> initialField(Field<T> field, int64_t value) {
    return {field, static_cast<T>(std::in_range<T>(value) ? value : detail::widget_field_value_out_of_range(value))};
}

// A widget's table: its entries in the order they are stored.
template <typename... T>
constexpr std::tuple<WidgetField<T>...> widgetFields(WidgetField<T>... fields) {
    return {fields...};
}

// Stores every entry of the table into the widget's record at task, in order.
template <typename... T>
void storeWidgetFields(uint8_t* rdram, uint32_t task, const std::tuple<WidgetField<T>...>& fields) {
    std::apply([&](const WidgetField<T>&... entry) { (store(rdram, task + entry.field, entry.initial), ...); }, fields);
}

}  // namespace game
