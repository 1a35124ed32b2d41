// libFuzzer target over course collision meshes and queries. Input: a 20-byte
// header (big-endian: s16 lastSurfaceIndex, s16 hint, s32 x, s32 z, s32 radius,
// s8 boundary kind, three bytes unused), then the mesh block's bytes (at most
// 64 KiB). Whatever the mesh says, every query must end, and an index that
// leads outside guest memory may only raise the accessors' MemoryFault. A bad
// mesh is reported on standard error at set-up, most inputs' meshes are bad,
// so the runs start with -close_fd_mask=2 unless told otherwise (a later
// -close_fd_mask=0 shows the reports).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/race/course/CourseGeometry.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SyntheticGameData.h"

namespace {

constexpr uint32_t kBlock = 0x80300000;
constexpr uint32_t kOut = 0x80380000;

int32_t be32(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}
int16_t be16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

}  // namespace

// Puts -close_fd_mask=2 first among the flags, so that one given on the command
// line still wins. libFuzzer then writes its own lines and the sanitizers'
// reports to a copy of standard error and discards what the code under test
// writes there: one line for nearly every input, megabytes a run.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char quiet[] = "-close_fd_mask=2";
    // Never freed: libFuzzer may read its arguments until the process exits.
    static auto* const arguments = new std::vector<char*>();
    arguments->assign(*argv, *argv + *argc);
    arguments->insert(arguments->begin() + 1, quiet);
    arguments->push_back(nullptr);
    *argc += 1;
    *argv = arguments->data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static phc::test::GuestRdram memory;
    // An empty builder supplies the heap record, the asset slot, the lane
    // tables and the course record once: the queries write none of them (only
    // the course globals and the four words at kOut), so every input finds them
    // as written. The course record's last surface index and the mesh bytes
    // then come from each input.
    static phc::test::CourseMeshBuilder course = [] {
        phc::test::write_synthetic_trig_tables(memory.rdram());
        phc::test::CourseMeshBuilder empty;
        empty.block_address = kBlock;
        empty.write(memory);
        return empty;
    }();
    // The end of the mesh bytes the last input wrote, past which the block
    // holds the zeros of fresh memory.
    static uint32_t writtenEnd = kBlock;
    if (size < 22 || size > 20 + 0x10000) {
        return 0;
    }
    uint8_t* rdram = memory.rdram();
    course.info.lastSurfaceIndex = be16(data);
    course.write_course_info(memory);
    const auto meshEnd = static_cast<uint32_t>(kBlock + (size - 20));
    memory.set_bytes(kBlock, std::vector<uint8_t>(data + 20, data + size));
    // A longer mesh before this one would otherwise show through past its end,
    // and a fault it leads to would not come again from the input alone.
    if (writtenEnd > meshEnd) {
        memory.set_bytes(meshEnd, std::vector<uint8_t>(writtenEnd - meshEnd, 0));
    }
    writtenEnd = meshEnd;
    const int32_t hint = be16(data + 2), x = be32(data + 4), z = be32(data + 8), radius = be32(data + 12);
    const auto kind = static_cast<int8_t>(data[16]);
    try {
        game::initRaceCourseSurfaceData(rdram);
        const int32_t found = game::findRaceCourseSurfaceFromHint(rdram, hint, x, z);
        game::findRaceCourseSurfaceAtPoint(rdram, x, z);
        game::getRaceCourseSurfaceHeight(rdram, found, x, z);
        game::getRaceCourseSurfaceType(rdram, found, x, z);
        game::resolveRaceCourseSurfaceCollisionWithNormal(rdram, found, x, z, radius, kind, kOut, kOut + 4, kOut + 8,
                                                          kOut + 12);
        game::resolveRaceCourseSurfaceCollisionWithVelocity(rdram, found, x, z, radius, kOut, kOut + 4, kOut + 8,
                                                            kOut + 12);
        game::resolveRaceCourseSurfaceCollision(rdram, found, x, z, radius, kOut, kOut + 4);
        game::projectRaceCourseSurfaceProgress(rdram, found, x, z);
        game::getRaceCourseSurfaceSpawnTransform(rdram, found, kOut, kOut + 4, kOut + 8, kOut + 12);
    } catch (const phc::guest::MemoryFault&) {
    }
    return 0;
}
