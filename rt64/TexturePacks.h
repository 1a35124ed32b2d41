#pragma once
// Texture packs: replacement images for the game's textures, drawn in their
// place at their own resolution. A pack is a folder (a mod's folder, or a
// base path inside it) holding files named "<16 hex digits>.dds": the digit
// string is the texture's hash (below), the file an uncompressed 32-bit DDS
// image (RGBA or BGRA masks). Packs earlier in the list win over later ones.
//
// A texture's hash is the XXH3-64 (seed 0) of its texels as the tile
// describes them, in RDRAM byte order: each of the tile's rows of
// ceil(width * bits / 8) bytes, top row first; for colour-indexed tiles
// followed by the palette entries the tile reads (16 or 256 big-endian 16-bit
// values). In developer mode the kit prints each new hash it draws once.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rt64/RT64.h"

namespace RT64 {

// Decodes an uncompressed 32-bit DDS file into RGBA8 rows; false (and nothing
// taken) when its header, masks, sides (1 to 8192) or size do not check out.
bool decode_dds(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);

// The hash a texture pack names the texture of a tile by; 0 when the tile is empty.
uint64_t texture_hash(const RdpState& rdp, const TileDescriptor& tile);

class TexturePackStore {
public:
    struct Replacement {
        uint32_t offset = 0;  // first texel in texels()
        uint32_t width = 0, height = 0;
    };

    // Replaces the loaded packs by these; unreadable files are reported and skipped.
    void load(const std::vector<Application::TexturePackLocation>& packs);
    void clear();
    const Replacement* find(uint64_t hash) const;
    bool empty() const { return index_.empty(); }
    // Every replacement's texels, RGBA8 packed in 32-bit words (R in the low byte).
    const std::vector<uint32_t>& texels() const { return texels_; }
    // Changes each time the packs change, so the GPU copy knows to follow.
    uint64_t generation() const { return generation_; }
    size_t size() const { return index_.size(); }

private:
    std::unordered_map<uint64_t, Replacement> index_;
    std::vector<uint32_t> texels_;
    uint64_t generation_ = 0;
};

}  // namespace RT64
