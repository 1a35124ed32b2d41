// Fixed-point angles, rotations, transforms, console matrix packing, XZ headings
// and square roots against the MIPS reference under qemu, bit for bit, through
// the register-context entries the game calls.

#include <cmath>
#include <numbers>

#include "game/kernel/FixedMath.h"
#include "tests/game/kernel/KernelMathReference.h"

namespace phc::test {
namespace {

// Runs the same randomized and edge-case inputs through the native functions and the MIPS
// reference, and demands equal result bits. Each case pairs a text command that carries all
// operands as hex with a lambda that places the same operands in guest memory or registers, calls
// the native entry and returns its result as hex. State commands such as the lookup tables go into
// the same sequence, so a case uses the table loaded last before it. Everything is set up first
// and run() comes at the end, which is why lambdas capture their operands by value.
constexpr uint32_t kA = 0x80200000;
constexpr uint32_t kB = 0x80200040;
constexpr uint32_t kOut = 0x80200080;
constexpr uint32_t kVec = 0x802000C0;
constexpr uint32_t kPacked = 0x80200200;

// Guest memory is big-endian, so the high byte goes first: -7 becomes FF F9. The same bytes serve
// as the hex of a command and as the contents of guest memory.
std::vector<uint8_t> s16_bytes(const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes;
    for (int16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

std::vector<int16_t> real_sine_table() {
    std::vector<int16_t> table(4096);
    for (int i = 0; i < 4096; ++i) {
        const double value = std::round(32768.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0));
        // With amplitude 32768 the entries around index 1024 round to 32768, one more than int16_t
        // holds, so they are held at 32767. The trough at 3072 fits as -32768.
        table[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
    return table;
}

std::vector<int16_t> real_arctangent_table() {
    // Ratios from 0 to 1 in steps of 1/640 with both ends included, hence 641 entries. The last is
    // the arctangent of 1, an eighth of a turn, which is 512 of 4096 units.
    std::vector<int16_t> table(641);
    for (int i = 0; i <= 640; ++i) {
        table[i] = static_cast<int16_t>(std::lround(std::atan(i / 640.0) * 4096.0 / (2.0 * std::numbers::pi)));
    }
    return table;
}

// Ties a builder's name in the reference command to its native entry. The name gives the
// multiplication order, while the angles are passed in axis order, so "ZY" goes with "yz".
struct Builder {
    const char* name;
    void (*entry)(uint8_t*, relux_context*);
    const char* arguments;  // which angles follow out, in order
};

const Builder kBuilders[] = {
    {"X", game::abi::makeFixedRotationX, "x"},       {"Y", game::abi::makeFixedRotationY, "y"},
    {"Z", game::abi::makeFixedRotationZ, "z"},       {"XY", game::abi::makeFixedRotationXY, "xy"},
    {"YX", game::abi::makeFixedRotationYX, "xy"},    {"XZ", game::abi::makeFixedRotationXZ, "xz"},
    {"ZX", game::abi::makeFixedRotationZX, "xz"},    {"ZY", game::abi::makeFixedRotationZY, "yz"},
    {"XYZ", game::abi::makeFixedRotationXYZ, "xyz"}, {"XZY", game::abi::makeFixedRotationXZY, "xyz"},
    {"YZX", game::abi::makeFixedRotationYZX, "xyz"}, {"ZYX", game::abi::makeFixedRotationZYX, "xyz"},
    {"ZXY", game::abi::makeFixedRotationZXY, "xyz"},
};

// Quarter turns with their neighbours, whole turns, values with bits above the 16 or 12 that
// count, and the sign limits of 16 and 32 bits.
const uint32_t kEdgeAngles[] = {0,       1,      0xFFFFFFFF, 1023,   1024,       1025,       2048,
                                3071,    3072,   3073,       4095,   4096,       0xFFFFF000, 0x12345,
                                0x10005, 0x7FFF, 0x8000,     0xFFFF, 0x80000000, 0x7FFFFFFF};

class FixedMathReference : public KernelMathReference {
protected:
    // The command hands the reference the very bytes the lambda writes to guest memory. Both sides
    // must switch tables at the same point of the sequence, or the cases after it compare
    // different sines.
    void load_sine_table(const std::vector<int16_t>& table) {
        const auto bytes = s16_bytes(table);
        add_state("tsin " + hex_bytes(bytes), [this, bytes] { rdram_.set_bytes(game::kSineTableAddress, bytes); });
    }

    void load_arctangent_table(const std::vector<int16_t>& table) {
        const auto bytes = s16_bytes(table);
        add_state("tatan " + hex_bytes(bytes),
                  [this, bytes] { rdram_.set_bytes(game::kArctangentTableAddress, bytes); });
    }

    // About one angle in four comes from the edge list, which uniform 32-bit values would seldom
    // hit.
    uint32_t angle() {
        return random_() % 4 == 0 ? kEdgeAngles[random_() % std::size(kEdgeAngles)] : static_cast<uint32_t>(random_());
    }

    void add_angle_cases() {
        for (int k = 0; k < 300; ++k) {
            // The first rounds walk through the whole edge list once, so each edge angle is tested
            // whatever the random draws bring.
            const uint32_t a = k < static_cast<int>(std::size(kEdgeAngles)) ? kEdgeAngles[k] : angle();
            for (const char* op : {"sin", "cos"}) {
                auto entry = op[0] == 's' ? game::abi::fixedSine : game::abi::fixedCosine;
                add(std::string(op) + " " + hex_plain(a), [this, a, entry](const std::string&) {
                    relux_context ctx = context({a});
                    entry(rdram_.rdram(), &ctx);
                    // Compares the low 16 bits of v0 only; the upper register bits are not checked
                    // here.
                    return hex_value(static_cast<uint16_t>(ctx.r[guest::v0]), 4);
                });
            }
        }
        // The lambdas below hold builder by reference, which stays valid because kBuilders lives
        // at namespace scope.
        for (const Builder& builder : kBuilders) {
            for (int k = 0; k < 120; ++k) {
                // The command names three angles for every builder; those missing from its
                // arguments string do not reach the native call.
                const uint32_t x = angle(), y = angle(), z = angle();
                add(std::string("rot ") + builder.name + " " + hex_plain(x) + " " + hex_plain(y) + " " + hex_plain(z),
                    [this, &builder, x, y, z](const std::string&) {
                        // Random filler replaces the previous case's matrix, so an entry the
                        // builder fails to write cannot pass on a leftover value.
                        rdram_.set_bytes(kOut, random_bytes(18));
                        std::vector<uint32_t> registers = {kOut};
                        // Angles follow kOut in a1 to a3 in the order of the string: "xz" puts x
                        // in a1 and z in a2.
                        for (const char* c = builder.arguments; *c; ++c) {
                            registers.push_back(*c == 'x' ? x : *c == 'y' ? y : z);
                        }
                        relux_context ctx{};
                        for (size_t r = 0; r < registers.size(); ++r) {
                            // A 64-bit MIPS register holds a 32-bit value sign-extended, so kOut
                            // is passed as 0xFFFFFFFF80200080.
                            ctx.r[guest::a0 + r] = guest::sign_extend32(registers[r]);
                        }
                        builder.entry(rdram_.rdram(), &ctx);
                        return hex_bytes(rdram_.bytes(kOut, 18));
                    });
            }
        }
    }

    std::vector<uint8_t> random_matrix() {
        std::vector<int16_t> m(9);
        // Kind 0 draws entries from edgy_s16(), kind 1 stays within -4096 to 4096, the range of a
        // rotation, and kind 2 adds a large diagonal to that.
        const int kind = static_cast<int>(random_() % 3);
        for (auto& e : m) {
            e = kind == 0 ? edgy_s16() : static_cast<int16_t>(static_cast<int32_t>(random_() % 8193) - 4096);
        }
        if (kind == 2) {
            // When two such matrices meet, a diagonal entry of the product is 262128 plus at most
            // 8192 either way, so it exceeds 16 bits in every case and tests the wrap.
            m[0] = m[4] = m[8] = 32767;
        }
        return s16_bytes(m);
    }

    // Builds the 32-byte transform: 18 bytes of matrix, 2 bytes of filler, then three big-endian
    // 32-bit translation words at offset 20. The filler is random so that a call which copies or
    // clears it gives a different result from one which leaves it alone.
    std::vector<uint8_t> random_transform() {
        std::vector<uint8_t> bytes = random_matrix();
        const auto unused = random_bytes(2);
        bytes.insert(bytes.end(), unused.begin(), unused.end());
        for (int k = 0; k < 3; ++k) {
            const auto t = static_cast<uint32_t>(edgy_s32());
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<uint8_t>(t >> shift));
            }
        }
        return bytes;
    }

    std::vector<uint8_t> random_vector() {
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<uint32_t>(edgy_s32());
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<uint8_t>(v >> shift));
            }
        }
        return bytes;
    }

