// The velocity helpers, ground alignment and the riding turn against a plain C reference built
// for big-endian MIPS on the kernel's math reference and run under qemu-mips,
// bit for bit: the edge lists (push thresholds at ±3.0, equal and unequal
// frictions, friction beyond the speed, a half limit of one unit, a length
// equal to the limit) and generated cases; alignment over flat, sloped and
// stepped terrains both sides define alike, with probe ties, a locked pitch,
// riding backward and no probe touching among them.

#include <bit>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/RacerModes.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/MotionBlockBuilder.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TestProgramPath.h"
#include "tests/game/race/racer/RacerServicesTestSupport.h"

namespace phc::test {
namespace {

using namespace game::race_player;

// The terrain both sides answer: flat at a; a + (x b + z c) / 65536; or a
// checkerboard of side a with heights b and c.
struct Terrain {
    // What a, b and c mean depends on kind: 0 reads only a, 1 reads all three as a height and two
    // slopes, and other values take a as the cell side, which must not be 0 because terrainHeight
    // divides by it.
    int32_t kind = 0, a = 0, b = 0, c = 0;
};
// Global because alignRacePlayerToGround is handed the bare function terrainHeight, which has no
// other way to learn the current terrain. It changes while run() works through the queue, not when
// a case is queued.
Terrain gTerrain;
int32_t terrainHeight(const uint8_t*, int32_t, int32_t x, int32_t z) {
    switch (gTerrain.kind) {
        case 0:
            return gTerrain.a;
        case 1:
            // The products are taken in 64 bits and the final sum in unsigned arithmetic, so a
            // height past the 32-bit range wraps instead of being undefined. With a = 0x50000, b =
            // 0x2000, x = 0x10000 and z = 0 the height is 0x50000 + 0x2000 = 0x52000.
            return static_cast<int32_t>(
                static_cast<uint32_t>(gTerrain.a) +
                static_cast<uint32_t>((int64_t{x} * gTerrain.b + int64_t{z} * gTerrain.c) / 65536));
        default:
            // Division rounds toward zero, so the cells touching an axis are twice as wide: with a
            // = 3.0, x from just above -3.0 to just below 3.0 gives quotient 0. At x = 4.0, z = 0
            // the sum is 1 and the height is b; at x = -2.0 it is 0 and the height is c.
            return ((x / gTerrain.a + z / gTerrain.a) & 1) != 0 ? gTerrain.b : gTerrain.c;
    }
}

// Going through uint32_t gives negatives their two's complement form without a minus sign, so -1
// prints as ffffffff. There are no leading zeros; both sides must print alike because answers are
// compared as text.
std::string hex(int32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(v));
    return text;
}
// Exactly four digits per entry and no separators, so a whole table travels as one word of the
// command; -1 becomes ffff.
std::string hexTable(const std::vector<int16_t>& values) {
    std::string text;
    for (int16_t v : values) {
        char digits[6];
        std::snprintf(digits, sizeof digits, "%04x", static_cast<uint16_t>(v));
        text += digits;
    }
    return text;
}

// Cases are queued as pairs: a command line for the reference and a closure that computes the same
// answer on the host. Nothing is compared until run(), so a test that leaves out that call checks
// nothing. The closures share guest memory and gTerrain, which makes their order part of the test.
class RacerServicesPeer : public RacerServicesTest {
protected:
    void SetUp() override {
        if (program().empty() || qemu_mips_path().empty()) {
            PHC_PEER_MISSING(
                "MIPS reference peer not available: install gcc-mips-linux-gnu, "
                "libc6-dev-mips-cross and qemu-user and reconfigure");
        }
        // Sent ahead of the test's own commands so that the reference has its trig tables before
        // the first case needs them. The host closures just answer "ok", which keeps one answer
        // line per command.
        add("tsin " + hexTable(synthetic_sine_table()), [] { return std::string("ok"); });
        add("tatan " + hexTable(synthetic_arctangent_table()), [] { return std::string("ok"); });
    }
    static const std::string& program() {
        static const std::string path = PHC_RACER_SERVICES_REFERENCE;
        return path;
    }
    // Appends to the script before the command is moved away. The command must be a single line
    // and the reference must answer it with a single line, since run() pairs answers with closures
    // by position.
    void add(std::string command, std::function<std::string()> host) {
        script_ += command + "\n";
        commands_.push_back(std::move(command));
        hosts_.push_back(std::move(host));
    }
    // Runs the whole script through the reference in one process, splits its output into lines,
    // then calls the host closures in the order they were queued.
    void run() {
        const std::string output = run_mips_program(program(), script_);
        std::istringstream lines(output);
        std::vector<std::string> reference;
        for (std::string line; std::getline(lines, line);) {
            reference.push_back(line);
        }
        // Must hold before the loop indexes reference by command number; on a failure ASSERT_EQ
        // leaves run() here and no host closure is called.
        ASSERT_EQ(reference.size(), commands_.size()) << "the reference answered a different number of commands";
        int mismatches = 0;
        for (size_t k = 0; k < commands_.size(); ++k) {
            // Called for all commands, even after a mismatch, because terrain and probe closures
            // set up state that later cases read.
            const std::string host = hosts_[k]();
            // The counter goes up only when the texts differ, and it goes on counting after the
            // eighth printed failure: 20 mismatches print 8 in detail and the final check reports
            // 20.
            if (host != reference[k] && ++mismatches <= 8) {
                ADD_FAILURE() << "command: " << commands_[k] << "\n  qemu: " << reference[k] << "\n  host: " << host;
            }
        }
        EXPECT_EQ(mismatches, 0) << "of " << commands_.size() << " commands";
    }

