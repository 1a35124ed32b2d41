// The transform builders and the follow and chase updates against a plain C
// reference built for big-endian MIPS and run under qemu-mips, bit for bit:
// random camera records whose coordinates favour the 16.16 extremes, random
// racers around them, frozen and not, every racer flag the modes read.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TestProgramPath.h"
#include "tests/game/race/RaceHarness.h"

namespace {

using namespace game;
namespace rc = game::race_camera;
namespace rp = game::race_player;

// Writes the value in lowercase hex with no prefix or padding, the form in which single fields go
// into a command line; eight digits and the terminator fit the buffer.
std::string hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

class RaceCameraPeer : public ::testing::Test {
protected:
    // The tables go into the script before any camera command, so the reference computes with the
    // same sine, arctangent and template bytes as the host.
    void SetUp() override {
        if (program().empty() || phc::test::qemu_mips_path().empty()) {
            PHC_PEER_MISSING(
                "MIPS reference peer not available: install gcc-mips-linux-gnu, "
                "libc6-dev-mips-cross and qemu-user and reconfigure");
        }
        // The ROM tables as the harness holds them.
        script_ << "tsin " << guestBytes(kSineTableAddress, 2 * 4096) << "\n";
        script_ << "tatan " << guestBytes(kArctangentTableAddress, 2 * 641) << "\n";
        script_ << "ttpl " << guestBytes(kFixedTransformTemplateAddress, 32) << "\n";
        // Each table command is answered with one "ok". These three entries have no counterpart in
        // commands_, which is why compare() shifts its index by 3.
        expected_.insert(expected_.end(), 3, "ok");
    }

    static const std::string& program() {
        static const std::string path = PHC_CAMERA_REFERENCE;
        return path;
    }

    // Two hex digits per byte in ascending guest address order. The record sent to the reference
    // and the host result compared with its answer both take this form, so byte order and unused
    // fields count too.
    std::string guestBytes(uint32_t address, uint32_t size) {
        std::string text;
        for (uint32_t k = 0; k < size; ++k) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", race.memory.u8(address + k));
            text += pair;
        }
        return text;
    }

    // Coordinates that favour the edges of the 16.16 range and the distances
    // the modes compare with.
    int32_t edgy() {
        // Of eight draws, one spans all 32 bits, one picks a listed edge, one stays within ±256.0
        // and five within ±4096.0. Among the edges, 0x458000 and 0x460000 are 69.5 and 70.0, the
        // limits of the follow band.
        switch (rng_() % 8) {
            case 0:
                return static_cast<int32_t>(rng_());
            case 1: {
                static const int32_t edges[] = {0, 1, -1, INT32_MIN, INT32_MAX, 0x400000, 0x458000, 0x460000, -0x40000};
                return edges[rng_() % std::size(edges)];
            }
            case 2:
                return static_cast<int32_t>(rng_() % 0x2000000) - 0x1000000;  // within ±256.0
            default:
                return static_cast<int32_t>(rng_() % 0x20000000) - 0x10000000;  // within ±4096.0
        }
    }
    // Within ±2048.0 of base, wrapping as the guest's adds do.
    int32_t near(int32_t base) {
        // The offset runs from -2048.0 to just under +2048.0. The sum is unsigned because a base
        // near INT32_MAX must wrap to a negative coordinate, which signed addition would leave
        // undefined.
        return static_cast<int32_t>(static_cast<uint32_t>(base) + (rng_() % 0x10000000) - 0x8000000u);
    }

    void randomCamera(uint32_t camera, uint16_t index) {
        // Every byte starts as noise, so a field that an update reads or carries over also differs
        // from case to case. The named fields must be written after this loop or they would be
        // lost.
        for (uint32_t k = 0; k < kRaceCameraSize; ++k) {
            race.memory.set_u8(camera + k, static_cast<uint8_t>(rng_()));
        }
        race.memory.set_u16(camera + rc::index, index);
        // One camera in four gets a position unrelated to its target; the rest stay within 2048.0
        // of it on each axis.
        const bool wild = rng_() % 4 == 0;
        for (uint32_t j = 0; j < 3; ++j) {
            const int32_t t = edgy();
            race.memory.set_u32(camera + rc::target + 4 * j, static_cast<uint32_t>(t));
            race.memory.set_u32(camera + rc::position + 4 * j, static_cast<uint32_t>(wild ? edgy() : near(t)));
        }
        // 0x12C0000 is the lift the follow entry leaves. The array calls edgy() whichever element
        // is then picked, so each camera takes that draw from the generator.
        const int32_t lifts[] = {0, 0x12C0000, 0x960000, edgy()};
        race.memory.set_u32(camera + rc::lift, static_cast<uint32_t>(lifts[rng_() % 4]));
        const int32_t distances[] = {0, 0x280000, 0x670000, edgy()};
        race.memory.set_u32(camera + rc::distance, static_cast<uint32_t>(distances[rng_() % 4]));
    }

