#pragma once
// The course's geometry: which surface of the collision mesh holds a point, the
// ground's height and type there, how a circular body is held inside the walls
// of a surface, and where a point lies along the course. Everything is integer
// fixed point in guest memory, read and written through the checked accessors
// (an address outside RDRAM throws phc::guest::MemoryFault); 64-bit products and
// quotients follow the console's helpers exactly and never trap.

#include <cstdint>
#include <limits>

#include "execution/guest/O32Args.h"
#include "game/frame/GameFunctions.h"
#include "game/race/course/CourseMemoryMap.h"

namespace game {

// ---- The mesh and surface lookup ----

// Points RaceCourseMeshState into the mesh loaded in asset slot 27, and checks
// the mesh once (an index past its counts is reported, the pointers are still
// taken).
void initRaceCourseSurfaceData(uint8_t* rdram);
// Walks from surface hint to the surface that holds (x, z).
int32_t findRaceCourseSurfaceFromHint(const uint8_t* rdram, int32_t hint, int32_t x, int32_t z);
// The lowest surface from 0 to lastSurfaceIndex holding (x, z); 0 when none does.
int32_t findRaceCourseSurfaceAtPoint(const uint8_t* rdram, int32_t x, int32_t z);
// The surface's neighborNext, sign-extended.
int32_t getRaceCourseNextSurface(const uint8_t* rdram, int32_t surface);

// ---- Height and type ----

inline constexpr int32_t kNoRaceCourseGround = -0x40000000;
int32_t getRaceCourseSurfaceHeight(const uint8_t* rdram, int32_t surface, int32_t x, int32_t z);
int32_t getRaceCourseSurfaceType(const uint8_t* rdram, int32_t surface, int32_t x, int32_t z);

// ---- Wall pushes and resolvers ----

void pushRaceCourseSurfaceBoundary(uint8_t* rdram, int32_t radius);
void pushRaceCourseSurfaceBoundaryWithVelocity(uint8_t* rdram, uint32_t velocityX, uint32_t velocityZ, int32_t radius);
void resolveRaceCourseSurfaceCollisionWithNormal(uint8_t* rdram, int32_t surface, int32_t x, int32_t z, int32_t radius,
                                                 int8_t boundaryKind, uint32_t deltaX, uint32_t deltaZ,
                                                 uint32_t velocityX, uint32_t velocityZ);
void resolveRaceCourseSurfaceCollisionWithVelocity(uint8_t* rdram, int32_t surface, int32_t x, int32_t z,
                                                   int32_t radius, uint32_t deltaX, uint32_t deltaZ, uint32_t velocityX,
                                                   uint32_t velocityZ);
void resolveRaceCourseSurfaceCollision(uint8_t* rdram, int32_t surface, int32_t x, int32_t z, int32_t radius,
                                       uint32_t deltaX, uint32_t deltaZ);

// ---- Progress ----

int32_t projectRaceCourseSurfaceProgress(uint8_t* rdram, int32_t surface, int32_t x, int32_t z);
void getRaceCourseSurfaceSpawnTransform(uint8_t* rdram, int32_t surface, uint32_t outX, uint32_t outY, uint32_t outZ,
                                        uint32_t outHeading);
// getRaceCourseTargetPositionAhead and getRaceCourseProgressPosition are step
// functions (they call the racer's lane offsets by id).

namespace course {

// The console's 64-bit helpers: the exact product of two sign-extended words,
// and the signed quotient truncating toward zero, with the helper's answers
// where a host division would trap (a zero divisor gives -1 for a non-negative
// dividend and 1 for a negative one; the most negative value over -1 gives
// itself).
constexpr int64_t mul64(int32_t a, int32_t b) { return static_cast<int64_t>(a) * static_cast<int64_t>(b); }
constexpr int64_t div64(int64_t n, int64_t d) {
    if (d == 0) {
        return n < 0 ? 1 : -1;
    }
    if (d == -1) {
        return static_cast<int64_t>(0u - static_cast<uint64_t>(n));
    }
    return n / d;
}
// 64-bit sums and differences on the register pairs wrap.
constexpr int64_t add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t sub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
constexpr int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// A stored mesh coordinate as a world coordinate: shifted left by 17 on 32 bits.
constexpr int32_t meshToWorld(int16_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << 17);
}
// low word of (a x b + c x d) / 4096, the sum taken once in 64 bits.
constexpr int32_t dot4096(int32_t a, int32_t b, int32_t c, int32_t d) {
    return low32(div64(add64(mul64(a, b), mul64(c, d)), 4096));
}

struct Point {
    int32_t x;
    int32_t z;
};

inline uint32_t surfaceAddress(const uint8_t* rdram, int32_t surface) {
    return phc::guest::load(rdram, raceCourseMeshSurfaces) +
           race_course_surface::stride * static_cast<uint32_t>(surface);
}
inline uint32_t vertexAddress(const uint8_t* rdram, int32_t vertex) {
    return phc::guest::load(rdram, raceCourseMeshVertices) + race_course_vertex::stride * static_cast<uint32_t>(vertex);
}
inline uint32_t polygonAddress(const uint8_t* rdram, uint32_t polygon) {
    return phc::guest::load(rdram, raceCourseMeshPolygons) + race_course_polygon::stride * polygon;
}
// The world x and z of a vertex.
inline Point vertexPoint(const uint8_t* rdram, int32_t vertex) {
    const uint32_t v = vertexAddress(rdram, vertex);
    return {meshToWorld(phc::guest::load(rdram, v + race_course_vertex::x)),
            meshToWorld(phc::guest::load(rdram, v + race_course_vertex::z))};
}
// The world x and z of the vertex named by the s16 at surface + field.
inline Point cornerPoint(const uint8_t* rdram, uint32_t surface, uint32_t field) {
    return vertexPoint(rdram, phc::guest::load_s16(rdram, surface + field));
}
// Whether p lies outside the directed edge from s to e: the exact 64-bit
// products of the wrapping 32-bit differences, 0 (on the line) inside.
constexpr bool outsideEdge(Point s, Point e, Point p) {
    const int64_t cross = sub64(mul64(sub32(e.x, s.x), sub32(p.z, s.z)), mul64(sub32(e.z, s.z), sub32(p.x, s.x)));
    return cross < 0;
}
inline int32_t currentCourseId(const uint8_t* rdram) { return phc::guest::load(rdram, raceCourseId); }
inline uint32_t currentCourseInfo(const uint8_t* rdram) {
    return raceCourseInfoTable + kRaceCourseInfoSize * static_cast<uint32_t>(currentCourseId(rdram));
}
inline int32_t lastSurfaceIndex(const uint8_t* rdram) {
    return phc::guest::load(rdram, currentCourseInfo(rdram) + race_course_info::lastSurfaceIndex);
}

}  // namespace course

