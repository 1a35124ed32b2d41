// The surface contact's arithmetic sub-steps against a plain C reference built
// for big-endian MIPS and run under qemu-mips, bit for bit: the ground probe
// carried by pitch and heading, the pitch choice with its uneven pair merge
// (ties, one end, none), the body offset and the root joint's model frame,
// plain and mirrored, over random values and the extremes that wrap.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/kernel/FixedMath.h"
#include "game/race/racer/RacerFrame.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/fixtures/TestProgramPath.h"

namespace {

namespace sc = game::surface_contact;
// Scratch place for the rotation matrix. All cases share it, so a closure must build its own
// matrix before reading it.
constexpr uint32_t kWork = 0x80400000;

// Keeps the low 32 bits, so a sum formed in 64 bits prints as the wrapped 32-bit result:
// 0x7FFFFFFF + 1 gives 80000000.
std::string hex(int64_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(v));
    return text;
}
std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}
// Joins the values with single spaces and no leading one, the form used both for command arguments
// and for answers.
std::string words(std::initializer_list<int64_t> values) {
    std::string text;
    for (int64_t v : values) {
        text += (text.empty() ? "" : " ") + hex(v);
    }
    return text;
}

// Queues command lines with matching host closures, then compare() runs the reference on the whole
// script and checks the answers in order.
class SurfaceContactPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (program().empty() || phc::test::qemu_mips_path().empty()) {
            PHC_PEER_MISSING(
                "MIPS reference peer not available: install gcc-mips-linux-gnu, "
                "libc6-dev-mips-cross and qemu-user and reconfigure");
        }
        // Must come before the two commands below, which read the tables back out of guest memory.
        // The reference thus gets the very bytes the host computes with.
        phc::test::write_synthetic_trig_tables(memory.rdram());
        add("tsin " + hexBytes(memory.bytes(game::kSineTableAddress, 8192)), [] { return std::string("ok"); });
        add("tatan " + hexBytes(memory.bytes(game::kArctangentTableAddress, 2 * 641)),
            [] { return std::string("ok"); });
    }
    static const std::string& program() {
        static const std::string path = PHC_SURFACE_CONTACT_REFERENCE;
        return path;
    }
    void add(std::string command, std::function<std::string()> host) {
        script += command + "\n";
        commands.push_back(std::move(command));
        hosts.push_back(std::move(host));
    }
    // Stops at the first difference, as ASSERT_EQ leaves the function, so one failure is reported
    // per run. Commands are cut short in the messages because the table commands run to thousands
    // of characters.
    void compare() {
        std::istringstream peer(phc::test::run_mips_program(program(), script));
        std::string expected;
        for (size_t k = 0; k < commands.size(); ++k) {
            ASSERT_TRUE(std::getline(peer, expected)) << "the peer stopped at " << commands[k].substr(0, 60);
            ASSERT_EQ(hosts[k](), expected) << commands[k].substr(0, 200);
        }
    }
    int16_t matrixEntry(uint32_t at, uint32_t k) { return memory.s16(at + 2 * k); }
    void readMatrix(uint32_t at, int16_t m[9]) {
        for (uint32_t k = 0; k < 9; ++k) {
            m[k] = matrixEntry(at, k);
        }
    }

    phc::test::GuestRdram memory;
    std::string script;
    std::vector<std::string> commands;
    std::vector<std::function<std::string()>> hosts;
};

// Values as the contact meets them and the extremes that wrap.
int32_t pick(std::mt19937& random, int kind) {
    std::uniform_int_distribution<uint32_t> any;
    // Callers pass the case number plus a small offset, so neighbouring arguments of one case come
    // from different ranges: for n = 0, ex spans all 32 bits, ey stays within 0x200000 and ez is
    // an edge value.
    switch (kind % 4) {
        case 0:
            return static_cast<int32_t>(any(random));
        case 1:
            return std::uniform_int_distribution<int32_t>(-0x200000, 0x200000)(random);
        case 2: {
            const int32_t edges[] = {0, 1, -1, 0x7FFFFFFF, INT32_MIN, 0x60000, -0x60000, 0x10000};
            return edges[any(random) % 8];
        }
        default:
            return std::uniform_int_distribution<int32_t>(-0x40000000, 0x40000000)(random);
    }
}

