// Holding a circular body inside the walls of one course surface: the straight
// pushes off one wall line (with or without reflecting a velocity), and the
// three resolvers that run them over a surface's four edges, with rounded wall
// ends at the corners the surface's edgeFlags name. The edge and the body pass
// through the resolver scratch of RaceCourseMeshState, as in the game.

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

// The unit direction (1.12) of the scratch edge; none for an edge of length 0.
struct EdgeDirection {
    int32_t nx;
    int32_t nz;
    bool valid;
};

EdgeDirection scratchEdgeDirection(const uint8_t* rdram) {
    const int32_t ex = load(rdram, raceCourseBoundaryEdgeX);
    const int32_t ez = load(rdram, raceCourseBoundaryEdgeZ);
    const auto squares = static_cast<uint64_t>(add64(mul64(ex, ex), mul64(ez, ez)));
    // The root is a 32-bit register value, sign-extended as every divisor is.
    const auto len = static_cast<int32_t>(integerSquareRoot64(squares));
    if (len == 0) {
        // Both corners share x and z: the game would divide by 0; such an edge
        // has no line to push from, so it is skipped.
        return {0, 0, false};
    }
    const int32_t nz = low32(div64(mul64(ez, 4096), len));
    const int32_t nx = low32(div64(mul64(ex, 4096), len));
    return {nx, nz, true};
}

// Turns the velocity's across-the-wall part inward and rebuilds both words.
void reflectVelocity(uint8_t* rdram, EdgeDirection n, uint32_t velocityX, uint32_t velocityZ) {
    const int32_t vx = load_s32(rdram, velocityX);
    const int32_t vz = load_s32(rdram, velocityZ);
    const int32_t along = dot4096(n.nx, vx, n.nz, vz);
    const int32_t across = dot4096(neg32(n.nz), vx, n.nx, vz);
    const int32_t inward = across <= 0 ? across : neg32(across);
    store_s32(rdram, velocityX, low32(div64(sub64(mul64(n.nx, along), mul64(n.nz, inward)), 4096)));
    store_s32(rdram, velocityZ, dot4096(n.nz, along, n.nx, inward));
}

// Moves the resolved position by the penetration of the circle over the line.
void pushResolvedPosition(uint8_t* rdram, EdgeDirection n, int32_t distance, int32_t radius) {
    const int32_t penetration = sub32(neg32(radius), distance);
    store(rdram, raceCourseBoundaryEdgeZ, penetration);
    store(rdram, raceCourseResolvedPositionX,
          add32(load(rdram, raceCourseResolvedPositionX), low32(div64(mul64(neg32(n.nz), penetration), 4096))));
    store(rdram, raceCourseResolvedPositionZ,
          add32(load(rdram, raceCourseResolvedPositionZ), low32(div64(mul64(n.nx, penetration), 4096))));
}

// The straight push of the scratch edge; the velocity too when its words are given.
void pushScratchBoundary(uint8_t* rdram, int32_t radius, const uint32_t* velocity) {
    const EdgeDirection n = scratchEdgeDirection(rdram);
    if (!n.valid) {
        return;
    }
    const int32_t distance =
        dot4096(neg32(n.nz), load(rdram, raceCourseBoundaryPointX), n.nx, load(rdram, raceCourseBoundaryPointZ));
    store(rdram, raceCourseBoundaryPointZ, distance);
    if (distance <= neg32(radius)) {
        return;
    }
    if (velocity != nullptr) {
        reflectVelocity(rdram, n, velocity[0], velocity[1]);
    }
    pushResolvedPosition(rdram, n, distance, radius);
}

// Writes the edge from start to end and the resolved position relative to start.
void writeScratchEdge(uint8_t* rdram, Point start, Point end) {
    store(rdram, raceCourseBoundaryEdgeX, sub32(end.x, start.x));
    store(rdram, raceCourseBoundaryEdgeZ, sub32(end.z, start.z));
    store(rdram, raceCourseBoundaryPointX, sub32(load(rdram, raceCourseResolvedPositionX), start.x));
    store(rdram, raceCourseBoundaryPointZ, sub32(load(rdram, raceCourseResolvedPositionZ), start.z));
}

// Moves the resolved position straight away from the corner to the radius when
// it lies closer; the velocity is left alone.
void resolveRoundedCorner(uint8_t* rdram, Point corner, int32_t radius) {
    const int32_t dx = sub32(load(rdram, raceCourseResolvedPositionX), corner.x);
    const int32_t dz = sub32(load(rdram, raceCourseResolvedPositionZ), corner.z);
    const auto dist =
        static_cast<int32_t>(integerSquareRoot64(static_cast<uint64_t>(add64(mul64(dx, dx), mul64(dz, dz)))));
    if (dist >= radius) {
        return;
    }
    if (dist == 0) {
        // A centre exactly on the corner has no direction to move in (the game
        // divides by 0 here); it stays where it is.
        return;
    }
    store(rdram, raceCourseResolvedPositionX, add32(corner.x, low32(div64(mul64(dx, radius), dist))));
    store(rdram, raceCourseResolvedPositionZ, add32(corner.z, low32(div64(mul64(dz, radius), dist))));
}