namespace abi {
inline constexpr auto initRaceCourseSurfaceData = phc::guest::o32::adapter<&game::initRaceCourseSurfaceData>;
inline constexpr auto findRaceCourseSurfaceFromHint = phc::guest::o32::adapter<&game::findRaceCourseSurfaceFromHint>;
inline constexpr auto findRaceCourseSurfaceAtPoint = phc::guest::o32::adapter<&game::findRaceCourseSurfaceAtPoint>;
inline constexpr auto getRaceCourseNextSurface = phc::guest::o32::adapter<&game::getRaceCourseNextSurface>;
inline constexpr auto getRaceCourseSurfaceHeight = phc::guest::o32::adapter<&game::getRaceCourseSurfaceHeight>;
inline constexpr auto getRaceCourseSurfaceType = phc::guest::o32::adapter<&game::getRaceCourseSurfaceType>;
inline constexpr auto pushRaceCourseSurfaceBoundary = phc::guest::o32::adapter<&game::pushRaceCourseSurfaceBoundary>;
inline constexpr auto pushRaceCourseSurfaceBoundaryWithVelocity =
    phc::guest::o32::adapter<&game::pushRaceCourseSurfaceBoundaryWithVelocity>;
inline constexpr auto resolveRaceCourseSurfaceCollisionWithNormal =
    phc::guest::o32::adapter<&game::resolveRaceCourseSurfaceCollisionWithNormal>;
inline constexpr auto resolveRaceCourseSurfaceCollisionWithVelocity =
    phc::guest::o32::adapter<&game::resolveRaceCourseSurfaceCollisionWithVelocity>;
inline constexpr auto resolveRaceCourseSurfaceCollision =
    phc::guest::o32::adapter<&game::resolveRaceCourseSurfaceCollision>;
inline constexpr auto projectRaceCourseSurfaceProgress =
    phc::guest::o32::adapter<&game::projectRaceCourseSurfaceProgress>;
inline constexpr auto getRaceCourseSurfaceSpawnTransform =
    phc::guest::o32::adapter<&game::getRaceCourseSurfaceSpawnTransform>;
}  // namespace abi

}  // namespace game
