// Must not compile, each case with its own message: the widget table entries
// whose value the field cannot hold or whose offset carries no type. Built once
// per case with PHC_REFUSED_<CASE> defined; without any, it compiles.
#include <cstdint>

#include "game/screens/pak/WidgetFields.h"

namespace refused {

inline constexpr game::Field<int16_t> x{0x18};
inline constexpr game::Field<uint16_t> blink{0x1E};
inline constexpr game::Field<uint8_t> phase{0x20};

inline constexpr auto kFields =
    game::widgetFields(game::initialField(x, -32768), game::initialField(blink, 65535), game::initialField(phase, 255));

#if defined(PHC_REFUSED_NEGATIVE_INTO_UNSIGNED)
// A negative start for a u16 field, which a table of s16 stores would accept.
inline constexpr auto kNegative = game::initialField(blink, -1);
#endif
#if defined(PHC_REFUSED_WIDER_THAN_THE_FIELD)
// A halfword's value for a byte field.
inline constexpr auto kWide = game::initialField(phase, 256);
#endif
#if defined(PHC_REFUSED_PLAIN_OFFSET)
// An offset without its type.
inline constexpr uint32_t plainBlink = 0x1E;
inline constexpr auto kPlain = game::initialField(plainBlink, 0);
#endif

}  // namespace refused
