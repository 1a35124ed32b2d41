#pragma once
// The SDK's graphics-utility matrix routines compiled into the game, under the
// SDK's names: identity, float <-> s15.16 conversion and the perspective
// projection. Float arithmetic runs in the calling thread's current rounding
// mode (the guest's); nothing here changes that mode. Matrices live in guest
// memory and are reached through the checked accessors.

#include <cstdint>

#include "execution/guest/Context.h"
#include "execution/guest/O32Args.h"
#include "game/frame/GuestCells.h"

namespace game {

// The degrees-to-radians double the game's code image brings along.
inline constexpr Cell<double> kDegreesToRadiansAddress{0x800E1AF0};

// The single-precision cosine and sine guPerspectiveF uses; the default is the C
// library's cosf and sinf, which the game's own routines follow.
struct PerspectiveTrig {
    float (*cosine)(float);
    float (*sine)(float);
};
PerspectiveTrig libraryTrig();

void guMtxIdentF(uint8_t* rdram, uint32_t mf);
void guMtxIdent(uint8_t* rdram, uint32_t m);
// Each element times 65536 truncated toward zero; out of the 32-bit range (or
// NaN) gives -2^31.
void guMtxF2L(uint8_t* rdram, uint32_t mf, uint32_t m);
// Note the SDK's argument order: the float matrix first.
void guMtxL2F(uint8_t* rdram, uint32_t mf, uint32_t m);

// The scaled perspective projection into the float matrix mf; perspNorm (a u16
// address) is written unless it is 0.
void guPerspectiveF(uint8_t* rdram, uint32_t mf, uint32_t perspNorm, float fovy, float aspect, float near, float far,
                    float scale, const PerspectiveTrig& trig = libraryTrig());
// guPerspectiveF into a float matrix of its own, then guMtxF2L into m.
void guPerspective(uint8_t* rdram, uint32_t m, uint32_t perspNorm, float fovy, float aspect, float near, float far,
                   float scale, const PerspectiveTrig& trig = libraryTrig());

}  // namespace game

// The derived adapters hand these functions the library's own sine and cosine.
template <>
struct phc::guest::o32::Provided<game::PerspectiveTrig> {
    static const game::PerspectiveTrig& get() {
        static const game::PerspectiveTrig trig = game::libraryTrig();
        return trig;
    }
};

namespace game {

// Register-context entries in the game's calling convention, derived from
// the host forms above; the same functions are registered as game functions.
namespace abi {
inline constexpr auto guMtxIdentF = phc::guest::o32::adapter<&game::guMtxIdentF>;
inline constexpr auto guMtxIdent = phc::guest::o32::adapter<&game::guMtxIdent>;
inline constexpr auto guMtxF2L = phc::guest::o32::adapter<&game::guMtxF2L>;
inline constexpr auto guMtxL2F = phc::guest::o32::adapter<&game::guMtxL2F>;
inline constexpr auto guPerspectiveF = phc::guest::o32::adapter<&game::guPerspectiveF>;
inline constexpr auto guPerspective = phc::guest::o32::adapter<&game::guPerspective>;
}  // namespace abi

}  // namespace game
