#pragma once
// Where the course world keeps its state and reads its game data in RDRAM: the
// pointers into the loaded collision mesh with the scratch words of the course
// queries and wall resolvers, the per-course record of the game data, the
// collision mesh's record layouts and the course id it is indexed by.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game::course {

// ---- RaceCourseMeshState: 0x80121B90 to 0x80121BCF ----
inline constexpr uint32_t raceCourseMeshState = 0x80121B90;
inline constexpr Cell<uint32_t> raceCourseMeshVertices{0x80121B90};  // u32: address of vertex 0
inline constexpr Cell<uint32_t> raceCourseMeshPolygons{0x80121B94};  // u32: address of polygon 0
inline constexpr Cell<uint32_t> raceCourseMeshSurfaces{0x80121B98};  // u32: address of surface 0
inline constexpr Cell<int32_t> raceCourseQuerySine{0x80121B9C};      // s32: sine of the last heading used
inline constexpr Cell<int32_t> raceCourseQueryCosine{0x80121BA0};    // s32: its cosine
// The resolver scratch: three (x, y, z) vectors of s32, only x and z used.
inline constexpr Cell<int32_t> raceCourseBoundaryPointX{0x80121BA8};     // centre - edge start, x
inline constexpr Cell<int32_t> raceCourseBoundaryPointZ{0x80121BB0};     // the same, z; then the distance d
inline constexpr Cell<int32_t> raceCourseBoundaryEdgeX{0x80121BB4};      // edge end - edge start, x
inline constexpr Cell<int32_t> raceCourseBoundaryEdgeZ{0x80121BBC};      // the same, z; then the penetration p
inline constexpr Cell<int32_t> raceCourseResolvedPositionX{0x80121BC0};  // the body centre being resolved
inline constexpr Cell<int32_t> raceCourseResolvedPositionZ{0x80121BC8};
inline constexpr uint32_t kRaceCourseMeshStateSize = 0x40;

// ---- The course id: RaceSession +0x00 (s16) ----
inline constexpr Cell<int16_t> raceCourseId{0x80121B50};

// ---- raceCourseInfoTable: one 72-byte RaceCourseInfo per course id ----
// Also known as raceCourseRecordTable (the racer's name) and courseProgressTable
// (the HUD's name).
inline constexpr uint32_t raceCourseInfoTable = 0x800B9540;
inline constexpr uint32_t raceCourseRecordTable = raceCourseInfoTable;
inline constexpr uint32_t courseProgressTable = raceCourseInfoTable;
inline constexpr uint32_t kRaceCourseInfoSize = 72;

namespace race_course_info {
inline constexpr Field<int16_t> finishSurface{0x00};  // s16; the racer's "finish section", the HUD's courseLength
inline constexpr Field<int16_t> finishSection{finishSurface};
inline constexpr uint32_t courseLength = finishSurface;
inline constexpr uint32_t progressPointCount = finishSurface;
inline constexpr uint32_t defaultLapCount = 0x02;              // s16
inline constexpr Field<int16_t> launchRampExitSurface{0x04};   // s16
inline constexpr VectorField<int32_t> liftExitPosition{0x08};  // 3 x s32: the launch-ramp exit point
inline constexpr uint32_t launchRampExitPosition = liftExitPosition;
inline constexpr Field<int16_t> liftExitYaw{0x14};  // s16: the exit heading
inline constexpr uint32_t launchRampExitHeading = liftExitYaw;
inline constexpr Field<int16_t> launchRampYaw{0x16};  // s16: the ramp heading
inline constexpr Field<int32_t> finishTargetX{0x18};  // s32: steering target on the finish surface
inline constexpr Field<int32_t> finishTargetZ{0x1C};  // s32
inline constexpr Field<int32_t> launchRampPointX{finishTargetX};
inline constexpr Field<int32_t> launchRampPointZ{finishTargetZ};
inline constexpr uint32_t launchRampPosition = 0x20;         // 3 x s32
inline constexpr uint32_t courseStartCameraPoint = 0x2C;     // 3 x s32
inline constexpr Field<int16_t> reversedSurfaceLast{0x38};   // s16
inline constexpr Field<int16_t> reversedSurfaceFirst{0x3A};  // s16
inline constexpr uint32_t timeTrialSplitPoint = 0x3C;        // s16
inline constexpr Field<int16_t> lastSurfaceIndex{0x3E};      // s16: the highest surface index
inline constexpr Field<int32_t> finishProgressX{0x40};       // s32: the course's reference point
inline constexpr Field<int32_t> finishProgressZ{0x44};       // s32
inline constexpr Field<int32_t> referencePointX{finishProgressX};
inline constexpr Field<int32_t> referencePointZ{finishProgressZ};
}  // namespace race_course_info

