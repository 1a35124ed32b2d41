// FreeType faces, measurement, glyph rasterising into RGBA surfaces and the
// text texture cache of the setup window.

#include "engine/first_run/Fonts.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>

namespace phc::first_run {

namespace {

// Opens two FreeType faces, measures text by adding up whole-pixel glyph advances, and draws
// strings into SDL textures that it caches. Drawing depends on measuring: measure gives the
// surface width and also sets the face's pixel size, which the metrics and glyph loads in text
// then use. Both walk the same decoded code points and skip characters the face lacks, so their
// widths agree. The weight is in FreeType's 16.16 fixed point, where 600 is 39321600.
constexpr long kWantedWeight = 600L << 16;

FT_Face open_face(FT_Library library, const std::filesystem::path& file) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0) {
        return nullptr;
    }
    return face;
}

// A variable face gets every axis at its default and the weight axis at 600.
void set_display_weight(FT_Library library, FT_Face face) {
    // A face without variation axes keeps its built-in weight.
    if (!FT_HAS_MULTIPLE_MASTERS(face)) {
        return;
    }
    FT_MM_Var* variation = nullptr;
    if (FT_Get_MM_Var(face, &variation) != 0 || variation == nullptr) {
        return;
    }
    // One value per axis, in the face's own order. All are passed to FreeType together, so the
    // other axes need their defaults written in or they would be set to 0.
    std::vector<FT_Fixed> coordinates(variation->num_axis);
    for (FT_UInt i = 0; i < variation->num_axis; ++i) {
        const FT_Var_Axis& axis = variation->axis[i];
        coordinates[i] =
            axis.tag == FT_MAKE_TAG('w', 'g', 'h', 't') ? display_weight(axis.minimum, axis.maximum) : axis.def;
    }
    FT_Set_Var_Design_Coordinates(face, variation->num_axis, coordinates.data());
    // FreeType allocated the description, so it is released here, after the last read of its axes.
    FT_Done_MM_Var(library, variation);
}

}  // namespace

// The lead byte gives the count of following bytes, and each of those adds six bits. E2 82 AC
// starts as 0x2, becomes 0x82, then 0x20AC. A stray continuation byte comes out as a code point of
// its own value.
std::vector<uint32_t> decode_utf8(const std::string& text) {
    std::vector<uint32_t> points;
    points.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Plain char may be signed; without the cast, bytes above 0x7F could turn negative and
        // miss the range tests.
        const auto lead = static_cast<unsigned char>(text[i++]);
        uint32_t point = lead;
        int following = 0;
        if (lead >= 0xF0) {
            point = lead & 0x07;
            following = 3;
        } else if (lead >= 0xE0) {
            point = lead & 0x0F;
            following = 2;
        } else if (lead >= 0xC0) {
            point = lead & 0x1F;
            following = 1;
        }
        for (int k = 0; k < following && i < text.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
        }
        points.push_back(point);
    }
    return points;
}

// std::clamp needs low <= high, which the inner max ensures for a reversed range. In whole units,
// an axis of 300 to 700 gives 600 and one of 300 to 500 gives 500.
long display_weight(long axis_minimum, long axis_maximum) {
    return std::clamp(kWantedWeight, axis_minimum, std::max(axis_minimum, axis_maximum));
}

Fonts::Fonts(const std::filesystem::path& fonts_folder) {
    FT_Library started = nullptr;
    if (FT_Init_FreeType(&started) != 0) {
        return;
    }
    library = started;
    display_face = open_face(started, fonts_folder / kDisplayFontFile);
    if (display_face != nullptr) {
        set_display_weight(started, display_face);
    }
    body_face = open_face(started, fonts_folder / kBodyFontFile);
}

// Faces are released before the library that owns them.
Fonts::~Fonts() {
    clear();
    if (display_face != nullptr) {
        FT_Done_Face(display_face);
    }
    if (body_face != nullptr) {
        FT_Done_Face(body_face);
    }
    if (library != nullptr) {
        FT_Done_FreeType(library);
    }
}

// Call this while the renderer is still alive, since SDL_DestroyRenderer frees that renderer's
// textures itself.
void Fonts::clear() {
    for (auto& [key, entry] : cache) {
        // An entry can hold null, because text also caches a failed texture creation.
        if (entry.texture != nullptr) {
            SDL_DestroyTexture(entry.texture);
        }
    }
    cache.clear();
}

