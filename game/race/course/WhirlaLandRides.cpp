// The WhirlaLand rides of course 4: the carousel (turning even while the race
// is frozen, its horses bobbing), the teacup bumpers (spinning and bumping
// racers away while a viewport focus is near), the ferris wheel (turning about
// its hub) and the spinning cabin ride (tilting by shifted sines). Their
// matrices are built once per frame, in the first viewport that sees the
// ride, and shared by the later ones; the FixedTransforms they are built from
// lie in the unused end of the task's user area, where the game keeps them on
// its stack.

#include "game/race/course/WhirlaLandRides.h"

#include <initializer_list>

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/CoursePickups.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

constexpr uint32_t kTransformA = 0xB8;  // three FixedTransforms to the end of the user area
constexpr uint32_t kTransformB = 0xD8;
constexpr uint32_t kTransformC = 0xF8;
constexpr uint32_t kHub = 0xAC;  // 3 x s32

bool raceFrozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }

void placeRide(uint8_t* rdram, uint32_t task, uint32_t table) {
    copy_guest(rdram, task + whirla_ride::position, table + 12u * load(rdram, task + callback_task::userId), 12);
}
void addAngle(uint8_t* rdram, uint32_t at, int32_t step) {
    store_s16(rdram, at, static_cast<int16_t>(load_s16(rdram, at) + step));
}
void setTranslation(uint8_t* rdram, uint32_t transform, uint32_t position) {
    copy_guest(rdram, transform + kFixedTransformTranslationOffset, position, 12);
}
void addToY(uint8_t* rdram, uint32_t transform, int32_t amount) {
    const auto y = transform + kFixedTransformTranslationOffset.y;
    store(rdram, y, load_as<uint32_t>(rdram, y) + static_cast<uint32_t>(amount));
}

// The matrix cache of the four draws: false when the ride is too far from this
// viewport's camera; `rebuild` set when the caller builds its matrices now.
bool rideInView(uint8_t* rdram, uint32_t task, Field<uint8_t> flag, bool& rebuild) {
    if (load(rdram, isFirstViewportPass) != 0) {
        store(rdram, task + flag, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + whirla_ride::position) == 0) {
        return false;
    }
    rebuild = load(rdram, task + flag) != 0;
    if (rebuild) {
        store(rdram, task + flag, 0);
    }
    return true;
}

// Made through its constructor: as an aggregate, brace elision would take a
// field of another type for the matrix field's offset.
struct RidePart {
    Field<uint32_t> matrixField;
    uint32_t displayList;
    constexpr RidePart(Field<uint32_t> matrix, uint32_t displayListAddress)
        : matrixField(matrix), displayList(displayListAddress) {}
};
void drawRide(uint8_t* rdram, uint32_t task, std::initializer_list<RidePart> parts) {
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xBC000806,
                       getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCourseModelAssetSlot)));
    gfx::appendCommand(rdram, 0xBC000C06,
                       getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kCourseModelDataAssetSlot)));
    for (const RidePart& part : parts) {
        gfx::appendCommand(rdram, kLoadModelViewMatrix, load(rdram, task + part.matrixField));
        gfx::appendCommand(rdram, gfx::kDisplayList, part.displayList);
    }
}

}  // namespace

// ---- Carousel ----

void initWhirlaLandCarousel(uint8_t* rdram, uint32_t task) {
    placeRide(rdram, task, carouselPositionTable);
    store(rdram, task + carousel::angle, 0);
    setCallbackTaskCallback(rdram, task, addr::updateWhirlaLandCarousel);
}

// Turns on frozen frames too, as the game does.
void updateWhirlaLandCarousel(uint8_t* rdram, uint32_t task) {
    addAngle(rdram, task + carousel::angle, 4);
    addRenderCallback(rdram, sceneLayerRenderQueue(2), addr::renderWhirlaLandCarousel, task);
}

