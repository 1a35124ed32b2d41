#pragma once
// The setup window's two font faces (display and body) on FreeType, text
// measurement, and a cache of rendered text textures keyed by face, size,
// colour and text. Used only on the thread that runs the setup window.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct SDL_Renderer;
struct SDL_Texture;

namespace phc::first_run {

inline constexpr const char* kDisplayFontFile = "Fredoka.ttf";
inline constexpr const char* kBodyFontFile = "LatoLatin-Bold.ttf";
inline constexpr size_t kTextCacheLimit = 512;
inline constexpr size_t kAdvanceCacheLimit = 65536;

// The code points of a UTF-8 string, decoded leniently (continuation bytes are
// not checked; a cut-off sequence ends at the string's end).
std::vector<uint32_t> decode_utf8(const std::string& text);

// The weight design coordinate (16.16) the display face gets: 600 limited to
// the axis's range.
long display_weight(long axis_minimum, long axis_maximum);

class Fonts {
public:
    // Loads both faces; a face that cannot be loaded stays null (never throws).
    explicit Fonts(const std::filesystem::path& fonts_folder);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    bool has_faces() const { return display_face != nullptr && body_face != nullptr; }

    // Width in pixels of the text in the chosen face at pixel_size; 0 when the
    // face is missing or the size cannot be set. Reads glyph metrics only.
    int measure(bool display, int pixel_size, const std::string& text);
    // The text drawn in the colour (0xRRGGBBAA, alpha unused) on transparent
    // pixels, from the cache or rendered now; null when no surface can be made.
    SDL_Texture* text(SDL_Renderer* renderer, bool display, int pixel_size, const std::string& text, uint32_t colour,
                      int& width, int& height);
    // Destroys every cached texture.
    void clear();

    size_t cache_size() const { return cache.size(); }

    struct Entry {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
    };
    using Key = std::tuple<bool, int, uint32_t, std::string>;

private:
    FT_FaceRec_* face(bool display) const { return display ? display_face : body_face; }

    FT_LibraryRec_* library = nullptr;
    FT_FaceRec_* display_face = nullptr;
    FT_FaceRec_* body_face = nullptr;
    std::map<Key, Entry> cache;
    // Glyph advances by (face, size, code point): fitting measures the same
    // texts at many sizes every frame, and this keeps that to table look-ups.
    std::unordered_map<uint64_t, int> advances;
    SDL_Renderer* cache_renderer = nullptr;
};

}  // namespace phc::first_run
