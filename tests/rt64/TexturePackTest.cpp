// Texture packs on the kit: a replacement image named by a texture's hash is
// drawn in its place at its own resolution, textures without one keep their
// texels, earlier packs win, bad images are skipped, and clearing the packs
// brings the game's texels back. The hash is computed here from the format's
// definition (RDRAM-order texel rows), not by the kit's code.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>

#include "plume/Plume.h"
#include "rt64/TexturePacks.h"
#include "tests/fixtures/RenderHarness.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::test {
namespace {

using namespace gbi;

constexpr uint32_t kFramebuffer = 0x80100000, kList = 0x80200000, kTexture = 0x80300000;
constexpr uint32_t kSide = 16;

uint16_t texel(uint16_t base, uint32_t x, uint32_t y) {
    return static_cast<uint16_t>(((base + x + y * kSide) << 1) | 1);
}

// Writes a 16 x 16 RGBA16 texture and returns its pack hash: XXH3 of its rows in RDRAM byte order.
uint64_t write_texture(RenderHarness& h, uint32_t address, uint16_t base) {
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint16_t v = texel(base, x, y);
            h.ram().set_u16(address + (y * kSide + x) * 2, v);
            rows.push_back(static_cast<uint8_t>(v >> 8));
            rows.push_back(static_cast<uint8_t>(v));
        }
    return XXH3_64bits(rows.data(), rows.size());
}

// An uncompressed 32-bit DDS image whose pixel (x, y) is colour(x, y) as RGBA.
std::vector<uint8_t> dds(uint32_t width, uint32_t height, bool bgra, uint32_t (*colour)(uint32_t, uint32_t)) {
    std::vector<uint8_t> f(128, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(f.data(), "DDS ", 4);
    put(4, 124), put(8, 0x100F), put(12, height), put(16, width), put(20, width * 4);
    put(76, 32), put(80, 0x41), put(88, 32);
    put(92, bgra ? 0x00FF0000 : 0x000000FF), put(96, 0x0000FF00), put(100, bgra ? 0x000000FF : 0x00FF0000);
    put(104, 0xFF000000), put(108, 0x1000);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            const uint8_t r = uint8_t(c >> 24), g = uint8_t(c >> 16), b = uint8_t(c >> 8), a = uint8_t(c);
            const uint8_t px[4] = {bgra ? b : r, g, bgra ? r : b, a};
            f.insert(f.end(), px, px + 4);
        }
    return f;
}

uint32_t gradient(uint32_t x, uint32_t y) { return (x * 8) << 24 | (y * 8) << 16 | 0x80u << 8 | 0xFF; }
uint32_t plain_green(uint32_t, uint32_t) { return 0x00FF00FF; }

std::string hex(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::vector<Command> textured_square(uint32_t address, uint32_t x, uint32_t y) {
    return textured_rgba16_square(address, kSide, x, y);
}

class TexturePackTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!h.ready())
            return;
        h.app().userConfig.resolution = RT64::UserConfiguration::Resolution::Manual;
        h.app().userConfig.resolutionMultiplier = 2.0;
        h.app().updateUserConfig(true);
        replaced = write_texture(h, kTexture, 0x100);
        kept = write_texture(h, kTexture + 0x1000, 0x300);
        std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer),
                                     gsDPSetScissor(0, 0, 320, 240),
                                     gsDPSetCycleType(kCycleFill),
                                     gsDPSetFillColor(0x000000FF),
                                     gsDPFillRectangle(0, 0, 319, 239),
                                     gsDPPipeSync()};
        for (const auto& part : {textured_square(kTexture, 40, 40), textured_square(kTexture + 0x1000, 100, 40)})
            list.insert(list.end(), part.begin(), part.end());
        list.push_back(gsDPFullSync());
        list.push_back(gsSPEndDisplayList());
        h.write(kList, list);
    }
    void TearDown() override { EXPECT_EQ(plume::validation_error_count(), 0u); }

    Picture draw() {
        h.run(kList);
        return h.target(kFramebuffer, 320, 3);
    }
    // At 2x a rectangle's pixel samples its texel half a pixel up and left of
    // its centre: pixel 2x0 + n shows texel (n - 1) / 2 (the first one twice, clamped).
    static uint32_t sampled(uint32_t n) { return n == 0 ? 0 : n - 1; }
    // "" when the 2x square at 1x corner (x0, y0) shows the replacement gradient, one image texel a pixel.
    static std::string shows_gradient(const Picture& p, uint32_t x0, uint32_t y0) {
        return compare_picture(
            p,
            [&](uint32_t x, uint32_t y) -> Expected {
                if (x < 2 * x0 || x >= 2 * (x0 + kSide) || y < 2 * y0 || y >= 2 * (y0 + kSide))
                    return {{}, false};
                const uint32_t c = gradient(sampled(x - 2 * x0), sampled(y - 2 * y0));
                return {{uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), 255}, true};
            },
            0);
    }
    // "" when the 2x square shows the game's own texels (each over 2 x 2 pixels).
    static std::string shows_texels(const Picture& p, uint32_t x0, uint32_t y0, uint16_t base) {
        return compare_picture(
            p,
            [&](uint32_t x, uint32_t y) -> Expected {
                if (x < 2 * x0 || x >= 2 * (x0 + kSide) || y < 2 * y0 || y >= 2 * (y0 + kSide))
                    return {{}, false};
                const uint16_t v = texel(base, sampled(x - 2 * x0) / 2, sampled(y - 2 * y0) / 2);
                auto five = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
                return {{five((v >> 11) & 31), five((v >> 6) & 31), five((v >> 1) & 31), 255}, true};
            },
            1);
    }

    RenderHarness h;
    TempFolder folder;
    uint64_t replaced = 0, kept = 0;
};