    // About one draw in three comes from the list and the rest span all 32 bits. The list must not
    // be empty, as its size is a divisor.
    int32_t edgy(std::initializer_list<int32_t> edges) {
        if (random_() % 3 == 0) {
            return *(edges.begin() + random_() % edges.size());
        }
        return static_cast<int32_t>(random_());
    }
    // Uniform over -span to span with both ends included: span 3 takes a remainder of 7, giving
    // 0..6, and shifts it to -3..3. The span must stay below 2^30 or 2 * span + 1 overflows.
    int32_t small(int32_t span) { return static_cast<int32_t>(random_() % (2 * span + 1)) - span; }
    // Two draws in three lie in 0..4095; the others use all 16 bits, so negative and large angles
    // occur too.
    int16_t angle() { return static_cast<int16_t>(random_() % 3 == 0 ? random_() : random_() % 4096); }

    // Queues one velocity update on racer 0. The command carries the inputs in parameter order,
    // and the answer is the velocity vector followed by the three derived speeds.
    void velocityCase(int32_t vx, int32_t vy, int32_t vz, int16_t h, int16_t gp, int16_t gr, int32_t limit,
                      int32_t push, int32_t slopePush, int32_t lateral, int32_t back, int32_t front) {
        std::string command = "vel";
        for (int32_t v :
             {vx, vy, vz, int32_t{h}, int32_t{gp}, int32_t{gr}, limit, push, slopePush, lateral, back, front}) {
            command += " " + hex(v);
        }
        // The arguments are captured by value because the closure runs in run(), long after this
        // call and the caller's loop variables are gone.
        add(command, [=, this] {
            const uint32_t r = racer(0);
            setVector(r + velocityX, vx, vy, vz);
            setS16(0, heading, h);
            setS16(0, groundPitch, gp);
            setS16(0, groundRoll, gr);
            setS32(0, maxSpeed, limit);
            game::updateRacePlayerLocalVelocity(rdram(), r, push, slopePush, lateral, back, front);
            return hex(s32(0, velocityX)) + " " + hex(s32(0, velocityY)) + " " + hex(s32(0, velocityZ)) + " " +
                   hex(s32(0, slopeVerticalSpeed)) + " " + hex(s32(0, localForwardSpeed)) + " " +
                   hex(s32(0, localLateralSpeed));
        });
    }

    // Queues one clamp of a vector's x and z, against either the full or the half limit of racer
    // 0. The y word is filled with a marker that the host alone checks: the clamp must leave it as
    // it was.
    void clampCase(int32_t x, int32_t z, int32_t limit, bool half) {
        add("clamp " + hex(x) + " " + hex(z) + " " + hex(limit) + " " + hex(half ? 1 : 0), [=, this] {
            constexpr uint32_t kVector = 0x80380000;
            setVector(kVector, x, 0x5555, z);
            setS32(0, maxSpeed, limit);
            if (half) {
                game::clampRacePlayerVectorXZHalfSpeed(rdram(), kVector, racer(0));
            } else {
                game::clampRacePlayerVectorXZSpeed(rdram(), kVector, racer(0));
            }
            EXPECT_EQ(memory_.s32(kVector + 4), 0x5555);
            return hex(memory_.s32(kVector)) + " " + hex(memory_.s32(kVector + 8));
        });
    }

