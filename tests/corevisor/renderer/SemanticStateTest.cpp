// The semantic-state blob: the writer's layout, the round trip through the
// reader, and the refusal of every damaged field before anything is applied.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "corevisor/src/renderer/SemanticState.h"

namespace {

using namespace reluxui::renderer::semantic;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_float(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}

// A state with every field away from its default and one colour and one depth section.
State sample_state() {
    State s;
    s.request_id = 0x1122334455667788ull;
    RT64::RdpState& r = s.rdp;
    for (size_t i = 0; i < r.tmem.size(); ++i)
        r.tmem[i] = static_cast<uint8_t>(i * 7);
    for (uint8_t i = 0; i < 8; ++i) {
        r.tiles[i] = {uint8_t(i % 5),
                      uint8_t(i % 4),
                      uint16_t(i * 3),
                      uint16_t(i * 64),
                      uint8_t(i),
                      1,
                      2,
                      5,
                      6,
                      7,
                      8,
                      uint16_t(i * 4),
                      8,
                      0x3FC,
                      0x3BC};
        s.tile_words[i] = 0xABCD0000u + i;
    }
    r.texture_image = {2, 1, 64, 0x00123400};
    r.color_image = {0, 2, 320, 0x00200000};
    r.depth_image = 0x00300000;
    r.other_mode_h = 0x00382C30;
    r.other_mode_l = 0x00504340;
    r.combine_w0 = 0xFC121824;
    r.combine_w1 = 0xFF33FFFF;
    r.env_color = 0x11223344;
    r.prim_color = 0xFF00807F;
    r.prim_lod_frac = 200;
    r.prim_min_level = 17;
    r.prim_z = 0x1234;
    r.prim_dz = 0x0040;
    r.blend_color = 0x01020304;
    r.fog_color = 0xA0B0C0D0;
    r.fill_color = 0xFFFEFFFE;
    r.scissor_ulx = 4;
    r.scissor_uly = 8;
    r.scissor_lrx = 1280;
    r.scissor_lry = 960;
    r.scissor_mode = 2;
    r.convert = {175, -43, -89, 222, 114, 42};
    r.key_center = {10, 20, 30};
    r.key_scale = {40, 50, 255};
    for (uint32_t i = 0; i < RT64::VI_REGISTER_COUNT; ++i)
        s.vi[i] = 0x1000 + i;
    Section color{0x00200000, 4, 2, 2, 0, 1, std::vector<uint8_t>(16, 0x5A)};
    Section depth{0x00300000, 4, 2, 2, 5, 2, std::vector<uint8_t>(16, 0xA5)};
    s.sections = {color, depth};
    return s;
}

bool same(const State& a, const State& b) {
    const RT64::RdpState& x = a.rdp;
    const RT64::RdpState& y = b.rdp;
    for (int i = 0; i < 8; ++i) {
        const auto& s = x.tiles[i];
        const auto& t = y.tiles[i];
        if (std::memcmp(&s, &t, sizeof s) != 0)
            return false;
    }
    auto img = [](const RT64::ImageDescriptor& p, const RT64::ImageDescriptor& q) {
        return p.fmt == q.fmt && p.siz == q.siz && p.width == q.width && p.address == q.address;
    };
    bool sections = a.sections.size() == b.sections.size();
    for (size_t i = 0; sections && i < a.sections.size(); ++i) {
        const Section& p = a.sections[i];
        const Section& q = b.sections[i];
        sections = p.address == q.address && p.width == q.width && p.height == q.height &&
                   p.pixel_size == q.pixel_size && p.format_tag == q.format_tag && p.kind == q.kind && p.data == q.data;
    }
    return sections && a.request_id == b.request_id && x.tmem == y.tmem && a.tile_words == b.tile_words &&
           img(x.texture_image, y.texture_image) && img(x.color_image, y.color_image) &&
           x.depth_image == y.depth_image && x.other_mode_h == y.other_mode_h && x.other_mode_l == y.other_mode_l &&
           x.combine_w0 == y.combine_w0 && x.combine_w1 == y.combine_w1 && x.env_color == y.env_color &&
           x.prim_color == y.prim_color && x.blend_color == y.blend_color && x.fog_color == y.fog_color &&
           x.fill_color == y.fill_color && x.prim_lod_frac == y.prim_lod_frac && x.prim_min_level == y.prim_min_level &&
           x.prim_z == y.prim_z && x.prim_dz == y.prim_dz && x.scissor_ulx == y.scissor_ulx &&
           x.scissor_uly == y.scissor_uly && x.scissor_lrx == y.scissor_lrx && x.scissor_lry == y.scissor_lry &&
           x.scissor_mode == y.scissor_mode && x.convert == y.convert && x.key_center == y.key_center &&
           x.key_scale == y.key_scale && a.vi == b.vi;
}

TEST(SemanticStateBlob, TheWriterLaysOutTheHeaderAndSectionsAtTheirOffsets) {
    const State s = sample_state();
    const std::vector<uint8_t> blob = write(s);
    ASSERT_EQ(blob.size(), kHeaderSize + 2 * (kSectionHeaderSize + 16));
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "3CHP");
    EXPECT_EQ(le32(blob, 4), 1u);
    EXPECT_EQ(le32(blob, 8), 0x55667788u);
    EXPECT_EQ(blob[16 + 1], 7);                              // TMEM
    EXPECT_EQ(blob[4112 + 29 * 3 + 0], 3);                   // tile 3 format
    EXPECT_EQ(blob[4112 + 29 * 3 + 4], (3 * 64) & 0xFF);     // tile 3 TMEM address
    EXPECT_EQ(le32(blob, 4112 + 29 * 3 + 21), 0xABCD0003u);  // the renderer's word
    EXPECT_EQ(le32(blob, 4348), 0x00123400u);                // texture image address
    EXPECT_EQ(le32(blob, 4352), 0x00200000u);                // colour image address
    EXPECT_EQ(blob[4357], 2);                                // colour image pixel size
    EXPECT_EQ(le32(blob, 4360), 0x00300000u);                // depth image
    EXPECT_EQ(le32(blob, 4364), 0x00382C30u);                // other mode high
    EXPECT_EQ(le32(blob, 4372), 0xFC121824u);                // combine, low word
    EXPECT_EQ(le32(blob, 4376), 0u);                         // combine, upper word
    float env_r;
    const uint32_t env_bits = le32(blob, 4388);
    std::memcpy(&env_r, &env_bits, 4);
    EXPECT_FLOAT_EQ(env_r, float(0x11) / 255.0f);
    EXPECT_EQ(le32(blob, 4468), 0xFFFEFFFEu);        // fill colour
    EXPECT_EQ(le32(blob, 4480), 1280u);              // scissor right
    EXPECT_EQ(blob[4488], 2);                        // scissor field mode
    EXPECT_EQ(le32(blob, 4489 + 4), uint32_t(-43));  // K1
    EXPECT_EQ(le32(blob, 4537), 0x1000u);            // VI status
    EXPECT_EQ(le32(blob, 4537 + 9 * 4), 0u);         // reserved word
    EXPECT_EQ(le32(blob, 4537 + 10 * 4), 0x1009u);   // horizontal start
    EXPECT_EQ(le32(blob, 4597), 2u);                 // sections
    EXPECT_EQ(le32(blob, 4601), 0x00200000u);
    EXPECT_EQ(blob[4601 + 14], 1);  // colour kind
    EXPECT_EQ(le32(blob, 4601 + 15), 16u);
    EXPECT_EQ(blob[4601 + 19 + 16 + 13], 5);  // depth format tag
}