TEST_F(SurfaceContactPeer, SubStepsAgreeBitForBit) {
    std::mt19937 random(1304);
    std::uniform_int_distribution<int32_t> angle(-32768, 32767);
    for (int n = 0; n < 400; ++n) {
        const auto pitch = static_cast<int16_t>(angle(random));
        const auto heading = static_cast<int16_t>(angle(random));
        const auto roll = static_cast<int16_t>(angle(random));
        const int32_t ex = pick(random, n), ey = pick(random, n + 1), ez = pick(random, n + 2);
        const int32_t px = pick(random, n + 3), pz = pick(random, n), base = pick(random, n + 1);
        // The host side rotates the probe by pitch and heading, then adds the position. Those sums
        // are taken in 64 bits, where they cannot overflow, and hex() cuts them to the wrapped
        // result.
        add("probe " + words({pitch, heading, ex, ey, ez, px, pz, base}), [=, this] {
            game::makeFixedRotationXY(memory.rdram(), kWork, pitch, heading);
            int16_t m[9];
            readMatrix(kWork, m);
            const sc::Vec3 q = sc::rotate(m, {ex, ey, ez});
            return words(
                {static_cast<int64_t>(q.x) + px, static_cast<int64_t>(q.y) + base, static_cast<int64_t>(q.z) + pz});
        });

        const int32_t height = pick(random, n + 2);
        // Builds the full rotation, roll included, and compares the offset that bodyOffset derives
        // from it and the height.
        add("body " + words({pitch, heading, roll, height}), [=, this] {
            game::makeFixedRotationZXY(memory.rdram(), kWork, pitch, heading, roll);
            int16_t m[9];
            readMatrix(kWork, m);
            const sc::Vec3 u = sc::bodyOffset(m, height);
            return words({u.x, u.y, u.z});
        });

        // Alternates plain and mirrored. Cases 7 and 9 are odd and therefore mirrored, and they
        // carry an angle of -32768, whose negation does not fit in 16 bits.
        const int mirrored = n % 2;
        const int16_t model[3] = {static_cast<int16_t>(angle(random)),
                                  static_cast<int16_t>(n == 7 ? -32768 : angle(random)),
                                  static_cast<int16_t>(angle(random))};
        const int16_t joint[3] = {static_cast<int16_t>(angle(random)), static_cast<int16_t>(angle(random)),
                                  static_cast<int16_t>(n == 9 ? -32768 : angle(random))};
        const sc::Vec3 offset{pick(random, n), pick(random, n + 1), pick(random, n + 3)};
        // Reuses the height of the body case, and rebuilds the rotation in kWork instead of
        // relying on what that case left there.
        add("model " + words({mirrored, pitch, heading, roll, model[0], model[1], model[2], joint[0], joint[1],
                              joint[2], offset.x, offset.y, offset.z, height}),
            [=, this] {
                game::makeFixedRotationZXY(memory.rdram(), kWork, pitch, heading, roll);
                const sc::ModelFrame f =
                    sc::modelFrame(memory.rdram(), kWork, mirrored != 0, model, joint, offset, height);
                return words({f.offset.x, f.offset.y, f.offset.z, f.frame[0], f.frame[1], f.frame[2], f.frame[3],
                              f.frame[4], f.frame[5], f.frame[6], f.frame[7], f.frame[8]});
            });

        // The pitch choice: depths around 0 with ties, so every branch and
        // both ways of each pair merge are taken.
        int32_t h[6], top[6], d[6];
        // Seven possible depths for six entries make ties common; they are used in one case out of
        // three, the others drawing from the wide ranges.
        std::uniform_int_distribution<int32_t> small(-3, 3);
        for (int k = 0; k < 6; ++k) {
            h[k] = pick(random, n + k);
            top[k] = pick(random, n + k + 1);
            d[k] = n % 3 == 0 ? small(random) : pick(random, n + k + 2);
        }
        // One case in five passes exactly 0, a value the random ranges would seldom hit.
        const int32_t hl = n % 5 == 0 ? 0 : pick(random, n + 1);
        const int32_t chosenBase = pick(random, n);
        std::string command = "pitch";
        for (const int32_t* list : {h, top, d}) {
            for (int k = 0; k < 6; ++k) {
                command += " " + hex(list[k]);
            }
        }
        command += " " + hex(hl) + " " + hex(chosenBase);
        // The lists are copied into vectors that the closure owns. choosePitch gets pointers to
        // their elements, hence the mutable closure, and the command text above already holds the
        // original values.
        std::vector<int32_t> hv(h, h + 6), tv(top, top + 6), dv(d, d + 6);
        add(command, [=, this]() mutable {
            const sc::PitchChoice c = sc::choosePitch(memory.rdram(), hv.data(), tv.data(), dv.data(), hl, chosenBase);
            // When the pitch is left alone, 0 is printed in its place, so the answer does not
            // depend on what c.pitch holds then.
            std::string out = words({c.changesPitch ? 1 : 0, c.changesPitch ? c.pitch : 0, c.base});
            // The three lists are printed after the call, so any change choosePitch makes to them
            // is compared along with its result.
            for (const std::vector<int32_t>* list : {&hv, &tv, &dv}) {
                for (int32_t v : *list) {
                    out += " " + hex(v);
                }
            }
            return out;
        });
    }
    compare();
}

}  // namespace
