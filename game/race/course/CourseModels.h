#pragma once
// The course model's drawing constants and the course model, scenery and prop
// tasks' plain game functions.

#include <array>
#include <cstdint>

namespace game {

namespace course {

// A course's model display list and its backdrop lists in drawing order (0 for
// none), all segment-2 addresses inside the course model block of slot 8.
struct CourseModelDrawing {
    uint32_t model;
    std::array<uint32_t, 2> backdrop;
};

inline constexpr CourseModelDrawing kCourseModelDrawings[10] = {
    {0x02008900, {0x020089E0, 0x02008D50}}, {0x02008E30, {0x02008F80, 0}}, {0x02008628, {0x02008790, 0}},
    {0x0200B400, {0x0200B4E0, 0}},          {0x0200BD48, {0x0200BF40, 0}}, {0x0200C060, {0x0200C238, 0x0200C7A8}},
    {0x0200B7B8, {0x0200B8C8, 0}},          {0x02006430, {0x02006548, 0}}, {0x020067B0, {0x02006880, 0}},
    {0x020057D8, {0x020058A8, 0}},
};

inline constexpr CourseModelDrawing kNoCourseModelDrawing = {0, {0, 0}};

// The drawing of course id 0 to 9; no lists for any other id.
constexpr const CourseModelDrawing& courseModelDrawing(uint32_t courseId) {
    return courseId < 10 ? kCourseModelDrawings[courseId] : kNoCourseModelDrawing;
}

}  // namespace course

void initRaceCourseModelRenderTask(uint8_t* rdram, uint32_t task);
void updateRaceCourseModelRenderTask(uint8_t* rdram, uint32_t task);
void renderRaceCourseModel(uint8_t* rdram, uint32_t task);
// local: the 32-byte FixedTransform the backdrop's matrix is built from.
void renderRaceCourseBackdrop(uint8_t* rdram, uint32_t task, uint32_t local);
void updateRaceCourseSceneryObjects(uint8_t* rdram, uint32_t task);
void renderRaceCourseSceneryObjects(uint8_t* rdram, uint32_t task);
void updateRaceCoursePropModels(uint8_t* rdram, uint32_t task);
void renderRaceCoursePropModels(uint8_t* rdram, uint32_t task);

}  // namespace game