TEST(SemanticStateBlob, ARoundTripGivesTheSameState) {
    const State s = sample_state();
    State back;
    std::string error;
    ASSERT_TRUE(parse(write(s).data(), write(s).size(), back, error)) << error;
    EXPECT_TRUE(same(s, back));
    State empty;
    empty.rdp.scissor_lrx = 1280;
    const std::vector<uint8_t> bare = write(empty);
    EXPECT_EQ(bare.size(), kHeaderSize);
    ASSERT_TRUE(parse(bare.data(), bare.size(), back, error)) << error;
    EXPECT_TRUE(back.sections.empty());
}

// Each damage turns a good blob into one parse must refuse, leaving its output alone.
TEST(SemanticStateBlob, EveryDamagedFieldIsRefused) {
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    const size_t section = kHeaderSize, depth = kHeaderSize + kSectionHeaderSize + 16;
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"4600 bytes", [](auto& b) { b.resize(4600); }},
        {"wrong magic", [](auto& b) { b[0] = 'X'; }},
        {"version 2", [](auto& b) { put32(b, 4, 2); }},
        {"tile format", [](auto& b) { b[4112] = 8; }},
        {"tile pixel size", [](auto& b) { b[4112 + 1] = 4; }},
        {"tile line",
         [](auto& b) {
             b[4112 + 2] = 0x00;
             b[4112 + 3] = 0x02;
         }},
        {"tile TMEM address",
         [](auto& b) {
             b[4112 + 29 + 4] = 0x00;
             b[4112 + 29 + 5] = 0x02;
         }},
        {"tile palette", [](auto& b) { b[4112 + 6] = 16; }},
        {"tile clamp", [](auto& b) { b[4112 + 7] = 4; }},
        {"tile mask", [](auto& b) { b[4112 + 10] = 16; }},
        {"tile shift", [](auto& b) { b[4112 + 12] = 16; }},
        {"tile coordinate", [](auto& b) { b[4112 + 29 * 7 + 20] = 0x10; }},
        {"texture image format", [](auto& b) { b[4344] = 9; }},
        {"texture image width",
         [](auto& b) {
             b[4346] = 0x01;
             b[4347] = 0x10;
         }},
        {"texture image address", [](auto& b) { put32(b, 4348, 0x00800000); }},
        {"colour image address", [](auto& b) { put32(b, 4352, 0xFFFFFFFF); }},
        {"colour image pixel size", [](auto& b) { b[4357] = 4; }},
        {"depth image address", [](auto& b) { put32(b, 4360, 0x00800000); }},
        {"combine upper bits", [](auto& b) { put32(b, 4376, 1); }},
        {"colour above 1", [](auto& b) { put_float(b, 4388, 1.5f); }},
        {"colour not a number", [](auto& b) { put_float(b, 4404, NAN); }},
        {"negative colour", [](auto& b) { put_float(b, 4452, -0.5f); }},
        {"LOD fraction", [](auto& b) { put_float(b, 4420, 1.0f); }},
        {"scissor negative", [](auto& b) { put32(b, 4472, uint32_t(-4)); }},
        {"scissor beyond 12 bits", [](auto& b) { put32(b, 4484, 0x1000); }},
        {"scissor field mode", [](auto& b) { b[4488] = 4; }},
        {"conversion coefficient", [](auto& b) { put32(b, 4489, 256); }},
        {"chroma key", [](auto& b) { put_float(b, 4513, INFINITY); }},
        {"three sections", [](auto& b) { put32(b, 4597, 3); }},
        {"count beyond the bytes", [](auto& b) { b.resize(b.size() - 1); }},
        {"section header cut", [=](auto& b) { b.resize(section + 10); }},
        {"trailing byte", [](auto& b) { b.push_back(0); }},
        {"unknown kind", [=](auto& b) { b[section + 14] = 3; }},
        {"colour with the depth tag", [=](auto& b) { b[section + 13] = 5; }},
        {"pixel size 1", [=](auto& b) { b[section + 12] = 1; }},
        {"32-bit depth", [=](auto& b) { b[depth + 12] = 3; }},
        {"zero width", [=](auto& b) { put32(b, section + 4, 0); }},
        {"width beyond 4096", [=](auto& b) { put32(b, section + 4, 4097); }},
        {"length not w x h x size", [=](auto& b) { put32(b, section + 15, 15); }},
        {"plane past 8 MiB", [=](auto& b) { put32(b, section, 0x007FFFF8); }},
        {"two colour sections",
         [=](auto& b) {
             b[depth + 13] = 0;
             b[depth + 14] = 1;
         }},
        {"depth before colour",
         [=](auto& b) {
             std::vector<uint8_t> first(b.begin() + section, b.begin() + depth);
             std::vector<uint8_t> second(b.begin() + depth, b.end());
             b.resize(section);
             b.insert(b.end(), second.begin(), second.end());
             b.insert(b.end(), first.begin(), first.end());
         }},
    };
    const std::vector<uint8_t> good = write(sample_state());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blob = good;
        c.damage(blob);
        State out;
        out.request_id = 77;
        std::string error;
        EXPECT_FALSE(parse(blob.data(), blob.size(), out, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out.request_id, 77u) << "nothing is applied";
    }
    State out;
    std::string error;
    EXPECT_FALSE(parse(nullptr, good.size(), out, error));
}