// ---- The collision mesh: asset slot 27 of assetHandles ----
inline constexpr uint32_t kRaceCourseMeshAssetSlot = 27;
inline constexpr Cell<int16_t> raceCourseMeshHandle{assetHandles[27]};  // s16

// RaceCourseMeshVertex, 6 bytes: s16 x, y, z (stored value << 17 is the world value).
namespace race_course_vertex {
inline constexpr uint32_t stride = 6;
inline constexpr Field<int16_t> x{0};
inline constexpr Field<int16_t> y{2};
inline constexpr Field<int16_t> z{4};
}  // namespace race_course_vertex

// RaceCourseMeshPolygon, 8 bytes: a triangle.
namespace race_course_polygon {
inline constexpr uint32_t stride = 8;
inline constexpr Field<uint16_t> vertex0{0};       // u16
inline constexpr Field<uint16_t> vertex1{2};       // u16
inline constexpr Field<uint16_t> vertex2{4};       // u16
inline constexpr Field<int8_t> surfaceType{6};     // s8
inline constexpr Field<uint8_t> firstEdgeOpen{7};  // u8
}  // namespace race_course_polygon

// RaceCourseSurface, 28 bytes: one four-cornered cell of the course.
namespace race_course_surface {
inline constexpr uint32_t stride = 28;
inline constexpr Field<int16_t> neighborBack{0x00};    // s16, negative: a wall of kind -link
inline constexpr Field<int16_t> neighborNext{0x02};    // s16
inline constexpr Field<int16_t> neighborSideBD{0x04};  // s16
inline constexpr Field<int16_t> neighborSideAC{0x06};  // s16
inline constexpr uint32_t cornerA = 0x08;              // s16 vertex index
inline constexpr uint32_t cornerB = 0x0A;
inline constexpr uint32_t cornerC = 0x0C;
inline constexpr uint32_t cornerD = 0x0E;
inline constexpr Field<int16_t> originVertex{0x10};   // s16
inline constexpr Field<int16_t> heading{0x12};        // s16 FixedAngle
inline constexpr Field<uint16_t> firstPolygon{0x14};  // u16
inline constexpr Field<uint16_t> polygonEnd{0x16};    // u16
inline constexpr Field<uint16_t> edgeFlags{0x1A};     // u16: rounded wall ends at A, B, C, D (bits 0..3)
}  // namespace race_course_surface

// ---- The race's asset slots (assetHandles) the course reads and fills ----
inline constexpr uint32_t kCourseModelAssetSlot = 8;           // raw: the course model, segment 2
inline constexpr uint32_t kCourseModelDataAssetSlot = 9;       // the course model's second block, segment 3
inline constexpr uint32_t kCourseObjectModelAssetSlot = 10;    // raw: the course objects' models, segment 2
inline constexpr uint32_t kCourseObjectDataAssetSlot = 11;     // their second block, segment 3
inline constexpr uint32_t kCourseSceneryMatrixAssetSlot = 34;  // the scenery placements' matrices
inline constexpr uint32_t kCoursePropMatrixAssetSlot = 35;     // the prop placements' matrices

