// The semantic-state blob: the writer's layout, the round trip through the
// reader, and the refusal of every damaged field before anything is applied.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>

#include "corevisor/src/renderer/SemanticState.h"
#include "rt64/Interpreter.h"

namespace {

using namespace reluxui::renderer::semantic;

// Reads four bytes, least significant first, with no bounds check, so at + 3 must lie inside b.
// The top byte is widened to uint32_t before its shift because a byte promotes to int, and 0x80 or
// more shifted by 24 would not fit one.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
// The inverse of le32, least significant byte first, overwriting in place: the blob keeps its
// length, so a damage made with this changes one field and moves nothing.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the float's bits unchanged, which lets the damage cases plant NAN and INFINITY as well as
// ordinary numbers out of range.
void put_float(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}

// A state with every field away from its default and one colour and one depth section.
State sample_state() {
    // Fields that sit side by side get different values where they can, so that two swapped in the
    // writer or the reader show up in the checks.
    State s;
    s.request_id = 0x1122334455667788ull;
    RT64::RdpState& r = s.rdp;
    // The product wraps at 256, so TMEM byte 1 is 7 and byte 37 is 259 - 256 = 3.
    for (size_t i = 0; i < r.tmem.size(); ++i)
        r.tmem[i] = static_cast<uint8_t>(i * 7);
    for (uint8_t i = 0; i < 8; ++i) {
        // Values vary by tile but stay inside the reader's limits: the TMEM address peaks at 7 *
        // 64 = 448, while the damage test has 512 refused.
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
    // Three 12-bit widths that pack into one word of tile 0 as R | G << 12 | B << 24: 0xFFF +
    // 0x123000 + 0x01000000 = 0x01123FFF, the value the layout test expects.
    r.key_width = {0xFFF, 0x123, 1};
    // Each register holds its own index, which lets the layout test see which register landed in
    // which slot.
    for (uint32_t i = 0; i < RT64::VI_REGISTER_COUNT; ++i)
        s.vi[i] = 0x1000 + i;
    // Pixel size is a code, not a byte count: 2 stands for 16-bit pixels, so 4 x 2 pixels take 4 *
    // 2 * 2 = 16 bytes. The data length has to match, and the colour section has to come before
    // the depth one.
    Section color{0x00200000, 4, 2, 2, 0, 1, std::vector<uint8_t>(16, 0x5A)};
    Section depth{0x00300000, 4, 2, 2, 5, 2, std::vector<uint8_t>(16, 0xA5)};
    s.sections = {color, depth};
    return s;
}

// Compares field by field, so padding bytes inside the structs cannot make equal states differ. A
// field added to the state must be added here too, or the round-trip tests will not notice its
// loss.
bool same(const State& a, const State& b) {
    const RT64::RdpState& x = a.rdp;
    const RT64::RdpState& y = b.rdp;
    // The tuple holds references into the tile, so comparing two of them compares the fields
    // without copying.
    auto fields = [](const RT64::TileDescriptor& t) {
        return std::tie(t.fmt, t.siz, t.line, t.tmem, t.palette, t.cmt, t.cms, t.maskt, t.masks, t.shiftt, t.shifts,
                        t.uls, t.ult, t.lrs, t.lrt);
    };
    for (int i = 0; i < 8; ++i) {
        if (fields(x.tiles[i]) != fields(y.tiles[i]))
            return false;
    }
    auto img = [](const RT64::ImageDescriptor& p, const RT64::ImageDescriptor& q) {
        return p.fmt == q.fmt && p.siz == q.siz && p.width == q.width && p.address == q.address;
    };
    bool sections = a.sections.size() == b.sections.size();
    // The sections flag is part of the loop condition: with unequal counts the loop never starts,
    // so b.sections is not indexed past its end, and the first differing section ends it.
    for (size_t i = 0; sections && i < a.sections.size(); ++i) {
        const Section& p = a.sections[i];
        const Section& q = b.sections[i];
        sections = p.address == q.address && p.width == q.width && p.height == q.height &&
                   p.pixel_size == q.pixel_size && p.format_tag == q.format_tag && p.kind == q.kind && p.data == q.data;
    }
    return sections && a.request_id == b.request_id && x.tmem == y.tmem && img(x.texture_image, y.texture_image) &&
           img(x.color_image, y.color_image) && x.depth_image == y.depth_image && x.other_mode_h == y.other_mode_h &&
           x.other_mode_l == y.other_mode_l && x.combine_w0 == y.combine_w0 && x.combine_w1 == y.combine_w1 &&
           x.env_color == y.env_color && x.prim_color == y.prim_color && x.blend_color == y.blend_color &&
           x.fog_color == y.fog_color && x.fill_color == y.fill_color && x.prim_lod_frac == y.prim_lod_frac &&
           x.prim_min_level == y.prim_min_level && x.prim_z == y.prim_z && x.prim_dz == y.prim_dz &&
           x.scissor_ulx == y.scissor_ulx && x.scissor_uly == y.scissor_uly && x.scissor_lrx == y.scissor_lrx &&
           x.scissor_lry == y.scissor_lry && x.scissor_mode == y.scissor_mode && x.convert == y.convert &&
           x.key_center == y.key_center && x.key_scale == y.key_scale && x.key_width == y.key_width && a.vi == b.vi;
}

TEST(SemanticStateBlob, TheWriterLaysOutTheHeaderAndSectionsAtTheirOffsets) {
    // The offsets below are written as plain numbers rather than taken from the writer, so a field
    // that moves or changes size fails here even if the reader moved with it.
    const State s = sample_state();
    const std::vector<uint8_t> blob = write(s);
    // With a 4601-byte header and 19 bytes before each section's pixels, this is 4601 + 2 * (19 +
    // 16) = 4671 bytes.
    ASSERT_EQ(blob.size(), kHeaderSize + 2 * (kSectionHeaderSize + 16));
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "3CHP");
    EXPECT_EQ(le32(blob, 4), 1u);
    // The low half of the 64-bit request id 0x1122334455667788 comes first, as in the other
    // little-endian fields.
    EXPECT_EQ(le32(blob, 8), 0x55667788u);
    EXPECT_EQ(blob[16 + 1], 7);                           // TMEM
    EXPECT_EQ(blob[4112 + 29 * 3 + 0], 3);                // tile 3 format
    // A tile takes 29 bytes, so tile 3 starts at 4112 + 87 = 4199. Its TMEM address is 3 * 64 =
    // 192, which fits the low byte.
    EXPECT_EQ(blob[4112 + 29 * 3 + 4], (3 * 64) & 0xFF);  // tile 3 TMEM address
    EXPECT_EQ(le32(blob, 4112 + 21), 0x01123FFFu);        // the renderer's word: key widths R, G, B
    EXPECT_EQ(le32(blob, 4112 + 21 + 4), 0u);
    EXPECT_EQ(le32(blob, 4112 + 29 * 3 + 21), 0u);  // the other tiles' words are 0
    EXPECT_EQ(le32(blob, 4348), 0x00123400u);       // texture image address
    EXPECT_EQ(le32(blob, 4352), 0x00200000u);       // colour image address
    EXPECT_EQ(blob[4357], 2);                       // colour image pixel size
    EXPECT_EQ(le32(blob, 4360), 0x00300000u);       // depth image
    EXPECT_EQ(le32(blob, 4364), 0x00382C30u);       // other mode high
    EXPECT_EQ(le32(blob, 4372), 0xFC121824u);       // combine, low word
    EXPECT_EQ(le32(blob, 4376), 0u);                // combine, upper word
    float env_r;
    // The colour is stored as four floats, not as the packed word: the red byte 0x11 is 17, and 17
    // / 255 is about 0.0667.
    const uint32_t env_bits = le32(blob, 4388);
    std::memcpy(&env_r, &env_bits, 4);
    EXPECT_FLOAT_EQ(env_r, float(0x11) / 255.0f);
    EXPECT_EQ(le32(blob, 4468), 0xFFFEFFFEu);        // fill colour
    EXPECT_EQ(le32(blob, 4480), 1280u);              // scissor right
    EXPECT_EQ(blob[4488], 2);                        // scissor field mode
    // The coefficients are signed 32-bit words, so K1 = -43 is stored in two's complement as
    // 0xFFFFFFD5.
    EXPECT_EQ(le32(blob, 4489 + 4), uint32_t(-43));  // K1
    EXPECT_EQ(le32(blob, 4537), 0x1000u);            // VI status
    // Slot 9 is written as 0 and holds no register, so registers from index 9 on sit one slot
    // later: register 9, set to 0x1009, is found in slot 10.
    EXPECT_EQ(le32(blob, 4537 + 9 * 4), 0u);         // reserved word
    EXPECT_EQ(le32(blob, 4537 + 10 * 4), 0x1009u);   // horizontal start
    EXPECT_EQ(le32(blob, 4597), 2u);                 // sections
    EXPECT_EQ(le32(blob, 4601), 0x00200000u);
    EXPECT_EQ(blob[4601 + 14], 1);  // colour kind
    EXPECT_EQ(le32(blob, 4601 + 15), 16u);
    // The second section starts after the first one's 19-byte header and 16 pixel bytes, at 4601 +
    // 35 = 4636, and its tag is 13 bytes in.
    EXPECT_EQ(blob[4601 + 19 + 16 + 13], 5);  // depth format tag
}

TEST(SemanticStateBlob, ARoundTripGivesTheSameState) {
    const State s = sample_state();
    State back;
    std::string error;
    // Both temporaries live until the whole expression ends, so the pointer stays valid during
    // parse. The size comes from a second write of the same state and matches only because equal
    // states give equal bytes.
    ASSERT_TRUE(parse(write(s).data(), write(s).size(), back, error)) << error;
    EXPECT_TRUE(same(s, back));
    State empty;
    empty.rdp.scissor_lrx = 1280;
    const std::vector<uint8_t> bare = write(empty);
    EXPECT_EQ(bare.size(), kHeaderSize);
    // The output is reused on purpose: it still holds the two sections of the first parse, and a
    // successful parse has to replace them, not append to them.
    ASSERT_TRUE(parse(bare.data(), bare.size(), back, error)) << error;
    EXPECT_TRUE(back.sections.empty());
}

// Each damage turns a good blob into one parse must refuse, leaving its output alone.
TEST(SemanticStateBlob, EveryDamagedFieldIsRefused) {
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    // The colour section starts at 4601 and the depth section at 4601 + 19 + 16 = 4636. These hold
    // only for sample_state with its 16-byte colour plane.
    const size_t section = kHeaderSize, depth = kHeaderSize + kSectionHeaderSize + 16;
    // Each case breaks one rule and leaves the rest of the blob valid, so the refusal can be put
    // down to that rule. For example, a plane at 0x007FFFF8 with 16 bytes ends at 0x00800008, 8
    // bytes past 8 MiB.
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
        {"tile lower-right T", [](auto& b) { b[4112 + 29 * 7 + 20] = 0x10; }},
        {"tile upper-left S past a load block's",
         [](auto& b) {
             // Makes the coordinate 0x3FFD, or 16381, one more than 4095 * 4 = 16380. The limit is
             // wider than for the lower-right T, where the case plants 0x10BC.
             b[4112 + 13] = 0xFD;
             b[4112 + 14] = 0x3F;
         }},
        {"tile word of tile 1", [](auto& b) { b[4112 + 29 + 21] = 1; }},
        {"tile word past the key widths", [](auto& b) { b[4112 + 21 + 4] = 0x10; }},
        {"texture image format", [](auto& b) { b[4344] = 9; }},
        {"texture image width",
         [](auto& b) {
             // Makes the width 0x1001, or 4097, one past 4096.
             b[4346] = 0x01;
             b[4347] = 0x10;
         }},
        {"texture image address", [](auto& b) { put32(b, 4348, 0x04000000); }},
        {"colour image address", [](auto& b) { put32(b, 4352, 0xFFFFFFFF); }},
        {"colour image pixel size", [](auto& b) { b[4357] = 4; }},
        {"depth image address", [](auto& b) { put32(b, 4360, 0x04000000); }},
        {"combine upper bits", [](auto& b) { put32(b, 4376, 1); }},
        {"colour above 1", [](auto& b) { put_float(b, 4388, 1.5f); }},
        {"colour not a number", [](auto& b) { put_float(b, 4404, NAN); }},
        {"negative colour", [](auto& b) { put_float(b, 4452, -0.5f); }},
        {"LOD fraction", [](auto& b) { put_float(b, 4420, 1.0f); }},
        {"primitive depth past 15 bits", [](auto& b) { put_float(b, 4428, 32768.0f / 32767.0f); }},
        {"scissor negative", [](auto& b) { put32(b, 4472, uint32_t(-4)); }},
        {"scissor beyond 12 bits", [](auto& b) { put32(b, 4484, 0x1000); }},
        {"scissor field mode", [](auto& b) { b[4488] = 4; }},
        {"conversion coefficient", [](auto& b) { put32(b, 4489, 256); }},
        {"chroma key", [](auto& b) { put_float(b, 4513, INFINITY); }},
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
             // Tag and kind change together, so the section is valid by itself and only the second
             // colour section is left to refuse.
             b[depth + 13] = 0;
             b[depth + 14] = 1;
         }},
        {"depth before colour",
         [=](auto& b) {
             // Both sections are copied out before the resize drops them from the blob, then put
             // back in the other order with their bytes unchanged.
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
        // A new copy for each case, so one damage does not carry over into the next.
        std::vector<uint8_t> blob = good;
        c.damage(blob);
        State out;
        // A marker that differs from the blob's own request id: if parse stored the header before
        // finding the damage, 77 would be gone.
        out.request_id = 77;
        std::string error;
        EXPECT_FALSE(parse(blob.data(), blob.size(), out, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out.request_id, 77u) << "nothing is applied";
    }
    State out;
    std::string error;
    // A null pointer is refused even when the size given with it is that of a good blob.
    EXPECT_FALSE(parse(nullptr, good.size(), out, error));
}

// A list cut short keeps the sections before the cut, never part of one;
// bytes after the counted sections are ignored.
TEST(SemanticStateBlob, ASectionListThatEndsEarlyKeepsTheSectionsBeforeTheCut) {
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    const size_t section = kHeaderSize, depth = kHeaderSize + kSectionHeaderSize + 16;
    // The last number is how many sections must survive. A cut at depth + 10 leaves 10 of the 19
    // header bytes, so the depth section is dropped and 1 remains; 3 of the 16 colour pixel bytes
    // leave 0.
    const struct {
        const char* name;
        Damage damage;
        size_t sections;
    } cases[] = {
        {"a count of 2 with one whole section", [=](auto& b) { b.resize(depth); }, 1},
        {"a count of 3 with two sections", [](auto& b) { put32(b, 4597, 3); }, 2},
        {"cut inside the depth pixels", [](auto& b) { b.pop_back(); }, 1},
        {"cut inside the depth header", [=](auto& b) { b.resize(depth + 10); }, 1},
        {"cut inside the colour header", [=](auto& b) { b.resize(section + 10); }, 0},
        {"cut inside the colour pixels", [=](auto& b) { b.resize(section + kSectionHeaderSize + 3); }, 0},
        {"a trailing byte", [](auto& b) { b.push_back(0); }, 2},
        {"a count of 1: the depth section trails", [](auto& b) { put32(b, 4597, 1); }, 1},
    };
    const State good = sample_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blob = write(good);
        c.damage(blob);
        State out;
        std::string error, note;
        ASSERT_TRUE(parse(blob.data(), blob.size(), out, error, &note)) << error;
        // These blobs are accepted, so the note, not the error, is what tells the caller that
        // sections were lost or bytes were ignored.
        EXPECT_FALSE(note.empty()) << "the cut is told";
        // Stops the test on a wrong count, because the loop below indexes out.sections up to the
        // expected one.
        ASSERT_EQ(out.sections.size(), c.sections);
        for (size_t i = 0; i < c.sections; ++i)
            EXPECT_EQ(out.sections[i].data, good.sections[i].data);
        // Takes over the parsed sections so that the section comparison in same cannot fail and
        // only the header fields are compared.
        State header_only = good;
        header_only.sections = out.sections;
        EXPECT_TRUE(same(out, header_only)) << "the header is read whole";
    }
    State out;
    // The stale text proves that a parse of a whole blob clears the note rather than leaving it
    // alone.
    std::string error, note = "stale";
    const std::vector<uint8_t> whole = write(good);
    ASSERT_TRUE(parse(whole.data(), whole.size(), out, error, &note));
    EXPECT_TRUE(note.empty());
}

