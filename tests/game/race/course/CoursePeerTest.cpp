// The course geometry against a plain C reference built for big-endian MIPS
// and run under qemu-mips, bit for bit: random meshes with coordinates that
// wrap, random points and bodies through every query, and a body driven 10^4
// frames round a ring course with a junction and walls.

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>

#include "game/race/course/FunctionIds.h"
#include "tests/fixtures/MipsReference.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/TestProgramPath.h"
#include "tests/game/race/course/CourseTestSupport.h"

namespace phc::test {
namespace {

// Plays one sequence of text commands through two implementations of the course code, a MIPS
// program and the host build, and compares their answers as strings. The tests queue commands,
// each paired with a host closure that does the same work on guest memory, and no query is
// answered until run() is called. It sends the whole script to the reference in one go, then calls
// the closures in queue order and checks answer k against output line k. The closures share guest
// memory, so a mesh command sets the ground for the queries behind it.
constexpr uint32_t kScratch = 0x80380000;  // deltas, velocity, outputs
// Stack pointer for the call made in target(). Its stack arguments sit just above this address and
// the callee's frame grows down from it, towards the scratch cells 64 KiB below.
constexpr uint32_t kStack = 0x80390000;

// Lower case, with no prefix and no leading zeros. Answers are compared as text, so the reference
// has to print numbers in the same form. Eight digits and the terminator fit the buffer.
std::string hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}
// Negative values travel as two's complement, so -1 becomes ffffffff. Callers widen int16_t fields
// to int32_t first, which extends the sign the same way.
std::string hex(int32_t v) { return hex(static_cast<uint32_t>(v)); }

// Two digits for each byte, leading zero included, so the string can be split again without
// separators: 0x05, 0xA0 gives 05a0.
std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// Entry k of commands_, entry k of hosts_ and line k of script_ belong together. Queue through
// add() so that they stay in step.
class CoursePeer : public CourseTest {
protected:
    void SetUp() override {
        if (program().empty() || qemu_mips_path().empty()) {
            PHC_PEER_MISSING(
                "MIPS reference peer not available: install gcc-mips-linux-gnu, "
                "libc6-dev-mips-cross and qemu-user and reconfigure");
        }
        std::vector<uint8_t> sine;
        for (int16_t v : synthetic_sine_table()) {
            // High byte first, the order a big-endian reader expects: the value 0x1234 goes out as
            // 12 34.
            sine.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            sine.push_back(static_cast<uint8_t>(v));
        }
        // Queued in SetUp so that the table reaches the reference ahead of the commands a test
        // adds. The host closure has no work to do here and just supplies the expected reply.
        add("tsin " + hex_bytes(sine), [] { return std::string("ok"); });
    }

    static const std::string& program() {
        static const std::string path = PHC_COURSE_REFERENCE;
        return path;
    }

    // A command must be a single line and must draw exactly one line of reply, since run() pairs
    // them by position. The text is copied into the script before the string is moved away. The
    // closure runs much later, so it has to own the values it needs.
    void add(std::string command, std::function<std::string()> host) {
        script_ += command + "\n";
        commands_.push_back(std::move(command));
        hosts_.push_back(std::move(host));
    }

    // Installs the builder's mesh on both sides, at the time the command runs.
    void add_mesh(const CourseMeshBuilder& mesh) {
        // An index below -1 means the builder has not fixed one, and the last surface added is
        // used: 8 surfaces give 7. An explicit -1 is passed on unchanged.
        const int16_t last = mesh.info.lastSurfaceIndex < -1 ? static_cast<int16_t>(mesh.surface_count() - 1)
                                                             : mesh.info.lastSurfaceIndex;
        std::string command =
            "mesh " + hex(static_cast<int32_t>(mesh.course_id)) + " " + hex(static_cast<int32_t>(last)) + " " +
            hex(static_cast<int32_t>(mesh.info.finishSurface)) + " " +
            hex(static_cast<int32_t>(mesh.info.reversedSurfaceFirst)) + " " +
            hex(static_cast<int32_t>(mesh.info.reversedSurfaceLast)) + " " + hex(mesh.info.finishTargetX) + " " +
            hex(mesh.info.finishTargetZ) + " " + hex_bytes(mesh.bytes());
        // The closure keeps its own copy of the mesh, because the caller's builder may be gone by
        // the time run() installs it.
        add(std::move(command), [this, mesh] {
            ::testing::internal::CaptureStderr();  // a random mesh may be reported
            mesh.install(memory_);
            ::testing::internal::GetCapturedStderr();
            return std::string("ok");
        });
    }

