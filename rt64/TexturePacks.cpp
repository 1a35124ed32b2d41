// Texture packs: the hash of a tile's texture, the DDS reader and the store of
// replacement images loaded from pack folders.

#include "rt64/TexturePacks.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace RT64 {

namespace {

// Computes the hash that names a tile's texture, decodes replacement images and keeps them in one
// shared texel array. load walks the pack folders in order, takes each hash from the file name,
// decodes the file and appends its texels, while the index maps the hash to an offset and size.
// texture_hash yields the value to pass to find when a tile is drawn. The generation number
// changes with the contents, telling holders of a copy to refresh it.
constexpr uint32_t kMaxSide = 8192;
// What all packs together may hold: 1 GiB of texels.
constexpr uint64_t kMaxTexels = uint64_t{1} << 28;

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters.
uint32_t le32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// "0123456789abcdef.dds" (either case) gives the hash.
bool hash_of_name(const std::string& name, uint64_t* hash) {
    // Sixteen digits and a four-character extension make 20.
    if (name.size() != 20)
        return false;
    std::string extension = name.substr(16);
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension != ".dds")
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < 16; ++i) {
        const char c = name[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        // Each digit shifts the earlier ones up by four bits, so a name ending in "2f" after zeros
        // gives 2 * 16 + 15 = 47.
        v = v << 4 | digit;
    }
    *hash = v;
    return true;
}

}  // namespace

bool decode_dds(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    constexpr size_t kHeader = 128;
    // The length test comes first so that the fixed offsets read here and below lie inside the
    // buffer. 124 and 32 are the sizes DDS headers state for themselves and their pixel format.
    if (size < kHeader || std::memcmp(bytes, "DDS ", 4) != 0 || le32(bytes + 4) != 124 || le32(bytes + 76) != 32)
        return false;
    const uint32_t flags = le32(bytes + 80), bits = le32(bytes + 88);
    const uint32_t red = le32(bytes + 92), green = le32(bytes + 96), blue = le32(bytes + 100),
                   alpha = le32(bytes + 104);
    // The format must be flagged as plain RGB and not as a FourCC, which marks compressed data.
    if ((flags & 0x40) == 0 || (flags & 0x4) != 0 || bits != 32 || green != 0x0000FF00 || alpha != 0xFF000000)
        return false;
    const bool rgba_order = red == 0x000000FF && blue == 0x00FF0000;
    const bool bgra_order = red == 0x00FF0000 && blue == 0x000000FF;
    if (!rgba_order && !bgra_order)
        return false;
    const uint32_t h = le32(bytes + 12), w = le32(bytes + 16);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
        return false;
    // With sides up to 8192 this is at most 256 MiB. Bytes beyond it, such as smaller mip levels,
    // are ignored.
    const uint64_t length = uint64_t{w} * h * 4;
    if (size - kHeader < length)
        return false;
    rgba.assign(bytes + kHeader, bytes + kHeader + length);
    // Swaps blue and red in place so that callers see one channel order.
    if (bgra_order)
        for (size_t i = 0; i < rgba.size(); i += 4)
            std::swap(rgba[i], rgba[i + 2]);
    width = w;
    height = h;
    return true;
}

uint64_t texture_hash(const RdpState& rdp, const TileDescriptor& tile) {
    // Tile corners carry two fraction bits and are inclusive: uls 0 and lrs 124 give texels 0 to
    // 31, a width of 32.
    const uint32_t sl = tile.uls >> 2, tl = tile.ult >> 2, sh = tile.lrs >> 2, th = tile.lrt >> 2;
    if (sh < sl || th < tl)
        return 0;
    const uint32_t width = sh - sl + 1, height = th - tl + 1;
    // siz 0 to 3 means 4, 8, 16 or 32 bits a texel, rounded up to whole bytes: 5 texels of 4 bits
    // take 3 bytes.
    const uint32_t row_bytes = (width * (4u << tile.siz) + 7) / 8;
    const uint32_t stride = tile.line * 8u * (tile.siz == 3 ? 2u : 1u);
    // Odd rows lie in TMEM with their word halves swapped. The XOR undoes this, so byte 0 of an
    // odd row is read from offset 4, and the hash sees RDRAM order.
    const uint32_t swap = tile.siz == 3 ? 8u : 4u;
    const uint32_t base = tile.tmem * 8u;
    // A tile never addresses more than TMEM holds: rows past 4 KiB are left out.
    uint8_t bytes[kTmemBytes + 512];
    uint32_t n = 0;
    for (uint32_t r = 0; r < height && n + row_bytes <= kTmemBytes; ++r) {
        const uint32_t mask = (r & 1) ? swap : 0;
        for (uint32_t b = 0; b < row_bytes; ++b)
            bytes[n++] = rdp.tmem[((base + r * stride + b) ^ mask) & 0xFFF];
    }
    const bool tlut = (rdp.other_mode_h >> 15) & 1;
    if (tlut && tile.siz <= 1) {
        const uint32_t entries = tile.siz == 0 ? 16 : 256, first = tile.siz == 0 ? tile.palette * 16u : 0;
        for (uint32_t i = 0; i < entries; ++i) {
            // Palette entries sit in the upper half of TMEM, 8 bytes apart, and the first 2 bytes
            // of each are hashed. Palette 3, entry 2 is index 50, at 2048 + 400 = 2448.
            const uint32_t at = 2048 + ((first + i) & 255) * 8;
            bytes[n++] = rdp.tmem[at];
            bytes[n++] = rdp.tmem[at + 1];
        }
    }
    const uint64_t hash = XXH3_64bits(bytes, n);
    // 0 is kept for an empty tile, so a real hash of 0 becomes 1.
    return hash == 0 ? 1 : hash;
}

