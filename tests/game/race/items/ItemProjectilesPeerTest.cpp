// The item projectiles' launch from the owner racer and their flight step
// against a plain C reference built for big-endian MIPS on the kernel's math
// reference and run under qemu-mips, bit for bit: random part transforms,
// headings, speeds, owner velocities and positions, the rear launch, vertical
// and nearly vertical forward axes, and the flight over flat and sloped planes
// (flying above the ground, landing on it, climbing it).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemProjectiles.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TestProgramPath.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_projectiles_peer_test {

using namespace game;
namespace ip = race_item_projectile;
using World = phc::test::ItemEffectsWorld;
constexpr int32_t kUnit = World::kUnit;

// The value goes through uint32_t, so a negative prints as its two's complement: -1 gives
// ffffffff. Eight digits and the terminator fit the buffer.
std::string hex(int32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(v));
    return text;
}
// Narrowing to uint16_t first keeps the sign out of the upper half: -1 gives ffff here, where hex
// alone would give ffffffff.
std::string hex16(int16_t v) { return hex(static_cast<uint16_t>(v)); }

// The course of the flight: one open cell x, z in [-2000, 2000] stored
// (world -4000.0 to 4000.0, well inside the 16.16 range), its height rising
// by k world units per unit of z from y0 at its back edge.
struct Plane {
    const char* name;
    // One stored unit is 2.0 in the world, so 300 here is a height of 600.0.
    int16_t y0;  // stored
    // Signed slope. The rise over the whole cell, k * 4000 stored, has to fit an int16_t: k = 2
    // gives 8000.
    int16_t k;
};
constexpr int16_t kHalf = 2000;