    // Meant to be called once, at the end of a test. It empties the queue, so a second batch in
    // the same test would no longer carry the sine table command from SetUp.
    void run() {
        const std::string output = run_mips_program(program(), script_);
        std::istringstream lines(output);
        std::vector<std::string> reference;
        for (std::string line; std::getline(lines, line);) {
            reference.push_back(line);
        }
        // Stops here on a different count, because the loop below indexes reference by command
        // number and one lost line would shift the answers after it.
        ASSERT_EQ(reference.size(), commands_.size()) << "the reference answered a different number of commands";
        int mismatches = 0;
        for (size_t k = 0; k < commands_.size(); ++k) {
            const std::string host = hosts_[k]();
            // The order of the two conditions matters: the counter goes up on each mismatch, but
            // only the first eight are printed. The total is reported after the loop.
            if (host != reference[k] && ++mismatches <= 8) {
                // Cut to 200 characters because a mesh command carries the bytes of the entire
                // mesh.
                ADD_FAILURE() << "command: " << commands_[k].substr(0, 200) << "\n  qemu: " << reference[k]
                              << "\n  host: " << host;
            }
        }
        EXPECT_EQ(mismatches, 0) << "of " << commands_.size() << " commands";
        script_.clear();
        commands_.clear();
        hosts_.clear();
    }

    // One draw in four picks from the table of limits and values next to zero, which a uniform
    // 32-bit draw would hardly ever hit. The rest cover the full range.
    int32_t edgy() {
        static const int32_t edges[] = {0, 1, -1, 0x10000, -0x10000, INT32_MAX, INT32_MIN, 0x40000, 4096, -4096};
        return random_() % 4 == 0 ? edges[random_() % std::size(edges)] : static_cast<int32_t>(random_());
    }
    // A point near the mesh (stored range) or anywhere.
    int32_t coordinate() {
        if (random_() % 3 == 0) {
            return edgy();
        }
        // A stored s16 coordinate scaled to world units, plus 0 to 0x1FFFF so that the point need
        // not fall on a stored position.
        return mesh_world(static_cast<int16_t>(random_())) + static_cast<int32_t>(random_() % 0x20000);
    }

    // Vertex and polygon references stay within the tables, while links, polygon ranges and the
    // finish surface may be odd on purpose. Sizes are 4 to 23 vertices, 1 to 12 polygons and 1 to
    // 8 surfaces.
    CourseMeshBuilder random_mesh() {
        CourseMeshBuilder mesh;
        const int vertices = 4 + static_cast<int>(random_() % 20);
        const bool small = random_() % 2 == 0;  // small coordinates, or the whole s16 range (wrapping)
        for (int v = 0; v < vertices; ++v) {
            const auto c = [&] {
                return small ? static_cast<int16_t>(static_cast<int32_t>(random_() % 201) - 100)
                             : static_cast<int16_t>(random_());
            };
            // The compiler chooses the order in which these arguments are evaluated, so another
            // compiler may build another mesh from the same seed. Both sides still agree, since
            // the command is written from the finished mesh.
            mesh.vertex(c(), c(), c());
        }
        const int polygons = 1 + static_cast<int>(random_() % 12);
        for (int p = 0; p < polygons; ++p) {
            const auto v = [&] { return static_cast<uint16_t>(random_() % static_cast<uint32_t>(vertices)); };
            mesh.polygon({v(), v(), v(), static_cast<int8_t>(random_()), static_cast<uint8_t>(random_() % 3 == 0)});
        }
        const int surfaces = 1 + static_cast<int>(random_() % 8);
        for (int s = 0; s < surfaces; ++s) {
            const auto v = [&] { return static_cast<int16_t>(random_() % static_cast<uint32_t>(vertices)); };
            const auto link = [&] {
                // Gives -3 to surfaces - 1. With 8 surfaces the remainder is 0 to 10 and the link
                // -3 to 7, so it either names an existing surface or is one of three negative
                // values.
                return static_cast<int16_t>(static_cast<int32_t>(random_() % (surfaces + 3)) - 3);
            };
            CourseMeshBuilder::Surface r;
            r.back = link();
            r.next = link();
            r.sideBD = link();
            r.sideAC = link();
            r.a = v();
            r.b = v();
            r.c = v();
            r.d = v();
            r.origin = v();
            r.heading = static_cast<int16_t>(random_());
            // Start and end are drawn independently from 0 to polygons, so the range can be empty
            // or run backwards. The end is exclusive, which is why it may equal the polygon count.
            r.firstPolygon = static_cast<uint16_t>(random_() % static_cast<uint32_t>(polygons + 1));
            r.polygonEnd = static_cast<uint16_t>(random_() % static_cast<uint32_t>(polygons + 1));
            r.edgeFlags = static_cast<uint16_t>(random_());
            mesh.surface(r);
        }
        mesh.course_id = static_cast<int16_t>(random_() % 2 == 0 ? 3 : random_() % 8);
        // Can go up to two places past the last valid index, surfaces - 1, so a finish surface
        // that does not exist is covered too.
        mesh.info.finishSurface = static_cast<int16_t>(random_() % static_cast<uint32_t>(surfaces + 2));
        mesh.info.reversedSurfaceFirst = static_cast<int16_t>(random_() % static_cast<uint32_t>(surfaces));
        mesh.info.reversedSurfaceLast = static_cast<int16_t>(random_() % static_cast<uint32_t>(surfaces));
        mesh.info.finishTargetX = edgy();
        mesh.info.finishTargetZ = edgy();
        return mesh;
    }