    // Runs entry with the given register arguments and returns the bytes at result.
    std::string call(void (*entry)(uint8_t*, relux_context*), std::initializer_list<uint32_t> registers,
                     uint32_t result, uint32_t length) {
        // Operands must already be in guest memory. The result is read back from memory and v0 is
        // ignored, so entries that return an address need their own check.
        relux_context ctx = context(registers);
        entry(rdram_.rdram(), &ctx);
        return hex_bytes(rdram_.bytes(result, length));
    }
};

TEST_F(FixedMathReference, SinesAndRotationBuildersMatchMipsBitForBit) {
    load_sine_table(real_sine_table());
    add_angle_cases();
    std::vector<int16_t> arbitrary(4096);
    // Entries without any sine shape show that results are really read from the table, since a
    // computed sine would agree with the first table only.
    for (auto& e : arbitrary) {
        e = edgy_s16();
    }
    // Angle 0 and whole turns read this entry. -7 is no multiple of 8, so rounding down and
    // rounding toward zero give different sines, -1 and 0.
    arbitrary[0] = -7;
    load_sine_table(arbitrary);
    add_angle_cases();
    run();
}

// Stands in for the scratch allocator and hands out the same block each time. A request for any
// size but 64 gets 0, which the address check in the packing cases then reports.
uint32_t fixed_scratch(uint8_t*, uint32_t size) { return size == 64 ? kPacked : 0; }

