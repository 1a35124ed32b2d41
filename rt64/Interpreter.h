#pragma once
// The display-list interpreter: the RSP side of F3D and F3DEX 1.x (matrices,
// vertices with lighting, fog and texture coordinates, culling, triangles,
// sub-lists and branches, move-word and move-memory, geometry mode) and the
// RDP commands, turned into a DrawList. Every RDRAM read is bounds-checked;
// bad input is counted, reported once per kind on standard error and skipped.

#include <array>
#include <cstdint>
#include <cstring>

#include "rt64/DrawList.h"
#include "rt64/RT64.h"
#include "rt64/TextureCache.h"
#include "rt64/TexturePacks.h"

namespace RT64 {

class Interpreter {
public:
    // TMEM images go into the cache, which outlives every list.
    Interpreter(const uint8_t* rdram, uint32_t rdram_size, TextureCache* cache);

    void set_microcode(Application::Microcode microcode) { microcode_ = microcode; }
    Application::Microcode microcode() const { return microcode_; }
    // Resets the RSP state (matrices, segments, vertices, geometry mode) for a new task.
    void reset_rsp();
    // The RDP's power-on state.
    void reset_rdp();
    // The RDP state was replaced from outside (a restored savestate): the
    // next draw rebuilds its state, TMEM upload and target.
    void invalidate_rdp() {
        state_dirty_ = tmem_dirty_ = true;
        target_set_ = false;
    }
    // Replacement images for the textures the lists draw (null or empty: none).
    void set_texture_packs(const TexturePackStore* packs) {
        packs_ = packs;
        replacement_tile_valid_ = false;
        state_dirty_ = true;
    }
    // Prints each new texture hash once (for making packs), as developer mode asks.
    void set_report_texture_hashes(bool on) {
        state_dirty_ = state_dirty_ || on != report_hashes_;
        report_hashes_ = on;
    }
    // Starts a workload: the texture cache keeps what this one uses until the next.
    void begin_workload() {
        cache_->begin_workload();
        tmem_dirty_ = state_dirty_ = true;
    }
    // Interprets the list at an RDRAM offset (or segmented/virtual address) into out.
    void run(uint32_t address, DrawList& out);
    // Bytes [offset, offset + size) of RDRAM are read from bytes instead (a
    // copy of the task's list in RDRAM layout) until the copy is cleared with
    // a null pointer.
    void set_list_copy(uint32_t offset, const uint8_t* bytes, uint32_t size) {
        copy_ = bytes;
        copy_offset_ = offset;
        copy_size_ = bytes != nullptr ? size : 0;
    }
    // One RDP command outside a list (synthetic workloads).
    void rdp_command(uint32_t w0, uint32_t w1, DrawList& out);

    RdpState rdp;
    InputReport report;
    // Upper bound on commands per task: a branch chain longer than this is endless.
    static constexpr uint32_t kCommandBudget = 4'000'000;

private:
    struct Vertex {
        float clip[4];  // x, y, z, w after the model-view-projection
        // Colour, texels and the screen position under the viewport of
        // viewport_stamp.
        GpuVertex gpu{};
        uint32_t viewport_stamp = 0;
        bool loaded = false;
    };
    struct Light {
        float color[3];
        float direction[3];
    };

    bool read_ok(uint32_t offset, uint32_t length);
    uint32_t read_u32(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, source(offset, 4) + (offset & 3), 4);
        return v;
    }
    uint16_t read_u16(uint32_t offset) const {
        uint16_t v;
        std::memcpy(&v, source(offset, 2) + ((offset & 3) ^ 2), 2);
        return v;
    }
    uint8_t read_u8(uint32_t offset) const { return source(offset, 1)[(offset & 3) ^ 3]; }
    uint32_t segmented(uint32_t address) const;
    void flag(uint32_t& counter, const char* what, uint32_t value);

    void command(uint32_t w0, uint32_t w1, uint32_t& pc, DrawList& out);
    void load_matrix(uint32_t address, uint32_t params);
    void load_vertices(uint32_t address, uint32_t first, uint32_t count);
    // The 16 bytes of each vertex as four host-order words of big-endian data.
    bool vertex_words(uint32_t address, uint32_t count, const uint8_t** words) const;
    void move_memory(uint32_t index, uint32_t address);
    void move_word(uint32_t index, uint32_t offset, uint32_t value);
    void triangle(uint32_t a, uint32_t b, uint32_t c, DrawList& out);
    void texture_rectangle(uint32_t w0, uint32_t w1, uint32_t half1, uint32_t half2, bool flip, DrawList& out);
    void fill_rectangle(uint32_t w0, uint32_t w1, DrawList& out);
    void load_block(uint32_t w0, uint32_t w1);
    void load_tile(uint32_t w0, uint32_t w1);
    void load_tlut(uint32_t w0, uint32_t w1);

