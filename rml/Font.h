#pragma once
// Text on FreeType (internal): font faces by family, style and weight, with
// fallback faces, kerning, measurement and a glyph atlas for drawing.

#include "rml/Property.h"

namespace Rml::detail {

struct FontInstance;
using FontHandle = FontInstance*;

struct FontMetrics {
    float ascent = 0, descent = 0;  // whole pixels, as line layout uses them
    float x_height = 0;
    float underline_position = 0, underline_thickness = 1;
};

// The face for the style at a pixel size; null when no font is loaded.
FontHandle get_font(const String& family, Style::FontStyle style, uint16_t weight, float size);
const FontMetrics& font_metrics(FontHandle font);
// Width of the text (advances, kerning and letter spacing), in pixels.
float measure_text(FontHandle font, std::u32string_view text, float letter_spacing);

// Appends quads for the text with its baseline starting at origin. Quads are
// grouped by atlas page; each page's texture is made through the render interface.
struct TextGeometry {
    TextureHandle texture = 0;
    std::vector<Vertex> vertices;
    std::vector<int> indices;
};
void generate_text(FontHandle font, std::u32string_view text, Vector2f origin, Colourb colour, float letter_spacing,
                   std::vector<TextGeometry>& out);

// family_override: the family the face is known by, empty for the file's own.
bool load_font_file(const String& path, bool fallback, uint16_t weight, const String& family_override = "");
// The family (lower case) of the face a handle draws with; empty for null.
const String& font_family(FontHandle font);
bool load_font_data(std::vector<byte> data, const String& family, Style::FontStyle style, uint16_t weight,
                    bool fallback);
void release_font_textures();
void shutdown_fonts();
size_t font_face_count();

}  // namespace Rml::detail