    // Assigns gTerrain inside the closure rather than at once. The alignment cases queued after it
    // thus run on this terrain, although the whole queue is built before the first one runs.
    void terrain(Terrain t) {
        add("terrain " + hex(t.kind) + " " + hex(t.a) + " " + hex(t.b) + " " + hex(t.c), [t] {
            gTerrain = t;
            return std::string("ok");
        });
    }
    // Queues a new ground probe table of 33 words, eleven points of x, y and z. The closure reads
    // values[0] to values[32], so a shorter list would be read past its end.
    void probes(const std::vector<int32_t>& values) {
        std::string command = "probes";
        for (int32_t v : values) {
            command += " " + hex(v);
        }
        add(command, [values, this] {
            for (uint32_t k = 0; k < 33; ++k) {
                memory_.set_u32(game::raceGroundProbeTable + 4 * k, static_cast<uint32_t>(values[k]));
            }
            return std::string("ok");
        });
    }

    // Start state of one alignment case. The part angles and board offsets go into the first model
    // part record, the angles as halfwords from byte 2 and the offsets as words from byte 8.
    struct Pose {
        int32_t x, y, z;
        int16_t pitch, heading, roll;
        uint32_t flags;
        int32_t pivot;
        int16_t trick[3], part[3];
        int32_t board[3];
    };
    // Queues one ground alignment of racer 0. All the fields of the pose are written before the
    // call, so what an earlier case left in them does not leak into this one.
    void alignCase(const Pose& p) {
        std::string command = "align";
        for (int32_t v :
             {p.x, p.y, p.z, int32_t{p.pitch}, int32_t{p.heading}, int32_t{p.roll}, static_cast<int32_t>(p.flags),
              p.pivot, int32_t{p.trick[0]}, int32_t{p.trick[1]}, int32_t{p.trick[2]}, int32_t{p.part[0]},
              int32_t{p.part[1]}, int32_t{p.part[2]}, p.board[0], p.board[1], p.board[2]}) {
            command += " " + hex(v);
        }
        add(command, [p, this] {
            const uint32_t r = racer(0);
            setVector(r + positionX, p.x, p.y, p.z);
            setS16(0, pitch, p.pitch);
            setS16(0, heading, p.heading);
            setS16(0, roll, p.roll);
            setFlags(0, p.flags);
            setS32(0, pivotHeight, p.pivot);
            setS16(0, trickRotationX, p.trick[0]);
            setS16(0, trickRotationY, p.trick[1]);
            setS16(0, trickRotationZ, p.trick[2]);
            for (uint32_t k = 0; k < 3; ++k) {
                memory_.set_u16(r + modelParts + 2 + 2 * k, static_cast<uint16_t>(p.part[k]));
                memory_.set_u32(r + modelParts + 8 + 4 * k, static_cast<uint32_t>(p.board[k]));
            }
            game::alignRacePlayerToGround(rdram(), r, &terrainHeight);
            // The angles are read as unsigned halfwords, so a pitch of -1 prints as ffff and not
            // as the sign-extended ffffffff.
            std::string out = hex(s32(0, positionY)) + " " + hex(s32(0, groundClearance)) + " " +
                              hex(s32(0, groundLift)) + " " + hex(u16(0, pitch)) + " " + hex(u16(0, groundPitch)) +
                              " " + hex(u16(0, groundRoll)) + " " + hex(static_cast<int32_t>(flags(0)));
            // The contact points and the projected position are compared as well as the resulting
            // pose, so a difference in an intermediate result shows even when the height comes out
            // the same.
            for (uint32_t k = 0; k < 12; ++k) {
                out += " " + hex(s32(0, groundContactPoints + 4 * k));
            }
            for (uint32_t k = 0; k < 3; ++k) {
                out += " " + hex(s32(0, projectedPosition + 4 * k));
            }
            return out;
        });
    }