// A case is queued as a text command plus a closure that computes the host's answer. Nothing is
// compared until run() sends the whole script to the reference and then calls the closures in the
// same order. The world and the one task are shared by all cases, so each closure must write every
// input it depends on.
class ItemProjectilesPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (program().empty() || phc::test::qemu_mips_path().empty()) {
            PHC_PEER_MISSING(
                "MIPS reference peer not available: install gcc-mips-linux-gnu, "
                "libc6-dev-mips-cross and qemu-user and reconfigure");
        }
        // One task serves every case. Its update callback is never scheduled here: the closures
        // call the launch and the flight step on it directly.
        task_ = createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::updateWideHomingItemProjectile, 1, 60, 0);
        ASSERT_NE(task_, 0u);
    }
    static const std::string& program() {
        static const std::string path = PHC_ITEM_PROJECTILE_REFERENCE;
        return path;
    }
    uint8_t* rdram() { return world.rdram(); }

    // A fresh script that starts with the world's sine table.
    void begin() {
        // The script, the commands and the closures are parallel lists and must be cleared
        // together, or run() would pair answers with the wrong closures.
        script_.clear();
        commands_.clear();
        hosts_.clear();
        std::string table;
        // All 4096 halfwords are sent as four digits each without separators, 16384 characters in
        // one line. The reference thereby works from the same sine values as the host, and a
        // mismatch points at the arithmetic, not at the table.
        for (uint32_t k = 0; k < 4096; ++k) {
            char digits[6];
            std::snprintf(digits, sizeof digits, "%04x", world.memory.u16(kSineTableAddress + 2 * k));
            table += digits;
        }
        // Setup commands also queue an answer, because the reference replies with one line to each
        // command.
        add("tsin " + table, [] { return std::string("ok"); });
    }
    void add(std::string command, std::function<std::string()> host) {
        // The script line must be appended before the command is moved into the list, since the
        // move leaves the string unspecified.
        script_ += command + "\n";
        commands_.push_back(std::move(command));
        hosts_.push_back(std::move(host));
    }
    void run() {
        const std::string output = phc::test::run_mips_program(program(), script_);
        std::istringstream lines(output);
        std::vector<std::string> reference;
        for (std::string line; std::getline(lines, line);) {
            reference.push_back(line);
        }
        // The loop below indexes the replies by command number, so a short output has to stop
        // here. The assertion leaves only run(), not the calling test.
        ASSERT_EQ(reference.size(), commands_.size()) << "the reference answered a different number of commands";
        int mismatches = 0;
        for (size_t k = 0; k < commands_.size(); ++k) {
            // The closures run in queue order, each overwriting what the one before it left in the
            // shared task.
            const std::string host = hosts_[k]();
            // The counter rises only on a mismatch, and only the first eight are printed; the
            // total is still checked at the end. The command is cut to 200 characters because the
            // sine table line would flood the log.
            if (host != reference[k] && ++mismatches <= 8) {
                ADD_FAILURE() << "command: " << commands_[k].substr(0, 200) << "\n  qemu: " << reference[k]
                              << "\n  host: " << host;
            }
        }
        EXPECT_EQ(mismatches, 0) << "of " << commands_.size() << " commands";
    }

    int32_t any() { return static_cast<int32_t>(random_()); }
    // Uniform in [-span, span].
    int32_t small(int32_t span) {
        // The width is formed in 64 bits: a span of 30000.0 in 16.16 is 1966080000, and twice that
        // no longer fits 32 bits. For span 2 the width is 5 and the results run from -2 to 2.
        const auto width = static_cast<uint64_t>(2 * int64_t{span} + 1);
        return static_cast<int32_t>(static_cast<int64_t>(random_() % width) - span);
    }
    // All 16 bits are random, although a full turn is 4096 units, so headings many turns out and
    // negative ones are covered too.
    int16_t angle() { return static_cast<int16_t>(random_()); }

    struct Launch {
        int16_t m[9];
        int32_t t[3];
        uint32_t flags;
        int16_t heading;
        int32_t ownerVy;
        int16_t hint;
        int32_t speed;
        // Picks the racer record on the host. It is not sent to the reference, whose answer must
        // hold for any owner.
        uint16_t owner;
    };
    void launchCase(const Launch& l) {
        std::string command = "launch";
        for (int16_t v : l.m) {
            command += " " + hex16(v);
        }
        // The order of the words is the reference's input format. The narrow fields are
        // sign-extended to 32 bits here, unlike the nine matrix entries above, which are sent as
        // 16-bit patterns.
        for (int32_t v : {l.t[0], l.t[1], l.t[2], static_cast<int32_t>(l.flags), int32_t{l.heading}, l.ownerVy,
                          int32_t{l.hint}, l.speed}) {
            command += " " + hex(v);
        }
        // The case is captured by value because the caller's Launch is gone by the time run()
        // calls the closure.
        add(command, [l, this] {
            const uint32_t r = racePlayerRecord(l.owner);
            const uint32_t part = r + race_player::partTransforms;
            for (uint32_t k = 0; k < 9; ++k) {
                world.memory.set_u16(part + 2 * k, static_cast<uint16_t>(l.m[k]));
            }
            for (uint32_t k = 0; k < 3; ++k) {
                world.memory.set_u32(part + kFixedTransformTranslationOffset + 4 * k, static_cast<uint32_t>(l.t[k]));
            }
            world.memory.set_u32(r + race_player::stateFlags, l.flags);
            world.memory.set_u16(r + race_player::heading, static_cast<uint16_t>(l.heading));
            world.memory.set_u32(r + race_player::velocityY, static_cast<uint32_t>(l.ownerVy));
            world.memory.set_u16(r + race_player::surfaceHint, static_cast<uint16_t>(l.hint));
            // The launch is handed only the task, so the user id is what ties it to the racer
            // record filled in above.
            world.memory.set_u16(task_ + callback_task::userId, l.owner);
            // This is a copy, so the random speed stays with this case and the shared entry of the
            // kind is unchanged.
            items::ItemProjectileKind kind = items::itemProjectileKind(items::ItemProjectileKindIndex::WideHoming);
            kind.launchSpeed = l.speed;
            items::launchItemProjectile(rdram(), task_, kind);
            // The lifetime and the empty target (-1) are not part of the reference's reply and are
            // checked on the host alone.
            EXPECT_EQ(world.memory.s16(task_ + ip::lifetime), kind.lifetime);
            EXPECT_EQ(world.memory.s16(task_ + ip::target), -1);
            // Speed, climb, heading, x, y, z and section hint must come in the order the reference
            // prints them. The two 16-bit fields are read unsigned so that they print at most four
            // digits.
            return hex(world.memory.s32(task_ + ip::speed)) + " " +
                   hex(world.memory.s32(task_ + ip::verticalVelocity)) + " " +
                   hex(world.memory.u16(task_ + ip::heading)) + " " + hex(world.memory.s32(task_ + ip::position)) +
                   " " + hex(world.memory.s32(task_ + ip::position + 4)) + " " +
                   hex(world.memory.s32(task_ + ip::position + 8)) + " " +
                   hex(world.memory.u16(task_ + ip::sectionHint));
        });
    }

    // The mesh is installed at once, not when the closures run, so a script can hold only one
    // plane and must be run before the next is installed.
    void plane(const Plane& p) {
        phc::test::CourseMeshBuilder mesh;
        // The rise is passed over the full depth of the cell: for k = 2 and y0 = -4000 it is 8000
        // stored, which ends at 4000 on the far edge.
        auto& open = mesh.at(mesh.cell(-kHalf, -kHalf, kHalf, kHalf, p.y0, static_cast<int16_t>(p.k * 2 * kHalf)));
        open.back = open.next = open.sideBD = open.sideAC = 0;  // its edges link to itself: no wall
        mesh.block_address = 0x80400000;
        mesh.heap_handle = 60;
        mesh.install(world.memory);
        add("plane " + hex(phc::test::mesh_world(p.y0)) + " " + hex(phc::test::mesh_world(-kHalf)) + " " + hex(p.k),
            [] { return std::string("ok"); });
    }
    // The plane's height at z, as the reference defines it.
    static int32_t heightOf(const Plane& p, int32_t z) {
        // Unsigned arithmetic wraps where signed overflow would be undefined. For y0 = -2000
        // stored and k = 1, z = 0 gives -4000.0 + 1 * 4000.0 = 0.
        return static_cast<int32_t>(
            static_cast<uint32_t>(phc::test::mesh_world(p.y0)) +
            static_cast<uint32_t>(p.k) *
                (static_cast<uint32_t>(z) - static_cast<uint32_t>(phc::test::mesh_world(-kHalf))));
    }
    void moveCase(int16_t heading, int32_t speed, int32_t x, int32_t y, int32_t z, int32_t vy) {
        std::string command = "move";
        for (int32_t v : {int32_t{heading}, speed, x, y, z, vy}) {
            command += " " + hex(v);
        }
        // Every argument is captured by value, and every field of the step is rewritten, so no
        // case depends on where the previous one left the projectile.
        add(command, [=, this] {
            world.memory.set_u16(task_ + ip::heading, static_cast<uint16_t>(heading));
            world.memory.set_u32(task_ + ip::speed, static_cast<uint32_t>(speed));
            world.memory.set_u32(task_ + ip::position, static_cast<uint32_t>(x));
            world.memory.set_u32(task_ + ip::position + 4, static_cast<uint32_t>(y));
            world.memory.set_u32(task_ + ip::position + 8, static_cast<uint32_t>(z));
            world.memory.set_u32(task_ + ip::verticalVelocity, static_cast<uint32_t>(vy));
            // Index 0 is the only cell of the mesh. The check after the step confirms that the
            // projectile did not leave it.
            world.memory.set_u16(task_ + ip::sectionHint, 0);
            int32_t vx = 0, vz = 0;
            items::moveItemProjectile(rdram(), task_, vx, vz);
            EXPECT_EQ(world.memory.s16(task_ + ip::sectionHint), 0) << "the one cell";
            return hex(vx) + " " + hex(vz) + " " + hex(world.memory.s32(task_ + ip::position)) + " " +
                   hex(world.memory.s32(task_ + ip::position + 4)) + " " +
                   hex(world.memory.s32(task_ + ip::position + 8)) + " " +
                   hex(world.memory.s32(task_ + ip::verticalVelocity));
        });
    }

    World world;
    uint32_t task_ = 0;
    // The fixed seed makes each run draw the same cases. begin() does not reseed, so successive
    // planes get different ones.
    std::mt19937 random_{0x68};
    std::string script_;
    std::vector<std::string> commands_;
    std::vector<std::function<std::string()>> hosts_;
};

