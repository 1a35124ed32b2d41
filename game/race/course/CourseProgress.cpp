// Where a point lies along the course: its progress on a surface's frame, the
// surface's spawn point and heading, the steering target a computer racer aims
// at and the point of a lane on a surface's origin line. Every query that reads
// a heading leaves its sine and cosine in the scratch words of
// RaceCourseMeshState and reads them back from there, as the game does.

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/race/FunctionIds.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"

namespace game {

using namespace course;

namespace {

constexpr int32_t kLookAhead = 0xC00000;  // 192.0
constexpr int32_t kCourseWithReversedPair = 3;
constexpr int32_t kReversedPairFirst = 285;
constexpr int32_t kReversedPairLast = 286;

// The world x and z of the surface's origin vertex.
Point surfaceOrigin(const uint8_t* rdram, int32_t surface) {
    return cornerPoint(rdram, surfaceAddress(rdram, surface), race_course_surface::originVertex);
}

// Stores the sine and cosine of the surface's heading in the scratch words.
void storeSurfaceHeading(uint8_t* rdram, int32_t surface) {
    const int32_t heading = load(rdram, surfaceAddress(rdram, surface) + race_course_surface::heading);
    store(rdram, raceCourseQuerySine, fixedSine(rdram, heading));
    store(rdram, raceCourseQueryCosine, fixedCosine(rdram, heading));
}

// (x, z) - origin on the scratch heading's along-course axis (-sin, cos).
int32_t projectOnScratchHeading(const uint8_t* rdram, Point origin, int32_t x, int32_t z) {
    const int32_t sine = load(rdram, raceCourseQuerySine);
    const int32_t cosine = load(rdram, raceCourseQueryCosine);
    return dot4096(neg32(sine), sub32(x, origin.x), cosine, sub32(z, origin.z));
}

bool onReversedStretch(const uint8_t* rdram, uint32_t info, int32_t surface) {
    if (load(rdram, info + race_course_info::reversedSurfaceFirst) <= surface &&
        surface <= load(rdram, info + race_course_info::reversedSurfaceLast)) {
        return true;
    }
    return currentCourseId(rdram) == kCourseWithReversedPair &&
           (surface == kReversedPairFirst || surface == kReversedPairLast);
}

// What the target query keeps across the lane-offset call.
struct TargetAhead {
    int32_t pathSelector;
    int32_t racerIndex;
    uint32_t outX;
    uint32_t outZ;
    int32_t next;      // the surface found ahead
    int32_t progress;  // the preliminary point's projection on it
};

// What the progress position keeps across the lane-offset call.
struct ProgressPosition {
    int32_t surface;
    uint32_t outX;
    uint32_t outZ;
};

}  // namespace

int32_t projectRaceCourseSurfaceProgress(uint8_t* rdram, int32_t surface, int32_t x, int32_t z) {
    storeSurfaceHeading(rdram, surface);
    return projectOnScratchHeading(rdram, surfaceOrigin(rdram, surface), x, z);
}

void getRaceCourseSurfaceSpawnTransform(uint8_t* rdram, int32_t surface, uint32_t outX, uint32_t outY, uint32_t outZ,
                                        uint32_t outHeading) {
    const uint32_t record = surfaceAddress(rdram, surface);
    const uint32_t origin = vertexAddress(rdram, load(rdram, record + race_course_surface::originVertex));
    store_s32(rdram, outX, meshToWorld(load(rdram, origin + race_course_vertex::x)));
    store_s32(rdram, outY, meshToWorld(load(rdram, origin + race_course_vertex::y)));
    store_s32(rdram, outZ, meshToWorld(load(rdram, origin + race_course_vertex::z)));
    store_s16(rdram, outHeading, static_cast<int16_t>(neg32(load(rdram, record + race_course_surface::heading))));
}

// (surface, x, z, outX, outZ, pathSelector, racerIndex): the point 192 units
// further along the course than (x, z), carried to the surface found there and
// moved sideways to the racer's lane; on the finish surface the course's fixed
// target.
PHC_STEP_FUNCTION(getRaceCourseTargetPositionAhead, TargetAhead) {
    {
        const auto surface = static_cast<int32_t>(arg(ctx, 0));
        const auto x = static_cast<int32_t>(arg(ctx, 1));
        const auto z = static_cast<int32_t>(arg(ctx, 2));
        self.outX = arg(ctx, 3);
        self.outZ = arg(rdram, ctx, 4);
        self.pathSelector = static_cast<int32_t>(arg(rdram, ctx, 5));
        self.racerIndex = static_cast<int32_t>(arg(rdram, ctx, 6));
        const uint32_t info = currentCourseInfo(rdram);
        if (surface == load(rdram, info + race_course_info::finishSurface)) {
            store_s32(rdram, self.outX, load(rdram, info + race_course_info::finishTargetX));
            store_s32(rdram, self.outZ, load(rdram, info + race_course_info::finishTargetZ));
            PHC_RETURN;
        }
        const Point origin = surfaceOrigin(rdram, surface);
        const int32_t progress = projectRaceCourseSurfaceProgress(rdram, surface, x, z);
        const int32_t ahead =
            onReversedStretch(rdram, info, surface) ? add32(progress, kLookAhead) : sub32(progress, kLookAhead);
        const int32_t sine = load(rdram, raceCourseQuerySine);
        const int32_t cosine = load(rdram, raceCourseQueryCosine);
        const int32_t px = add32(origin.x, low32(div64(mul64(neg32(sine), ahead), 4096)));
        const int32_t pz = add32(origin.z, low32(div64(mul64(cosine, ahead), 4096)));
        store_s32(rdram, self.outX, px);
        store_s32(rdram, self.outZ, pz);
        self.next = findRaceCourseSurfaceFromHint(rdram, surface, px, pz);
        self.progress = projectRaceCourseSurfaceProgress(rdram, self.next, px, pz);
    }
    PHC_CALL(updateRacePlayerSmoothedPathOffset, self.pathSelector, self.next, self.racerIndex);
    {
        const auto lane = static_cast<int32_t>(result(ctx));
        const Point origin = surfaceOrigin(rdram, self.next);
        const int32_t sine = load(rdram, raceCourseQuerySine);
        const int32_t cosine = load(rdram, raceCourseQueryCosine);
        store_s32(rdram, self.outX,
                  add32(origin.x, low32(div64(sub64(mul64(cosine, lane), mul64(sine, self.progress)), 4096))));
        store_s32(rdram, self.outZ, add32(origin.z, dot4096(sine, lane, cosine, self.progress)));
    }
    PHC_END;
}

// (surface, outX, outZ, pathSelector): the point of the selector's lane on the
// surface's origin line; on the finish surface the course's fixed point.
PHC_STEP_FUNCTION(getRaceCourseProgressPosition, ProgressPosition) {
    self.surface = static_cast<int32_t>(arg(ctx, 0));
    self.outX = arg(ctx, 1);
    self.outZ = arg(ctx, 2);
    {
        const uint32_t info = currentCourseInfo(rdram);
        if (self.surface == load(rdram, info + race_course_info::finishSurface)) {
            store_s32(rdram, self.outX, load(rdram, info + race_course_info::finishProgressX));
            store_s32(rdram, self.outZ, load(rdram, info + race_course_info::finishProgressZ));
            PHC_RETURN;
        }
        storeSurfaceHeading(rdram, self.surface);
    }
    PHC_CALL(getRacePlayerPathOffset, arg(ctx, 3), self.surface);
    {
        const auto lane = static_cast<int32_t>(result(ctx));
        const Point origin = surfaceOrigin(rdram, self.surface);
        const int32_t sine = load(rdram, raceCourseQuerySine);
        const int32_t cosine = load(rdram, raceCourseQueryCosine);
        store_s32(rdram, self.outX, add32(origin.x, low32(div64(mul64(cosine, lane), 4096))));
        store_s32(rdram, self.outZ, add32(origin.z, low32(div64(mul64(sine, lane), 4096))));
    }
    PHC_END;
}

PHC_PLAIN_FUNCTION(projectRaceCourseSurfaceProgress)
PHC_PLAIN_FUNCTION(getRaceCourseSurfaceSpawnTransform)

}  // namespace game