    // Queues 12 rounds of six commands against the mesh queued last. The hints are valid surface
    // indices, but the points are drawn separately and often lie elsewhere. The random values are
    // drawn now and captured by copy, so the closures do not touch the generator.
    void add_queries(int32_t surfaces) {
        const auto surface = [&] { return static_cast<int32_t>(random_() % static_cast<uint32_t>(surfaces)); };
        for (int k = 0; k < 12; ++k) {
            const int32_t s = surface(), x = coordinate(), z = coordinate();
            add("walk " + hex(s) + " " + hex(x) + " " + hex(z),
                [=, this] { return hex(game::findRaceCourseSurfaceFromHint(rdram(), s, x, z)); });
            add("scan " + hex(x) + " " + hex(z),
                [=, this] { return hex(game::findRaceCourseSurfaceAtPoint(rdram(), x, z)); });
            add("ground " + hex(s) + " " + hex(x) + " " + hex(z), [=, this] {
                return hex(game::getRaceCourseSurfaceHeight(rdram(), s, x, z)) + " " +
                       hex(game::getRaceCourseSurfaceType(rdram(), s, x, z));
            });
            add("project " + hex(s) + " " + hex(x) + " " + hex(z), [=, this] {
                // Runs in its own statement because the operands of the string concatenation may
                // be evaluated in any order, and the sine and cosine cells must be read after the
                // call.
                const int32_t p = game::projectRaceCourseSurfaceProgress(rdram(), s, x, z);
                return hex(p) + " " + hex(memory_.s32(map::raceCourseQuerySine)) + " " +
                       hex(memory_.s32(map::raceCourseQueryCosine));
            });
            add("target " + hex(s) + " " + hex(x) + " " + hex(z), [=, this] { return target(s, x, z); });
            const int32_t variant = static_cast<int32_t>(random_() % 3);
            const int32_t radius = random_() % 4 == 0 ? edgy() : static_cast<int32_t>(random_() % 0xC0000);
            const int32_t kind = static_cast<int32_t>(random_() % 5);
            const int32_t vx = edgy(), vz = edgy();
            add("resolve " + hex(variant) + " " + hex(s) + " " + hex(x) + " " + hex(z) + " " + hex(radius) + " " +
                    hex(kind) + " " + hex(vx) + " " + hex(vz),
                [=, this] { return resolve(variant, s, x, z, radius, kind, vx, vz); });
        }
    }

