#pragma once
// The game's integer geometry: 12-bit angles, sines from the ROM table, 1.12
// rotation matrices, 32-byte fixed transforms with 16.16 translations, their
// packing into the console's s15.16 matrices, XZ headings and the 64-bit square
// root. Every function reads and writes its records in guest memory through the
// checked accessors (a bad address throws phc::guest::MemoryFault) and keeps no
// state, so any guest thread may call it. The ROM tables are read where the game
// loaded them; nothing here supplies their contents.

#include <cstdint>

#include "execution/guest/Context.h"
#include "execution/guest/O32Args.h"
#include "game/frame/GuestCells.h"

namespace game {

// An angle in 1/4096 of a turn; builders take the low 16 bits of their argument
// and the sine uses the low 12 bits of that.
using FixedAngle = int16_t;

// Guest addresses of the ROM data the functions read.
inline constexpr ArrayCell<int16_t, 4096> kSineTableAddress{0x800B9810};       // 4096 x s16
inline constexpr ArrayCell<int16_t, 641> kArctangentTableAddress{0x800D40D0};  // 641 x s16
inline constexpr uint32_t kFixedTransformTemplateAddress = 0x800DEE30;         // 32 bytes

// FixedTransform layout: nine s16 matrix entries (1.12, row by row), two
// unused bytes, three s32.
inline constexpr uint32_t kFixedTransformSize = 32;
inline constexpr ArrayField<int16_t, 9> kFixedTransformMatrix{0x00};  // 9 x s16
inline constexpr VectorField<int32_t> kFixedTransformTranslationOffset{0x14};
inline constexpr uint32_t kConsoleMatrixSize = 64;
// A console matrix: sixteen s15.16 entries row by row, their integer halves
// two to a word in its first 32 bytes and their fractions in its last 32; row
// 3, the translation, is words 6 and 7 of each.
namespace console_matrix {
inline constexpr ArrayField<uint32_t, 8> integerWords{0x00};   // u32[8]
inline constexpr ArrayField<uint32_t, 8> fractionWords{0x20};  // u32[8]
}  // namespace console_matrix

// --- angles and rotations -------------------------------------------------

// Sine of angle (taken modulo 4096) in 1.12: exact at 1024 and 3072, otherwise
// the table entry shifted right arithmetically by 3.
int16_t fixedSine(const uint8_t* rdram, int32_t angle);
// fixedSine of angle + 1024.
int16_t fixedCosine(const uint8_t* rdram, int32_t angle);

// Copies the 32-byte template transform into out, as eight words.
void initFixedTransform(uint8_t* rdram, uint32_t out);

// out = a x b (row vectors: a applied first); each entry is stored as soon as it
// is formed, so out must not be an input (the game's own behaviour when it is).
void multiplyFixedMatrix3s(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out);

// Rotation builders: out first, then the angles in x, y, z order whatever the
// order of the letters; the result is the product in the order of the letters.
// Only the nine matrix entries of out are written.
void makeFixedRotationX(uint8_t* rdram, uint32_t out, FixedAngle x);
void makeFixedRotationY(uint8_t* rdram, uint32_t out, FixedAngle y);
void makeFixedRotationZ(uint8_t* rdram, uint32_t out, FixedAngle z);
void makeFixedRotationXY(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y);
void makeFixedRotationYX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y);
void makeFixedRotationXZ(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle z);
void makeFixedRotationZX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle z);
void makeFixedRotationZY(uint8_t* rdram, uint32_t out, FixedAngle y, FixedAngle z);
void makeFixedRotationXYZ(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z);
void makeFixedRotationXZY(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z);
void makeFixedRotationYZX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z);
void makeFixedRotationZYX(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z);
// Formed directly with its own rounding (a sum of two products divided once).
void makeFixedRotationZXY(uint8_t* rdram, uint32_t out, FixedAngle x, FixedAngle y, FixedAngle z);

// --- transforms and console matrices --------------------------------------

// out = a followed by b; out is written as it goes, so it must be a third record.
void composeFixedTransforms(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out);
// Writes only out's translation, as composeFixedTransforms would.
void composeFixedTransformTranslation(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out);
// Each of the nine entries becomes entry / 4 truncated toward zero, in place.
void scaleFixedMatrix3sByQuarter(uint8_t* rdram, uint32_t m);
// out = in x m without translation; in is re-read per component, so out == in
// lets later components see the new earlier ones (the game's own behaviour).
void transformVec3iByFixedMatrix(uint8_t* rdram, uint32_t m, uint32_t in, uint32_t out);

// Writes all 64 bytes of the console matrix dst from the transform src.
void packFixedTransformMatrix(uint8_t* rdram, uint32_t src, uint32_t dst);
// Set row 3 of dst to (v, 1.0) or (src.t, 1.0); the other 48 bytes are left alone.
void setPackedMatrixTranslation(uint8_t* rdram, uint32_t dst, uint32_t v);
void copyPackedMatrixTranslation(uint8_t* rdram, uint32_t src, uint32_t dst);

// The frame's display-list scratch allocator (allocMenuRenderScratch of the
// render callback queues): returns the guest address of size bytes or 0 when the
// scratch is full. Until one is installed the allocating builders get 0.
using MenuRenderScratchAllocator = uint32_t (*)(uint8_t* rdram, uint32_t size);
void setMenuRenderScratchAllocator(MenuRenderScratchAllocator allocator);