void TexturePackStore::clear() {
    // Clearing an empty store leaves the generation alone and so causes no needless new copy.
    if (index_.empty() && texels_.empty())
        return;
    index_.clear();
    texels_.clear();
    texels_.shrink_to_fit();
    ++generation_;
}

// The pointer refers into the index and lasts until the next load or clear.
const TexturePackStore::Replacement* TexturePackStore::find(uint64_t hash) const {
    auto found = index_.find(hash);
    return found != index_.end() ? &found->second : nullptr;
}

void TexturePackStore::load(const std::vector<Application::TexturePackLocation>& packs) {
    clear();
    // Raised even if clear() had nothing to drop, so each load gives a new generation, including
    // one that stops early.
    ++generation_;
    namespace fs = std::filesystem;
    std::vector<uint8_t> file, rgba;
    for (const Application::TexturePackLocation& pack : packs) {
        const fs::path folder = pack.base.empty() ? fs::path(pack.path) : fs::path(pack.path) / pack.base;
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            std::fprintf(stderr, "RT64: texture pack \"%s\" is not a folder; skipped\n", folder.string().c_str());
            continue;
        }
        // Folder links are not followed, so a pack cannot reach outside itself through one.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
        // increment overwrites any error left by the file checks, so a bad file is only skipped,
        // while a failed step ends this folder's walk.
        for (; !error && it != end; it.increment(error)) {
            uint64_t hash = 0;
            if (!it->is_regular_file(error) || !hash_of_name(it->path().filename().string(), &hash))
                continue;
            if (index_.contains(hash))
                continue;  // an earlier pack has this texture
            std::ifstream in(it->path(), std::ios::binary);
            const uintmax_t size = it->file_size(error);
            // The limit is a 128-byte header plus the largest image, tested before the buffer is
            // sized from the file.
            if (!in || error || size > 128 + uint64_t{kMaxSide} * kMaxSide * 4) {
                std::fprintf(stderr, "RT64: texture pack image \"%s\" cannot be read; skipped\n",
                             it->path().string().c_str());
                continue;
            }
            file.resize(size);
            in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(size));
            uint32_t width = 0, height = 0;
            if (!in || !decode_dds(file.data(), file.size(), rgba, width, height)) {
                std::fprintf(stderr,
                             "RT64: texture pack image \"%s\" is not an uncompressed 32-bit DDS file; skipped\n",
                             it->path().string().c_str());
                continue;
            }
            // The limit counts texels of 4 bytes, which also keeps every offset within 32 bits.
            if (texels_.size() + uint64_t{width} * height > kMaxTexels) {
                std::fprintf(stderr,
                             "RT64: texture packs hold more than 1 GiB of images; \"%s\" and later ones are left out\n",
                             it->path().string().c_str());
                // Stops all remaining packs; the images loaded so far stay usable.
                return;
            }
            // The offset is the array's size before it grows: after a single 64 x 64 image the
            // next starts at 4096.
            const Replacement r{static_cast<uint32_t>(texels_.size()), width, height};
            texels_.resize(texels_.size() + size_t{width} * height);
            std::memcpy(texels_.data() + r.offset, rgba.data(), rgba.size());
            index_.emplace(hash, r);
        }
    }
}

}  // namespace RT64