void renderWhirlaLandCarousel(uint8_t* rdram, uint32_t task) {
    bool rebuild = false;
    if (!rideInView(rdram, task, carousel::rebuildMatrices, rebuild)) {
        return;
    }
    if (rebuild) {
        const uint32_t t = task + kTransformA, b = task + kTransformB, c = task + kTransformC;
        const int16_t angle = load(rdram, task + carousel::angle);
        makeFixedRotationY(rdram, t, angle);
        setTranslation(rdram, t, task + whirla_ride::position);
        copy_guest(rdram, b, t, kFixedTransformSize);
        copy_guest(rdram, c, t, kFixedTransformSize);
        const int32_t s = fixedSine(rdram, static_cast<int16_t>(angle * 16));
        addToY(rdram, b, static_cast<int32_t>(0x80000u + static_cast<uint32_t>(s) * 0x80u));
        addToY(rdram, c, static_cast<int32_t>(0x80000u - static_cast<uint32_t>(s) * 0x80u));
        store(rdram, task + carousel::turningMatrix, allocFixedTransformMatrix(rdram, t));
        store(rdram, task + carousel::bobMatrixA, allocFixedTransformMatrix(rdram, c));
        store(rdram, task + carousel::bobMatrixB, allocFixedTransformMatrix(rdram, b));
    }
    if (load(rdram, task + carousel::turningMatrix) == 0 || load(rdram, task + carousel::bobMatrixA) == 0 ||
        load(rdram, task + carousel::bobMatrixB) == 0) {
        return;
    }
    drawRide(rdram, task,
             {{carousel::turningMatrix, 0x0200C1C8},
              {carousel::bobMatrixA, 0x0200C6A0},
              {carousel::bobMatrixB, 0x0200C7D8}});
}

PHC_PLAIN_FUNCTION(initWhirlaLandCarousel)
PHC_PLAIN_FUNCTION(updateWhirlaLandCarousel)
PHC_PLAIN_FUNCTION(renderWhirlaLandCarousel)

// ---- Teacup bumpers ----

void initWhirlaLandTeacupBumper(uint8_t* rdram, uint32_t task) {
    store(rdram, task + teacup::angle, static_cast<int16_t>(randomNextSecondary(rdram) << 4));
    store(rdram, task + teacup::spin, (randomNextSecondary(rdram) & 1) != 0 ? 64 : -64);
    store(rdram, task + teacup::bumpScale, teacup::kRestScale);
    placeRide(rdram, task, teacupBumperPositionTable);
    setCallbackTaskCallback(rdram, task, addr::updateWhirlaLandTeacupBumper);
}

// Near a viewport focus and unfrozen: spins, and every racer inside is bumped
// away with a sound of its own; the bump's scale decays back to rest.
void updateWhirlaLandTeacupBumper(uint8_t* rdram, uint32_t task) {
    const uint32_t position = task + whirla_ride::position;
    if (!raceFrozen(rdram) && isPositionNearAnyRaceViewportFocus(rdram, position) != 0) {
        addAngle(rdram, task + teacup::angle, load(rdram, task + teacup::spin));
        for (int16_t i = 0; i < 4; ++i) {
            if (isRacePlayerInsideCylinder(rdram, position, 0x200000, 0xF0000, i) != 0) {
                store(rdram, task + teacup::bumpScale, teacup::kBumpScale);
                enqueuePositionalSoundEffect(rdram, 0x67, position, 0x7F, 0x32);
                pushRacePlayerOutOfCylinder(rdram, position, 0x2C0000, 0xF0000, i);
            }
        }
        if (load(rdram, task + teacup::bumpScale) != teacup::kRestScale) {
            addAngle(rdram, task + teacup::bumpScale, -0x100);
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(3), addr::renderWhirlaLandTeacupBumper, task);
}

// The cup widened by its bump scale in x and z alone.
void renderWhirlaLandTeacupBumper(uint8_t* rdram, uint32_t task) {
    bool rebuild = false;
    if (!rideInView(rdram, task, teacup::rebuildMatrices, rebuild)) {
        return;
    }
    if (rebuild) {
        const uint32_t t = task + kTransformA;
        makeFixedRotationY(rdram, t, load(rdram, task + teacup::angle));
        const int64_t scale = load(rdram, task + teacup::bumpScale);
        for (uint32_t row = 0; row < 3; ++row) {
            for (const uint32_t column : {0u, 2u}) {
                const uint32_t element = t + 2 * (3 * row + column);
                store_s16(rdram, element, static_cast<int16_t>(load_s16(rdram, element) * scale / 4096));
            }
        }
        setTranslation(rdram, t, task + whirla_ride::position);
        store(rdram, task + teacup::cupMatrix, allocFixedTransformMatrix(rdram, t));
    }
    if (load(rdram, task + teacup::cupMatrix) == 0) {
        return;
    }
    drawRide(rdram, task, {{teacup::cupMatrix, 0x0200C910}});
}

PHC_PLAIN_FUNCTION(initWhirlaLandTeacupBumper)
PHC_PLAIN_FUNCTION(updateWhirlaLandTeacupBumper)
PHC_PLAIN_FUNCTION(renderWhirlaLandTeacupBumper)

// ---- Ferris wheel ----

void initWhirlaLandFerrisWheel(uint8_t* rdram, uint32_t task) {
    placeRide(rdram, task, ferrisWheelPositionTable);
    store(rdram, task + ferris_wheel::yaw,
          load(rdram, ferrisWheelYawTable.at(load(rdram, task + callback_task::userId))));
    setCallbackTaskCallback(rdram, task, addr::updateWhirlaLandFerrisWheel);
}

void updateWhirlaLandFerrisWheel(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        addAngle(rdram, task + ferris_wheel::angle, 8);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(3), addr::renderWhirlaLandFerrisWheel, task);
}