    // The seed is fixed and the fixture is built anew for each test, so a test's cases do not
    // depend on which tests ran before it.
    std::mt19937 random_{20261216};

private:
    std::string script_;
    std::vector<std::string> commands_;
    std::vector<std::function<std::string()>> hosts_;
};

constexpr int32_t u = kUnit;

TEST_F(RacerServicesPeer, LocalVelocityAndClampsMatchBitForBit) {
    const int32_t big = 100 * u;
    // The edge lists: pushes at ±3.0, frictions equal and not, beyond the speed.
    for (const int32_t oz : {0x30000, 0x2FFFF, -0x30000, -0x2FFFF, 0x30001, -0x30001}) {
        // 0x2FFFF, 0x30000 and 0x30001 lie one unit apart around 3.0, so a strict comparison
        // mistaken for an inclusive one shows up. Each of the six speeds meets a push forward, a
        // push backward and none.
        for (const int32_t push : {0x1000, -0x1000, 0}) {
            velocityCase(0, 0, oz, 0, 0, 0, big, push, 0, 0, 0, 0);
        }
    }
    // A speed of 0x80 is below both friction values and 3.0 is far above them, while 5.0 also
    // exceeds the limit of 4.0. The sideways speed 0x90 is smaller than its friction of 0x200.
    for (const int32_t back : {0x100, 0x300}) {
        for (const int32_t front : {0x100, 0x300}) {
            for (const int32_t vz : {0x80, -0x80, 3 * u, -3 * u, 5 * u}) {
                velocityCase(0x90, 0x1000, vz, 0x155, 0x21, -0x40, 4 * u, 0, 0x20, 0x200, back, front);
            }
        }
    }
    // The vector (3.0, 4.0) has length 5.0, so a limit of 5 * u equals it and 5 * u - 1 falls one
    // unit short. The limits 0 and -5.0 and the zero vector cover the degenerate inputs.
    for (const int32_t limit : {1, 2, 0, 5 * u, 5 * u - 1, -5 * u}) {
        for (const bool half : {false, true}) {
            clampCase(3 * u, 4 * u, limit, half);
            clampCase(-3 * u, 4 * u, limit, half);
            clampCase(0, 0, limit, half);
            clampCase(7, -9, limit, half);
        }
    }
    const auto speed = [this] { return edgy({0, 1, -1, 0x30000, -0x30000, 0x7FFFFFFF, INT32_MIN}); };
    for (int k = 0; k < 3000; ++k) {
        // One case in four draws from the full 32-bit range and the extremes, to compare wrapping;
        // the others stay within a few units.
        const bool wild = k % 4 == 0;
        const auto v = [&] { return wild ? speed() : small(8 * u); };
        // The order in which these arguments are drawn is up to the compiler, so the same seed may
        // spread the values differently elsewhere. The comparison is unaffected, since the command
        // and the closure are both built from the parameters received.
        velocityCase(v(), v(), v(), angle(), angle(), angle(), wild ? speed() : small(6 * u), v(), v(),
                     wild ? speed() : small(u), wild ? speed() : small(u), k % 3 == 0 ? 0x400 : small(u));
        clampCase(v(), v(), wild ? speed() : small(6 * u), k % 2 == 0);
    }
    // Positions cover all 32 bits, so adding the projected offset can pass the ends of the range
    // and the wrapped sums are compared too.
    for (int k = 0; k < 500; ++k) {
        const int32_t x = static_cast<int32_t>(random_()), y = static_cast<int32_t>(random_()),
                      z = static_cast<int32_t>(random_());
        const int16_t p = angle(), h = angle();
        add("proj " + hex(x) + " " + hex(y) + " " + hex(z) + " " + hex(p) + " " + hex(h), [=, this] {
            setVector(racer(0) + positionX, x, y, z);
            setS16(0, pitch, p);
            setS16(0, heading, h);
            game::updateRacePlayerProjectedPosition(rdram(), racer(0));
            return hex(s32(0, projectedPosition)) + " " + hex(s32(0, projectedPosition + 4)) + " " +
                   hex(s32(0, projectedPosition + 8));
        });
    }
    run();
}

TEST_F(RacerServicesPeer, GroundAlignmentMatchesBitForBitOverEveryTerrain) {
    // A body-shaped probe table, and one whose second probe of each pair
    // stands 3.0 below the first: over the checkerboard of heights 2.0 and
    // -1.0, a pair across a cell edge then ties on d with different heights.
    const std::vector<int32_t> body = {2 * u,  u / 2, -9 * u, -2 * u, u / 2, -9 * u, 2 * u,  u / 2, 9 * u,
                                       -2 * u, u / 2, 9 * u,  3 * u,  0,     0,      -3 * u, 0,     0,
                                       0,      0,     9 * u,  u,      0,     -6 * u, -u,     0,     -6 * u,
                                       u,      0,     6 * u,  -u,     0,     6 * u};
    std::vector<int32_t> ties = body;
    // The y of each pair's second probe, at index 6 * pair + 4, is derived from the first: 0.5
    // becomes -2.5 for the front and back pairs of the table. Over heights 2.0 and -1.0 both ends
    // then give -1.5, as 0.5 - 2.0 and -2.5 + 1.0.
    for (const uint32_t pair : {0u, 1u, 2u}) {
        ties[6 * pair + 4] = ties[6 * pair + 1] - 3 * u;
    }
    const std::vector<Terrain> terrains = {
        {0, 0, 0, 0},          {0, -0x40000000, 0, 0}, {1, 5 * u, 0x2000, -0x1800}, {1, -3 * u, -0x4000, 0x3000},
        {2, 3 * u, 2 * u, -u}, {2, 16 * u, 0, 0x8000},
    };
    // Draws a pose near the given ground height. The angles, offsets and pitch are often exactly
    // 0, so that plain cases occur beside the fully rotated ones.
    const auto pose = [this](int32_t ground) {
        Pose p{};
        p.x = small(40 * u);
        p.z = small(40 * u);
        // Around the rest height over the ground, now and then far above or below.
        p.y = ground + 3 * u + (random_() % 5 == 0 ? small(30 * u) : small(2 * u));
        p.pitch = random_() % 3 == 0 ? 0 : static_cast<int16_t>(small(300));
        p.heading = angle();
        p.roll = random_() % 3 == 0 ? 0 : static_cast<int16_t>(small(300));
        // The three flag bits are drawn independently, so all eight combinations can occur.
        p.flags =
            (random_() % 3 == 0 ? 0x4u : 0u) | (random_() % 2 == 0 ? 0x400u : 0u) | (random_() % 2 == 0 ? 0x1u : 0u);
        p.pivot = random_() % 4 == 0 ? small(20 * u) : 12 * u;
        for (int k = 0; k < 3; ++k) {
            p.trick[k] = random_() % 2 == 0 ? 0 : angle();
            p.part[k] = random_() % 2 == 0 ? 0 : angle();
            p.board[k] = random_() % 2 == 0 ? 0 : small(4 * u);
        }
        return p;
    };
    // The cast adds const to the second pointer: a braced list in a range-for needs one element
    // type, and &body and &ties differ in constness.
    for (const std::vector<int32_t>* table : {&body, static_cast<const std::vector<int32_t>*>(&ties)}) {
        probes(*table);
        for (const Terrain& t : terrains) {
            terrain(t);
            // The height at the origin, which is c for a checkerboard because both quotients are 0
            // there. Slopes are not followed: at x = 40.0 a slope of 0x2000 already adds 5.0, so
            // poses on slopes also start well above or below the surface.
            const int32_t ground = t.kind == 0 ? t.a : t.kind == 1 ? t.a : t.c;
            for (int k = 0; k < 250; ++k) {
                // On the flat terrain at -0x40000000 the poses are built around height 0 instead,
                // 16384.0 above it, which gives the cases where no probe touches.
                alignCase(pose(t.kind == 0 && t.a == -0x40000000 ? 0 : ground));
            }
        }
    }
    // Exact rests: every difference 0 on flat ground, both ways round.
    probes(body);
    // The loop above ends with the ties table in place, so the body table has to be queued again
    // before these cases.
    terrain({0, 7 * u, 0, 0});
    for (const uint32_t flags : {0u, 0x4u, 0x400u, 0x404u}) {
        Pose p{};
        p.y = 7 * u + 3 * u - u / 2;  // the probes stand u / 2 up
        p.heading = 0x321;
        p.flags = flags;
        p.pivot = 12 * u;
        alignCase(p);
    }
    run();
}

// One call of the joint transforms on racer 0: its pose fields and records.
struct JointRecord {
    // Both are indices into the 14 part records, so they must stay in 0..13.
    uint8_t parent, mirror;
    int16_t angles[3];
    int32_t offsets[3];
};
// Inputs of one joint transform case. The records must number 14 whatever n says: n is just the
// count stored in the racer, while jointsCase writes and sends all 14.
struct JointsInput {
    int32_t pos[3];
    int32_t clearance, lift, h;
    int16_t trick[3];
    int16_t scale;
    int16_t base[3];
    uint32_t flags;
    int16_t n;
    std::vector<JointRecord> records;
};

class RacerJointsPeer : public RacerServicesPeer {
protected:
    // Queues one joint transform of racer 0 and compares the transforms of all 14 parts, including
    // those beyond the part count.
    void jointsCase(const JointsInput& in) {
        namespace part = game::race_model_part;
        std::string command = "joints";
        for (int32_t v : {in.pos[0], in.pos[1], in.pos[2], in.clearance, in.lift, in.h, int32_t{in.trick[0]},
                          int32_t{in.trick[1]}, int32_t{in.trick[2]}, int32_t{in.scale}, int32_t{in.base[0]},
                          int32_t{in.base[1]}, int32_t{in.base[2]}, static_cast<int32_t>(in.flags), int32_t{in.n}}) {
            command += " " + hex(v);
        }
        for (const JointRecord& rec : in.records) {
            command += " " + hex(rec.parent) + " " + hex(rec.mirror);
            for (int c = 0; c < 3; ++c) {
                command += " " + hex(rec.angles[c]);
            }
            for (int c = 0; c < 3; ++c) {
                command += " " + hex(rec.offsets[c]);
            }
        }
        // The input is copied into the closure together with its record vector, so the caller may
        // reuse or drop its own.
        add(command, [in, this] {
            const uint32_t r = racer(0);
            setVector(r + positionX, in.pos[0], in.pos[1], in.pos[2]);
            setS32(0, groundClearance, in.clearance);
            setS32(0, groundLift, in.lift);
            setS32(0, pivotHeight, in.h);
            setS16(0, trickRotationX, in.trick[0]);
            setS16(0, trickRotationY, in.trick[1]);
            setS16(0, trickRotationZ, in.trick[2]);
            setS16(0, knockdownScale, in.scale);
            setS16(0, pitch, in.base[0]);
            setS16(0, heading, in.base[1]);
            setS16(0, roll, in.base[2]);
            setFlags(0, in.flags);
            setS16(0, modelPartCount, in.n);
            for (uint32_t j = 0; j < 14; ++j) {
                const uint32_t at = r + modelParts + game::kRaceModelPartSize * j;
                memory_.set_u8(at + part::parentPart, in.records[j].parent);
                memory_.set_u8(at + part::mirrorPart, in.records[j].mirror);
                for (uint32_t c = 0; c < 3; ++c) {
                    memory_.set_u16(at + part::rotationX + 2 * c, static_cast<uint16_t>(in.records[j].angles[c]));
                    memory_.set_u32(at + part::translationX + 4 * c, static_cast<uint32_t>(in.records[j].offsets[c]));
                }
            }
            ::testing::internal::CaptureStderr();
            // Standard error is captured around the call and thrown away, so that messages from
            // odd inputs such as a part count of 20 do not flood the test output.
            game::resolveRacePlayerCollisionVolumes(rdram(), r);
            ::testing::internal::GetCapturedStderr();
            std::string out;
            for (uint32_t j = 0; j < 14; ++j) {
                // A transform takes 32 bytes: nine halfwords of matrix from byte 0 and three words
                // of translation from byte 0x14. The two bytes between them are not compared.
                const uint32_t at = r + partTransforms + 32 * j;
                for (uint32_t e = 0; e < 9; ++e) {
                    out += (j || e ? " " : "") + hex(static_cast<int32_t>(memory_.u16(at + 2 * e)));
                }
                for (uint32_t c = 0; c < 3; ++c) {
                    out += " " + hex(memory_.s32(at + 0x14 + 4 * c));
                }
            }
            return out;
        });
    }
    // Leaves n at 0 and the records empty; the caller must fill both in before passing the result
    // to jointsCase.
    JointsInput randomPose() {
        JointsInput in{};
        for (int c = 0; c < 3; ++c) {
            in.pos[c] = small(100 * u);
            in.trick[c] = angle();
            in.base[c] = angle();
        }
        // 3.0 or one unit less, so both sides of a comparison against 3.0 are met.
        in.clearance = random_() % 2 == 0 ? 0x30000 : 0x2FFFF;
        in.lift = small(u);
        in.h = small(16 * u);
        in.scale = static_cast<int16_t>(small(16));
        in.flags = (random_() % 2 == 0 ? 0x400u : 0u) | (random_() % 3 == 0 ? 0x200000u : 0u);
        return in;
    }
};

// The joint transforms of random records in both poses, frame after frame on
// one record, so last frame's transforms (a count of 0, parents after their
// children) carry over alike on both sides.
TEST_F(RacerJointsPeer, RandomRecordsMatchBitForBitInBothPoses) {
    for (int k = 0; k < 400; ++k) {
        JointsInput in = randomPose();
        // The test for 10 comes first: k = 170 gets a count of 0 to 2, while k = 17 gets 20, more
        // than the 14 records there are. The other cases draw 0 to 14.
        in.n = static_cast<int16_t>(k % 10 == 0 ? random_() % 3 : (k % 17 == 0 ? 20 : random_() % 15));
        in.records.resize(14);
        for (uint32_t j = 0; j < 14; ++j) {
            // In the parent draw below, j > 0 also guards the remainder by j. One time in eight
            // the parent is any of the 14, so a part can even be its own parent.
            JointRecord& rec = in.records[j];
            // Parents mostly before their children, now and then after.
            rec.parent = static_cast<uint8_t>(j > 0 && random_() % 8 != 0 ? random_() % j : random_() % 14);
            rec.mirror = static_cast<uint8_t>(random_() % 14);
            for (int c = 0; c < 3; ++c) {
                rec.angles[c] = angle();
                // One offset in six spans all 32 bits so that the translations wrap; the rest stay
                // within 8.0.
                rec.offsets[c] = random_() % 6 == 0 ? static_cast<int32_t>(random_()) : small(8 * u);
            }
        }
        jointsCase(in);
    }
    run();
}

// A racer posed from a synthetic motion: each frame stepped from the motion
// block, then the joint transforms of a 14-joint skeleton in either pose.
TEST_F(RacerJointsPeer, ARacerPosedFromAMotionMatchesInBothPoses) {
    namespace part = game::race_model_part;
    MotionBlockBuilder motion;
    std::vector<MotionFrame> frames(12);
    for (MotionFrame& f : frames) {
        for (auto& joint : f.offsets) {
            for (int16_t& v : joint) {
                v = static_cast<int16_t>(small(64));
            }
        }
        for (auto& rotation : f.rotations) {
            rotation[0] = static_cast<uint16_t>(random_());
            rotation[1] = static_cast<uint16_t>(random_());
        }
    }
    const int16_t m = motion.motion(frames);
    motion.install(memory_, 0, 0x80400000, 9);
    const uint32_t r = racer(0);
    // Racer 0 starts at the motion's first frame with a keyframe count of 13, one more than the
    // twelve steps taken below.
    setS16(0, motionKeyframesLeft, static_cast<int16_t>(frames.size() + 1));
    setS32(0, motionNextKeyframe, static_cast<int32_t>(motion.frame_offset(m, 0)));
    // The skeleton: a chain from the board up, mirror partners left and right.
    for (uint32_t j = 0; j < 14; ++j) {
        const uint32_t at = r + modelParts + game::kRaceModelPartSize * j;
        // Parents come before their children from part 1 on: 2 to 5 form a chain on the part
        // before, and later ones hang on parts 1 to 5, so part 6 gets 2, part 9 gets 5 and part 10
        // gets 1.
        memory_.set_u8(at + part::parentPart, static_cast<uint8_t>(j < 2 ? 0 : (j < 6 ? j - 1 : 1 + j % 5)));
        memory_.set_u8(at + part::mirrorPart, static_cast<uint8_t>(j < 2 ? j : 2 + (j + 6) % 12));
        if (j >= 2) {
            setVector(at + part::translationX, small(4 * u), small(4 * u), small(4 * u));
        }
    }
    for (size_t f = 0; f < frames.size(); ++f) {
        // Runs at once, while the cases are still being queued. The joint closures rewrite the
        // same part records, but not before run(), so they cannot disturb the stepping.
        game::stepRaceMotionAnimationUntilEnd(rdram(), r);
        JointsInput in = randomPose();
        // Replaces the drawn flags, so the two poses alternate by frame and the 0x200000 bit stays
        // clear in this test.
        in.flags = f % 2 == 0 ? 0x400u : 0u;
        in.n = 14;
        for (uint32_t j = 0; j < 14; ++j) {
            const uint32_t at = r + modelParts + game::kRaceModelPartSize * j;
            // Takes a snapshot of the record as this frame left it. The next step changes the
            // guest memory, so the closure could not read the values from there later.
            JointRecord rec{memory_.u8(at + part::parentPart), memory_.u8(at + part::mirrorPart), {}, {}};
            for (uint32_t c = 0; c < 3; ++c) {
                rec.angles[c] = memory_.s16(at + part::rotationX + 2 * c);
                rec.offsets[c] = memory_.s32(at + part::translationX + 4 * c);
            }
            in.records.push_back(rec);
        }
        jointsCase(in);
    }
    run();
}

// The board sound's pitch is a single-precision value of a double-precision
// division; divisors where a single-precision division would round elsewhere.
TEST_F(RacerServicesPeer, TheRidingTurnMatchesBitForBit) {
    // Queues one turn computation. The inputs are passed as arguments and the answer is the return
    // value, so these cases need no racer fields set.
    const auto turnCase = [this](int32_t speed, int32_t steer, int32_t carve, int32_t gain, int32_t stiff63,
                                 int32_t stiff31) {
        std::string command = "turn";
        for (int32_t v : {speed, steer, carve, gain, stiff63, stiff31}) {
            command += " " + hex(v);
        }
        add(command, [=, this] {
            return hex(game::raceRidingHeadingTurn(rdram(), speed, steer, carve, gain, stiff63, stiff31));
        });
    };
    // The edges: standing still (-0.25), a centred stick, the +-128 limit, a
    // radius of 0, speeds on either side of 0.25, the most negative values.
    for (const int32_t speed :
         {0, 1, -1, 0x3FFF, -0x3FFF, 0x4000, -0x4000, 0x40000, -0x40000, -0xA0000, INT32_MIN, INT32_MAX}) {
        // The four calls per pair vary the carve value and take the gain and stiffness from
        // ordinary sizes down to 0 and out to the 32-bit extremes.
        for (const int32_t steer : {0, 1, -1, 31, -31, 127, -128}) {
            turnCase(speed, steer, 63, 0x40, 0x100, 0x80);
            turnCase(speed, steer, 31, 0x7FFF, 1, 1);
            turnCase(speed, steer, 112, 0x40, 0, 0);
            turnCase(speed, steer, 40, INT32_MIN, INT32_MIN, INT32_MAX);
        }
    }
    for (int k = 0; k < 3000; ++k) {
        // Shifting right after the draw spreads the magnitudes, since plain 32-bit draws are
        // nearly all huge: INT32_MIN shifted by 10 is -0x200000. The sign survives, so -1 stays
        // -1, while 1 drops to 0. The carve value runs from 31 to 112.
        turnCase(edgy({0, -0x4000, -0x40000, INT32_MIN}) >> (random_() % 2 == 0 ? 0 : 10), small(128),
                 31 + static_cast<int32_t>(random_() % 82), edgy({0, 1, 0x40, -1}) >> (random_() % 20),
                 edgy({0, 0x100, -0x100}) >> (random_() % 20), edgy({0, 0x80, INT32_MIN}) >> (random_() % 20));
    }
    run();
}

TEST_F(RacerServicesPeer, BoardSoundPitchAndVolumeMatchBitForBit) {
    memory_.set_u32(game::raceItemEffectTypeTables, 0x80380000);  // course 0: effect type 0 everywhere
    // Values such as 7.1 and 0.1 have no exact float form, and 3e-300 lies below the float range
    // altogether, so narrowing the divisor before the division would change the answer.
    const std::vector<double> divisors = {1024.0, 3.0, 7.1, 0.1, 1e-3, 2048.0 / 3.0, 1.0 / 3.0, -5.5, 1e30, 3e-300};
    for (int k = 0; k < 2000; ++k) {
        const int32_t dx = small(4 * u), dz = small(4 * u);
        const int16_t h = angle();
        const int32_t speed = random_() % 4 == 0 ? static_cast<int32_t>(random_()) : small(0x100000);
        const double d = divisors[static_cast<size_t>(k) % divisors.size()];
        // The divisor travels as its bit pattern in two 32-bit words, high word first, so no
        // decimal rounding creeps in: 1024.0 is sent as 40900000 and 0.
        const uint64_t bits = std::bit_cast<uint64_t>(d);
        add("feedback " + hex(dx) + " " + hex(dz) + " " + hex(h) + " " + hex(speed) + " " +
                hex(static_cast<int32_t>(bits >> 32)) + " " + hex(static_cast<int32_t>(bits)),
            [=, this] {
                // With the previous position at the origin, the frame's movement is exactly (dx,
                // dz).
                setVector(racer(0) + previousPositionX, 0, 0, 0);
                setVector(racer(0) + positionX, dx, 0, dz);
                setS16(0, heading, h);
                setS32(0, horizontalSpeed, speed);
                setFlags(0, 0);
                memory_.set_u64(game::racePlayerLoopingSoundDivisor, bits);
                game::updateRacePlayerMotionFeedback(rdram(), racer(0));
                // The pitch is read as a raw word, so the comparison covers its exact bits and
                // needs no floating-point tolerance.
                return hex(static_cast<int32_t>(memory_.u32(racer(0) + loopingSoundParam))) + " " +
                       hex(static_cast<int32_t>(u16(0, loopingSoundVolume)));
            });
    }
    run();
}

}  // namespace
}  // namespace phc::test
