#pragma once
// What the course geometry tests share: guest memory with the synthetic trig
// tables and a mesh builder whose course the test installs.

#include <gtest/gtest.h>

#include "game/race/course/CourseGeometry.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SyntheticGameData.h"

namespace phc::test {

namespace map = game::course;
inline constexpr int32_t kUnit = 0x10000;  // 1.0 in 16.16

class CourseTest : public ::testing::Test {
protected:
    CourseTest() { write_synthetic_trig_tables(memory_.rdram()); }

    void install() { mesh_.install(memory_); }
    uint8_t* rdram() { return memory_.rdram(); }

    // World coordinates of stored mesh units plus a 16.16 offset.
    static int32_t world(int32_t stored, int32_t offset = 0) { return mesh_world(stored) + offset; }

    GuestRdram memory_;
    CourseMeshBuilder mesh_;
};

}  // namespace phc::test