// Take 64 bytes of scratch and pack src into them (whole, rotation only, or
// translation only); return their address, or 0 with nothing written.
uint32_t allocFixedTransformMatrix(uint8_t* rdram, uint32_t src);
uint32_t allocFixedRotationMatrix(uint8_t* rdram, uint32_t src);
uint32_t allocTranslationOnlyFixedMatrix(uint8_t* rdram, uint32_t src);

// --- XZ headings and distances --------------------------------------------

// Heading of the direction (dx, dz), -4096..0 with a table holding 0 at entry 0;
// (0, 0) gives 0 without reading the table.
int16_t calculateFixedAngleFromDeltaXZ(const uint8_t* rdram, int32_t dx, int32_t dz);
// Heading from (x1, z1) to (x2, z2); the differences wrap on 32 bits.
int16_t calculateFixedAngleBetweenXZPoints(const uint8_t* rdram, int32_t x1, int32_t z1, int32_t x2, int32_t z2);
// floor(sqrt(value)) for every 64-bit value.
uint32_t integerSquareRoot64(uint64_t value);

// Register-context entries in the game's calling convention, derived from
// the host forms above; the same functions are registered as game functions.
namespace abi {
inline constexpr auto fixedSine = phc::guest::o32::adapter<&game::fixedSine>;
inline constexpr auto fixedCosine = phc::guest::o32::adapter<&game::fixedCosine>;
inline constexpr auto initFixedTransform = phc::guest::o32::adapter<&game::initFixedTransform>;
inline constexpr auto multiplyFixedMatrix3s = phc::guest::o32::adapter<&game::multiplyFixedMatrix3s>;
inline constexpr auto makeFixedRotationX = phc::guest::o32::adapter<&game::makeFixedRotationX>;
inline constexpr auto makeFixedRotationY = phc::guest::o32::adapter<&game::makeFixedRotationY>;
inline constexpr auto makeFixedRotationZ = phc::guest::o32::adapter<&game::makeFixedRotationZ>;
inline constexpr auto makeFixedRotationXY = phc::guest::o32::adapter<&game::makeFixedRotationXY>;
inline constexpr auto makeFixedRotationYX = phc::guest::o32::adapter<&game::makeFixedRotationYX>;
inline constexpr auto makeFixedRotationXZ = phc::guest::o32::adapter<&game::makeFixedRotationXZ>;
inline constexpr auto makeFixedRotationZX = phc::guest::o32::adapter<&game::makeFixedRotationZX>;
inline constexpr auto makeFixedRotationZY = phc::guest::o32::adapter<&game::makeFixedRotationZY>;
inline constexpr auto makeFixedRotationXYZ = phc::guest::o32::adapter<&game::makeFixedRotationXYZ>;
inline constexpr auto makeFixedRotationXZY = phc::guest::o32::adapter<&game::makeFixedRotationXZY>;
inline constexpr auto makeFixedRotationYZX = phc::guest::o32::adapter<&game::makeFixedRotationYZX>;
inline constexpr auto makeFixedRotationZYX = phc::guest::o32::adapter<&game::makeFixedRotationZYX>;
inline constexpr auto makeFixedRotationZXY = phc::guest::o32::adapter<&game::makeFixedRotationZXY>;
inline constexpr auto composeFixedTransforms = phc::guest::o32::adapter<&game::composeFixedTransforms>;
inline constexpr auto composeFixedTransformTranslation =
    phc::guest::o32::adapter<&game::composeFixedTransformTranslation>;
inline constexpr auto scaleFixedMatrix3sByQuarter = phc::guest::o32::adapter<&game::scaleFixedMatrix3sByQuarter>;
inline constexpr auto transformVec3iByFixedMatrix = phc::guest::o32::adapter<&game::transformVec3iByFixedMatrix>;
inline constexpr auto packFixedTransformMatrix = phc::guest::o32::adapter<&game::packFixedTransformMatrix>;
inline constexpr auto setPackedMatrixTranslation = phc::guest::o32::adapter<&game::setPackedMatrixTranslation>;
inline constexpr auto copyPackedMatrixTranslation = phc::guest::o32::adapter<&game::copyPackedMatrixTranslation>;
inline constexpr auto allocFixedTransformMatrix = phc::guest::o32::adapter<&game::allocFixedTransformMatrix>;
inline constexpr auto allocFixedRotationMatrix = phc::guest::o32::adapter<&game::allocFixedRotationMatrix>;
inline constexpr auto allocTranslationOnlyFixedMatrix =
    phc::guest::o32::adapter<&game::allocTranslationOnlyFixedMatrix>;
inline constexpr auto calculateFixedAngleFromDeltaXZ = phc::guest::o32::adapter<&game::calculateFixedAngleFromDeltaXZ>;
inline constexpr auto calculateFixedAngleBetweenXZPoints =
    phc::guest::o32::adapter<&game::calculateFixedAngleBetweenXZPoints>;
inline constexpr auto integerSquareRoot64 = phc::guest::o32::adapter<&game::integerSquareRoot64>;
}  // namespace abi

}  // namespace game