TEST_F(FixedMathReference, ProductsTransformsAndPackingMatchMipsBitForBit) {
    // The hook is set without a memory argument and outlives the fixture, so it is cleared after
    // run(), when no case needs it any more.
    game::setMenuRenderScratchAllocator(&fixed_scratch);
    const auto tpl = random_bytes(32);
    add_state("ttpl " + hex_bytes(tpl), [this, tpl] { rdram_.set_bytes(game::kFixedTransformTemplateAddress, tpl); });
    add("init", [this](const std::string&) {
        // The 0x55 fill makes any of the 32 bytes that the copy misses stand out.
        rdram_.set_bytes(kOut, std::vector<uint8_t>(32, 0x55));
        return call(game::abi::initFixedTransform, {kOut}, kOut, 32);
    });
    for (int k = 0; k < 400; ++k) {
        const auto a = random_matrix(), b = random_matrix();
        const std::string operands = hex_bytes(a) + " " + hex_bytes(b);
        add("mul " + operands, [this, a, b](const std::string&) {
            rdram_.set_bytes(kA, a);
            rdram_.set_bytes(kB, b);
            return call(game::abi::multiplyFixedMatrix3s, {kA, kB, kOut}, kOut, 18);
        });
        // The same operands again with the output on top of a, then on top of b. Entries written
        // early may be read later as input, so these results need not equal the plain product; the
        // reference decides. Each lambda reloads both operands because an in-place case destroys
        // one.
        add("mula " + operands, [this, a, b](const std::string&) {
            rdram_.set_bytes(kA, a);
            rdram_.set_bytes(kB, b);
            return call(game::abi::multiplyFixedMatrix3s, {kA, kB, kA}, kA, 18);
        });
        add("mulb " + operands, [this, a, b](const std::string&) {
            rdram_.set_bytes(kA, a);
            rdram_.set_bytes(kB, b);
            return call(game::abi::multiplyFixedMatrix3s, {kA, kB, kB}, kB, 18);
        });
    }
    for (int k = 0; k < 400; ++k) {
        // The old output travels in the command too, so both sides start from equal bytes. Since
        // all 32 are compared, the bytes a call leaves untouched are checked along with those it
        // writes.
        const auto a = random_transform(), b = random_transform(), out = random_bytes(32);
        for (const char* op : {"comp", "compt"}) {
            // Reading op[4] of "comp" is valid: it is the terminating zero, which selects the full
            // composition.
            auto entry = op[4] == 't' ? game::abi::composeFixedTransformTranslation : game::abi::composeFixedTransforms;
            add(std::string(op) + " " + hex_bytes(a) + " " + hex_bytes(b) + " " + hex_bytes(out),
                [this, a, b, out, entry](const std::string&) {
                    rdram_.set_bytes(kA, a);
                    rdram_.set_bytes(kB, b);
                    rdram_.set_bytes(kOut, out);
                    return call(entry, {kA, kB, kOut}, kOut, 32);
                });
        }
        add("compa " + hex_bytes(a) + " " + hex_bytes(b), [this, a, b](const std::string&) {
            rdram_.set_bytes(kA, a);
            rdram_.set_bytes(kB, b);
            return call(game::abi::composeFixedTransforms, {kA, kB, kA}, kA, 32);
        });
        const auto m = random_matrix(), v = random_vector();
        add("vec " + hex_bytes(m) + " " + hex_bytes(v), [this, m, v](const std::string&) {
            rdram_.set_bytes(kA, m);
            rdram_.set_bytes(kVec, v);
            return call(game::abi::transformVec3iByFixedMatrix, {kA, kVec, kOut}, kOut, 12);
        });
        add("veca " + hex_bytes(m) + " " + hex_bytes(v), [this, m, v](const std::string&) {
            // Output over the input vector: a component stored before the others are computed
            // would change their input.
            rdram_.set_bytes(kA, m);
            rdram_.set_bytes(kVec, v);
            return call(game::abi::transformVec3iByFixedMatrix, {kA, kVec, kVec}, kVec, 12);
        });
        add("quarter " + hex_bytes(m), [this, m](const std::string&) {
            rdram_.set_bytes(kA, m);
            return call(game::abi::scaleFixedMatrix3sByQuarter, {kA}, kA, 18);
        });
        // A 32-byte transform becomes the console's 64-byte matrix, whose sixteen 16.16 entries
        // are split into a block of integer halves and a block of fraction halves.
        add("pack " + hex_bytes(a), [this, a](const std::string&) {
            rdram_.set_bytes(kA, a);
            return call(game::abi::packFixedTransformMatrix, {kA, kPacked}, kPacked, 64);
        });
        for (const char* op : {"packr", "packt"}) {
            auto entry =
                op[4] == 'r' ? game::abi::allocFixedRotationMatrix : game::abi::allocTranslationOnlyFixedMatrix;
            add(std::string(op) + " " + hex_bytes(a), [this, a, entry](const std::string&) {
                rdram_.set_bytes(kA, a);
                relux_context ctx = context({kA});
                entry(rdram_.rdram(), &ctx);
                // These entries obtain their own destination, so the returned address is checked
                // before the bytes at kPacked mean anything.
                EXPECT_EQ(guest::low32(ctx.r[guest::v0]), kPacked);
                return hex_bytes(rdram_.bytes(kPacked, 64));
            });
        }
        // A random destination shows whether replacing the translation disturbs the rest of the 64
        // bytes, which are compared as a whole.
        const auto dst = random_bytes(64);
        add("setpt " + hex_bytes(dst) + " " + hex_bytes(v), [this, dst, v](const std::string&) {
            rdram_.set_bytes(kPacked, dst);
            rdram_.set_bytes(kVec, v);
            return call(game::abi::setPackedMatrixTranslation, {kPacked, kVec}, kPacked, 64);
        });
        add("copypt " + hex_bytes(a) + " " + hex_bytes(dst), [this, a, dst](const std::string&) {
            rdram_.set_bytes(kA, a);
            rdram_.set_bytes(kPacked, dst);
            return call(game::abi::copyPackedMatrixTranslation, {kA, kPacked}, kPacked, 64);
        });
    }
    run();
    game::setMenuRenderScratchAllocator(nullptr);
}

