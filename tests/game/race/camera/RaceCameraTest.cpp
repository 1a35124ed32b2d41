// The race cameras on the race harness: modes set under the lock and forced,
// the reset, the dispatch by racer count, entries placing their camera in
// their first frame; the transform builders' worked numbers; the culling tests
// at their bounds; every mode's worked numbers as a table per mode; and a
// scripted racer ridden for some hundred frames with camera 0 following it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceViewportCulling.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/camera/RaceCameraData.h"

namespace {

using namespace game;
namespace rc = game::race_camera;
namespace rp = game::race_player;

constexpr int32_t kUnit = 0x10000;  // 1.0 in 16.16

// Three 16.16 coordinates, held in guest memory as consecutive words x, y, z.
struct Vec {
    int32_t x, y, z;
};

// The helpers are public because the check functions of FollowCase reach them through a plain
// RaceCameraTest reference, which protected members would not allow from a derived test. Each test
// gets its own harness, but cases looped inside one test share guest memory and must set again
// what they depend on.
class RaceCameraTest : public ::testing::Test {
public:
    phc::test::GuestRdram& memory() { return race.memory; }
    uint8_t* rdram() { return race.rdram(); }
    static uint32_t cam(uint32_t i) { return raceCameraRecord(i); }

    int32_t s32(uint32_t address) { return static_cast<int32_t>(memory().u32(address)); }
    int16_t s16(uint32_t address) { return static_cast<int16_t>(memory().u16(address)); }
    void setS32(uint32_t address, int32_t v) { memory().set_u32(address, static_cast<uint32_t>(v)); }
    void setS16(uint32_t address, int16_t v) { memory().set_u16(address, static_cast<uint16_t>(v)); }
    Vec vec(uint32_t address) { return {s32(address), s32(address + 4), s32(address + 8)}; }
    void setVec(uint32_t address, Vec v) {
        setS32(address, v.x);
        setS32(address + 4, v.y);
        setS32(address + 8, v.z);
    }
    // The racer's position and its projected point `lift` above it.
    void placeRacer(uint32_t i, Vec p, int32_t projectedLift = 12 * kUnit) {
        setVec(racePlayerRecord(i) + rp::positionX, p);
        setVec(racePlayerRecord(i) + rp::projectedPosition, {p.x, p.y + projectedLift, p.z});
    }
    void racers(uint8_t count) { memory().set_u8(raceSession + race_session::activeRacerCount, count); }
    void freeze(bool on) { memory().set_u8(raceSession + race_session::freezeFlag, on ? 1 : 0); }
    // Uses the forced form, so a test can set a mode even while the lock is on. It only installs
    // the mode's entry function; the camera is placed by the first step afterwards.
    void setMode(uint32_t camera, uint32_t mode) { race.run(fn::setRaceCameraModeForced, {camera, mode}); }
    // Runs the current camera's function once (camera i as current).
    void step(uint32_t i) { race.run(fn::updateRaceCamera, {i}); }
    // Runs a transform builder alone. Builders take the camera from currentRaceCamera, not from an
    // argument, and the record's mode and update function play no part.
    void build(uint32_t i, game::FunctionId builder) {
        memory().set_u32(currentRaceCamera, cam(i));
        race.run(builder);
    }
    // Elements are s16 in 1.12, three to a row, so 4096 is 1.0 and row 1, column 2 lies 10 bytes
    // into the transform.
    int16_t matrix(uint32_t i, int row, int column) { return s16(cam(i) + rc::viewTransform + 2 * (3 * row + column)); }
    // The transform's translation is the negated eye in world axes, so a sign change alone
    // recovers the eye and no rotation has to be undone.
    Vec eye(uint32_t i) {
        const Vec t = vec(cam(i) + rc::viewTransform + kFixedTransformTranslationOffset);
        return {-t.x, -t.y, -t.z};
    }
    // The first operand becomes a double before the subtraction, because the difference of two
    // 16.16 coordinates may not fit 32 bits.
    double horizontal(uint32_t i) {
        const Vec p = vec(cam(i) + rc::position);
        const Vec t = vec(cam(i) + rc::target);
        return std::hypot(double(p.x) - t.x, double(p.z) - t.z) / kUnit;
    }
    double spatial(uint32_t i) {
        const Vec p = vec(cam(i) + rc::position);
        const Vec t = vec(cam(i) + rc::target);
        return std::sqrt(std::pow(double(p.x) - t.x, 2) + std::pow(double(p.y) - t.y, 2) +
                         std::pow(double(p.z) - t.z, 2)) /
               kUnit;
    }