// States made by the kit's own interpreter from random command streams (the
// RDP commands and the RSP commands that set RDP state, with random, all-zero
// and all-one words, texture loads from random RDRAM) are written and read
// back unchanged: the reader accepts every value the kit can hold.
TEST(SemanticStateBlob, EveryStateTheKitsCommandsMakeRoundTrips) {
    // The list sits at 7 MiB, away from the random texture bytes in the first MiB. Its 400
    // commands of 8 bytes and the end command take 3208 bytes, well inside the 8 MiB.
    constexpr uint32_t kRdramSize = 0x800000, kList = 0x700000, kCommands = 400;
    std::vector<uint8_t> rdram(kRdramSize);
    // The fixed seed gives the same streams on each run, so a failing stream number can be
    // reproduced.
    std::mt19937 random(48);
    for (size_t i = 0; i < 0x100000; ++i)
        rdram[i] = static_cast<uint8_t>(random());
    RT64::TextureCache cache(8);
    const uint8_t ops[] = {0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA,
                           0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                           0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0xB3, 0xB4};
    // A quarter of the words are all zeros, a quarter all ones and half random, so fields often
    // reach their smallest and largest values, which random bits alone would seldom give.
    auto word = [&] {
        switch (random() % 4) {
            case 0:
                return 0u;
            case 1:
                return 0xFFFFFFFFu;
            default:
                return static_cast<uint32_t>(random());
        }
    };
    size_t loads_past_1024_texels = 0;
    for (int stream = 0; stream < 150; ++stream) {
        SCOPED_TRACE(stream);
        // Each stream starts with a new interpreter, while the texture cache and RDRAM are shared
        // by all the streams.
        RT64::Interpreter interpreter(rdram.data(), kRdramSize, &cache);
        interpreter.set_microcode(stream % 2 ? RT64::Application::Microcode::F3D : RT64::Application::Microcode::F3DEX);
        uint32_t at = kList;
        for (uint32_t n = 0; n < kCommands; ++n, at += 8) {
            // The size in bytes is also the number of entries because an entry is one byte.
            const uint8_t op = ops[random() % sizeof ops];
            // The command byte replaces the top 8 bits of the first word, and the other 56 bits of
            // the command stay as drawn.
            uint32_t w0 = (word() & 0x00FFFFFF) | uint32_t{op} << 24, w1 = word();
            if (op == 0xFD && random() % 2)
                w1 &= 0x000FFFFF;  // a texture image with bytes behind it
            // Bits 12 to 23 of the second word give the load's last texel. An all-one word makes
            // it 4095, far past 1023.
            if (op == 0xF3 && ((w1 >> 12) & 0xFFF) > 1023)
                ++loads_past_1024_texels;
            std::memcpy(rdram.data() + at, &w0, 4);
            std::memcpy(rdram.data() + at + 4, &w1, 4);
        }
        // Ends the list right after the last command, at 0x700000 + 400 * 8 = 0x700C80.
        const uint32_t end = 0xB8000000u, zero = 0;
        std::memcpy(rdram.data() + at, &end, 4);
        std::memcpy(rdram.data() + at + 4, &zero, 4);
        RT64::DrawList list;
        interpreter.reset_rsp();
        interpreter.begin_workload();
        interpreter.run(kList, list);

        State state;
        state.request_id = random();
        state.rdp = interpreter.rdp;
        // The VI registers do not come from the interpreter, so they are filled here; the reader
        // has to take any 32-bit value in them.
        for (uint32_t& v : state.vi)
            v = word();
        const std::vector<uint8_t> blob = write(state);
        State back;
        std::string error;
        ASSERT_TRUE(parse(blob.data(), blob.size(), back, error)) << error;
        EXPECT_TRUE(same(state, back));
    }
    // Guards the test itself: if the list of commands or the seed changed so that no such load was
    // drawn, the round trips would still pass without trying these wide coordinates.
    EXPECT_GT(loads_past_1024_texels, 0u) << "the streams load blocks of more than 1,024 texels";
}

