// The collision mesh: indexing the loaded block, locating a point by a walk
// from a hint surface or by a scan of every surface, and the ground height and
// type of the triangle under a point.

#include <algorithm>
#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

// The mesh's own surface count, the halfword before surface 0. The game reads
// no surface count; the host bounds its walk and checks the course record by it.
int32_t meshSurfaceCount(const uint8_t* rdram) { return load_u16(rdram, load(rdram, raceCourseMeshSurfaces) - 2); }

// The mesh's first fault found by initRaceCourseSurfaceData, or nullptr.
const char* checkRaceCourseMesh(const uint8_t* rdram, uint32_t vertexCount, uint32_t polygonCount, int32_t* where) {
    const uint32_t polygons = load(rdram, raceCourseMeshPolygons);
    for (uint32_t p = 0; p < polygonCount; ++p) {
        const uint32_t record = polygons + race_course_polygon::stride * p;
        for (uint32_t field :
             {race_course_polygon::vertex0, race_course_polygon::vertex1, race_course_polygon::vertex2}) {
            if (load_u16(rdram, record + field) >= vertexCount) {
                *where = static_cast<int32_t>(p);
                return "a triangle names a vertex past the vertex count";
            }
        }
    }
    const int32_t last = meshSurfaceCount(rdram) - 1;
    const int32_t courseLast = lastSurfaceIndex(rdram);
    if (courseLast < 0 || courseLast > last) {
        *where = courseLast;
        return "the course record's last surface index lies outside the mesh's surfaces";
    }
    for (int32_t s = 0; s <= last; ++s) {
        const uint32_t surface = surfaceAddress(rdram, s);
        *where = s;
        for (uint32_t field : std::initializer_list<uint32_t>{
                 race_course_surface::cornerA, race_course_surface::cornerB, race_course_surface::cornerC,
                 race_course_surface::cornerD, race_course_surface::originVertex}) {
            const int16_t vertex = load_s16(rdram, surface + field);
            if (vertex < 0 || static_cast<uint32_t>(vertex) >= vertexCount) {
                return "a surface names a vertex outside the vertex count";
            }
        }
        if (load(rdram, surface + race_course_surface::polygonEnd) > polygonCount) {
            return "a surface's triangles run past the polygon count";
        }
        for (uint32_t field : {race_course_surface::neighborBack, race_course_surface::neighborNext,
                               race_course_surface::neighborSideBD, race_course_surface::neighborSideAC}) {
            const int16_t link = load_s16(rdram, surface + field);
            if (link > last) {
                return "a surface links past the mesh's last surface";
            }
            if (link > courseLast) {
                return "a surface links past the course record's last surface index";
            }
        }
    }
    return nullptr;
}

// Whether the surface holds p: inside or on all four edges of its boundary.
bool surfaceHolds(const uint8_t* rdram, uint32_t surface, Point p) {
    const Point a = cornerPoint(rdram, surface, race_course_surface::cornerA);
    const Point b = cornerPoint(rdram, surface, race_course_surface::cornerB);
    const Point c = cornerPoint(rdram, surface, race_course_surface::cornerC);
    const Point d = cornerPoint(rdram, surface, race_course_surface::cornerD);
    bool outside = outsideEdge(b, a, p);
    outside |= outsideEdge(c, d, p);
    outside |= outsideEdge(a, c, p);
    outside |= outsideEdge(d, b, p);
    return !outside;
}

// The first triangle of the surface whose two tested edges hold p, or -1.
int64_t chooseRaceCourseTriangle(const uint8_t* rdram, int32_t surface, Point p) {
    const uint32_t record = surfaceAddress(rdram, surface);
    for (uint32_t t = load(rdram, record + race_course_surface::firstPolygon);
         t < load(rdram, record + race_course_surface::polygonEnd); ++t) {
        const uint32_t polygon = polygonAddress(rdram, t);
        const Point v0 = vertexPoint(rdram, load(rdram, polygon + race_course_polygon::vertex0));
        const Point v1 = vertexPoint(rdram, load(rdram, polygon + race_course_polygon::vertex1));
        if (load(rdram, polygon + race_course_polygon::firstEdgeOpen) == 0 && outsideEdge(v0, v1, p)) {
            continue;
        }
        const Point v2 = vertexPoint(rdram, load(rdram, polygon + race_course_polygon::vertex2));
        if (outsideEdge(v1, v2, p)) {
            continue;
        }
        return t;
    }
    return -1;
}