    phc::test::RaceHarness race;
};

// ---- Modes, the lock, the reset and the dispatch ----

TEST_F(RaceCameraTest, TheLockKeepsAModeThatTheForcedFormSets) {
    // Mode 6 goes in while the lock is still off, which gives the refused change to mode 4
    // something to leave standing. Both the mode and the update function are checked, as a
    // half-applied change would run one mode under another's number.
    race.run(fn::setRaceCameraMode, {1, 6});
    EXPECT_EQ(s16(cam(1) + rc::mode), 6);
    memory().set_u8(raceSession + race_session::cameraModeLock, 1);
    race.run(fn::setRaceCameraMode, {1, 4});
    EXPECT_EQ(s16(cam(1) + rc::mode), 6);
    EXPECT_EQ(memory().u32(cam(1) + rc::updateFunction), addr::initRaceCameraStaticFollow);
    race.run(fn::setRaceCameraModeForced, {1, 4});
    EXPECT_EQ(s16(cam(1) + rc::mode), 4);
    EXPECT_EQ(memory().u32(cam(1) + rc::updateFunction), addr::initRaceCameraFixedPositionFollow);
    // Only the low 16 bits of each argument count.
    race.run(fn::setRaceCameraModeForced, {0x10002, 0x30005});
    // The upper halves are dropped before the range check: 0x10002 is camera 2 and 0x30005 is mode
    // 5.
    EXPECT_EQ(s16(cam(2) + rc::mode), 5);
}

TEST_F(RaceCameraTest, AModeOrCameraOutsideTheTableIsRefusedAndNothingMoves) {
    // Camera 3 is watched because it is the last record: its function must survive a bad mode, and
    // a write for camera 4 would land just behind it.
    const uint32_t before = memory().u32(cam(3) + rc::updateFunction);
    for (const auto& [camera, mode] :
         std::vector<std::pair<uint32_t, uint32_t>>{{3, 32}, {3, 0xFF}, {4, 1}, {0xFFFF, 1}}) {
        SCOPED_TRACE(std::to_string(camera) + "/" + std::to_string(mode));
        race.run(fn::setRaceCameraModeForced, {camera, mode});
        EXPECT_EQ(memory().u32(cam(3) + rc::updateFunction), before);
        // The word after the four records (currentRaceCamera) is untouched.
        EXPECT_EQ(memory().u32(currentRaceCamera), 0u);
    }
    // The dispatch refuses camera 4 as well, and does so before making it current.
    race.run(fn::updateRaceCamera, {4});
    EXPECT_EQ(memory().u32(currentRaceCamera), 0u);
}

TEST_F(RaceCameraTest, ResetCopiesCameraZeroUnderTheLockAndNumbersAll) {
    // Each round dirties all four cameras first. Unlocked, the reset ends in mode 0 with its
    // no-op; locked, every camera takes over camera 0's mode 5 and the chase entry.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        setMode(0, 5);
        for (uint32_t i = 0; i < 4; ++i) {
            setS16(cam(i) + rc::pitch, 7);
            setVec(cam(i) + rc::position, {1, 2, 3});
            setS32(cam(i) + rc::lift, 9);
            memory().set_u8(cam(i) + rc::viewState, 1);
            // The x coordinate names the camera that wrote it, so a 0 in all four afterwards shows
            // that the kept fields were copied from camera 0.
            setVec(cam(i) + rc::target, {int32_t(i), 5, 6});
        }
        memory().set_u8(raceSession + race_session::cameraModeLock, locked ? 1 : 0);
        race.run(fn::resetRaceCameras);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(memory().u16(cam(i) + rc::index), i);
            EXPECT_EQ(s16(cam(i) + rc::mode), locked ? 5 : 0);
            EXPECT_EQ(memory().u32(cam(i) + rc::updateFunction),
                      locked ? addr::initRaceCameraChase : addr::noopRaceCameraUpdate);
            EXPECT_EQ(s16(cam(i) + rc::pitch), 0);
            EXPECT_EQ(vec(cam(i) + rc::position).z, 0);
            EXPECT_EQ(s32(cam(i) + rc::lift), 0);
            EXPECT_EQ(memory().u8(cam(i) + rc::viewState), 0);
            // Fields the reset keeps come from camera 0.
            EXPECT_EQ(vec(cam(i) + rc::target).x, 0);
        }
    }
}

TEST_F(RaceCameraTest, TheDispatchRunsTheCamerasOfTheRacerCountReadAsASignedByte) {
    struct Case {
        uint8_t count;
        int cameras;
    };
    // A negative count runs nothing, and a count above 4 stops at the four records: 0xFF is -1 and
    // gives 0 cameras, 0x7F is 127 and gives 4.
    for (const Case& c : std::vector<Case>{{0, 0}, {0x80, 0}, {0xFF, 0}, {2, 2}, {4, 4}, {5, 4}, {0x7F, 4}}) {
        SCOPED_TRACE(int(c.count));
        for (uint32_t i = 0; i < 4; ++i) {
            placeRacer(i, {int32_t(i) * 100 * kUnit, 0, 0});
            // Puts the entry function back in each round. Its replacement by the update function
            // is then proof that the camera ran in this round and not in an earlier one.
            setMode(i, 6);
            memory().set_u16(cam(i) + rc::index, static_cast<uint16_t>(i));
            setS32(cam(i) + rc::distance, 0);
        }
        // Cleared so that a count without cameras can be told from one that ran some: the word
        // stays 0, whereas a count of 2 leaves camera 1 current.
        memory().set_u32(currentRaceCamera, 0);
        racers(c.count);
        race.run(fn::updateRaceCameras);
        for (int i = 0; i < 4; ++i) {
            // The static follow's entry ran and installed its update.
            EXPECT_EQ(memory().u32(cam(i) + rc::updateFunction) == addr::updateRaceCameraStaticFollow, i < c.cameras)
                << "camera " << i;
        }
        EXPECT_EQ(memory().u32(currentRaceCamera), c.cameras == 0 ? 0u : cam(uint32_t(c.cameras - 1)));
    }
}

TEST_F(RaceCameraTest, AnEntryPlacesItsCameraInItsFirstFrameAndItsUpdateRunsFromTheNext) {
    placeRacer(0, {0, 0, 0});
    setS16(racePlayerRecord(0) + rp::heading, 0);
    racers(1);
    setMode(0, 1);
    race.run(fn::updateRaceCameras);
    EXPECT_EQ(memory().u32(cam(0) + rc::updateFunction), addr::updateRaceCameraFollowPlayer);
    // Placed 64.0 behind the heading by the entry, then pushed out to 69.5 by
    // the update in the same frame, its transform built.
    const Vec p = vec(cam(0) + rc::position);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.z, 0x458000);
    // The lift is stored at sixteen times its 16.16 height: 0x12C0000 / 16 = 0x12C000, which is
    // 18.75.
    EXPECT_EQ(s32(cam(0) + rc::lift), 0x12C0000);
    // The view is tilted, so the 18.75 is not all vertical; only more than 18.0 is demanded of the
    // height.
    EXPECT_GT(eye(0).y, p.y + 18 * kUnit) << "lifted along the camera's up axis";
    race.run(fn::updateRaceCameras);
    // The distance in space is checked from the second frame, when the update runs without the
    // entry before it.
    EXPECT_GE(spatial(0), 69.5 - 0.01);
    EXPECT_LE(spatial(0), 70.0 + 0.01);
}

// ---- The transform builders ----