TEST_F(ItemProjectilesPeer, TheLaunchMatchesBitForBit) {
    begin();
    const int32_t speeds[] = {0x130000, 0x150000, 0x170000, 0x110000, 0x120000};
    for (int k = 0; k < 3000; ++k) {
        Launch l{};
        // Shapes 0 to 2 are ordinary matrices, 3 and 4 bend the forward axis to the vertical, and
        // 5 fills the entries with any 16-bit value. An entry of 4096 stands for 1.0.
        const int shape = k % 6;
        for (int16_t& e : l.m) {
            // Rotation-sized entries mostly, any s16 now and then.
            e = shape == 5 ? static_cast<int16_t>(random_()) : static_cast<int16_t>(small(4096));
        }
        if (shape == 3) {
            // A vertical forward axis: len 0, the climb -S.
            l.m[0] = 0;
            l.m[2] = 0;
        } else if (shape == 4) {
            // A nearly vertical one: a len of a few units and a wrapping climb.
            l.m[0] = static_cast<int16_t>(small(2));
            l.m[2] = static_cast<int16_t>(small(2));
        }
        for (int32_t& t : l.t) {
            // Every seventh case takes any 32-bit translation, so that adding the launch offset
            // can wrap.
            t = k % 7 == 0 ? any() : small(30000 * kUnit);
        }
        // The bit is cleared first, so the draw below alone decides between the two launches; the
        // other 31 bits stay random.
        l.flags = static_cast<uint32_t>(any()) & ~0x400u;
        if (random_() % 2 == 0) {
            l.flags |= 0x400;  // the rear launch
        }
        l.heading = angle();
        l.ownerVy = k % 5 == 0 ? any() : small(20 * kUnit);
        l.hint = static_cast<int16_t>(small(300));
        // Since k % 3 is 0 for shapes 0 and 3, the exactly vertical axis always meets an arbitrary
        // speed, while shapes 4 and 5 use the listed ones.
        l.speed = k % 3 == 0 ? any() : speeds[random_() % 5];
        l.owner = static_cast<uint16_t>(random_() % 4);
        launchCase(l);
    }
    run();
}

