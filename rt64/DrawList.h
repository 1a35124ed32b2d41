#pragma once
// What the display-list interpreter hands the GPU side: screen-space vertices
// (1x pixels, multiplied by w), per-draw RDP state records in the layout the
// pixel shader reads (TMEM images are named by their texture-cache slot), and
// the ordered operations (draws, target switches, depth clears). A list is
// cleared and refilled every workload; its vectors keep their capacity, so a
// steady frame allocates nothing.

#include <compare>
#include <cstdint>
#include <vector>

#include "rt64/RT64.h"

namespace RT64 {

struct GpuVertex {
    float position[4];
    float color[4];
    float texcoord[2];
    uint32_t state;
    uint32_t pad;
};
static_assert(sizeof(GpuVertex) == 48);

// Words 24 to 26 name a texture-pack replacement of tile 0: its first texel
// plus one (0 for none), its size, and the size of the tile it replaces.
inline constexpr uint32_t kStateWords = 28;
struct DrawState {
    uint32_t words[kStateWords];
};

// Flags (state word 11) the pixel shader reads.
inline constexpr uint32_t kFlagTexture = 1u;
inline constexpr uint32_t kFlagCopy = 2u;
inline constexpr uint32_t kFlagFill = 4u;
inline constexpr uint32_t kFlagFlat = 8u;
inline constexpr uint32_t kFlagColor16 = 16u;  // the colour image holds 16-bit pixels

// The fixed-function blend the final blender cycle needs.
enum class BlendForm : uint32_t { Pass = 0, AddMemoryTimesB = 1, MemoryTimesA = 2, NoMemory = 3, MemoryOnly = 4 };
enum class MemoryFactor : uint32_t { Zero = 0, InvSrcAlpha, One, DstAlpha, SrcAlpha };

struct PipelineKey {
    BlendForm form = BlendForm::Pass;
    MemoryFactor memory = MemoryFactor::Zero;
    bool depth_test = false;
    bool depth_write = false;
    uint32_t packed() const {
        return static_cast<uint32_t>(form) | static_cast<uint32_t>(memory) << 4 | uint32_t{depth_test} << 8 |
               uint32_t{depth_write} << 9;
    }
};

// The state words a draw's pipeline fixes in its pixel shader (see rdp.frag):
// draws whose records agree on them share the pipeline.
inline constexpr uint32_t kVariantWords = 8;
struct PixelVariant {
    uint32_t words[kVariantWords] = {};  // all zero: nothing fixed
    bool operator==(const PixelVariant&) const = default;
    auto operator<=>(const PixelVariant&) const = default;
};
inline PixelVariant pixel_variant(const DrawState& s) {
    const uint32_t* w = s.words;
    return {{1, w[0], w[1], w[2], w[3], w[11], (w[12] & 31u) | (w[16] & 31u) << 8, w[24] != 0 ? 1u : 0u}};
}

struct RectI {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RectI&) const = default;
};

enum class OpType : uint32_t { SetTarget, Draw, ClearDepth };

struct DrawOp {
    OpType type = OpType::Draw;
    uint32_t first_vertex = 0;
    uint32_t vertex_count = 0;
    uint32_t pipeline = 0;  // PipelineKey::packed
    PixelVariant variant;   // Draw
    RectI scissor;          // 1x pixels
    FramebufferKey color;   // SetTarget
    uint32_t depth_address = 0;
    float depth_value = 1.0f;  // ClearDepth
};

struct TargetHeight {
    uint32_t address = 0;
    uint32_t lines = 0;
};

struct DrawList {
    std::vector<GpuVertex> vertices;
    std::vector<DrawState> states;
    std::vector<DrawOp> ops;
    // Lines each colour target needs, by its address (the deepest scissor
    // drawn with); a frame draws into a handful of targets.
    std::vector<TargetHeight> target_heights;

    uint32_t& height_of(uint32_t address) {
        for (TargetHeight& h : target_heights)
            if (h.address == address)
                return h.lines;
        target_heights.push_back({address, 0});
        return target_heights.back().lines;
    }
    uint32_t height_at(uint32_t address) const {
        for (const TargetHeight& h : target_heights)
            if (h.address == address)
                return h.lines;
        return 0;
    }
    void clear() {
        vertices.clear();
        states.clear();
        ops.clear();
        target_heights.clear();
    }
    bool empty() const { return ops.empty(); }
};

}  // namespace RT64