TEST(SemanticStateBlob, ViPlanesThatCanBeSaved) {
    std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi{};
    vi[RT64::VI_STATUS] = 0x3202;
    // The origin is 1024 and a line is 320 * 2 = 640 bytes, so the plane is expected at 1024 - 640
    // = 384, or 0x180.
    vi[RT64::VI_ORIGIN] = 0x000400;
    vi[RT64::VI_WIDTH] = 320;
    // The picture spans 748 - 108 = 640 columns, and the scale 512 / 1024 halves that to 320
    // pixels.
    vi[RT64::VI_H_START] = 108u << 16 | 748u;
    // 511 - 37 = 474 half-lines are 237 lines, yet the plane is expected to have the full 240.
    vi[RT64::VI_V_START] = 37u << 16 | 511u;
    vi[RT64::VI_X_SCALE] = 512;
    vi[RT64::VI_Y_SCALE] = 1024;
    const RT64::ViFramebuffer fb = eligible_color_plane(vi);
    EXPECT_EQ(fb.address, 0x000180u) << "one 640-byte line below the origin";
    EXPECT_EQ(fb.width, 320u);
    EXPECT_EQ(fb.height, 240u);
    EXPECT_TRUE(eligible_depth_plane(0x300000, fb));
    // Address 0 is refused although a plane there would fit in memory.
    EXPECT_FALSE(eligible_depth_plane(0, fb));
    EXPECT_FALSE(eligible_depth_plane(0x7FFFFF, fb)) << "would end past 8 MiB";
    // The plane would start at 0x7FF000 - 640 = 0x7FED80 and, with 320 * 240 * 2 = 153600 bytes,
    // end at 0x824580. A width of 0 is how the function reports that no plane can be saved.
    vi[RT64::VI_ORIGIN] = 0x7FF000;
    EXPECT_EQ(eligible_color_plane(vi).width, 0u) << "ends past 8 MiB";
}

}  // namespace
