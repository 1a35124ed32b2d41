// FreeType faces, sized instances with glyph caches, kerning, fallback and
// the glyph atlas pages that text geometry samples.

#include "rml/Font.h"

#include "rml/Core.h"
#include "rml/Internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace Rml::detail {

// The glyph and face records are named types of this namespace, not of an
// unnamed one, because the font handle the header declares holds them.
struct Glyph {
    // Zero is FreeType's missing-glyph index, so it doubles as "the face lacks this character" in
    // face_for and kerning.
    FT_UInt index = 0;
    float advance = 0;
    int bitmap_left = 0, bitmap_top = 0, width = 0, height = 0;
    // A page of -1 means there is nothing to draw, as for a space; generate_text then advances the
    // pen without emitting a quad.
    int page = -1, atlas_x = 0, atlas_y = 0;
    // Set once rasterise has been tried, whether or not it produced a bitmap. Measuring alone
    // leaves it false.
    bool rendered = false;
};

struct Face {
    FT_Face face = nullptr;
    // FreeType reads from this buffer without copying it, so it must stay unchanged until
    // FT_Done_Face has run.
    std::vector<byte> data;  // kept alive for FT_New_Memory_Face
    String family;           // lower case
    Style::FontStyle style = Style::FontStyle::Normal;
    uint16_t weight = 400;
    bool fallback = false;
};

namespace {
constexpr int kAtlasSize = 512;

// Glyphs are packed left to right in rows ("shelves"). shelf_x and shelf_y mark the free corner of
// the current row, and shelf_height is the tallest glyph placed in it so far.
struct AtlasPage {
    std::vector<byte> rgba;
    int shelf_x = 0, shelf_y = 0, shelf_height = 0;
    TextureHandle texture = 0;
    bool dirty = true;
    // Texels start white with zero alpha. rasterise writes the alpha byte alone, so the text
    // colour comes from the vertices.
    AtlasPage() : rgba(size_t(kAtlasSize) * kAtlasSize * 4, 0) {
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    }
};

// A font asked for as the style writes it (family not yet lowered or
// unquoted), so that a repeated ask finds its instance without building a key.
struct FontQuery {
    String family;
    int style, weight, px;
};
// Holds a view of the caller's string, so a lookup copies nothing; the map itself stores a
// FontQuery that owns its text.
struct FontQueryView {
    std::string_view family;
    int style, weight, px;
};
// is_transparent lets std::map::find take a FontQueryView directly. The order must be the same for
// both key types, and the integers go first because they are cheaper to compare than the family.
struct FontQueryLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        if (a.px != b.px)
            return a.px < b.px;
        if (a.weight != b.weight)
            return a.weight < b.weight;
        if (a.style != b.style)
            return a.style < b.style;
        return std::string_view(a.family) < std::string_view(b.family);
    }
};

// Faces are held by pointer so that their addresses survive growth of the vector; instances and
// glyph keys refer to them by raw pointer.
struct FontLibrary {
    FT_Library library = nullptr;
    std::vector<std::unique_ptr<Face>> faces;
    std::map<std::tuple<String, int, int, int>, std::unique_ptr<FontInstance>> instances;
    // Borrowed pointers into instances, keyed by the raw spelling. Several spellings can lead to
    // one instance, and this map must be emptied whenever instances is.
    std::map<FontQuery, FontInstance*, FontQueryLess> queries;
    std::vector<AtlasPage> pages;
    // Families asked for that no face carries, each reported once.
    std::set<String> missing_families;
    // Recursive because shutdown_fonts calls release_font_textures while it already holds the
    // lock.
    std::recursive_mutex mutex;
    // Defined further down, after FontInstance, since destroying the instances map needs the
    // complete type.
    ~FontLibrary();
};
FontLibrary& lib() {
    static FontLibrary l;
    return l;
}
String lower(const String& s) {
    String r = s;
    for (char& c : r)
        c = char(std::tolower((unsigned char)c));
    return r;
}
}  // namespace

struct FontInstance {
    Face* face;
    FT_Size size = nullptr;
    float pixel_size;
    FontMetrics metrics;
    // Glyphs per face (fallback faces get their own sizes too).
    std::map<std::pair<Face*, char32_t>, Glyph> glyphs;
    // FT_Done_Face also frees the sizes made for a face, so these handles are not released here
    // and must not be used after their face is closed.
    std::map<Face*, FT_Size> sizes;
};