TEST(SemanticStateBlob, ViPlanesThatCanBeSaved) {
    std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi{};
    vi[RT64::VI_STATUS] = 0x3202;
    vi[RT64::VI_ORIGIN] = 0x000400;
    vi[RT64::VI_WIDTH] = 320;
    vi[RT64::VI_H_START] = 108u << 16 | 748u;
    vi[RT64::VI_V_START] = 37u << 16 | 511u;
    vi[RT64::VI_X_SCALE] = 512;
    vi[RT64::VI_Y_SCALE] = 1024;
    const RT64::ViFramebuffer fb = eligible_color_plane(vi);
    EXPECT_EQ(fb.address, 0x000180u) << "one 640-byte line below the origin";
    EXPECT_EQ(fb.width, 320u);
    EXPECT_EQ(fb.height, 240u);
    EXPECT_TRUE(eligible_depth_plane(0x300000, fb));
    EXPECT_FALSE(eligible_depth_plane(0, fb));
    EXPECT_FALSE(eligible_depth_plane(0x7FFFFF, fb)) << "would end past 8 MiB";
    vi[RT64::VI_ORIGIN] = 0x7FF000;
    EXPECT_EQ(eligible_color_plane(vi).width, 0u) << "ends past 8 MiB";
}

}  // namespace