bool cyclicWalkReported = false;

}  // namespace

void initRaceCourseSurfaceData(uint8_t* rdram) {
    const auto handle = static_cast<RelocatableHeapHandle>(load(rdram, raceCourseMeshHandle));
    const uint32_t base = getRelocatableHeapBlockBase(rdram, handle);
    if (base == 0) {
        // The game would read the mesh from address 0; the state keeps the
        // last course's pointers instead.
        std::fprintf(stderr, "[race] no course collision mesh in asset slot %u (handle %d)\n", kRaceCourseMeshAssetSlot,
                     handle);
        return;
    }
    const uint32_t vertexCount = load_u16(rdram, base);
    const uint32_t polygonsCountAt = base + 2 + race_course_vertex::stride * vertexCount;
    const uint32_t polygonCount = load_u16(rdram, polygonsCountAt);
    store(rdram, raceCourseMeshVertices, base + 2);
    store(rdram, raceCourseMeshPolygons, polygonsCountAt + 2);
    store(rdram, raceCourseMeshSurfaces, polygonsCountAt + 2 + race_course_polygon::stride * polygonCount + 2);
    // The game trusts the mesh's indexes; a bad one is reported here once, and
    // the queries' checked accessors keep any access inside guest memory.
    int32_t where = 0;
    try {
        if (const char* fault = checkRaceCourseMesh(rdram, vertexCount, polygonCount, &where)) {
            std::fprintf(stderr, "[race] course collision mesh at 0x%08X: %s (record %d)\n", base, fault, where);
        }
    } catch (const phc::guest::MemoryFault&) {
        std::fprintf(stderr, "[race] course collision mesh at 0x%08X: surface %d lies outside guest memory\n", base,
                     where);
    }
}

int32_t findRaceCourseSurfaceFromHint(const uint8_t* rdram, int32_t hint, int32_t x, int32_t z) {
    const Point p{x, z};
    // A well-formed mesh leads the walk away from p's side only a few moves;
    // the game sets no bound, so a mesh whose links form a cycle would hang the
    // game thread. Stop after four moves per surface, counting the mesh's own
    // surfaces or the course record's, whichever is more: a record's index
    // too small for its mesh must not cut a sound walk short.
    const int64_t surfaces = std::max<int64_t>(meshSurfaceCount(rdram), int64_t{lastSurfaceIndex(rdram)} + 1);
    const int64_t moveLimit = 4 * surfaces;
    int32_t current = hint;
    int64_t moves = 0;
    // Each move depends only on the surface it starts from, so a walk that
    // meets a surface again repeats itself from there. A repeat is found by
    // comparing each surface with the one kept at the last power-of-two count
    // of moves since the keeping; the moves that would go round the loop whole
    // before the bound are then counted at once, and the walk stops on the same
    // surface and after the same number of moves as it would move by move.
    int32_t kept = current;
    int64_t keptFor = 0, keepUntil = 1;
    bool looped = false;
    while (true) {
        const uint32_t surface = surfaceAddress(rdram, current);
        const Point a = cornerPoint(rdram, surface, race_course_surface::cornerA);
        const Point b = cornerPoint(rdram, surface, race_course_surface::cornerB);
        const Point c = cornerPoint(rdram, surface, race_course_surface::cornerC);
        const Point d = cornerPoint(rdram, surface, race_course_surface::cornerD);
        const struct {
            Point start, end;
            Field<int16_t> link;
        } edges[] = {{b, a, race_course_surface::neighborBack},
                     {c, d, race_course_surface::neighborNext},
                     {a, c, race_course_surface::neighborSideAC},
                     {d, b, race_course_surface::neighborSideBD}};
        int32_t next = -1;
        for (const auto& edge : edges) {
            if (outsideEdge(edge.start, edge.end, p)) {
                const int16_t neighbor = load(rdram, surface + edge.link);
                if (neighbor >= 0) {
                    next = neighbor;
                    break;
                }
            }
        }
        if (next < 0) {
            return current;
        }
        if (moves >= moveLimit) {
            if (!cyclicWalkReported) {
                cyclicWalkReported = true;
                std::fprintf(stderr,
                             "[race] the course surface walk from %d did not settle after %lld moves; it stops at "
                             "surface %d\n",
                             hint, static_cast<long long>(moves), current);
            }
            return current;
        }
        ++moves;
        current = next;
        if (!looped) {
            ++keptFor;
            if (current == kept) {
                moves += (moveLimit - moves) / keptFor * keptFor;
                looped = true;
            } else if (keptFor == keepUntil) {
                kept = current;
                keptFor = 0;
                keepUntil *= 2;
            }
        }
    }
}