TEST_F(ItemProjectilesPeer, TheFlightStepMatchesBitForBitOverFlatAndSlopedCourses) {
    const Plane planes[] = {{"flat at 0", 0, 0},
                            {"flat at 600.0", 300, 0},
                            {"rising 1 in 1", -2000, 1},
                            {"falling 1 in 1", 2000, -1},
                            {"rising 2 in 1", -4000, 2}};
    const int32_t margin = 100 * kUnit;  // the step stays inside the cell
    // 4000.0 - 100.0 leaves starts up to 3900.0 from the centre. The largest step below is 60.0,
    // which reaches 3960.0 at most.
    const int32_t inner = phc::test::mesh_world(kHalf) - margin;
    for (const Plane& p : planes) {
        SCOPED_TRACE(p.name);
        begin();
        plane(p);
        for (int k = 0; k < 1500; ++k) {
            const int32_t x = small(inner), z = small(inner);
            const int32_t ground = heightOf(p, z);
            // Above the ground, at its 10.0, or below it (lifted to it).
            const int32_t y = ground + small(60 * kUnit);
            // Flight speeds are negative, so three cases in four fall between -30.0 and 0; the
            // fourth takes either sign up to 60.0.
            const int32_t speed = k % 4 == 0 ? small(60 * kUnit) : -static_cast<int32_t>(random_() % (30 * kUnit));
            // Every third case uses -2.0, and the rest climb or fall by up to 15.0.
            const int32_t vy = k % 3 == 0 ? -0x20000 : small(15 * kUnit);
            moveCase(angle(), speed, x, y, z, vy);
        }
        // Run before the next plane replaces the mesh: the closures queued above read it only now.
        run();
    }
}

}  // namespace item_projectiles_peer_test
