#pragma once
// Hand-written MIPS functions that recurse, for the call depth limit: each,
// placed at kRecursionAddress (where make_context places a first function), returns in v0 the depth it recursed to,
// count(a0) = a0 == 0 ? 0 : count(a0 - 1) + 1, so a0 = 0x7FFFFFFF recurses
// as good as without end.

#include <cstdint>
#include <vector>

#include "tests/N64Relux/MipsWords.h"
#include "tests/N64Relux/TestContexts.h"

namespace n64relux_test {

inline constexpr uint32_t kRecursionAddress = 0x80800000;

struct Recursion {
    const char* name;
    std::vector<uint32_t> instructions;
};

namespace recursions {
using namespace mips;
// By jal, with a guest stack frame that keeps ra.
inline const Recursion kByJalWithFrame = {
    "count_by_jal",
    {addiu(sp, sp, 0xFFE8), sw(ra, 20, sp), beq(a0, zero, 4), or_(v0, zero, zero), jal(kRecursionAddress),
     addiu(a0, a0, 0xFFFF), addiu(v0, v0, 1), lw(ra, 20, sp), jr(ra), addiu(sp, sp, 24)}};
// By jal, without a guest frame: ra is lost, which the host's return does not need.
inline const Recursion kByJalWithoutFrame = {"count_without_frame",
                                             {beq(a0, zero, 4), or_(v0, zero, zero), jal(kRecursionAddress),
                                              addiu(a0, a0, 0xFFFF), addiu(v0, v0, 1), jr(ra), nop()}};
// By jalr through the function pointer in a1.
inline const Recursion kByJalr = {
    "count_by_pointer",
    {beq(a0, zero, 4), or_(v0, zero, zero), jalr(ra, a1), addiu(a0, a0, 0xFFFF), addiu(v0, v0, 1), jr(ra), nop()}};
}  // namespace recursions

inline const Recursion* const kRecursions[] = {&recursions::kByJalWithFrame, &recursions::kByJalWithoutFrame,
                                               &recursions::kByJalr};

}  // namespace n64relux_test