// One side edge: its rounded ends act as corners, the rest as its infinite line.
void resolveSideEdge(uint8_t* rdram, Point start, Point end, uint16_t edgeFlags, uint16_t startBit, uint16_t endBit,
                     int32_t radius, const uint32_t* velocity) {
    writeScratchEdge(rdram, start, end);
    const EdgeDirection n = scratchEdgeDirection(rdram);
    if (!n.valid) {
        return;
    }
    const int32_t px = load(rdram, raceCourseBoundaryPointX);
    const int32_t pz = load(rdram, raceCourseBoundaryPointZ);
    const int32_t along = dot4096(n.nx, px, n.nz, pz);
    const int32_t distance = dot4096(neg32(n.nz), px, n.nx, pz);
    const int32_t span =
        dot4096(n.nx, load(rdram, raceCourseBoundaryEdgeX), n.nz, load(rdram, raceCourseBoundaryEdgeZ));
    if ((edgeFlags & startBit) != 0 && along < 0) {
        resolveRoundedCorner(rdram, start, radius);
        return;
    }
    if ((edgeFlags & endBit) != 0 && along > span) {
        resolveRoundedCorner(rdram, end, radius);
        return;
    }
    if (distance <= neg32(radius)) {
        return;
    }
    if (velocity != nullptr) {
        reflectVelocity(rdram, n, velocity[0], velocity[1]);
    }
    pushResolvedPosition(rdram, n, distance, radius);
}

// Which links are walls for a call: those of one boundary kind, or every negative one.
struct WallFilter {
    bool byKind;
    int32_t link;
    bool isWall(int16_t value) const { return byKind ? value == link : value < 0; }
};

// The one algorithm of the three resolvers.
void resolveSurface(uint8_t* rdram, int32_t surface, int32_t x, int32_t z, int32_t radius, WallFilter walls,
                    uint32_t deltaX, uint32_t deltaZ, const uint32_t* velocity) {
    const uint32_t record = surfaceAddress(rdram, surface);
    const Point a = cornerPoint(rdram, record, race_course_surface::cornerA);
    const Point b = cornerPoint(rdram, record, race_course_surface::cornerB);
    const Point c = cornerPoint(rdram, record, race_course_surface::cornerC);
    const Point d = cornerPoint(rdram, record, race_course_surface::cornerD);
    const uint16_t flags = load(rdram, record + race_course_surface::edgeFlags);
    store(rdram, raceCourseResolvedPositionX, x);
    store(rdram, raceCourseResolvedPositionZ, z);
    if (walls.isWall(load(rdram, record + race_course_surface::neighborBack))) {
        writeScratchEdge(rdram, a, b);
        pushScratchBoundary(rdram, radius, velocity);
    }
    if (walls.isWall(load(rdram, record + race_course_surface::neighborNext))) {
        writeScratchEdge(rdram, d, c);
        pushScratchBoundary(rdram, radius, velocity);
    }
    if (walls.isWall(load(rdram, record + race_course_surface::neighborSideBD))) {
        resolveSideEdge(rdram, b, d, flags, 0x0002, 0x0008, radius, velocity);
    }
    if (walls.isWall(load(rdram, record + race_course_surface::neighborSideAC))) {
        resolveSideEdge(rdram, c, a, flags, 0x0004, 0x0001, radius, velocity);
    }
    store_s32(rdram, deltaX, sub32(load(rdram, raceCourseResolvedPositionX), x));
    store_s32(rdram, deltaZ, sub32(load(rdram, raceCourseResolvedPositionZ), z));
}

}  // namespace

void pushRaceCourseSurfaceBoundary(uint8_t* rdram, int32_t radius) { pushScratchBoundary(rdram, radius, nullptr); }

void pushRaceCourseSurfaceBoundaryWithVelocity(uint8_t* rdram, uint32_t velocityX, uint32_t velocityZ, int32_t radius) {
    const uint32_t velocity[2] = {velocityX, velocityZ};
    pushScratchBoundary(rdram, radius, velocity);
}

void resolveRaceCourseSurfaceCollisionWithNormal(uint8_t* rdram, int32_t surface, int32_t x, int32_t z, int32_t radius,
                                                 int8_t boundaryKind, uint32_t deltaX, uint32_t deltaZ,
                                                 uint32_t velocityX, uint32_t velocityZ) {
    // The kind is negated as a byte, then sign-extended for the comparison.
    const auto link = static_cast<int8_t>(static_cast<uint8_t>(0u - static_cast<uint8_t>(boundaryKind)));
    const uint32_t velocity[2] = {velocityX, velocityZ};
    resolveSurface(rdram, surface, x, z, radius, {true, link}, deltaX, deltaZ, velocity);
}

void resolveRaceCourseSurfaceCollisionWithVelocity(uint8_t* rdram, int32_t surface, int32_t x, int32_t z,
                                                   int32_t radius, uint32_t deltaX, uint32_t deltaZ, uint32_t velocityX,
                                                   uint32_t velocityZ) {
    const uint32_t velocity[2] = {velocityX, velocityZ};
    resolveSurface(rdram, surface, x, z, radius, {false, 0}, deltaX, deltaZ, velocity);
}

void resolveRaceCourseSurfaceCollision(uint8_t* rdram, int32_t surface, int32_t x, int32_t z, int32_t radius,
                                       uint32_t deltaX, uint32_t deltaZ) {
    resolveSurface(rdram, surface, x, z, radius, {false, 0}, deltaX, deltaZ, nullptr);
}

PHC_PLAIN_FUNCTION(pushRaceCourseSurfaceBoundary)
PHC_PLAIN_FUNCTION(pushRaceCourseSurfaceBoundaryWithVelocity)
PHC_PLAIN_FUNCTION(resolveRaceCourseSurfaceCollisionWithNormal)
PHC_PLAIN_FUNCTION(resolveRaceCourseSurfaceCollisionWithVelocity)
PHC_PLAIN_FUNCTION(resolveRaceCourseSurfaceCollision)

}  // namespace game