// ---- Game data the course's drawers read in place ----
// The 64-byte identity console matrix of the course model: the kernel's
// identityMatrixTemplate.
inline constexpr uint32_t identityConsoleMatrix = identityMatrixTemplate;
// The identity FixedTransform the backdrop matrix starts from: the kernel's
// fixed transform template.
inline constexpr uint32_t identityFixedTransform = kFixedTransformTemplateAddress;
// One u32 per course id: the address of its scenery placement list.
inline constexpr TableCell<uint32_t> raceCourseSceneryLists{0x800DA73C};
// One u32 per model index: the model's display list.
inline constexpr TableCell<uint32_t> raceCourseSceneryDisplayLists{0x800DA1C0};
// One u32 per prop task user id: the address of its prop placement list.
inline constexpr TableCell<uint32_t> raceCoursePropModelLists{0x800D7754};

// RaceCourseSceneryObject, 20 bytes: a placement of scenery and prop lists.
namespace race_course_scenery_object {
inline constexpr uint32_t stride = 20;
inline constexpr Field<int16_t> model{0x00};  // s16; -1 ends the list
inline constexpr Field<int32_t> x{0x04};      // s32 16.16, then y and z
inline constexpr Field<int32_t> y{0x08};
inline constexpr Field<int32_t> z{0x0C};
inline constexpr Field<int16_t> heading{0x10};  // s16 FixedAngle about Y
inline constexpr int16_t kEndOfList = -1;
}  // namespace race_course_scenery_object

// ---- raceCharacterAssetRomRanges: three tables of six (u32 start, u32 end) ----
inline constexpr uint32_t raceCharacterModelRomRanges = 0x800D4020;      // raw, slots 14 + racer
inline constexpr uint32_t raceCharacterModelDataRomRanges = 0x800D4050;  // compressed, slots 18 + racer
inline constexpr uint32_t raceCharacterMotionRomRanges = 0x800D4080;     // compressed, slots 22 + racer
inline constexpr uint32_t raceCharacterAssetRomRanges = raceCharacterModelRomRanges;
inline constexpr uint32_t kRaceCharacterCount = 6;
inline constexpr uint32_t kRaceCharacterRomRangeSize = 8;

// ---- Main-menu settings the scene set-up reads (the kernel clears them) ----
// Nonzero removes the pickups, resp. the collectible sprites, of a race of more
// than one player: the low byte of the kernel's mainMenuSettingsWord and its
// mainMenuSettingsByte.
inline constexpr Cell<uint8_t> pickupsOffSetting{mainMenuSettingsWord + 1};   // u8
inline constexpr Cell<uint8_t> collectiblesOffSetting{mainMenuSettingsByte};  // u8

// ---- Kernel cells under the names the course's drawers give them ----
inline constexpr uint32_t renderCallbackQueues = sceneLayerRenderQueues;   // the eight numbered queues
inline constexpr uint32_t preRenderCallbackQueue = farSceneRenderQueue;    // run before them in each viewport
inline constexpr Cell<uint8_t> isFirstViewportPass{firstViewportPending};  // u8
// The RaceCamera words that hold the negated eye position (s32 x, y, z).
namespace race_camera_eye {
inline constexpr VectorField<uint32_t> negated{0x44};  // u32[3], one with negatedX, negatedY and negatedZ
inline constexpr Field<uint32_t> negatedX{0x44};
inline constexpr uint32_t negatedY = 0x48;
inline constexpr Field<uint32_t> negatedZ{0x4C};
}  // namespace race_camera_eye

// ---- The course object tasks' own fields (offsets in their CallbackTask) ----
namespace course_model_task {
inline constexpr Field<uint32_t> backdropMatrix{0x44};  // u32: this viewport's backdrop matrix, or 0
}
namespace course_scenery_task {
inline constexpr Field<uint32_t> sceneryMatrices{0x18};  // u32: base of the placement matrices, or 0
}
namespace course_prop_task {
inline constexpr Field<uint32_t> propMatrices{0x18};  // u32: base of the placement matrices, or 0
}

}  // namespace game::course
