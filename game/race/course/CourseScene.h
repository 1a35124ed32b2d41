#pragma once
// The course scene set-up as data: for each course id 0 to 9 the steps that
// initRaceCourseSceneTasks takes in order (the tasks it creates, with their
// callback, quota kind, priority and user id, and the condition each waits
// on), the course's pickup ids, its fade colour, and the patrol penguins of
// course 1. Tests read the same tables to check the game's lists.

#include <cstdint>
#include <span>

#include "game/race/FunctionIds.h"
#include "game/race/course/FunctionIds.h"

namespace game::course {

enum class SceneOp : uint8_t {
    task,         // create the callback task (with its user id when it has one)
    pickups,      // the pickup block: the collectible sprites, then one pickup per id
    thrownTrail,  // course 1's thrown-trail obstacle
    score,        // the score block: coin markers or score attack rings by race type
    penguins,     // course 1's nine patrol penguins
};

enum class SceneCondition : uint8_t {
    always,
    standard,        // front-end mode 0 and no mode preview
    course0Pickups,  // mode 0, no title demo, no lesson, no mode preview
    course9Pickups,  // standard, and the lesson is 0, 7 or 8
    singlePlayer,    // the race's player count is 1
    noScoreRings,    // not front-end mode 1 with race type 1
};

inline constexpr int32_t kNoUserId = -1;
inline constexpr uint16_t kCourseObjectKind = 0;
inline constexpr uint16_t kCourseObjectPriority = 100;

struct CourseSceneStep {
    SceneOp op;
    uint32_t callback;  // N64 address, for tasks
    uint16_t kind;
    uint16_t priority;
    int32_t userId;
    SceneCondition condition;
};

struct CourseFadeColor {
    bool title;  // setTitleFadeColor instead of setBootFadeColor
    uint8_t red, green, blue;
};

struct CourseScene {
    std::span<const CourseSceneStep> steps;
    std::span<const uint8_t> pickups;
    CourseFadeColor fade;
};

// The course's scene, for course ids 0 to 9.
const CourseScene& courseScene(uint32_t courseId);

// Where every scene's item texture effects task goes.
inline constexpr uint16_t kItemTextureEffectsKind = 5;
inline constexpr uint16_t kItemTextureEffectsPriority = 110;
// The score attack rings' and the snow's priority.
inline constexpr uint16_t kLateObjectPriority = 1;

// Course 1's patrol penguins: the surface that seeds their search and the two
// ends of each beat (16.16).
inline constexpr uint32_t kPatrolPenguinSurface = 23;
struct PatrolPenguinBeat {
    uint32_t xA, zA, xB, zB;
};
inline constexpr PatrolPenguinBeat kCourse1PatrolPenguins[9] = {
    {0xF682AF46, 0xEB74F202, 0xF82BAF46, 0xEA17F202}, {0xF7062F46, 0xE897F202, 0xF5C82F46, 0xEA58F202},
    {0xF45B2F46, 0xE876F202, 0xF6502F46, 0xE7927202}, {0xF53F2F46, 0xE5987202, 0xF2E4AF46, 0xE61F7202},
    {0xF2BDAF46, 0xE548F202, 0xF3AE2F46, 0xE3AF7202}, {0xF25E41BF, 0xE5FB38EE, 0xF3169B57, 0xE56EEC94},
    {0xF50D1255, 0xE7032BEC, 0xF2E89861, 0xE70079E8}, {0xF3EFF851, 0xE8BCCFE0, 0xF5650CCB, 0xE9A4FC34},
    {0xF6BEB9D1, 0xEA69C4DE, 0xF6F1B095, 0xEBF8B05E},
};

// Course 1's thrown-trail obstacle: surface, x, z (16.16), heading.
inline constexpr uint32_t kThrownTrailSurface = 89;
inline constexpr uint32_t kThrownTrailX = 0x2290CDA1;
inline constexpr uint32_t kThrownTrailZ = 0xC5F82815;
inline constexpr uint32_t kThrownTrailHeading = 2800;

}  // namespace game::course