    uint32_t current_state(DrawList& out, bool textured, uint32_t tile, bool rect, PipelineKey* key);
    void find_replacement(const TileDescriptor& tile, const uint32_t* tile_words, uint32_t* words);
    void emit(DrawList& out, const GpuVertex* vertices, uint32_t count, const PipelineKey& key);
    RectI scissor_rect() const;
    void ensure_target(DrawList& out);

    // The memory an RDRAM offset's n bytes are read from: the list copy when
    // they lie in it, else RDRAM (the caller checked the range).
    const uint8_t* source(uint32_t offset, uint32_t n) const {
        const uint32_t into = offset - copy_offset_;
        return into < copy_size_ && copy_size_ - into >= n ? copy_ + into - (offset & 3)
                                                           : rdram_ + offset - (offset & 3);
    }

    const uint8_t* rdram_;
    uint32_t rdram_size_;
    TextureCache* cache_;
    const TexturePackStore* packs_ = nullptr;
    bool report_hashes_ = false;
    // The replacement found for the last tile 0 looked up, until TMEM or the tile changes.
    bool replacement_tile_valid_ = false;
    uint32_t replacement_tile_words_[4] = {};
    uint32_t replacement_words_[3] = {};
    std::array<uint64_t, 256> reported_hashes_{};
    uint32_t reported_next_ = 0;
    const uint8_t* copy_ = nullptr;
    uint32_t copy_offset_ = 0, copy_size_ = 0;
    Application::Microcode microcode_ = Application::Microcode::F3DEX;

    // RSP state.
    std::array<float, 16> modelview_{}, projection_{}, mvp_{};
    std::array<std::array<float, 16>, 18> stack_{};
    uint32_t stack_depth_ = 0;
    bool mvp_dirty_ = true;
    std::array<Vertex, 32> vertices_{};
    std::array<uint32_t, 16> segments_{};
    uint32_t geometry_mode_ = 0;
    float viewport_scale_[4] = {640, 480, 511, 0}, viewport_translate_[4] = {640, 480, 511, 0};
    uint32_t viewport_stamp_ = 1;  // changes with the viewport; never 0
    uint32_t texture_scale_s_ = 0xFFFF, texture_scale_t_ = 0xFFFF, texture_tile_ = 0, texture_on_ = 0;
    std::array<Light, 8> lights_{};
    uint32_t light_count_ = 1;
    float lookat_[2][3] = {{1, 0, 0}, {0, 1, 0}};
    int16_t fog_multiplier_ = 0, fog_offset_ = 0;
    uint32_t half1_ = 0, half2_ = 0;
    uint32_t commands_this_task_ = 0;

    // Draw batching. The last state record stands for every draw until a
    // command changes what it is built from (state_dirty_, or tmem_dirty_ for
    // a textured draw), the draw's own inputs differ, or its list is another
    // or was cleared (only current_state adds records, so a list with another
    // count of them is not the one the record went into).
    bool state_dirty_ = true;
    const DrawList* state_list_ = nullptr;
    uint32_t state_count_ = 0;  // the list's records when it was made
    bool state_textured_ = false, state_rect_ = false;
    uint32_t state_tile_ = 0;
    PipelineKey state_key_;
    RectI state_scissor_;
    bool state_reused_ = false;  // the last draw took the record of the draw before it
    bool tmem_dirty_ = true;
    uint32_t last_tmem_base_ = 0;
    bool target_set_ = false;
    FramebufferKey current_target_;
    uint32_t current_depth_ = 0;
    // The last fill of a 16-bit colour image that is not the depth image, as
    // long as nothing else drew into that image: when the depth image is then
    // set to its address, the depth buffer starts as that fill left the
    // memory (a clear that fills the depth buffer's memory before naming it).
    struct DepthFill {
        bool valid = false;
        uint32_t address = 0;
        uint16_t width = 0;
        float value = 1.0f;
        RectI area;
    } depth_fill_;
    void push_depth_clear(DrawList& out, uint32_t address, uint16_t width, float value, const RectI& area);
};

}  // namespace RT64