TEST_F(RaceCameraTest, LookAtWorkedNumbers) {
    // The builder measures dy from a point 4.0 above the camera position. That is why the level
    // and coincident cases put the camera 4.0 below the target's height: -4.0 + 4.0 - 0 = 0.
    struct Case {
        const char* name;
        Vec position, target;
        int32_t lift;
        int16_t pitch, yaw;
        int16_t t1[4];  // m11, m12, m21, m22 of the pitch rotation, read back through the view matrix
        Vec eye;
    };
    const std::vector<Case> cases = {
        // Level: dy = 0, the camera 100.0 toward +z; the lift raises the eye 18.75.
        {"level",
         {0, -4 * kUnit, 100 * kUnit},
         {0, 0, 0},
         0x12C0000,
         -1024,
         2048,
         {4096, 0, 0, 4096},
         {0, -4 * kUnit + 0x12C000, 100 * kUnit}},
        // Coincident: dx = dy = dz = 0, both rotations stay the identity.
        {"coincident",
         {5 * kUnit, 6 * kUnit - 4 * kUnit, 7 * kUnit},
         {5 * kUnit, 6 * kUnit, 7 * kUnit},
         0,
         0,
         0,
         {4096, 0, 0, 4096},
         {5 * kUnit, 2 * kUnit, 7 * kUnit}},
        // Straight above: the yaw rows stay, the pitch rows from sP = 4096, cP = 0.
        {"straight above", {0, 20 * kUnit, 0}, {0, 0, 0}, 0, 0, 0, {0, 4096, -4096, 0}, {0, 20 * kUnit, 0}},
    };
    // The cases share camera 0. The level case leaves pitch -1024 and yaw 2048 behind, so the
    // zeros expected next show that the builder writes both angles even when the points coincide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setVec(cam(0) + rc::position, c.position);
        setVec(cam(0) + rc::target, c.target);
        setS32(cam(0) + rc::lift, c.lift);
        build(0, fn::updateRaceCameraLookAtTransform);
        EXPECT_EQ(s16(cam(0) + rc::pitch), c.pitch);
        // Angles count 4096 to the turn: the level camera on the +z side has yaw 2048, half a
        // turn, although its yaw rows are the identity.
        EXPECT_EQ(s16(cam(0) + rc::yaw), c.yaw);
        // With the yaw rows the identity, the view rotation is the pitch rotation.
        EXPECT_EQ(matrix(0, 0, 0), 4096);
        EXPECT_EQ(matrix(0, 1, 1), c.t1[0]);
        EXPECT_EQ(matrix(0, 1, 2), c.t1[1]);
        EXPECT_EQ(matrix(0, 2, 1), c.t1[2]);
        EXPECT_EQ(matrix(0, 2, 2), c.t1[3]);
        const Vec e = eye(0);
        EXPECT_EQ(e.x, c.eye.x);
        // In the level case the eye is -4.0 + 18.75 = 14.75 high, and x and z stay those of the
        // position, since the camera's up axis is vertical there.
        EXPECT_EQ(e.y, c.eye.y);
        EXPECT_EQ(e.z, c.eye.z);
    }
}

TEST_F(RaceCameraTest, TheAlternateLookAtComputesTheSameAndTheOrientationIsTheInverse) {
    setVec(cam(1) + rc::position, {37 * kUnit, 12 * kUnit, -81 * kUnit});
    setVec(cam(1) + rc::target, {-5 * kUnit, 2 * kUnit, 9 * kUnit});
    setS32(cam(1) + rc::lift, 0x12C0000);
    build(1, fn::updateRaceCameraLookAtTransform);
    // Keeps the whole record as the first builder left it, inputs included, so the comparison
    // below also shows that the second one alters no field the first did not.
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < kRaceCameraSize / 4; ++k) {
        words.push_back(memory().u32(cam(1) + 4 * k));
    }
    // Spoils one result, so that equality afterwards requires the alternate builder to compute the
    // pitch itself.
    setS16(cam(1) + rc::pitch, 0);
    build(1, fn::updateRaceCameraAlternateLookAtTransform);
    for (uint32_t k = 0; k < kRaceCameraSize / 4; ++k) {
        EXPECT_EQ(memory().u32(cam(1) + 4 * k), words[k]) << "word " << k;
    }
    // The packed orientation's rotation rows times the view rotation is about the identity.
    auto packed = [&](int r, int c) {
        // The packed matrix holds sixteen integer halves in its first 32 bytes and the sixteen
        // fractions in the next 32, two to a word with the even element in the upper half. Row 1,
        // column 2 is element 6: the upper half of word 3, with its fraction 32 bytes further on.
        const uint32_t k = 4 * r + c;
        const uint32_t shift = k % 2 == 0 ? 16 : 0;
        const uint32_t m = cam(1) + rc::orientationMatrix;
        const uint32_t whole = (memory().u32(m + 4 * (k / 2)) >> shift) & 0xFFFF;
        const uint32_t fraction = (memory().u32(m + 32 + 4 * (k / 2)) >> shift) & 0xFFFF;
        return double(static_cast<int32_t>(whole << 16 | fraction)) / 65536.0;
    };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                // The view rotation is 1.12 and the packed one 16.16, so both are scaled to 1.0
                // first. A product near the identity means that one undoes the other; the
                // tolerance of 0.01 takes up the coarse 1.12 steps.
                sum += matrix(1, i, k) / 4096.0 * packed(k, j);
            }
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 0.01) << i << "," << j;
        }
    }
}

TEST_F(RaceCameraTest, TheAngleTransformPutsTheEyeDistanceBehindThePivot) {
    struct Case {
        const char* name;
        int32_t distance;
        Vec eye;
    };
    // For this builder the position field is the pivot and not the eye. With both angles 0 the eye
    // lies the distance away along +z: -7.0 + 100.0 = 93.0.
    const Vec pivot{3 * kUnit, 40 * kUnit, -7 * kUnit};
    for (const Case& c : std::vector<Case>{
             {"distance 0", 0, pivot}, {"distance 100.0", 100 * kUnit, {pivot.x, pivot.y, pivot.z + 100 * kUnit}}}) {
        SCOPED_TRACE(c.name);
        setS16(cam(2) + rc::pitch, 0);
        setS16(cam(2) + rc::yaw, 0);
        setVec(cam(2) + rc::position, pivot);
        setS32(cam(2) + rc::distance, c.distance);
        build(2, fn::updateRaceCameraTransformFromAngles);
        const Vec e = eye(2);
        EXPECT_EQ(e.x, c.eye.x);
        EXPECT_EQ(e.y, c.eye.y);
        EXPECT_EQ(e.z, c.eye.z);
        EXPECT_EQ(matrix(2, 0, 0), 4096);
        EXPECT_EQ(matrix(2, 1, 1), 4096);
    }
}

// ---- Culling ----