int Fonts::measure(bool display, int pixel_size, const std::string& text) {
    FT_Face chosen = face(display);
    if (chosen == nullptr || pixel_size <= 0 || FT_Set_Pixel_Sizes(chosen, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
        return 0;
    }
    // Checked once per call, so a single long text can still take the table past the limit.
    if (advances.size() > kAdvanceCacheLimit) {
        advances.clear();
    }
    int width = 0;
    for (uint32_t point : decode_utf8(text)) {
        // Bit 63 is the face, the bits from 32 up the size and the low 32 the code point: display,
        // size 20 and 'A' give 0x8000001400000041.
        const uint64_t key = (uint64_t{display} << 63) | (uint64_t(static_cast<uint32_t>(pixel_size)) << 32) | point;
        // The 0 is stored first, so a missing or failing glyph is remembered as zero width and not
        // loaded again.
        auto [found, added] = advances.try_emplace(key, 0);
        // A character the face lacks adds nothing (no replacement box).
        if (added && FT_Get_Char_Index(chosen, point) != 0 && FT_Load_Char(chosen, point, FT_LOAD_DEFAULT) == 0) {
            // Advances are in 1/64 pixel: 650 becomes 10.
            found->second = static_cast<int>(chosen->glyph->advance.x >> 6);
        }
        width += found->second;
    }
    return width;
}

// The cache keeps ownership of the returned texture. A later call may empty the cache, so don't
// hold the pointer across calls. When null comes back for lack of faces, width and height are left
// untouched.
SDL_Texture* Fonts::text(SDL_Renderer* renderer, bool display, int pixel_size, const std::string& text, uint32_t colour,
                         int& width, int& height) {
    if (renderer != cache_renderer) {
        clear();
        cache_renderer = renderer;
    }
    Key key{display, pixel_size, colour, text};
    if (auto found = cache.find(key); found != cache.end()) {
        width = found->second.width;
        height = found->second.height;
        return found->second.texture;
    }
    if (!has_faces()) {
        return nullptr;
    }
    // Emptied before it would pass the limit, so it never holds more entries.
    if (cache.size() >= kTextCacheLimit) {
        clear();
    }
    FT_Face chosen = face(display);
    // At least 1, because an empty text measures 0 and SDL makes no texture of zero width.
    width = std::max(1, measure(display, pixel_size, text));
    // The descender is negative, so subtracting adds it: (1216 + 320) >> 6 is 24 pixels.
    height = std::max(1, static_cast<int>((chosen->size->metrics.ascender - chosen->size->metrics.descender) >> 6));
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return nullptr;
    }
    SDL_FillRect(surface, nullptr, 0);
    const auto red = static_cast<uint8_t>(colour >> 24);
    const auto green = static_cast<uint8_t>(colour >> 16);
    const auto blue = static_cast<uint8_t>(colour >> 8);
    const int baseline = static_cast<int>(chosen->size->metrics.ascender >> 6);
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    int pen = 0;
    for (uint32_t point : decode_utf8(text)) {
        if (FT_Get_Char_Index(chosen, point) == 0 || FT_Load_Char(chosen, point, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot glyph = chosen->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // Other bitmap formats draw nothing, but the pen still moves on.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const int x = pen + static_cast<int>(column) + glyph->bitmap_left;
                    // bitmap_top counts upwards from the baseline: baseline 19 and top 14 put row
                    // 0 at y = 5.
                    const int y = baseline + static_cast<int>(row) - glyph->bitmap_top;
                    // Glyphs may reach outside their advance, so overhanging pixels are cut off
                    // rather than written outside the surface.
                    if (x < 0 || y < 0 || x >= width || y >= height) {
                        continue;
                    }
                    const uint8_t coverage = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
                    uint8_t* pixel = pixels + y * surface->pitch + x * 4;
                    pixel[0] = red;
                    pixel[1] = green;
                    pixel[2] = blue;
                    // Where glyphs overlap the stronger coverage wins: 200 followed by 40 stays
                    // 200.
                    pixel[3] = std::max(pixel[3], coverage);
                }
            }
        }
        pen += static_cast<int>(glyph->advance.x >> 6);
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_FreeSurface(surface);
    if (texture != nullptr) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
    // The key is moved only now, after its last use. A null texture is stored too, so a failure is
    // not retried until the cache is emptied.
    cache.emplace(std::move(key), Entry{texture, width, height});
    return texture;
}

}  // namespace phc::first_run