int32_t findRaceCourseSurfaceAtPoint(const uint8_t* rdram, int32_t x, int32_t z) {
    const int32_t last = lastSurfaceIndex(rdram);
    for (int32_t i = 0; i <= last; ++i) {
        if (surfaceHolds(rdram, surfaceAddress(rdram, i), {x, z})) {
            return i;
        }
    }
    // No surface holds the point: 0, as for surface 0 itself (no caller tells them apart).
    return 0;
}

int32_t getRaceCourseNextSurface(const uint8_t* rdram, int32_t surface) {
    return load(rdram, surfaceAddress(rdram, surface) + race_course_surface::neighborNext);
}

int32_t getRaceCourseSurfaceHeight(const uint8_t* rdram, int32_t surface, int32_t x, int32_t z) {
    const int64_t triangle = chooseRaceCourseTriangle(rdram, surface, {x, z});
    if (triangle < 0) {
        return kNoRaceCourseGround;
    }
    const uint32_t polygon = polygonAddress(rdram, static_cast<uint32_t>(triangle));
    const uint32_t v0 = vertexAddress(rdram, load(rdram, polygon + race_course_polygon::vertex0));
    const uint32_t v1 = vertexAddress(rdram, load(rdram, polygon + race_course_polygon::vertex1));
    const uint32_t v2 = vertexAddress(rdram, load(rdram, polygon + race_course_polygon::vertex2));
    // Edge vectors cut to 16 bits, normal components in wrapping 32-bit products.
    const auto component = [&](uint32_t vertex, uint32_t field) {
        return static_cast<int16_t>(
            static_cast<uint16_t>(load_u16(rdram, vertex + field) - load_u16(rdram, v0 + field)));
    };
    const int32_t e1x = component(v1, race_course_vertex::x), e1y = component(v1, race_course_vertex::y),
                  e1z = component(v1, race_course_vertex::z);
    const int32_t e2x = component(v2, race_course_vertex::x), e2y = component(v2, race_course_vertex::y),
                  e2z = component(v2, race_course_vertex::z);
    const int32_t nx = sub32(low32(mul64(e1z, e2y)), low32(mul64(e1y, e2z)));
    const int32_t ny = sub32(low32(mul64(e1x, e2z)), low32(mul64(e1z, e2x)));
    const int32_t nz = sub32(low32(mul64(e1y, e2x)), low32(mul64(e1x, e2y)));
    const int32_t dx = sub32(x, meshToWorld(load(rdram, v0 + race_course_vertex::x)));
    const int32_t dz = sub32(z, meshToWorld(load(rdram, v0 + race_course_vertex::z)));
    const int64_t numerator = sub64(sub64(0, mul64(nx, dx)), mul64(nz, dz));
    // A vertical or collapsed triangle (ny = 0) gets the helper's answer, not a trap.
    const int64_t quotient = div64(numerator, ny);
    return add32(meshToWorld(load(rdram, v0 + race_course_vertex::y)), low32(quotient));
}

int32_t getRaceCourseSurfaceType(const uint8_t* rdram, int32_t surface, int32_t x, int32_t z) {
    const int64_t triangle = chooseRaceCourseTriangle(rdram, surface, {x, z});
    if (triangle < 0) {
        return 0;
    }
    return load(rdram, polygonAddress(rdram, static_cast<uint32_t>(triangle)) + race_course_polygon::surfaceType);
}

PHC_PLAIN_FUNCTION(initRaceCourseSurfaceData)
PHC_PLAIN_FUNCTION(findRaceCourseSurfaceFromHint)
PHC_PLAIN_FUNCTION(findRaceCourseSurfaceAtPoint)
PHC_PLAIN_FUNCTION(getRaceCourseNextSurface)
PHC_PLAIN_FUNCTION(getRaceCourseSurfaceHeight)
PHC_PLAIN_FUNCTION(getRaceCourseSurfaceType)

}  // namespace game
