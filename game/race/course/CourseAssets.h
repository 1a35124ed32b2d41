#pragma once
// The ROM ranges of the race's assets: the blocks of each course, the blocks
// every race loads whatever its course, and the character blocks outside the
// per-character range tables (which are game data, read in place). Offsets are
// those of the player's ROM image; the loaders (loadRaceCourseAssets,
// loadRaceCharacterAssets) put each block into its assetHandles slot.

#include <cstdint>

namespace game::course {

struct RomRange {
    uint32_t start;
    uint32_t end;  // one past; 0 with start 0 for no block
    constexpr uint32_t size() const { return end - start; }
    constexpr bool present() const { return end != 0; }
};

inline constexpr uint32_t kCourseSceneCount = 10;

// One course's blocks: the raw model block (slot 8, locked), the compressed
// model data (slot 9), the compressed collision mesh (slot 27) and the
// compressed intro and banner block (slot 29; course 7 has none).
struct CourseAssetRanges {
    RomRange model;
    RomRange modelData;
    RomRange mesh;
    RomRange extras;
};

inline constexpr uint32_t kCourseExtrasAssetSlot = 29;

inline constexpr CourseAssetRanges kCourseAssetRanges[kCourseSceneCount] = {
    {{0x0E35C0, 0x0EC9A0}, {0x163410, 0x171480}, {0x21D9D0, 0x222500}, {0x1EC0F0, 0x1EC4A0}},
    {{0x0EC9A0, 0x0F6160}, {0x171480, 0x17D220}, {0x222500, 0x2274A0}, {0x1EC4A0, 0x1EC810}},
    {{0x0F6160, 0x0FEDA0}, {0x17D220, 0x186910}, {0x2274A0, 0x22AE50}, {0x1EC810, 0x1ECD00}},
    {{0x0FEDA0, 0x10AAB0}, {0x186910, 0x197490}, {0x22AE50, 0x2308E0}, {0x1ECD00, 0x1ED910}},
    {{0x10AAB0, 0x118670}, {0x197490, 0x1A5620}, {0x2308E0, 0x2349E0}, {0x1ED910, 0x1EDC80}},
    {{0x118670, 0x125C90}, {0x1A5620, 0x1B3160}, {0x2349E0, 0x23A7D0}, {0x1EDC80, 0x1EE060}},
    {{0x125C90, 0x131A90}, {0x1B3160, 0x1C24B0}, {0x23A7D0, 0x23E9D0}, {0x1EE060, 0x1EEEA0}},
    {{0x131A90, 0x1384B0}, {0x1C24B0, 0x1C9630}, {0x23E9D0, 0x23FCC0}, {0, 0}},
    {{0x1384B0, 0x13F3B0}, {0x1C9630, 0x1D3070}, {0x23FCC0, 0x241160}, {0x1EEEA0, 0x1EF1D0}},
    {{0x13F3B0, 0x145380}, {0x1D3070, 0x1D82B0}, {0x241160, 0x2427D0}, {0x1EF1D0, 0x1EF530}},
};

// A block and the slot it goes to.
struct SlotRange {
    uint32_t slot;
    RomRange range;
};

// Every race: the course objects' raw models (locked), then three compressed
// blocks in this order.
inline constexpr SlotRange kCourseObjectModels = {10, {0x147910, 0x14B450}};
inline constexpr SlotRange kCommonRaceBlocks[] = {
    {11, {0x1D82B0, 0x1DCED0}},
    {28, {0x1E74E0, 0x1EC0F0}},
    {42, {0x5DAF30, 0x5DB9D0}},
};

// The character blocks every race loads: the raw board and common racer block
// (not locked), the compressed board models, and after the racers' own blocks
// the compressed item projectiles.
inline constexpr SlotRange kCharacterCommonModels = {12, {0x14B450, 0x1502A0}};
inline constexpr SlotRange kBoardModels = {13, {0x1EF530, 0x1F1A90}};
inline constexpr SlotRange kItemProjectileModels = {30, {0x243270, 0x245A80}};

// The racer's own slots, by record index.
inline constexpr uint32_t kRacerModelAssetSlot = 14;
inline constexpr uint32_t kRacerModelDataAssetSlot = 18;
inline constexpr uint32_t kRacerMotionAssetSlot = 22;

}  // namespace game::course