    // The racer's fields as the reference reads them.
    std::string racerFields(uint32_t racer) {
        std::string text;
        for (uint32_t j = 0; j < 3; ++j) {
            text += " " + hex(race.memory.u32(racer + rp::positionX + 4 * j));
        }
        for (uint32_t j = 0; j < 3; ++j) {
            text += " " + hex(race.memory.u32(racer + rp::projectedPosition + 4 * j));
        }
        return text + " " + hex(race.memory.u16(racer + rp::heading)) + " " +
               hex(race.memory.u32(racer + rp::stateFlags));
    }
    // Reads the camera's target to place the racer around it, so randomCamera must have filled
    // that camera first.
    void randomRacer(uint32_t i, uint32_t camera) {
        const uint32_t racer = racePlayerRecord(i);
        const bool close = rng_() % 2 == 0;
        for (uint32_t j = 0; j < 3; ++j) {
            const int32_t around = static_cast<int32_t>(race.memory.u32(camera + rc::target + 4 * j));
            const int32_t v = close ? near(around) : edgy();
            race.memory.set_u32(racer + rp::positionX + 4 * j, static_cast<uint32_t>(v));
            // One projected coordinate in three is unrelated to the racer; the others lie 12.0
            // above the position's value on the same axis, added unsigned so that it wraps.
            race.memory.set_u32(racer + rp::projectedPosition + 4 * j, rng_() % 3 == 0
                                                                           ? static_cast<uint32_t>(edgy())
                                                                           : static_cast<uint32_t>(v) + 12 * 0x10000u);
        }
        race.memory.set_u16(racer + rp::heading, static_cast<uint16_t>(rng_()));
        // 0x1C00 is 0x400, 0x800 and 0x1000 together. The low ten bits are noise that cannot
        // disturb these three.
        const uint32_t flags[] = {0, 0x400, 0x800, 0x1000, 0x1C00};
        race.memory.set_u32(racer + rp::stateFlags, flags[rng_() % 5] | (static_cast<uint32_t>(rng_()) & 0x3FF));
        // Matches the hint 0 with which the follow test asks for the ground, so both lookups start
        // from the same surface.
        race.memory.set_u16(racer + rp::surfaceHint, 0);
    }

    // Calls the function directly with the camera made current. Going through updateRaceCamera
    // would follow the record's update function, which is random bytes here.
    void run(uint32_t camera, game::FunctionId function) {
        race.memory.set_u32(currentRaceCamera, camera);
        race.run(function);
    }

    // Queues one command with the host's answer; nothing runs on the reference until compare().
    // One call must add exactly one output line, or all later answers shift.
    void add(const std::string& command, const std::string& host) {
        script_ << command << "\n";
        commands_.push_back(command);
        expected_.push_back(host);
    }

    // Runs the whole script in one process and pairs its output lines with the expected ones by
    // position. The line count is asserted first, since a lost or extra line would make the
    // pairing meaningless.
    void compare() {
        const std::string output = phc::test::run_mips_program(program(), script_.str());
        std::istringstream lines(output);
        std::vector<std::string> reference;
        for (std::string line; std::getline(lines, line);) {
            reference.push_back(line);
        }
        ASSERT_EQ(reference.size(), expected_.size());
        int mismatches = 0;
        for (size_t k = 0; k < expected_.size(); ++k) {
            // The counter rises only on a difference, and only the first five are printed; the
            // total is reported below.
            if (reference[k] != expected_[k] && ++mismatches <= 5) {
                ADD_FAILURE() << "command " << (k < 3 ? std::string("table") : commands_[k - 3].substr(0, 400))
                              << "\n  qemu: " << reference[k] << "\n  host: " << expected_[k];
            }
        }
        EXPECT_EQ(mismatches, 0) << "of " << expected_.size();
    }

    phc::test::RaceHarness race;
    // The seed is fixed and each test gets a fresh fixture, so a failing case comes back with the
    // same numbers on the next run.
    std::mt19937 rng_{0xCA3E7A};
    std::ostringstream script_;
    std::vector<std::string> commands_;
    std::vector<std::string> expected_;
};

TEST_F(RaceCameraPeer, TheBuildersMatchTheReference) {
    const uint32_t camera = raceCameraRecord(2);
    for (int k = 0; k < 1500; ++k) {
        randomCamera(camera, 2);
        // Since the builder alternates with k, both see these cases: k = 0, 6, 12 go to the
        // look-at form and k = 3, 9, 15 to the angle form.
        if (k % 3 == 0) {
            // Coincident and vertical points: dx, dz or dy exactly 0.
            for (uint32_t j : {0u, 2u}) {
                race.memory.set_u32(camera + rc::position + 4 * j, race.memory.u32(camera + rc::target + 4 * j));
            }
        }
        const bool angles = k % 2 == 1;
        // Taken before the run because the builder writes its results into the same record.
        const std::string before = guestBytes(camera, kRaceCameraSize);
        run(camera, angles ? fn::updateRaceCameraTransformFromAngles : fn::updateRaceCameraLookAtTransform);
        add(std::string(angles ? "angles " : "lookat ") + before, guestBytes(camera, kRaceCameraSize));
    }
    compare();
}

