#pragma once
// The renderer's semantic-state blob ("3CHP", version 1): a packed
// little-endian header of 4601 bytes (TMEM, tiles, images, modes, colours,
// scissor, colour conversion, chroma key, VI registers, section count) and up
// to one colour and one depth framebuffer section. The blob comes from a
// savestate file, so parse checks every field before anything is applied; the
// ranges it accepts are the kit's own (RT64::rdp), so every state the kit can
// hold is read back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rt64/RT64.h"

namespace reluxui::renderer::semantic {

inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 4601;
inline constexpr size_t kTileRecordSize = 29;
inline constexpr size_t kSectionHeaderSize = 19;
inline constexpr uint32_t kRdramLimit = 0x800000;
inline constexpr uint32_t kMaxSide = 4096;

struct Section {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t pixel_size = 2;     // 2 16-bit, 3 32-bit
    uint8_t format_tag = 0;     // 0 colour, 5 depth
    uint8_t kind = 1;           // 1 colour, 2 depth
    std::vector<uint8_t> data;  // RDRAM layout, host-order words
};

struct State {
    uint64_t request_id = 0;
    // All of it is stored: what the blob has no field for (the chroma key
    // widths) travels in the kit's own per-tile words.
    RT64::RdpState rdp;
    std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi{};
    std::vector<Section> sections;
};

// The blob of a state (header and sections).
std::vector<uint8_t> write(const State& state);

// Fills out and returns true when the header is whole, every field is in the
// kit's range and every section read is whole and well formed; otherwise
// returns false with the reason and leaves out alone. The section list may
// end early: a blob cut between sections or inside one, or holding fewer
// sections than its count, gives the sections before the cut (a section cut
// inside itself is left out, never half read), and bytes after the counted
// sections are ignored; `note`, when given, then says so (empty otherwise).
bool parse(const uint8_t* data, size_t size, State& out, std::string& error, std::string* note = nullptr);

// Bytes of a plane of w x h pixels of pixel size s (2 or 3).
inline uint64_t plane_bytes(uint32_t width, uint32_t height, uint32_t pixel_size) {
    return uint64_t{width} * height * (uint64_t{1} << (pixel_size - 1));
}

// The VI's colour plane when it can be saved (inside RDRAM); width 0 otherwise.
RT64::ViFramebuffer eligible_color_plane(const std::array<uint32_t, RT64::VI_REGISTER_COUNT>& vi);
// Whether the depth image at that address can be saved with the colour plane's size.
bool eligible_depth_plane(uint32_t depth_address, const RT64::ViFramebuffer& color);

}  // namespace reluxui::renderer::semantic