// Faces are closed before their buffers are freed and before the FreeType library they belong to
// is shut down.
FontLibrary::~FontLibrary() {
    queries.clear();
    instances.clear();
    for (auto& f : faces)
        FT_Done_Face(f->face);
    faces.clear();
    if (library)
        FT_Done_FreeType(library);
}

static bool add_face(std::vector<byte> data, const String& family_override, int style_override, uint16_t weight,
                     bool fallback) {
    FontLibrary& l = lib();
    std::lock_guard lock(l.mutex);
    // FreeType is started by the first font load and then kept for later ones.
    if (!l.library && FT_Init_FreeType(&l.library) != 0)
        return false;
    auto f = std::make_unique<Face>();
    // The bytes move to their final home first, because the face opened next keeps a pointer to
    // them.
    f->data = std::move(data);
    if (FT_New_Memory_Face(l.library, f->data.data(), FT_Long(f->data.size()), 0, &f->face) != 0)
        return false;
    // Bitmap-only fonts are refused: get_font and kerning scale design units by units_per_EM,
    // which has a meaning for scalable faces alone.
    if (!FT_IS_SCALABLE(f->face)) {
        FT_Done_Face(f->face);
        return false;
    }
    f->family =
        lower(family_override.empty() ? String(f->face->family_name ? f->face->family_name : "") : family_override);
    // A negative override means "read it from the face", which load_font_file uses; load_font_data
    // passes the caller's style instead.
    f->style = style_override >= 0                             ? Style::FontStyle(style_override)
               : (f->face->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic
                                                               : Style::FontStyle::Normal;
    // A weight of 0 asks for the face's own bold flag to decide between 700 and 400.
    f->weight = weight ? weight : (f->face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    f->fallback = fallback;
    FT_Select_Charmap(f->face, FT_ENCODING_UNICODE);
    l.faces.push_back(std::move(f));
    return true;
}

bool load_font_file(const String& path, bool fallback, uint16_t weight, const String& family_override) {
    String bytes;
    if (!ReadFile(path, bytes)) {
        Log::Message(Log::Type::Error, "cannot read font file '%s'", path.c_str());
        return false;
    }
    if (!add_face(std::vector<byte>(bytes.begin(), bytes.end()), family_override, -1, weight, fallback)) {
        Log::Message(Log::Type::Error, "'%s' is not a font FreeType can use", path.c_str());
        return false;
    }
    return true;
}
bool load_font_data(std::vector<byte> data, const String& family, Style::FontStyle style, uint16_t weight,
                    bool fallback) {
    return add_face(std::move(data), family, int(style), weight, fallback);
}
size_t font_face_count() { return lib().faces.size(); }

// Returns the face's size object for this instance, making it on first use. A cached size comes
// back without being activated, so callers that load glyphs activate it themselves.
static FT_Size size_for(FontInstance* inst, Face* face) {
    auto it = inst->sizes.find(face);
    if (it != inst->sizes.end())
        return it->second;
    FT_Size s = nullptr;
    if (FT_New_Size(face->face, &s) != 0)
        return nullptr;
    FT_Activate_Size(s);
    // The height is in 1/64 points, and at 72 dpi a point is a pixel: 16 px gives 1024. It applies
    // to the active size, hence the activation just before.
    FT_Set_Char_Size(face->face, 0, FT_F26Dot6(std::lround(inst->pixel_size * 64)), 72, 72);
    inst->sizes[face] = s;
    return s;
}

FontHandle get_font(const String& family, Style::FontStyle style, uint16_t weight, float size) {
    FontLibrary& l = lib();
    std::lock_guard lock(l.mutex);
    // Written as !(size > 0) so that NaN is refused along with zero and negative sizes.
    if (l.faces.empty() || !(size > 0) || size > 2048)
        return nullptr;
    if (weight == 0)
        weight = 400;
    // Sizes are rounded to whole pixels, so 15.6 and 16.2 share the 16 px instance; 0.3 is raised
    // to 1.
    int px = std::max(1, int(std::lround(size)));
    FontQueryView query{family, int(style), int(weight), px};
    if (auto known = l.queries.find(query); known != l.queries.end())
        return known->second;
    String fam = lower(family);
    // Strips the quotes a style may put around the name: "Noto Sans" in quotes becomes noto sans,
    // the form in which add_face stores families.
    if (!fam.empty() && (fam.front() == '"' || fam.front() == '\''))
        fam = fam.substr(1, fam.size() - 2);
    auto key = std::make_tuple(fam, int(style), int(weight), px);
    auto it = l.instances.find(key);
    if (it != l.instances.end()) {
        l.queries.emplace(FontQuery{family, int(style), int(weight), px}, it->second.get());
        return it->second.get();
    }
    // Best face: the family (or any non-fallback face), then style, then nearest weight.
    Face* best = nullptr;
    // The lowest score wins and the first loaded face wins a tie. The start value exceeds any
    // possible score, so with at least one face loaded best is always set.
    int best_score = 1 << 30;
    for (auto& f : l.faces) {
        // The penalties are spaced so that a lesser one cannot outweigh a greater: fallback
        // 4194304, family 1048576, style 65536, and a weight difference of at most 65535. Asking
        // for 700 where a family has 400 and 900 in the right style scores 300 against 200 and
        // picks 900.
        int score = 0;
        if (f->family != fam)
            score += fam.empty() ? 0 : 1 << 20;
        if (f->fallback)
            score += 1 << 22;
        if (f->style != style)
            score += 1 << 16;
        score += std::abs(int(f->weight) - int(weight));
        if (score < best_score) {
            best_score = score;
            best = f.get();
        }
    }
    if (!fam.empty() && best->family != fam && l.missing_families.insert(fam).second) {
        Log::Message(Log::Type::Warning, "no font face of family '%s' is loaded; text asking for it uses '%s'",
                     fam.c_str(), best->family.c_str());
    }
    auto inst = std::make_unique<FontInstance>();
    inst->face = best;
    inst->pixel_size = float(px);
    if (!size_for(inst.get(), best))
        return nullptr;
    FT_Face ft = best->face;
    // Converts design units to pixels. At 16 px with 2048 units per em, an ascender of 1900
    // becomes 14.84 and is rounded to 15.
    float scale = float(px) / float(ft->units_per_EM);
    inst->metrics.ascent = std::round(float(ft->ascender) * scale);
    // FreeType gives the descender, and usually the underline position, as negative below the
    // baseline; both are negated to count downwards as positive.
    inst->metrics.descent = std::round(float(-ft->descender) * scale);
    inst->metrics.underline_position = -float(ft->underline_position) * scale;
    inst->metrics.underline_thickness = std::max(1.f, float(ft->underline_thickness) * scale);
    FT_UInt x = FT_Get_Char_Index(ft, 'x');
    // Relies on size_for having just activated the new size, so the height of the x comes out in
    // 1/64 pixels at this instance's size.
    if (x && FT_Load_Glyph(ft, x, FT_LOAD_NO_HINTING) == 0)
        inst->metrics.x_height = float(ft->glyph->metrics.height) / 64.f;
    FontInstance* out = inst.get();
    l.instances[key] = std::move(inst);
    l.queries.emplace(FontQuery{family, int(style), int(weight), px}, out);
    return out;
}

const String& font_family(FontHandle font) {
    static const String none;
    return font ? font->face->family : none;
}

const FontMetrics& font_metrics(FontHandle font) {
    static const FontMetrics none;
    return font ? font->metrics : none;
}

// Finds the face that has the character: the chosen face, then fallbacks.
static Face* face_for(FontInstance* inst, char32_t c, FT_UInt& index) {
    index = FT_Get_Char_Index(inst->face->face, c);
    // Control characters stay with the chosen face rather than starting a search through the
    // others.
    if (index || c < 0x20)
        return inst->face;
    // Every loaded face is tried in load order, whether or not it is flagged as a fallback.
    for (auto& f : lib().faces) {
        if (f.get() == inst->face)
            continue;
        FT_UInt i = FT_Get_Char_Index(f->face, c);
        if (i) {
            index = i;
            return f.get();
        }
    }
    // No face has the character, so the chosen face's missing-glyph shape stands in.
    index = 0;
    return inst->face;
}

// Finds or creates the glyph's record with its advance but no bitmap. The returned reference stays
// valid while further glyphs are added, since std::map does not move its nodes; generate_text
// depends on that.
static Glyph& glyph_for(FontInstance* inst, char32_t c, Face*& face_out) {
    FT_UInt index;
    Face* face = face_for(inst, c, index);
    face_out = face;
    auto key = std::make_pair(face, c);
    auto it = inst->glyphs.find(key);
    if (it != inst->glyphs.end())
        return it->second;
    Glyph g;
    g.index = index;
    FT_Size s = size_for(inst, face);
    if (s) {
        FT_Activate_Size(s);
        if (FT_Load_Glyph(face->face, index, FT_LOAD_NO_HINTING) == 0)
            g.advance = float(face->face->glyph->linearHoriAdvance) / 65536.f;
    }
    return inst->glyphs.emplace(key, g).first->second;
}

// The kerning between two glyphs of one face, in pixels.
static float kerning(FontInstance* font, Face* face, FT_UInt left, FT_UInt right) {
    // A left index of 0 means there is no previous glyph or it was missing, so there is no pair to
    // kern.
    if (!left || !FT_HAS_KERNING(face->face))
        return 0;
    FT_Vector k;
    if (FT_Get_Kerning(face->face, left, right, FT_KERNING_UNSCALED, &k) != 0)
        return 0;
    // Unscaled kerning is in design units: -120 at 16 px with 2048 units per em gives -0.9375 px.
    return float(k.x) * font->pixel_size / float(face->face->units_per_EM);
}

// Advances exactly as generate_text does, so a change to spacing or kerning must be made in both.
// Letter spacing follows every character, the last included: three characters at 2 px add 6.
float measure_text(FontHandle font, std::u32string_view text, float letter_spacing) {
    if (!font)
        return 0;
    std::lock_guard lock(lib().mutex);
    float w = 0;
    Face* prev_face = nullptr;
    FT_UInt prev = 0;
    for (char32_t c : text) {
        Face* face;
        Glyph& g = glyph_for(font, c, face);
        if (face == prev_face)
            w += kerning(font, face, prev, g.index);
        w += g.advance + letter_spacing;
        prev = g.index;
        prev_face = face;
    }
    return w;
}

static void rasterise(FontInstance* inst, Face* face, Glyph& g) {
    // Marked before any early return, so a blank or failing glyph is not tried again for each text
    // that holds it.
    g.rendered = true;
    FT_Size s = size_for(inst, face);
    if (!s)
        return;
    FT_Activate_Size(s);
    if (FT_Load_Glyph(face->face, g.index, FT_LOAD_NO_HINTING) != 0)
        return;
    if (FT_Render_Glyph(face->face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return;
    FT_Bitmap& bm = face->face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0)
        return;
    int w = int(bm.width), h = int(bm.rows);
    // Glyphs too large for an empty page are left without a page and are not drawn; the limit is
    // 510 pixels each way.
    if (w + 2 > kAtlasSize || h + 2 > kAtlasSize)
        return;
    auto& pages = lib().pages;
    if (pages.empty())
        pages.emplace_back();
    AtlasPage* page = &pages.back();
    // Starts a new row when the glyph would pass the right edge. From shelf_x 500 a width of 11
    // still fits, ending at column 511, while 12 wraps.
    if (page->shelf_x + w + 1 > kAtlasSize) {
        page->shelf_y += page->shelf_height + 1;
        page->shelf_x = 0;
        page->shelf_height = 0;
    }
    // Tested after the row change, as that moves shelf_y. The page pointer is then taken again,
    // because adding a page may relocate the others.
    if (page->shelf_y + h + 1 > kAtlasSize) {
        pages.emplace_back();
        page = &pages.back();
    }
    g.page = int(pages.size() - 1);
    // The one-texel offset leaves a transparent gap between neighbours, so that filtered sampling
    // does not pick up another glyph's edge.
    g.atlas_x = page->shelf_x + 1;
    g.atlas_y = page->shelf_y + 1;
    g.width = w;
    g.height = h;
    g.bitmap_left = face->face->glyph->bitmap_left;
    g.bitmap_top = face->face->glyph->bitmap_top;
    // Copies coverage into the alpha bytes. Source rows are stepped by pitch, which can differ
    // from the width.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            page->rgba[(size_t(g.atlas_y + y) * kAtlasSize + size_t(g.atlas_x + x)) * 4 + 3] =
                bm.buffer[y * bm.pitch + x];
    page->shelf_x += w + 1;
    page->shelf_height = std::max(page->shelf_height, h + 1);
    page->dirty = true;
}

void generate_text(FontHandle font, std::u32string_view text, Vector2f origin, Colourb colour, float letter_spacing,
                   std::vector<TextGeometry>& out) {
    if (!font)
        return;
    FontLibrary& l = lib();
    std::lock_guard lock(l.mutex);
    float pen = origin.x;
    Face* prev_face = nullptr;
    FT_UInt prev = 0;
    // Glyphs are placed first and turned into quads afterwards, so that all new bitmaps are in
    // their pages before a page is uploaded.
    std::vector<std::pair<const Glyph*, float>> placed;
    for (char32_t c : text) {
        Face* face;
        Glyph& g = glyph_for(font, c, face);
        if (face == prev_face)
            pen += kerning(font, face, prev, g.index);
        if (!g.rendered)
            rasterise(font, face, g);
        if (g.page >= 0)
            placed.emplace_back(&g, pen);
        pen += g.advance + letter_spacing;
        prev = g.index;
        prev_face = face;
    }
    RenderInterface* ri = GetRenderInterface();
    for (auto& [g, x] : placed) {
        AtlasPage& page = l.pages[size_t(g->page)];
        // A page that gained glyphs is uploaded again whole, replacing its old texture.
        if (page.dirty && ri) {
            if (page.texture)
                ri->ReleaseTexture(page.texture);
            page.texture = 0;
            TextureHandle h = 0;
            if (ri->GenerateTexture(h, page.rgba.data(), Vector2i(kAtlasSize, kAtlasSize)))
                page.texture = h;
            page.dirty = false;
        }
        TextGeometry* geo = nullptr;
        // Quads are grouped by texture, joining geometry the caller already has in out; text
        // spread over two pages yields two entries.
        for (auto& tg : out)
            if (tg.texture == page.texture)
                geo = &tg;
        if (!geo) {
            out.push_back({page.texture, {}, {}});
            geo = &out.back();
        }
        // Only the drawn position is snapped to whole pixels. The pen keeps its fraction, so
        // rounding does not build up along the line. bitmap_top counts upwards from the baseline:
        // origin.y 100.4 with bitmap_top 11 puts the top at 89.
        float x0 = std::round(x) + float(g->bitmap_left), y0 = std::round(origin.y) - float(g->bitmap_top);
        float u0 = float(g->atlas_x) / kAtlasSize, v0 = float(g->atlas_y) / kAtlasSize;
        float u1 = float(g->atlas_x + g->width) / kAtlasSize, v1 = float(g->atlas_y + g->height) / kAtlasSize;
        // Indices are offset by the vertices already present, as the geometry may hold earlier
        // quads.
        int base = int(geo->vertices.size());
        geo->vertices.push_back({{x0, y0}, colour, {u0, v0}});
        geo->vertices.push_back({{x0 + float(g->width), y0}, colour, {u1, v0}});
        geo->vertices.push_back({{x0 + float(g->width), y0 + float(g->height)}, colour, {u1, v1}});
        geo->vertices.push_back({{x0, y0 + float(g->height)}, colour, {u0, v1}});
        for (int i : {0, 1, 2, 0, 2, 3})
            geo->indices.push_back(base + i);
    }
}

// Drops the textures but keeps the pixels and glyph records; the dirty flag makes the next
// generate_text that uses a page upload it again.
void release_font_textures() {
    FontLibrary& l = lib();
    std::lock_guard lock(l.mutex);
    RenderInterface* ri = GetRenderInterface();
    for (auto& p : l.pages) {
        if (p.texture && ri)
            ri->ReleaseTexture(p.texture);
        p.texture = 0;
        p.dirty = true;
    }
}

void shutdown_fonts() {
    FontLibrary& l = lib();
    std::lock_guard lock(l.mutex);
    // Must come before the pages are cleared, since they hold the texture handles.
    release_font_textures();
    l.queries.clear();
    l.instances.clear();
    l.pages.clear();
    for (auto& f : l.faces)
        FT_Done_Face(f->face);
    // Frees the font bytes, so it follows the loop that closes the faces. The FreeType library
    // stays open, and fonts can be loaded again afterwards.
    l.faces.clear();
    l.missing_families.clear();
}

}  // namespace Rml::detail