// The support turned by the yaw; the wheel about its axle at the hub.
void renderWhirlaLandFerrisWheel(uint8_t* rdram, uint32_t task) {
    bool rebuild = false;
    if (!rideInView(rdram, task, ferris_wheel::rebuildMatrices, rebuild)) {
        return;
    }
    if (rebuild) {
        const uint32_t t = task + kTransformA;
        const int16_t yaw = load(rdram, task + ferris_wheel::yaw);
        makeFixedRotationY(rdram, t, yaw);
        setTranslation(rdram, t, task + whirla_ride::position);
        store(rdram, task + ferris_wheel::frameMatrix, allocFixedTransformMatrix(rdram, t));
        transformVec3iByFixedMatrix(rdram, t, ferrisWheelHubOffset, task + kHub);
        for (uint32_t axis = 0; axis < 12; axis += 4) {
            const uint32_t at = t + kFixedTransformTranslationOffset + axis;
            store_u32(rdram, at, load_u32(rdram, at) + load_u32(rdram, task + kHub + axis));
        }
        makeFixedRotationZY(rdram, t, yaw, load(rdram, task + ferris_wheel::angle));
        store(rdram, task + ferris_wheel::wheelMatrix, allocFixedTransformMatrix(rdram, t));
    }
    if (load(rdram, task + ferris_wheel::wheelMatrix) == 0) {
        return;
    }
    drawRide(rdram, task, {{ferris_wheel::frameMatrix, 0x0200CE48}, {ferris_wheel::wheelMatrix, 0x0200CC20}});
}

PHC_PLAIN_FUNCTION(initWhirlaLandFerrisWheel)
PHC_PLAIN_FUNCTION(updateWhirlaLandFerrisWheel)
PHC_PLAIN_FUNCTION(renderWhirlaLandFerrisWheel)

// ---- Spinning cabin ride ----

void initWhirlaLandSpinningCabinRide(uint8_t* rdram, uint32_t task) {
    placeRide(rdram, task, spinningCabinRidePositionTable);
    setCallbackTaskCallback(rdram, task, addr::updateWhirlaLandSpinningCabinRide);
}

void updateWhirlaLandSpinningCabinRide(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        addAngle(rdram, task + spinning_cabin::spinAngle, 0x60);
        addAngle(rdram, task + spinning_cabin::tiltPhaseX, 0x10);
        addAngle(rdram, task + spinning_cabin::tiltPhaseZ, 4);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(3), addr::renderWhirlaLandSpinningCabinRide, task);
}

// The base at the ride; the cabin 256.0 above it, spinning and tilting by up
// to 128 either way about x and z.
void renderWhirlaLandSpinningCabinRide(uint8_t* rdram, uint32_t task) {
    bool rebuild = false;
    if (!rideInView(rdram, task, spinning_cabin::rebuildMatrices, rebuild)) {
        return;
    }
    if (rebuild) {
        const uint32_t t = task + kTransformA;
        makeFixedRotationY(rdram, t, load(rdram, task + spinning_cabin::baseYaw));
        setTranslation(rdram, t, task + whirla_ride::position);
        store(rdram, task + spinning_cabin::baseMatrix, allocFixedTransformMatrix(rdram, t));
        addToY(rdram, t, 0x1000000);
        const auto a = static_cast<int16_t>(fixedSine(rdram, load(rdram, task + spinning_cabin::tiltPhaseX)) >> 5);
        const auto b = static_cast<int16_t>(fixedSine(rdram, load(rdram, task + spinning_cabin::tiltPhaseZ)) >> 5);
        makeFixedRotationYZX(rdram, t, a, load(rdram, task + spinning_cabin::spinAngle), b);
        store(rdram, task + spinning_cabin::cabinMatrix, allocFixedTransformMatrix(rdram, t));
    }
    if (load(rdram, task + spinning_cabin::cabinMatrix) == 0) {
        return;
    }
    drawRide(rdram, task, {{spinning_cabin::baseMatrix, 0x0200D3A8}, {spinning_cabin::cabinMatrix, 0x0200CFB0}});
}

PHC_PLAIN_FUNCTION(initWhirlaLandSpinningCabinRide)
PHC_PLAIN_FUNCTION(updateWhirlaLandSpinningCabinRide)
PHC_PLAIN_FUNCTION(renderWhirlaLandSpinningCabinRide)

}  // namespace game
