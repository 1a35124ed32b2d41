// Must not compile, each case with its own message: sliding widget
// descriptions whose fields are of another type than the slide reads or carry
// no type at all, which an aggregate's brace elision would take as offsets.
// Built once per case with PHC_REFUSED_<CASE> defined; without any, it compiles.
#include <cstdint>

#include "game/race/hud/RaceHudWidgets.h"

namespace refused {

inline constexpr game::Field<int32_t> x{0x1C};
inline constexpr game::Field<int32_t> step{0x28};
inline constexpr game::Field<uint16_t> hold{0x18};
inline constexpr game::Field<int16_t> signedHold{0x18};

inline constexpr game::SlidingWidget kWidget{x, step, hold, -1, +1, 45, 0x80010000, 0x80010100, 0x80010200};

#if defined(PHC_REFUSED_HOLD_OF_ANOTHER_WIDTH)
// The slide's word for the hold counter, a halfword.
inline constexpr game::SlidingWidget kWide{x, step, step, -1, +1, 45, 0x80010000, 0x80010100, 0x80010200};
#endif
#if defined(PHC_REFUSED_HOLD_OF_ANOTHER_SIGN)
// A signed halfword for the unsigned hold counter.
inline constexpr game::SlidingWidget kSigned{x, step, signedHold, -1, +1, 45, 0x80010000, 0x80010100, 0x80010200};
#endif
#if defined(PHC_REFUSED_PLAIN_OFFSET)
// An offset without its type for the x offset.
inline constexpr uint32_t plainX = 0x1C;
inline constexpr game::SlidingWidget kPlain{plainX, step, hold, -1, +1, 45, 0x80010000, 0x80010100, 0x80010200};
#endif

}  // namespace refused