    // Calls through a register context, following the MIPS o32 convention: four arguments in a0 to
    // a3, the rest on the stack from sp + 16. The two results come back through pointers into
    // scratch memory, clear of the cells resolve() uses.
    std::string target(int32_t s, int32_t x, int32_t z) {
        relux_context registers{};
        const uint32_t args[] = {static_cast<uint32_t>(s), static_cast<uint32_t>(x), static_cast<uint32_t>(z),
                                 kScratch + 0x20};
        for (int i = 0; i < 4; ++i) {
            // A 64-bit MIPS register holds a 32-bit value sign-extended, so the address 0x80380020
            // becomes 0xFFFFFFFF80380020.
            registers.r[guest::a0 + i] = guest::sign_extend32(args[i]);
        }
        registers.r[guest::sp] = guest::sign_extend32(kStack);
        // The fifth argument, the address for the second result. The sixth and seventh are passed
        // as zero.
        memory_.set_u32(kStack + 16, kScratch + 0x24);
        memory_.set_u32(kStack + 20, 0);
        memory_.set_u32(kStack + 24, 0);
        run_function(rdram(), game::fn::getRaceCourseTargetPositionAhead, registers);
        return hex(memory_.u32(kScratch + 0x20)) + " " + hex(memory_.u32(kScratch + 0x24));
    }

    // Returns the velocity cells for all three variants. Variant 0 is not given their addresses,
    // so there they should come back as written, and kind matters to variant 2 alone.
    std::string resolve(int32_t variant, int32_t s, int32_t x, int32_t z, int32_t radius, int32_t kind, int32_t vx,
                        int32_t vz) {
        const uint32_t dx = kScratch, dz = kScratch + 4, velocityX = kScratch + 8, velocityZ = kScratch + 12;
        memory_.set_u32(velocityX, static_cast<uint32_t>(vx));
        memory_.set_u32(velocityZ, static_cast<uint32_t>(vz));
        if (variant == 0) {
            game::resolveRaceCourseSurfaceCollision(rdram(), s, x, z, radius, dx, dz);
        } else if (variant == 1) {
            game::resolveRaceCourseSurfaceCollisionWithVelocity(rdram(), s, x, z, radius, dx, dz, velocityX, velocityZ);
        } else {
            game::resolveRaceCourseSurfaceCollisionWithNormal(rdram(), s, x, z, radius, static_cast<int8_t>(kind), dx,
                                                              dz, velocityX, velocityZ);
        }
        return hex(memory_.u32(dx)) + " " + hex(memory_.u32(dz)) + " " + hex(memory_.u32(velocityX)) + " " +
               hex(memory_.u32(velocityZ));
    }