TEST_F(FixedMathReference, HeadingsAndSquareRootsMatchMipsBitForBit) {
    std::vector<int16_t> arbitrary(641);
    for (auto& e : arbitrary) {
        e = edgy_s16();
    }
    for (const auto& table : {real_arctangent_table(), arbitrary}) {
        load_arctangent_table(table);
        // Every pair is formed, which covers the zero vector, both axes, equal magnitudes with all
        // sign combinations, and INT32_MIN, whose magnitude has no positive int32_t.
        const int32_t edges[] = {0, 1, -1, 5, -5, 3, 1000, -1000, 4096, -4096, INT32_MAX, INT32_MIN, INT32_MIN + 1};
        std::vector<std::pair<int32_t, int32_t>> deltas;
        for (int32_t dx : edges) {
            for (int32_t dz : edges) {
                deltas.emplace_back(dx, dz);
            }
        }
        for (int k = 0; k < 1500; ++k) {
            const int shift = static_cast<int>(random_() % 32);
            // Both deltas share one arithmetic shift of 0 to 31, so vectors of every size occur
            // and the two components stay comparable. A shift of 31 leaves just 0 or -1.
            deltas.emplace_back(static_cast<int32_t>(random_()) >> shift, static_cast<int32_t>(random_()) >> shift);
        }
        for (const auto& [dx, dz] : deltas) {
            add("atan " + hex_plain(static_cast<uint32_t>(dx)) + " " + hex_plain(static_cast<uint32_t>(dz)),
                [this, x = dx, z = dz](const std::string&) {
                    relux_context ctx = context({static_cast<uint32_t>(x), static_cast<uint32_t>(z)});
                    game::abi::calculateFixedAngleFromDeltaXZ(rdram_.rdram(), &ctx);
                    return hex_value(static_cast<uint16_t>(ctx.r[guest::v0]), 4);
                });
        }
        for (int k = 0; k < 500; ++k) {
            const auto x1 = static_cast<uint32_t>(edgy_s32()), z1 = static_cast<uint32_t>(edgy_s32());
            const auto x2 = static_cast<uint32_t>(edgy_s32()), z2 = static_cast<uint32_t>(edgy_s32());
            add("betw " + hex_plain(x1) + " " + hex_plain(z1) + " " + hex_plain(x2) + " " + hex_plain(z2),
                [this, x1, z1, x2, z2](const std::string&) {
                    relux_context ctx = context({x1, z1, x2, z2});
                    game::abi::calculateFixedAngleBetweenXZPoints(rdram_.rdram(), &ctx);
                    return hex_value(static_cast<uint16_t>(ctx.r[guest::v0]), 4);
                });
        }
    }
    // 0xFFFFFFFE00000001 is 0xFFFFFFFF squared, the largest square in 64 bits; the value after it
    // in the list is one less, where the root rounded down drops to 0xFFFFFFFE.
    std::vector<uint64_t> values = {0,
                                    1,
                                    2,
                                    3,
                                    4,
                                    0xFFFFFFFFFFFFFFFFull,
                                    0x8000000000000000ull,
                                    0xFFFFFFFE00000001ull,
                                    0xFFFFFFFE00000000ull,
                                    0x7FFFFFFFFFFFFFFFull};
    for (int k = 0; k < 1000; ++k) {
        const uint64_t wide = (static_cast<uint64_t>(random_()) << 32) | random_();
        // The shift of 0 to 63 spreads the values over all bit lengths; unshifted ones would
        // nearly all be close to 64 bits long.
        values.push_back(wide >> (random_() % 64));
        const uint64_t root = random_();
        values.push_back(root * root);
        // A square and its predecessor straddle the step of a root rounded down, as 9 gives 3 and
        // 8 gives 2. For root 0 the subtraction wraps to the largest 64-bit value, still a valid
        // input.
        values.push_back(root * root - 1);
    }
    for (uint64_t value : values) {
        add("isqrt " + hex_plain(value), [this, value](const std::string&) {
            // A 64-bit argument takes two registers, high word in a0 and low word in a1. The root
            // fits 32 bits, so v0 is compared in full.
            relux_context ctx = context({static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)});
            game::abi::integerSquareRoot64(rdram_.rdram(), &ctx);
            return hex_value(guest::low32(ctx.r[guest::v0]), 8);
        });
    }
    run();
}

}  // namespace
}  // namespace phc::test
