// The course scene set-up: the golden task list of every course (callback,
// quota kind, priority, user id, order) read back from the callback task list,
// a table of the conditions (front-end mode, race type, title demo, lessons,
// mode preview, player count with each multiplayer setting), the pickup ids
// across the courses, the fade colours, the penguins' and the obstacle's
// fields, and a full quota skipping only what it cannot hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseScene.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace {

using namespace game;
using phc::test::TaskRow;

// A task created without a user id keeps whatever its record held there.
constexpr int16_t kAnyId = INT16_MIN;
// Builds a row with kind 0 and priority 100, which the bulk of the scene's tasks share. Tasks that
// differ, such as the item effects, the snow and the score attack rings, are written out as full
// rows. Without an id the row accepts whatever id the task record holds.
TaskRow T(uint32_t callback, int16_t userId = kAnyId) { return {callback, 0, 100, userId}; }
// Gives one collectible sprites row followed by a pickup row per id. The ids' order matters,
// because expectTasks compares position by position.
std::vector<TaskRow> pickupTasks(std::initializer_list<int16_t> ids) {
    std::vector<TaskRow> rows{T(addr::initCourseCollectibleSprites)};
    for (const int16_t id : ids) {
        rows.push_back(T(addr::initRacePickup, id));
    }
    return rows;
}
// Joins two lists in order, so that a golden list can be read as its fixed head, its pickups and
// its tail. The left list is taken by value and extended, which leaves shared lists such as the
// penguins unchanged.
std::vector<TaskRow> operator+(std::vector<TaskRow> a, const std::vector<TaskRow>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Heads the golden lists: priority 110 sorts it before the tasks at 100, and its kind 5 draws on
// another quota than theirs.
const TaskRow kItemEffects{addr::initRaceItemTextureEffects, 5, 110, kAnyId};

// Compares all four fields unless the expected row leaves the id open. In that case the copy's id
// is overwritten with the same marker, so the ids agree and the other three decide. An expected id
// of 0 is still a strict demand.
bool matches(TaskRow got, const TaskRow& want) {
    if (want.userId == kAnyId) {
        got.userId = kAnyId;
    }
    return got == want;
}

// The defaults describe a plain one-player race. A test row names just the settings that differ,
// and the rest fall back to these values.
struct Inputs {
    uint8_t mode = 0;
    uint8_t raceType = 0;
    uint8_t titleDemo = 0;
    uint8_t lesson = 0;
    uint8_t preview = 0;
    uint8_t players = 1;
    uint8_t pickupsOff = 0;
    uint8_t collectiblesOff = 0;
};

// Holds one world per test. Its setUp is an ordinary helper that tests call with a course and
// settings, as often as they like; it is not googletest's SetUp hook, which is spelled with a
// capital S and runs by itself.
class CourseScene : public ::testing::Test {
protected:
    // Creates the scene's tasks for one course and returns the list. No scheduler pass runs
    // afterwards, so the rows still show the callbacks the tasks were created with, before any of
    // them could replace its own.
    std::vector<TaskRow> setUp(int16_t course, const Inputs& in = {}) {
        // Starting the scheduler afresh empties the list, so that a second call in the same test
        // does not see the tasks of the first.
        initCallbackTaskScheduler(world.rdram(), 1);
        auto& m = world.memory;
        // The id is stored as a halfword, so course -1 arrives in guest memory as 0xFFFF.
        m.set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(course));
        m.set_u8(raceSession + race_session::playerCount, in.players);
        m.set_u8(raceSession + race_session::titleDemoFlag, in.titleDemo);
        m.set_u8(raceSession + race_session::trainingFlag, in.lesson);
        m.set_u8(raceSession + race_session::modePreviewIndex, in.preview);
        m.set_u8(raceSession + race_session::raceType, in.raceType);
        // The game mode belongs to the front-end session, unlike the race settings above it.
        m.set_u8(frontEndSession + front_end_session::gameMode, in.mode);
        m.set_u8(course::pickupsOffSetting, in.pickupsOff);
        m.set_u8(course::collectiblesOffSetting, in.collectiblesOff);
        world.call(fn::initRaceCourseSceneTasks);
        return world.tasks();
    }
    phc::test::CourseSceneWorld world;
};