TEST_F(RaceCameraTest, CullingTestsAtTheirBounds) {
    // The culling functions take the guest address of a point, so each case's point is first
    // written here.
    constexpr uint32_t kPoint = 0x80300100;
    // The two results come from different data: anyFocus from the positions of cameras whose
    // viewport is enabled, currentEye from the eye of the current viewport's camera.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        Vec point;
        int32_t anyFocus;
        int32_t currentEye;
    };
    const Vec origin{0, 0, 0};
    // Both limits are exclusive: exactly 1536.0 or 2976.0 is already too far and one unit less is
    // inside. Height does not count, so a point 5000.0 up still passes both. In front-end mode 2
    // the first test accepts even the farthest x.
    const std::vector<Case> cases = {
        {"1536.0 away in x", [] {}, {0x6000000, 0, 0}, 0, 1},
        {"one unit closer", [] {}, {0x6000000 - 1, 0, 0}, 1, 1},
        {"1536.0 away in z", [] {}, {0, 0, -0x6000000}, 0, 1},
        {"the viewport disabled",
         [this] { memory().set_u8(viewportRecord(0) + viewport::enabled, 0); },
         {0x6000000 - 1, 0, 0},
         0,
         1},
        {"front-end mode 2",
         [this] { memory().set_u8(frontEndSession + front_end_session::gameMode, 2); },
         {0x7FFFFFFF, 0, 0},
         1,
         0},
        {"2976.0 from the eye", [] {}, {0xBA00000, 0, 0}, 0, 0},
        {"one unit inside", [] {}, {0xBA00000 - 1, 0, 0}, 0, 1},
        {"5000.0 above the eye", [] {}, {0, 5000 * kUnit, 0}, 1, 1},
        {"no viewport current", [this] { memory().set_u8(currentViewportIndex, 4); }, {0, 0, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same state, with only viewport 0 enabled, so what an earlier
        // case's setUp changed does not carry over.
        for (uint32_t i = 0; i < 4; ++i) {
            setVec(cam(i) + rc::position, origin);
            memory().set_u8(viewportRecord(i) + viewport::enabled, 0);
        }
        memory().set_u8(viewportRecord(0) + viewport::enabled, 1);
        memory().set_u8(frontEndSession + front_end_session::gameMode, 0);
        // The current viewport is 1 although only viewport 0 is enabled: the eye test goes by the
        // index and does not need its viewport enabled.
        memory().set_u8(currentViewportIndex, 1);
        // Camera 1's eye at the origin.
        setVec(cam(1) + rc::viewTransform + kFixedTransformTranslationOffset, origin);
        // Has to come after the defaults, which would otherwise overwrite what the case changes.
        c.setUp();
        setVec(kPoint, c.point);
        EXPECT_EQ(isPositionNearAnyRaceViewportFocus(rdram(), kPoint), c.anyFocus);
        EXPECT_EQ(isPositionNearCurrentRaceViewportCamera(rdram(), kPoint), c.currentEye);
    }
}

// ---- Follow ----

struct FollowCase {
    const char* name;
    Vec start;  // camera position; the target and the racer's projected point at the origin
    uint32_t flags;
    // Receives the fixture and the guest address of the camera record after one update.
    std::function<void(RaceCameraTest&, uint32_t)> check;
};

TEST_F(RaceCameraTest, FollowKeepsItsBandAboveTheGround) {
    // The band runs from 69.5 (0x458000) to 70.0 (0x460000). A camera outside it moves to the
    // nearer limit in one update, one inside it (0x45B333 is about 69.7) stays. The ground of the
    // harness course is flat at 0, so the lowest permitted camera height is -4.0.
    const std::vector<FollowCase> cases = {
        {"20.0 away is pushed out",
         {0, 0, 20 * kUnit},
         0,
         [](RaceCameraTest& t, uint32_t c) { EXPECT_EQ(t.vec(c + rc::position).z, 0x458000); }},
        {"100.0 away is pulled in to 70.0",
         {0, 0, 100 * kUnit},
         0,
         [](RaceCameraTest& t, uint32_t c) { EXPECT_EQ(t.vec(c + rc::position).z, 0x460000); }},
        {"69.7 stays",
         {0, 0, 0x45B333},
         0,
         [](RaceCameraTest& t, uint32_t c) { EXPECT_EQ(t.vec(c + rc::position).z, 0x45B333); }},
        {"65.0 is pushed out to 69.5",
         {0, 0, 65 * kUnit},
         0,
         [](RaceCameraTest& t, uint32_t c) { EXPECT_EQ(t.vec(c + rc::position).z, 0x458000); }},
        {"straight above goes toward -z",
         {0, 10 * kUnit, 0},
         0,
         [](RaceCameraTest& t, uint32_t c) {
             // With no horizontal offset there is no direction to push along, and -z is the
             // expected choice. The 69.5 is a distance in space, so z itself stays a little short
             // of it: at a height of 10.0 it would be about 68.8.
             const Vec p = t.vec(c + rc::position);
             EXPECT_EQ(p.x, 0);
             EXPECT_LT(p.z, -64 * kUnit);
             EXPECT_NEAR(t.spatial(0), 69.5, 0.001);
         }},
        {"below the ground is lifted to 4.0 under it",
         {0, -30 * kUnit, 80 * kUnit},
         0,
         [](RaceCameraTest& t, uint32_t c) { EXPECT_EQ(t.vec(c + rc::position).y, -4 * kUnit); }},
        {"on a course object it may stay below",
         {0, -30 * kUnit, 80 * kUnit},
         race_player_flag::onCourseObject,
         [](RaceCameraTest& t, uint32_t c) { EXPECT_LT(t.vec(c + rc::position).y, -4 * kUnit); }},
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A lift of 0 puts the projected point on the target at the origin, so the target has
        // nowhere to move and only the camera's own correction shows.
        placeRacer(0, {0, 0, 0}, 0);
        memory().set_u32(racePlayerRecord(0) + rp::stateFlags, c.flags);
        memory().set_u16(cam(0) + rc::index, 0);
        setVec(cam(0) + rc::target, {0, 0, 0});
        setVec(cam(0) + rc::position, c.start);
        // Distance 0 and lift 0x12C0000 are the resting values of the easing; any other distance
        // would shorten the band that the expected numbers assume.
        setS32(cam(0) + rc::distance, 0);
        setS32(cam(0) + rc::lift, 0x12C0000);
        // Installs the update directly, because the mode's entry would put the camera behind the
        // racer and discard the start position.
        memory().set_u32(cam(0) + rc::updateFunction, addr::updateRaceCameraFollowPlayer);
        step(0);
        c.check(*this, cam(0));
    }
}

TEST_F(RaceCameraTest, FollowEasesLiftAndShorteningWithTheLoweredFlag) {
    placeRacer(0, {0, 0, 0});
    setVec(cam(0) + rc::position, {0, 0, 69 * kUnit + 0x8000});
    setS32(cam(0) + rc::lift, 0x12C0000);
    setS32(cam(0) + rc::distance, 0);
    memory().set_u32(cam(0) + rc::updateFunction, addr::updateRaceCameraFollowPlayer);
    // With this flag each value covers a sixth of its way in one frame: the lift falls from
    // 0x12C0000 by 0x320000, and the shortening rises from 0 toward 0x280000 (40.0) by 0x6AAAA,
    // rounded down.
    memory().set_u32(racePlayerRecord(0) + rp::stateFlags, race_player_flag::badLanding);
    step(0);
    EXPECT_EQ(s32(cam(0) + rc::lift), 0x12C0000 - 0x12C0000 / 6);
    EXPECT_EQ(s32(cam(0) + rc::distance), 0x280000 / 6);
    // Jumps to the fully lowered state to see the way back, which is slower: 0x96000 and 0x14000
    // are a thirty-second of 0x12C0000 and 0x280000.
    setS32(cam(0) + rc::lift, 0);
    setS32(cam(0) + rc::distance, 0x280000);
    memory().set_u32(racePlayerRecord(0) + rp::stateFlags, 0);
    step(0);
    EXPECT_EQ(s32(cam(0) + rc::lift), 0x96000);
    EXPECT_EQ(s32(cam(0) + rc::distance), 0x280000 - 0x14000);
}

TEST_F(RaceCameraTest, FrozenModesMoveNothingButRebuildAndRefreshTheListeningPoint) {
    for (const auto update :
         {addr::updateRaceCameraFollowPlayer, addr::updateRaceCameraChase, addr::updateRaceCameraFinishOrbit,
          addr::updateRaceCameraCourseStart, addr::updateRaceCameraFixedPositionFollow}) {
        SCOPED_TRACE(update);
        // The racer stands away from the camera's target, so a mode that went on following while
        // frozen would show in the target.
        placeRacer(0, {9 * kUnit, 8 * kUnit, 7 * kUnit});
        setVec(cam(0) + rc::position, {0, 0, 100 * kUnit});
        setVec(cam(0) + rc::target, {0, 0, 0});
        setVec(cam(0) + rc::focusPoint, {0, 0, 0});
        // Clears the eye, so finding it at 100.0 afterwards can only come from a rebuilt
        // transform.
        setVec(cam(0) + rc::viewTransform + kFixedTransformTranslationOffset, {0, 0, 0});
        setS32(cam(0) + rc::lift, 0);
        memory().set_u32(cam(0) + rc::updateFunction, update);
        freeze(true);
        step(0);
        freeze(false);
        EXPECT_EQ(vec(cam(0) + rc::position).z, 100 * kUnit);
        EXPECT_EQ(vec(cam(0) + rc::target).x, 0);
        EXPECT_EQ(eye(0).z, 100 * kUnit) << "the transform is rebuilt";
        // Follow, chase and finish orbit take the focus point from the racer even when frozen;
        // course start and fixed-position follow leave it alone.
        const bool refreshes =
            update != addr::updateRaceCameraCourseStart && update != addr::updateRaceCameraFixedPositionFollow;
        EXPECT_EQ(vec(cam(0) + rc::focusPoint).x, refreshes ? 9 * kUnit : 0);
    }
}

// ---- Course start ----

TEST_F(RaceCameraTest, CourseStartReachesThePointInCeilGapOverThreeQuartersFrames) {
    // The camera point belongs to the course's own record, here course 3, which must agree with
    // the courseId set in the session below.
    const uint32_t record = raceCourseRecordTable + kRaceCourseRecordSize * 3 + kRaceCourseStartCameraPoint;
    setVec(record, {10 * kUnit, -3 * kUnit, 0x18000});  // gaps 10.0, 3.0 and 1.5
    memory().set_u16(raceSession + race_session::courseId, 3);
    placeRacer(0, {0, 0, 0});
    setVec(cam(0) + rc::position, {0, 0, 0});
    // The lift closes its gap at 1.0 a frame while the coordinates move 0.75, all four at the same
    // time and independently. The camera is placed before the mode is set because the entry starts
    // from where the camera stands.
    setS32(cam(0) + rc::lift, 0x600000);  // 4.0 short of 100.0
    setMode(0, 3);
    std::vector<int> reached(4, 0);
    for (int frame = 1; frame <= 20; ++frame) {
        step(0);
        const Vec p = vec(cam(0) + rc::position);
        const int32_t got[4] = {p.x, p.y, p.z, s32(cam(0) + rc::lift)};
        const int32_t goal[4] = {10 * kUnit, -3 * kUnit, 0x18000, 0x640000};
        for (int k = 0; k < 4; ++k) {
            // Notes the first frame of exact equality, 0 meaning not yet reached. The last step
            // must therefore be cut to the remaining gap: thirteen steps of 0.75 make 9.75, and
            // the fourteenth adds only 0.25 to reach 10.0.
            if (reached[k] == 0 && got[k] == goal[k]) {
                reached[k] = frame;
            }
        }
    }
    EXPECT_EQ(reached[0], 14);  // ceil(10.0 / 0.75)
    EXPECT_EQ(reached[1], 4);   // ceil(3.0 / 0.75)
    EXPECT_EQ(reached[2], 2);   // ceil(1.5 / 0.75)
    EXPECT_EQ(reached[3], 4);   // ceil(4.0 / 1.0)
}

// ---- Chase ----

TEST_F(RaceCameraTest, ChaseSwingsTowardTheFirstFreeSector) {
    // Slot k's offset puts the wanted angle at 3k from the racer's heading 0,
    // well inside one frame's turn, so the orbit angle names the slot taken.
    for (uint32_t slot = 0; slot < 9; ++slot) {
        // The 0x300 cancels the base heading of -0x300, leaving 3 * slot. The largest, 24 for slot
        // 8, is still below the 32 units a frame may turn.
        setS16(raceChaseCameraAngleOffsets + 2 * slot, static_cast<int16_t>(0x300 + 3 * slot));
    }
    // Racer 0 at the origin heading 0: base heading -0x300. An other racer at
    // d from it gives a = angle(-d.x, -d.z) and sector ((a + 0xC00) & 0xFFF) >> 9.
    const auto sectorOf = [this](Vec d) {
        // The deltas are negated, so the angle is taken from the other racer toward racer 0.
        // Shifting by 9 cuts the 4096-unit turn into eight sectors of 512: an angle of 0 gives
        // 0xC00 >> 9 = 6.
        const int32_t a = calculateFixedAngleFromDeltaXZ(rdram(), -d.x, -d.z);
        return static_cast<uint8_t>(((a + 0x300 + 0x900) & 0xFFF) >> 9);
    };
    const Vec near{0, 0, 30 * kUnit};
    const Vec others3[3] = {{0, 0, 30 * kUnit}, {30 * kUnit, 0, 0}, {-30 * kUnit, 0, -1 * kUnit}};
    struct Case {
        const char* name;
        std::vector<Vec> others;     // racers 1.. relative to racer 0
        std::vector<uint8_t> order;  // the sector order
        int slot;
    };
    const std::vector<uint8_t> identity = {0, 1, 2, 3, 4, 5, 6, 7};
    // The slot is the place in the order of the first sector that holds no racer nearer than 60.0,
    // not the sector's number. With the taken sector named first and its neighbour second, slot 1
    // is chosen. When all eight entries name taken sectors, the ninth offset, slot 8, is used.
    const std::vector<Case> cases = {
        {"nobody near", {{500 * kUnit, 0, 0}}, identity, 0},
        {"a racer at exactly 60.0", {{60 * kUnit, 0, 0}}, identity, 0},
        {"a racer just inside 60.0",
         {{60 * kUnit - 1, 0, 0}},
         {sectorOf({60 * kUnit - 1, 0, 0}), static_cast<uint8_t>((sectorOf({60 * kUnit - 1, 0, 0}) + 1) & 7), 0, 0, 0,
          0, 0, 0},
         1},
        {"a near racer's sector is skipped", {near}, identity, sectorOf(near) == 0 ? 1 : 0},
        {"every sector the order names taken",
         {others3[0], others3[1], others3[2]},
         {sectorOf(others3[0]), sectorOf(others3[1]), sectorOf(others3[2]), sectorOf(others3[0]), sectorOf(others3[1]),
          sectorOf(others3[2]), sectorOf(others3[0]), sectorOf(others3[1])},
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 8; ++i) {
            memory().set_u8(raceChaseCameraSectorOrder + i, c.order[i]);
        }
        // The count includes racer 0, so one other racer makes it 2; records beyond the count may
        // still hold racers from an earlier case.
        racers(static_cast<uint8_t>(1 + c.others.size()));
        placeRacer(0, {0, 0, 0}, 0);
        setS16(racePlayerRecord(0) + rp::heading, 0);
        for (size_t k = 0; k < c.others.size(); ++k) {
            placeRacer(uint32_t(k + 1), c.others[k]);
        }
        setVec(cam(0) + rc::target, {0, 0, 0});
        setVec(cam(0) + rc::position, {0, 0, -48 * kUnit});
        // The starting angle is derived from where the camera stands relative to its target, since
        // the update does not start from the stored orbitAngle.
        const int16_t current = calculateFixedAngleBetweenXZPoints(rdram(), 0, 0, 0, -48 * kUnit);
        memory().set_u32(cam(0) + rc::updateFunction, addr::updateRaceCameraChase);
        step(0);
        // Reduces the difference to one turn, then takes values above 2048 as the shorter way
        // back: 4090 becomes -6. The clamp is the limit of 32 a frame; from a current angle of 0,
        // slot 8 asks for 24 and gets all of it.
        int32_t turn = (3 * c.slot - current) & 0xFFF;
        turn = std::clamp(turn > 2048 ? turn - 4096 : turn, -32, 32);
        EXPECT_EQ(s16(cam(0) + rc::orbitAngle), static_cast<int16_t>(current + turn));
    }
}

TEST_F(RaceCameraTest, ChaseTurnsAtMost32AFrameTheShortWayAndHandsOverAtTheResults) {
    for (uint32_t slot = 0; slot < 9; ++slot) {
        // With all offsets 0 the wanted angle is the same -0x300 whichever slot the sector search
        // takes.
        setS16(raceChaseCameraAngleOffsets + 2 * slot, 0);
    }
    racers(1);
    placeRacer(0, {0, 0, 0}, 0);
    // Wanted angle -0x300 (heading 0); the camera 2100 units away from it.
    const int16_t start = static_cast<int16_t>(-0x300 + 2100);
    const int32_t sx = fixedSine(rdram(), start);
    const int32_t cx = fixedCosine(rdram(), start);
    // A 1.12 sine times 768 is 48.0 in 16.16 at full scale, so this puts the camera on a circle of
    // radius 48.0 around the target.
    setVec(cam(0) + rc::position, {-sx * 768, 0, -cx * 768});
    setVec(cam(0) + rc::target, {0, 0, 0});
    // The angle is read back from the rounded position instead of using start, because that is the
    // value the update itself will see.
    const int16_t current = calculateFixedAngleBetweenXZPoints(rdram(), 0, 0, -sx * 768, -cx * 768);
    memory().set_u32(cam(0) + rc::updateFunction, addr::updateRaceCameraChase);
    step(0);
    // (w − q) & 0xFFF is 1996 + ... : the difference above 2048 wraps, the
    // camera turns +32 toward the wanted angle the other way round.
    const int32_t diff = (-0x300 - current) & 0xFFF;
    // The camera stands about 2100 units past the wanted angle, and -2100 & 0xFFF is 1996. Going
    // on by 1996 is shorter than going back by 2100, hence +32.
    EXPECT_EQ(s16(cam(0) + rc::orbitAngle), static_cast<int16_t>(current + (diff > 2048 ? -32 : 32)));
    EXPECT_EQ(memory().u32(cam(0) + rc::updateFunction), addr::updateRaceCameraChase);
    // The first step left the chase installed; with the exit code at 0x20 the next one replaces it
    // by the finish orbit.
    memory().set_u32(screenExitCode, 0x20);
    step(0);
    EXPECT_EQ(memory().u32(cam(0) + rc::updateFunction), addr::updateRaceCameraFinishOrbit);
}

// ---- Finish orbit, transitions, replay, intro pan ----

TEST_F(RaceCameraTest, TheFinishOrbitGrowsASixteenthOfTheGapAndAdvances8) {
    placeRacer(0, {0, 0, 0}, 0);
    setVec(cam(0) + rc::target, {0, 0, 0});
    setS16(cam(0) + rc::orbitAngle, 0);
    // The radius starts at 48.0 and closes on 64.0: 48.0 + 16.0 / 16 = 49.0 after one frame, then
    // 49.0 + 15.0 / 16. The height does the same from 0 toward 16.0.
    setVec(cam(0) + rc::position, {0, 0, -48 * kUnit});
    memory().set_u32(cam(0) + rc::updateFunction, addr::updateRaceCameraFinishOrbit);
    step(0);
    EXPECT_EQ(s16(cam(0) + rc::orbitAngle), 8);
    EXPECT_NEAR(horizontal(0), 49.0, 0.01);
    EXPECT_EQ(vec(cam(0) + rc::position).y, 0x10000);  // a sixteenth of the way to 16.0
    step(0);
    EXPECT_EQ(s16(cam(0) + rc::orbitAngle), 16);
    // The 1.12 sine and cosine place the camera within a few hundredths.
    EXPECT_NEAR(horizontal(0), 49.0 + 15.0 / 16, 0.05);
}

TEST_F(RaceCameraTest, TransitionsInterpolateTheirRecordsAndHoldTheEnd) {
    // Mode 9: 30 frames from (0, 0, 0) pitch 0 yaw 4000 to (30.0, 60.0, -90.0) pitch 300 yaw 100.
    const uint32_t rot = raceCameraRotationTransitionTable + kRaceCameraRotationTransitionSize * 1;
    // The record holds the frame count, then position, pitch and yaw of the start, then those of
    // the end. Rotation transitions begin at mode 8, so mode 9 reads entry 1.
    setS16(rot, 30);
    setVec(rot + 0x04, {0, 0, 0});
    setS16(rot + 0x10, 0);
    setS16(rot + 0x12, 4000);
    setVec(rot + 0x14, {30 * kUnit, 60 * kUnit, -90 * kUnit});
    setS16(rot + 0x20, 300);
    setS16(rot + 0x22, 100);
    setMode(0, 9);
    struct Frame {
        int update;  // 1 = the entry's frame
        int32_t x;
        int16_t pitch, yaw;
    };
    std::vector<Frame> seen;
    for (int update = 1; update <= 33; ++update) {
        step(0);
        seen.push_back({update, vec(cam(0) + rc::position).x, s16(cam(0) + rc::pitch), s16(cam(0) + rc::yaw)});
    }
    EXPECT_EQ(seen[0].x, 0);
    EXPECT_EQ(seen[0].yaw, 4000);
    // The entry's frame shows step 0, so seen[n] is n thirtieths of the way: seen[15] is halfway,
    // with x at 15.0 and pitch at 150.
    EXPECT_EQ(seen[15].x, 15 * kUnit);
    EXPECT_EQ(seen[15].pitch, 150);
    // dp = 196: the yaw passes 4096 instead of turning back through 2048.
    EXPECT_EQ(seen[15].yaw, 4000 + 15 * 196 / 30);
    EXPECT_GT(seen[29].yaw, 4000);
    // From the 31st update on the step has reached the record's 30 frames and the camera stays at
    // the end values.
    for (int k = 30; k < 33; ++k) {
        EXPECT_EQ(seen[size_t(k)].x, 30 * kUnit);
        EXPECT_EQ(seen[size_t(k)].pitch, 300);
        EXPECT_EQ(seen[size_t(k)].yaw, 4196);  // 4000 + 196, stored as s16
    }
    EXPECT_EQ(vec(cam(0) + rc::focusPoint).z, -90 * kUnit);
    EXPECT_EQ(eye(0).y, 60 * kUnit) << "distance 0: the eye is the position";

    // Mode 18: racer 2 watched from a record of no frames: its end at once.
    const uint32_t pos = raceCameraPositionTransitionTable + kRaceCameraPositionTransitionSize * 2;
    // A position record begins with the watched racer and the frame count, followed by start and
    // end positions. These transitions begin at mode 16, so mode 18 reads entry 2.
    setS16(pos, 2);
    // With no frames there is nothing to divide by; the expected result is the end position in the
    // very first update.
    setS16(pos + 0x02, 0);
    setVec(pos + 0x04, {0, 0, 0});
    setVec(pos + 0x10, {1 * kUnit, 2 * kUnit, 3 * kUnit});
    placeRacer(2, {40 * kUnit, 0, 50 * kUnit});
    setMode(0, 18);
    step(0);
    EXPECT_EQ(vec(cam(0) + rc::position).z, 3 * kUnit);
    EXPECT_EQ(vec(cam(0) + rc::target).x, 40 * kUnit);
    // The target is the racer's projected point, which placeRacer puts 12.0 above its position,
    // and not the position itself.
    EXPECT_EQ(vec(cam(0) + rc::target).y, 12 * kUnit);
}

// A menu backdrop runs its transition on every pass with no exit: after 32,767
// updates the count stays at 0x7FFF and the camera at the end.
TEST_F(RaceCameraTest, ATransitionHeldPast32767UpdatesStaysAtItsEnd) {
    // Mode 9: 30 frames from (-10.0, 5.0, 20.0) pitch 40 yaw 200 to (30.0, 60.0, -90.0) pitch 300 yaw 100.
    const uint32_t rot = raceCameraRotationTransitionTable + kRaceCameraRotationTransitionSize * 1;
    // Start and end differ in every coordinate and none is 0, so a camera sent back to the start
    // or left at the origin cannot pass for one held at the end.
    setS16(rot, 30);
    setVec(rot + 0x04, {-10 * kUnit, 5 * kUnit, 20 * kUnit});
    setS16(rot + 0x10, 40);
    setS16(rot + 0x12, 200);
    setVec(rot + 0x14, {30 * kUnit, 60 * kUnit, -90 * kUnit});
    setS16(rot + 0x20, 300);
    setS16(rot + 0x22, 100);
    // Mode 17: 40 frames from (7.0, -3.0, 11.0) to (-50.0, 25.0, 70.0), watching racer 1.
    const uint32_t pos = raceCameraPositionTransitionTable + kRaceCameraPositionTransitionSize * 1;
    setS16(pos, 1);
    setS16(pos + 0x02, 40);
    setVec(pos + 0x04, {7 * kUnit, -3 * kUnit, 11 * kUnit});
    setVec(pos + 0x10, {-50 * kUnit, 25 * kUnit, 70 * kUnit});
    placeRacer(1, {4 * kUnit, 0, 9 * kUnit});
    struct Case {
        const char* name;
        uint32_t mode;
        Vec start, end;
    };
    const std::vector<Case> cases = {
        {"rotation", 9, {-10 * kUnit, 5 * kUnit, 20 * kUnit}, {30 * kUnit, 60 * kUnit, -90 * kUnit}},
        {"position", 17, {7 * kUnit, -3 * kUnit, 11 * kUnit}, {-50 * kUnit, 25 * kUnit, 70 * kUnit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(0, c.mode);
        step(0);
        // Sets the count to its largest s16 value instead of stepping there. One more increment
        // would wrap it to -32768, and interpolation with a negative step would throw the camera
        // far outside the path.
        setS16(cam(0) + rc::stepCounter, 0x7FFF);
        // The second pass confirms that the count stays saturated and does not merely survive one
        // update.
        for (int update = 0; update < 2; ++update) {
            step(0);
            const Vec p = vec(cam(0) + rc::position);
            EXPECT_EQ(p.x, c.end.x);
            EXPECT_EQ(p.y, c.end.y);
            EXPECT_EQ(p.z, c.end.z);
            EXPECT_EQ(s16(cam(0) + rc::stepCounter), 0x7FFF);
        }
        if (c.mode == 9) {
            EXPECT_EQ(s16(cam(0) + rc::pitch), 300);
            // 200 + (100 - 200) the short way: 100.
            EXPECT_EQ(s16(cam(0) + rc::yaw), 100);
        }
        // A new entry starts again from the record's start.
        setMode(0, c.mode);
        // Setting the mode again reinstalls the entry, which restarts the count; after its first
        // frame the camera is at the record's start and the count is 1.
        step(0);
        const Vec p = vec(cam(0) + rc::position);
        EXPECT_EQ(p.x, c.start.x);
        EXPECT_EQ(p.y, c.start.y);
        EXPECT_EQ(p.z, c.start.z);
        EXPECT_EQ(s16(cam(0) + rc::stepCounter), 1);
    }
}

TEST_F(RaceCameraTest, ReplayAndIntroPanFromTheirData) {
    setVec(raceReplayCameraPosition, {5 * kUnit, 6 * kUnit, 7 * kUnit});
    placeRacer(0, {0, 0, 1000 * kUnit});
    setMode(0, 7);
    // Frozen here to show that the replay mode still copies its target, unlike the follow and
    // chase modes, which keep theirs.
    freeze(true);
    step(0);
    EXPECT_EQ(vec(cam(0) + rc::position).y, 6 * kUnit);
    EXPECT_EQ(vec(cam(0) + rc::focusPoint).z, 7 * kUnit);
    EXPECT_EQ(vec(cam(0) + rc::target).z, 1000 * kUnit) << "the target is copied, frozen or not";
    freeze(false);

    // The intro pan: on no table entry of the synthetic data, installed directly.
    memory().set_u32(cam(1) + rc::updateFunction, addr::initRaceCameraIntroPan);
    // The pan is run on record 1 with index 3, yet the expected z below starts from the 1000.0
    // given to racer 0.
    memory().set_u16(cam(1) + rc::index, 3);
    std::vector<int32_t> z;
    for (int frame = 1; frame <= 15; ++frame) {
        step(1);
        z.push_back(vec(cam(1) + rc::position).z);
    }
    // 0x1A00000 is 416.0, so the first frame ends at 1000.0 - 416.0 + 1.5 = 585.5.
    EXPECT_EQ(z[0], 1000 * kUnit - 0x1A00000 + 0x18000) << "frame 1 moves 1.5";
    // The counter rises by 16 a frame, to 240 after fifteen.
    EXPECT_EQ(s16(cam(1) + rc::stepCounter), 15 * 16);
    // Index 13 is frame 14. Starting at 1.5 and gaining 0.5 a frame, the speed is 1.5 + 13 * 0.5 =
    // 8.0 there, and the equal step of frame 15 shows that it then stops growing.
    EXPECT_EQ(z[13] - z[12], 8 * kUnit) << "frame 14 moves 8.0";
    EXPECT_EQ(z[14] - z[13], 8 * kUnit);
    EXPECT_EQ(vec(cam(1) + rc::target).y, 0xF0000);
    // 14.0 above the flat ground plus the extra height.
    EXPECT_EQ(vec(cam(1) + rc::position).y, s32(cam(1) + rc::panHeight) + 0xE0000);
}

// ---- A scripted ride ----

TEST_F(RaceCameraTest, CameraZeroFollowsAScriptedRacerWithinItsBand) {
    racers(1);
    // The reset gives the cameras their index numbers, so camera 0 follows racer 0; it also
    // returns them to mode 0 and must come before setMode.
    race.run(fn::resetRaceCameras);
    setMode(0, 1);
    Vec p{0, 0, 0};
    int16_t heading = 0;
    // One full weave takes about 251 frames, so 300 cover a swing to either side; the heading
    // peaks at 600 of 4096 units, about 53 degrees.
    for (int frame = 0; frame < 300; ++frame) {
        // Rides along -z, weaving.
        heading = static_cast<int16_t>(600 * std::sin(frame / 40.0));
        // The factors 4 * 16 / 64 come to 1, so at heading 0 the racer moves 4096 in z per frame,
        // a sixteenth of a unit in 16.16.
        p.x += fixedSine(rdram(), heading) * 4 * 16 / 64;
        p.z -= fixedCosine(rdram(), heading) * 4 * 16 / 64;
        placeRacer(0, p);
        setS16(racePlayerRecord(0) + rp::heading, heading);
        race.run(fn::updateRaceCameras);
        // Frame 0 runs the entry as well as the update, so the band is demanded only from the
        // frame after it.
        if (frame >= 1) {
            const Vec pos = vec(cam(0) + rc::position);
            ASSERT_GE(spatial(0), 69.5 - 0.001) << frame;
            ASSERT_LE(spatial(0), 70.0 + 0.001) << frame;
            ASSERT_GE(pos.y, -4 * kUnit) << frame;
        }
    }
}

}  // namespace