TEST_F(RaceCameraPeer, TheFollowUpdateMatchesTheReference) {
    const uint32_t camera = raceCameraRecord(1);
    for (int k = 0; k < 1000; ++k) {
        randomCamera(camera, 1);
        randomRacer(1, camera);
        // Every seventh case runs frozen. The flag is written in each case, since guest memory
        // carries over from one to the next.
        const bool frozen = k % 7 == 0;
        race.memory.set_u8(raceSession + race_session::freezeFlag, frozen ? 1 : 0);
        const std::string before = guestBytes(camera, kRaceCameraSize);
        const std::string fields = racerFields(racePlayerRecord(1));
        run(camera, fn::updateRaceCameraFollowPlayer);
        // The ground under the camera's final x and z, which the ground step
        // leaves as they are: the course world is the host's.
        const auto x = static_cast<int32_t>(race.memory.u32(camera + rc::position));
        const auto z = static_cast<int32_t>(race.memory.u32(camera + rc::position + 8));
        const int32_t ground =
            getRaceCourseSurfaceHeight(race.rdram(), findRaceCourseSurfaceFromHint(race.rdram(), 0, x, z), x, z);
        // The ground height travels as an input of the command, so it has to be computed after the
        // host has run and the final x and z are known.
        add("follow " + before + fields + " " + (frozen ? "1" : "0") + " " + hex(static_cast<uint32_t>(ground)),
            guestBytes(camera, kRaceCameraSize));
    }
    compare();
}

TEST_F(RaceCameraPeer, TheChaseUpdateMatchesTheReference) {
    for (int k = 0; k < 1000; ++k) {
        const uint16_t own = static_cast<uint16_t>(rng_() % 4);
        const uint32_t camera = raceCameraRecord(own);
        randomCamera(camera, own);
        // All four racers are drawn around this one camera's target, so that several are often
        // candidates for the same chase decision.
        for (uint32_t i = 0; i < 4; ++i) {
            randomRacer(i, camera);
        }
        for (uint32_t k2 = 0; k2 < 18; ++k2) {
            race.memory.set_u8(raceChaseCameraAngleOffsets + k2, static_cast<uint8_t>(rng_()));
        }
        for (uint32_t k2 = 0; k2 < 8; ++k2) {
            // Two entries in three are valid sectors 0-7; the others may be any byte.
            race.memory.set_u8(raceChaseCameraSectorOrder + k2,
                               static_cast<uint8_t>(rng_() % 3 == 0 ? rng_() : rng_() % 8));
        }
        // 0x80 and 0xFF are -128 and -1 as signed bytes but 128 and 255 as unsigned ones, so a
        // difference in how the count is read shows up.
        const uint8_t counts[] = {0, 1, 2, 3, 4, 0x80, 0xFF};
        const uint8_t count = counts[rng_() % std::size(counts)];
        race.memory.set_u8(raceSession + race_session::activeRacerCount, count);
        // Half the cases use exactly 0x20, the code on which the chase hands over; the others have
        // that bit cleared and can never equal it.
        const uint32_t exitCode = rng_() % 2 == 0 ? 0x20 : static_cast<uint32_t>(rng_()) & ~0x20u;
        race.memory.set_u32(screenExitCode, exitCode);
        const bool frozen = k % 7 == 0;
        race.memory.set_u8(raceSession + race_session::freezeFlag, frozen ? 1 : 0);
        std::string command = "chase " + guestBytes(camera, kRaceCameraSize) + " " + hex(count);
        for (uint32_t i = 0; i < 4; ++i) {
            command += racerFields(racePlayerRecord(i));
        }
        command += " " + guestBytes(raceChaseCameraAngleOffsets, 18) + " " + guestBytes(raceChaseCameraSectorOrder, 8) +
                   " " + hex(exitCode) + " " + (frozen ? "1" : "0");
        // At the hand-over the host stores its own address of the finish orbit, which the
        // reference has no way to know. The old word is put back before the record is dumped, and
        // the event itself is compared as a trailing 1 or 0.
        const uint32_t update = race.memory.u32(camera + rc::updateFunction);
        run(camera, fn::updateRaceCameraChase);
        const bool handover = race.memory.u32(camera + rc::updateFunction) == addr::updateRaceCameraFinishOrbit;
        if (handover) {
            race.memory.set_u32(camera + rc::updateFunction, update);
        }
        add(command, guestBytes(camera, kRaceCameraSize) + (handover ? " 1" : " 0"));
    }
    compare();
}

}  // namespace