void expectTasks(const std::vector<TaskRow>& got, const std::vector<TaskRow>& want, int course) {
    // The sizes have to agree before the loop indexes got by want's length. A fatal failure leaves
    // just this function, so a caller looping over courses goes on to the next one.
    ASSERT_EQ(got.size(), want.size()) << "course " << course;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(matches(got[i], want[i]))
            << "course " << course << " task " << i << ": " << describe(got[i]) << " for " << describe(want[i]);
    }
}

TEST_F(CourseScene, EveryCourseCreatesItsGoldenTaskList) {
    // The nine penguin rows are identical: they are created without an id and told apart by fields
    // in their records, which a later test reads.
    std::vector<TaskRow> penguins;
    for (int i = 0; i < 9; ++i) {
        penguins.push_back(T(addr::initPatrolPenguin));
    }
    // The teacups, in contrast, carry ids 0 to 9, and their order is checked through them.
    std::vector<TaskRow> teacups;
    for (int16_t i = 0; i < 10; ++i) {
        teacups.push_back(T(addr::initWhirlaLandTeacupBumper, i));
    }
    // Indexed by course id and written in list order, which is by falling priority and then by
    // creation. Course 0, for example, has 7 rows up to its water layer, 13 from pickupTasks (the
    // sprites and 12 pickups) and the texture markers, 21 in all. Course 7 uses no pickupTasks, so
    // it has no collectible sprites row either.
    const std::vector<TaskRow> golden[10] = {
        // Course 0.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initCourseGateObject),
                             T(addr::initRaceCourseRankModel, 0), T(addr::initRaceCourseRankModel, 1),
                             T(addr::initCourseWaterLayer, 0)} +
            pickupTasks({0, 1, 2, 3, 4, 5, 63, 78, 79, 80, 81, 82}) + std::vector{T(addr::initCourseTextureMarkers)},
        // Course 1.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask), T(addr::initCourseTextureMarkers)} +
            penguins +
            std::vector<TaskRow>{T(addr::initRaceCourseSceneryObjects), T(addr::initRaceCourseScrollingTexture, 6),
                                 T(addr::initRaceCourseScrollingTexture, 7), T(addr::initCourseTriggerVolume, 0),
                                 T(addr::initRaceCoursePropModels, 0), T(addr::initCourseGateObject),
                                 T(addr::updateFallingRockSpawner, 0), T(addr::updateFallingRockSpawner, 1),
                                 T(addr::initRaceCourseRankModel, 1)} +
            pickupTasks({6, 7, 8, 9, 10, 11, 12, 13, 83, 84, 85, 86}) +
            std::vector{T(addr::initRaceUiThrownTrailObstacle)},
        // Course 2.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initCourseGateObject),
                             T(addr::initRaceCourseScrollingTexture, 2), T(addr::initCourseStartFinishSprite, 0),
                             T(addr::initCourseStartFinishSprite, 1)} +
            pickupTasks({14, 15, 16, 17, 18, 19, 20, 66, 87, 88, 89}),
        // Course 3.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initCourseGateObject),
                             T(addr::initCourseWaterLayer, 1), T(addr::initCourseWaterLayer, 2),
                             T(addr::initRaceCourseRankModel, 1), T(addr::initRaceIntroModelMeshes)} +
            pickupTasks({21, 22, 23, 24, 25, 26, 27, 28, 29, 67, 68, 69, 90, 91, 92, 93}) +
            std::vector{T(addr::initRaceIntroFlyoverActor)},
        // Course 4.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initCourseGateObject),
                             T(addr::initWhirlaLandCarousel, 0), T(addr::initWhirlaLandFerrisWheel, 0),
                             T(addr::initWhirlaLandSpinningCabinRide, 0), T(addr::initRaceCourseScrollingTexture, 4),
                             T(addr::initRaceCourseScrollingTexture, 5), T(addr::initRaceCourseRankModel, 1)} +
            pickupTasks({30, 31, 32, 33, 34, 35, 36, 37, 38, 94, 95, 96}) + teacups,
        // Course 5.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseScrollingTexture, 0), T(addr::initRaceCourseScrollingTexture, 1),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initRaceCourseRankModel, 1),
                             T(addr::initCourseGateObject)} +
            pickupTasks({39, 40, 41, 42, 43, 44, 45, 46, 64, 65, 97, 98, 99, 100, 101, 102}),
        // Course 6: the snow runs last, at priority 1.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initCourseGateObject),
                             T(addr::initRaceIntroModelMeshes), T(addr::initRaceIntroBillboard, 0),
                             T(addr::initRaceIntroBillboard, 1), T(addr::initRaceIntroBillboard, 2),
                             T(addr::initRaceCourseRankModel, 1)} +
            pickupTasks({47, 48, 49, 50, 51, 52, 53, 54, 103, 104, 105, 106}) +
            std::vector<TaskRow>{T(addr::initRaceIntroFlyoverActor),
                                 {addr::initFrostelMountainSnowParticles, 0, 1, kAnyId}},
        // Course 7.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseScrollingTexture, 3), T(addr::initCourseTriggerVolume, 1),
                             T(addr::initRaceCourseSceneryObjects)},
        // Course 8.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initCourseGateObject),
                             T(addr::initRaceCourseRankModel, 1)} +
            pickupTasks({70, 71, 72, 73, 74, 75}),
        // Course 9.
        std::vector<TaskRow>{kItemEffects, T(addr::initRaceCourseModelRenderTask),
                             T(addr::initRaceCourseSceneryObjects), T(addr::initCourseGateObject),
                             T(addr::initRaceIntroAnimatedBillboards), T(addr::initRaceCourseRankModel, 1)} +
            pickupTasks({55, 56, 57, 59, 60, 61}),
    };
    for (int16_t course = 0; course < 10; ++course) {
        expectTasks(setUp(course), golden[course], course);
    }
}