TEST_F(TexturePackTest, AReplacementIsDrawnAtItsOwnResolutionInPlaceOfTheTexture) {
    PHC_REQUIRE_RENDERER(h);
    TempFolder::write_file(folder / "pack" / "textures" / (hex(replaced) + ".dds"), dds(32, 32, false, gradient));
    h.app().loadTexturePacks({{(folder / "pack").string(), "textures"}});
    EXPECT_EQ(h.app().texturePackImages(), 1u);
    Picture p = draw();
    EXPECT_EQ(shows_gradient(p, 40, 40), "");
    EXPECT_EQ(shows_texels(p, 100, 40, 0x300), "") << "a texture without a replacement keeps its texels";

    // Without packs the game's own texels come back.
    h.app().clearTexturePacks();
    p = draw();
    EXPECT_EQ(shows_texels(p, 40, 40, 0x100), "");
}

TEST_F(TexturePackTest, EarlierPacksWinAndBadImagesAreSkipped) {
    PHC_REQUIRE_RENDERER(h);
    // The first pack's image is BGRA, the second's a plain green for the same texture.
    TempFolder::write_file(folder / "first" / (hex(replaced) + ".DDS"), dds(32, 32, true, gradient));
    TempFolder::write_file(folder / "second" / (hex(replaced) + ".dds"), dds(32, 32, false, plain_green));
    // A truncated image and a file whose name is no hash are left out.
    std::vector<uint8_t> truncated = dds(32, 32, false, plain_green);
    truncated.resize(1000);
    TempFolder::write_file(folder / "second" / (hex(kept) + ".dds"), truncated);
    TempFolder::write_file(folder / "second" / "notes.dds", dds(4, 4, false, plain_green));
    h.app().loadTexturePacks(
        {{(folder / "first").string(), ""}, {(folder / "second").string(), ""}, {(folder / "missing").string(), ""}});
    EXPECT_EQ(h.app().texturePackImages(), 1u);
    Picture p = draw();
    EXPECT_EQ(shows_gradient(p, 40, 40), "") << "the first pack's image wins";
    EXPECT_EQ(shows_texels(p, 100, 40, 0x300), "") << "the truncated replacement was not used";
}

TEST(TexturePackFormat, DdsHeadersAreCheckedBeforeThePixelsAreTaken) {
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> good = dds(2, 3, true, gradient);
    ASSERT_TRUE(RT64::decode_dds(good.data(), good.size(), rgba, w, h));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(rgba[4], 8) << "BGRA swapped to RGBA: pixel (1, 0) has red 8";
    EXPECT_EQ(rgba[6], 0x80);
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {{"not DDS", 0, 0x20534444u ^ 1},
                 {"header size", 4, 100},
                 {"compressed", 80, 0x4},
                 {"24-bit", 88, 24},
                 {"odd masks", 92, 0x0000FFFF},
                 {"too tall", 12, 9000},
                 {"no width", 16, 0},
                 {"taller than its pixels", 12, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < 4; ++i)
            bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        rgba.clear();
        EXPECT_FALSE(RT64::decode_dds(bad.data(), bad.size(), rgba, w, h));
        EXPECT_TRUE(rgba.empty());
    }
    EXPECT_FALSE(RT64::decode_dds(good.data(), 127, rgba, w, h)) << "shorter than a header";
}

}  // namespace
}  // namespace phc::test