    // The fixed seed makes a failure repeatable. googletest builds a new fixture for each test, so
    // a test's draws do not depend on which tests ran before it.
    std::mt19937 random_{20261216};

private:
    std::string script_;
    std::vector<std::string> commands_;
    std::vector<std::function<std::string()>> hosts_;
};

TEST_F(CoursePeer, RandomMeshesAndQueriesMatchBitForBit) {
    // Each mesh brings 1 + 12 * 6 = 73 commands, so with the sine table the script holds 10951.
    for (int m = 0; m < 150; ++m) {
        const CourseMeshBuilder mesh = random_mesh();
        add_mesh(mesh);
        add_queries(mesh.surface_count());
    }
    run();
}

// Tests the push step by itself: no mesh is queued, and the input is the radius plus eight words
// written straight into the cells.
TEST_F(CoursePeer, ThePushesMatchBitForBit) {
    for (int k = 0; k < 3000; ++k) {
        const int32_t radius = random_() % 3 == 0 ? edgy() : static_cast<int32_t>(random_() % 0xC0000);
        const bool velocity = random_() % 2 == 0;
        int32_t w[8];
        for (int32_t& v : w) {
            v = random_() % 2 == 0 ? edgy() : static_cast<int32_t>(random_() % 0x2000000) - 0x1000000;
        }
        std::string command = "push " + hex(radius) + " " + hex(static_cast<int32_t>(velocity));
        for (int32_t v : w) {
            command += " " + hex(v);
        }
        add(command, [=, this] {
            // The order must match the words in the command and in the reply. The last two cells
            // are handed to the velocity variant only.
            const uint32_t cells[] = {map::raceCourseBoundaryEdgeX,
                                      map::raceCourseBoundaryEdgeZ,
                                      map::raceCourseBoundaryPointX,
                                      map::raceCourseBoundaryPointZ,
                                      map::raceCourseResolvedPositionX,
                                      map::raceCourseResolvedPositionZ,
                                      kScratch,
                                      kScratch + 4};
            for (int i = 0; i < 8; ++i) {
                memory_.set_u32(cells[i], static_cast<uint32_t>(w[i]));
            }
            if (velocity) {
                game::pushRaceCourseSurfaceBoundaryWithVelocity(rdram(), kScratch, kScratch + 4, radius);
            } else {
                game::pushRaceCourseSurfaceBoundary(rdram(), radius);
            }
            std::string out;
            // Reads back the inputs as well as the results, so a stray write to an edge or point
            // cell also shows up as a mismatch.
            for (int i = 0; i < 8; ++i) {
                out += (i ? " " : "") + hex(memory_.u32(cells[i]));
            }
            return out;
        });
    }
    run();
}

// A ring of 24 cells round the origin (inner radius 200, outer 260 stored),
// linked next and back all the way round, walls of kind 1 on both sides with
// rounded ends on every third cell, sloped ground, and a branch cell beyond
// cell 0's outer side that leads back into it.
CourseMeshBuilder ring_course() {
    CourseMeshBuilder mesh;
    constexpr int kCells = 24;
    // Adds a new vertex on each call, so neighbouring cells share positions but not indices. Step
    // 24 is a full turn and rounds to the same place as step 0, which closes the ring.
    const auto point = [](double radius, int i, int16_t y, CourseMeshBuilder& m) {
        const double angle = 2.0 * std::numbers::pi * i / kCells;
        return static_cast<int16_t>(m.vertex(static_cast<int16_t>(std::lround(radius * std::cos(angle))), y,
                                             static_cast<int16_t>(std::lround(radius * std::sin(angle)))));
    };
    for (int i = 0; i < kCells; ++i) {
        CourseMeshBuilder::Surface s;
        // Heights climb from 0 to 15 over five cells and drop back to 0 in the sixth. As 24 is a
        // multiple of 6, cell 23 ends at the height where cell 0 starts.
        const auto y0 = static_cast<int16_t>((i % 6) * 3), y1 = static_cast<int16_t>(((i + 1) % 6) * 3);
        s.a = point(260, i, y0, mesh);
        s.c = point(260, i + 1, y1, mesh);
        s.b = point(200, i, y0, mesh);
        s.d = point(200, i + 1, y1, mesh);
        s.origin = point(230, i, y0, mesh);
        // With 4096 to a full turn, this is the cell's angle plus a quarter turn, the direction of
        // travel along the ring. Cell 6 gets 1024 + 1024 = 2048.
        s.heading = static_cast<int16_t>(4096 * i / kCells + 1024);
        // Adding kCells - 1 instead of subtracting 1 keeps the remainder from going negative: cell
        // 0 gets 23.
        s.back = static_cast<int16_t>((i + kCells - 1) % kCells);
        s.next = static_cast<int16_t>((i + 1) % kCells);
        s.sideAC = -1;
        s.sideBD = -1;
        s.edgeFlags = i % 3 == 0 ? 0xF : 0;
        const auto a = static_cast<uint16_t>(s.a), b = static_cast<uint16_t>(s.b), c = static_cast<uint16_t>(s.c),
                   d = static_cast<uint16_t>(s.d);
        // The cell is split along its a-d diagonal. The values i and -i tell the two triangles
        // apart, except in cell 0, where both are 0.
        s.firstPolygon = mesh.polygon({d, a, c, static_cast<int8_t>(i), 0});
        mesh.polygon({a, d, b, static_cast<int8_t>(-i), 0});
        s.polygonEnd = static_cast<uint16_t>(s.firstPolygon + 2);
        mesh.surface(s);
    }
    // The branch: its BD side is cell 0's AC side.
    CourseMeshBuilder::Surface branch;
    branch.b = mesh.at(0).a;
    branch.d = mesh.at(0).c;
    branch.a = point(320, 0, 0, mesh);
    branch.c = point(320, 1, 3, mesh);
    branch.origin = branch.b;
    branch.sideBD = 0;
    const auto a = static_cast<uint16_t>(branch.a), b = static_cast<uint16_t>(branch.b),
               c = static_cast<uint16_t>(branch.c), d = static_cast<uint16_t>(branch.d);
    branch.firstPolygon = mesh.polygon({d, a, c, 50, 0});
    mesh.polygon({a, d, b, 51, 0});
    branch.polygonEnd = static_cast<uint16_t>(branch.firstPolygon + 2);
    const int16_t index = mesh.surface(branch);
    // Done last because the branch's index, 24, is known only once it has been added. This
    // replaces cell 0's outer wall with a link, so bodies can cross both ways.
    mesh.at(0).sideAC = index;
    return mesh;
}

TEST_F(CoursePeer, ABodyDrivenRoundARingStaysInsideAndMatches) {
    const CourseMeshBuilder mesh = ring_course();
    add_mesh(mesh);
    struct Body {
        int32_t surface, x, z, vx, vz, radius;
    };
    // The first body starts at about 41 degrees, within the span of cell 2, but its hint says 5,
    // so its first lookup begins from a different cell.
    const Body bodies[] = {
        {5, mesh_world(150), mesh_world(130), -3 * kUnit, 2 * kUnit, 4 * kUnit},
        {0, mesh_world(230), mesh_world(5), 0x8000, 5 * kUnit, 12 * kUnit},
        {12, mesh_world(-230), mesh_world(0), 0x3456, -0x45678, 0x4C000},
    };
    for (const Body& body : bodies) {
        constexpr int32_t kFrames = 10000;
        add("drive " + hex(kFrames) + " " + hex(body.surface) + " " + hex(body.x) + " " + hex(body.z) + " " +
                hex(body.vx) + " " + hex(body.vz) + " " + hex(body.radius),
            [=, this] {
                int32_t s = body.surface, x = body.x, z = body.z;
                const uint32_t dx = kScratch, dz = kScratch + 4, vx = kScratch + 8, vz = kScratch + 12;
                // Set once per drive. The velocity then lives in guest memory, where each
                // collision can change it for the next frame.
                memory_.set_u32(vx, static_cast<uint32_t>(body.vx));
                memory_.set_u32(vz, static_cast<uint32_t>(body.vz));
                uint32_t digest = 2166136261u;
                int outside = 0;
                for (int32_t f = 0; f < kFrames; ++f) {
                    x += memory_.s32(vx);
                    z += memory_.s32(vz);
                    s = game::findRaceCourseSurfaceFromHint(rdram(), s, x, z);
                    game::resolveRaceCourseSurfaceCollisionWithNormal(rdram(), s, x, z, body.radius, 1, dx, dz, vx, vz);
                    x += memory_.s32(dx);
                    z += memory_.s32(dz);
                    // Looked up again because the push may have moved the body into another cell.
                    // The result is also the hint for the next frame.
                    s = game::findRaceCourseSurfaceFromHint(rdram(), s, x, z);
                    const uint32_t words[5] = {
                        static_cast<uint32_t>(s), static_cast<uint32_t>(x), static_cast<uint32_t>(z),
                        static_cast<uint32_t>(game::getRaceCourseSurfaceHeight(rdram(), s, x, z)), memory_.u32(vx)};
                    for (uint32_t w : words) {
                        // The FNV-1a step and constants, applied to whole words. One answer can
                        // thus cover all 10000 frames, and a difference that later cancels out
                        // still shows in the digest.
                        digest = (digest ^ w) * 16777619u;
                    }
                    // Inside the ring (or the branch), a little slack for the
                    // chords between the ring's vertices.
                    const double r = std::hypot(static_cast<double>(x), static_cast<double>(z)) / mesh_world(1);
                    // Checked on the host apart from the comparison, since two sides that left the
                    // course together would still match. The middle of an inner chord lies at 200
                    // * cos(7.5 degrees), about 198.3, so 195 leaves room. Surface 24 is the
                    // branch, which reaches out to 320.
                    if (r < 195.0 || r > (s == 24 ? 322.0 : 262.0) ||
                        game::getRaceCourseSurfaceHeight(rdram(), s, x, z) == game::kNoRaceCourseGround) {
                        ++outside;
                    }
                }
                EXPECT_EQ(outside, 0) << "frames the body spent outside the course";
                return hex(s) + " " + hex(x) + " " + hex(z) + " " + hex(memory_.u32(vx)) + " " + hex(memory_.u32(vz)) +
                       " " + hex(digest);
            });
    }
    run();
}

}  // namespace
}  // namespace phc::test