TEST_F(CourseScene, ACourseIdOutsideZeroToNineGetsOnlyTheItemTextureEffects) {
    // The three ids are the first one past the range, a negative one and the largest positive
    // halfword.
    for (const int16_t course : {int16_t{10}, int16_t{-1}, int16_t{0x7FFF}}) {
        // A marker value that none of the fade colours has as its red, so a colour written for an
        // unknown course would show.
        world.memory.set_u8(fogColor, 7);
        expectTasks(setUp(course), {kItemEffects}, course);
        EXPECT_EQ(world.memory.u8(fogColor), 7) << "no fade colour";
    }
}

// What the conditions leave of the course's optional objects.
struct Optional {
    // The expected values fill these fields by position: {1, 12, 0, 0, 1, 0, 0} means the
    // collectible sprites, twelve pickups and the texture markers, with no coins, rings, thrown
    // obstacle or flyover.
    int collectibles, pickups, coins, rings, markers, trail, flyover;
    bool operator==(const Optional&) const = default;
};

// Reduces a task list to counts per callback, so that the condition rows need not repeat order,
// ids or the course's fixed objects.
Optional optionalObjects(const std::vector<TaskRow>& tasks) {
    auto count = [&](uint32_t callback) {
        return static_cast<int>(
            std::count_if(tasks.begin(), tasks.end(), [&](const TaskRow& r) { return r.callback == callback; }));
    };
    // The counts have to stay in the order of Optional's fields, since they are assigned by
    // position.
    return {count(addr::initCourseCollectibleSprites), count(addr::initRacePickup),
            count(addr::initRaceCourseCoinMarkers),    count(addr::initRaceScoreAttackRings),
            count(addr::initCourseTextureMarkers),     count(addr::initRaceUiThrownTrailObstacle),
            count(addr::initRaceIntroFlyoverActor)};
}

// Changes the settings a little at a time against a plain race. On course 0 a mode, demo, lesson
// or preview removes both pickups and collectibles, while course 9 keeps them for the title demo
// and for lessons 0, 7 and 8. The two off settings take effect with two or three players and are
// ignored with one.
TEST_F(CourseScene, ConditionsDecideThePickupsScoreObjectsMarkersObstacleAndFlyover) {
    struct Row {
        const char* what;
        int16_t course;
        Inputs in;
        Optional want;
    };
    // Rows come in pairs or small groups that differ in one condition. Course 1 with two players
    // shows the two off settings are separate: pickupsOff takes the pickups from 12 to 0 and
    // leaves the collectible sprites, collectiblesOff does the reverse, and the thrown obstacle
    // stays in both cases.
    const Row rows[] = {
        {"course 0, a race", 0, {}, {1, 12, 0, 0, 1, 0, 0}},
        {"course 0, mode 1 race type 0: coins and markers", 0, {.mode = 1}, {0, 0, 1, 0, 1, 0, 0}},
        {"course 0, mode 1 race type 1: rings, no markers", 0, {.mode = 1, .raceType = 1}, {0, 0, 0, 1, 0, 0, 0}},
        {"course 0, mode 1 race type 2: neither", 0, {.mode = 1, .raceType = 2}, {0, 0, 0, 0, 1, 0, 0}},
        {"course 0, mode 2", 0, {.mode = 2}, {0, 0, 0, 0, 1, 0, 0}},
        {"course 0, title demo", 0, {.titleDemo = 1}, {0, 0, 0, 0, 1, 0, 0}},
        {"course 0, lesson 7", 0, {.lesson = 7}, {0, 0, 0, 0, 1, 0, 0}},
        {"course 0, mode preview", 0, {.preview = 3}, {0, 0, 0, 0, 1, 0, 0}},
        {"course 9, lesson 0", 9, {}, {1, 6, 0, 0, 0, 0, 0}},
        {"course 9, lesson 7", 9, {.lesson = 7}, {1, 6, 0, 0, 0, 0, 0}},
        {"course 9, lesson 8", 9, {.lesson = 8}, {1, 6, 0, 0, 0, 0, 0}},
        {"course 9, lesson 3", 9, {.lesson = 3}, {0, 0, 0, 0, 0, 0, 0}},
        {"course 9, lesson 9", 9, {.lesson = 9}, {0, 0, 0, 0, 0, 0, 0}},
        {"course 9, title demo counts not", 9, {.titleDemo = 1}, {1, 6, 0, 0, 0, 0, 0}},
        {"course 9, mode 1 race type 1", 9, {.mode = 1, .raceType = 1}, {0, 0, 0, 1, 0, 0, 0}},
        {"course 1, a race", 1, {}, {1, 12, 0, 0, 1, 1, 0}},
        {"course 1, mode preview: no obstacle", 1, {.preview = 1}, {0, 0, 0, 0, 1, 0, 0}},
        {"course 1, mode 1 race type 0", 1, {.mode = 1}, {0, 0, 1, 0, 1, 0, 0}},
        {"course 1, two players, pickups off: obstacle stays",
         1,
         {.players = 2, .pickupsOff = 1},
         {1, 0, 0, 0, 1, 1, 0}},
        {"course 1, two players, collectibles off", 1, {.players = 2, .collectiblesOff = 1}, {0, 12, 0, 0, 1, 1, 0}},
        {"course 1, one player, both off: ignored", 1, {.pickupsOff = 1, .collectiblesOff = 1}, {1, 12, 0, 0, 1, 1, 0}},
        {"course 2, mode 1: no score objects", 2, {.mode = 1}, {0, 0, 0, 0, 0, 0, 0}},
        {"course 3, one player: flyover", 3, {}, {1, 16, 0, 0, 0, 0, 1}},
        {"course 3, four players: no flyover", 3, {.players = 4}, {1, 16, 0, 0, 0, 0, 0}},
        {"course 6, three players, both off",
         6,
         {.players = 3, .pickupsOff = 1, .collectiblesOff = 1},
         {0, 0, 0, 0, 0, 0, 0}},
        {"course 7, mode 1 race type 0: nothing", 7, {.mode = 1}, {0, 0, 0, 0, 0, 0, 0}},
        {"course 8, mode 1 race type 1", 8, {.mode = 1, .raceType = 1}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        // setUp restarts the scheduler and writes the whole of Inputs again, so no setting leaks
        // from one row into the next.
        const Optional got = optionalObjects(setUp(row.course, row.in));
        EXPECT_EQ(got, row.want) << row.what << ": got " << got.collectibles << " " << got.pickups << " " << got.coins
                                 << " " << got.rings << " " << got.markers << " " << got.trail << " " << got.flyover;
    }
}

TEST_F(CourseScene, ScoreAttackRingsRunAtPriorityOne) {
    const std::vector<TaskRow> tasks = setUp(0, {.mode = 1, .raceType = 1});
    // Priority 1 sorts behind the scene's tasks at 100, so the rings are looked for at the end of
    // the list.
    EXPECT_TRUE(matches(tasks.back(), {addr::initRaceScoreAttackRings, 0, 1, kAnyId})) << describe(tasks.back());
}

TEST_F(CourseScene, PickupIdsZeroTo106ButFourSitOnExactlyOneCourseEach) {
    // Maps a pickup id to the course it was found on. The ids are read from the scene table
    // itself, without running the set-up, so no game setting can hide one.
    std::map<int, int> courses;
    for (uint32_t course = 0; course < 10; ++course) {
        for (const uint8_t id : course::courseScene(course).pickups) {
            // Checked before the id is stored, because the assignment below would replace the
            // first course without a trace.
            EXPECT_EQ(courses.count(id), 0u) << "pickup " << int{id} << " on two courses";
            courses[id] = static_cast<int>(course);
        }
    }
    // The second half of the proof: an id that no course uses would pass the duplicate check
    // above. Of the 107 ids from 0 to 106 four are absent, which leaves 103, the sum of the
    // pickups in the ten golden lists.
    for (int id = 0; id <= 106; ++id) {
        const bool absent = id == 58 || id == 62 || id == 76 || id == 77;
        EXPECT_EQ(courses.count(id), absent ? 0u : 1u) << "pickup " << id;
    }
    EXPECT_TRUE(course::courseScene(7).pickups.empty());
}

TEST_F(CourseScene, FadeColourPerCourse) {
    // The three colour bytes stand one after another at fogColor; the fog start is a separate
    // halfword.
    struct Fade {
        uint8_t r, g, b;
        uint16_t fogStart;
    };
    // Indexed by course id. The fog starts at 996 except on course 6, where it starts at 950.
    const Fade fades[10] = {{128, 192, 255, 996}, {255, 128, 0, 996},   {0, 0, 50, 996},      {130, 175, 255, 996},
                            {0, 0, 64, 996},      {240, 230, 190, 996}, {255, 255, 255, 950}, {255, 255, 255, 996},
                            {255, 255, 255, 996}, {32, 64, 80, 996}};
    for (int16_t course = 0; course < 10; ++course) {
        // The returned list is not needed here; the call is made for the colour and fog start it
        // leaves in memory.
        setUp(course);
        const Fade& f = fades[course];
        EXPECT_EQ(world.memory.bytes(fogColor, 3), (std::vector<uint8_t>{f.r, f.g, f.b})) << "course " << course;
        EXPECT_EQ(world.memory.u16(fogStart), f.fogStart) << "course " << course;
    }
}

TEST_F(CourseScene, PenguinsAndTheObstacleCarryTheirPlaces) {
    setUp(1);
    std::vector<uint32_t> penguins;
    uint32_t obstacle = 0;
    // Walks the links directly because the record addresses are needed to read the fields, and
    // tasks() returns rows without them. The next link is the word at offset 4.
    for (uint32_t task = world.memory.u32(callbackTaskListHead + 4); task != 0; task = world.memory.u32(task + 4)) {
        const uint32_t callback = world.memory.u32(task + callback_task::callback);
        if (callback == addr::initPatrolPenguin) {
            penguins.push_back(task);
        } else if (callback == addr::initRaceUiThrownTrailObstacle) {
            obstacle = task;
        }
    }
    // Fatal, because the loop below indexes nine entries.
    ASSERT_EQ(penguins.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        // The penguin at position i in the list has to carry beat i of the table, so this checks
        // the order of creation as well as the values.
        const course::PatrolPenguinBeat& beat = course::kCourse1PatrolPenguins[i];
        // The first end of the beat has its x and z at 0x24 and 0x2C, the second at 0x30 and 0x38.
        EXPECT_EQ(world.memory.u32(penguins[i] + 0x24), beat.xA) << i;
        EXPECT_EQ(world.memory.u32(penguins[i] + 0x2C), beat.zA) << i;
        EXPECT_EQ(world.memory.u32(penguins[i] + 0x30), beat.xB) << i;
        EXPECT_EQ(world.memory.u32(penguins[i] + 0x38), beat.zB) << i;
        EXPECT_EQ(world.memory.s16(penguins[i] + 0x3C), 23) << i;
    }
    // Two literals pin the table itself. The loop above compares records with that same table and
    // would not notice a value changed in both.
    EXPECT_EQ(course::kCourse1PatrolPenguins[5].xA, 0xF25E41BFu);
    EXPECT_EQ(course::kCourse1PatrolPenguins[8].zB, 0xEBF8B05Eu);
    ASSERT_NE(obstacle, 0u);
    EXPECT_EQ(world.memory.u32(obstacle + 0x18), 0x2290CDA1u);
    EXPECT_EQ(world.memory.u32(obstacle + 0x20), 0xC5F82815u);
    EXPECT_EQ(world.memory.s16(obstacle + 0x24), 89);
    // The heading is turned by half a circle and wrapped to 12 bits: 2800 + 2048 = 4848, less 4096
    // gives 752.
    EXPECT_EQ(world.memory.s16(obstacle + 0x26), (2800 + 2048) & 0xFFF);
}

TEST_F(CourseScene, AFullQuotaDropsOnlyTheTasksItCannotHold) {
    // Layout 1 gives kind 0 a hundred records: take all but five.
    initCallbackTaskScheduler(world.rdram(), 1);
    // The fillers have priority 50, so they sort behind the scene's tasks at 100 although they
    // were created first.
    for (int i = 0; i < 95; ++i) {
        // A zero return means that no record was free, and then the count of five left over would
        // be wrong.
        ASSERT_NE(createCallbackTask(world.rdram(), addr::noopCallbackTask, 0, 50), 0u);
    }
    auto& m = world.memory;
    // The settings are written here and not through setUp, which would restart the scheduler and
    // give the 95 records back.
    m.set_u16(raceSession + race_session::courseId, 4);
    m.set_u8(raceSession + race_session::playerCount, 1);
    world.call(fn::initRaceCourseSceneTasks);
    const std::vector<TaskRow> tasks = world.tasks();
    // 95 fillers, five scene tasks of kind 0 and the item effects of kind 5 make 101.
    ASSERT_EQ(tasks.size(), 101u);
    EXPECT_TRUE(matches(tasks[0], kItemEffects)) << "kind 5 has its own quota";
    EXPECT_TRUE(matches(tasks[4], T(addr::initWhirlaLandCarousel, 0))) << describe(tasks[4]);
    // The last of the five free records: the model, the scenery, the gate and the carousel took
    // the four before it. The spinning cabin ride, next in course 4's golden list, finds none.
    EXPECT_TRUE(matches(tasks[5], T(addr::initWhirlaLandFerrisWheel, 0))) << describe(tasks[5]);
    // The fillers begin right after the ferris wheel, so none of the later scene tasks got in.
    EXPECT_EQ(tasks[6].callback, addr::noopCallbackTask);
    // Course 4's colour: a task that cannot be created does not end the set-up early.
    EXPECT_EQ(m.bytes(fogColor, 3), (std::vector<uint8_t>{0, 0, 64})) << "the fade colour is still set";
}

}  // namespace
