// The texture cache: TMEM images kept across tasks by content. An unchanged
// texture is a hit and is not copied to the GPU again; a changed one is a miss
// and the picture shows the new texels; a frame that needs more images than
// the cache holds grows it without losing one; slots are reused least
// recently used first, never inside the workload that needs them.

#include "rt64/TextureCache.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <random>

#include "rt64/TmemDigest.h"

#include "plume/Plume.h"
#include "tests/fixtures/RenderHarness.h"

namespace phc::test {
namespace {

using namespace gbi;
using RT64::TextureCache;

std::array<uint8_t, RT64::kTmemBytes> tmem_filled(uint8_t value) {
    std::array<uint8_t, RT64::kTmemBytes> t{};
    t.fill(value);
    return t;
}

TEST(TextureCache, TheDigestIsTheHashLibrarysXxh3OnEveryFormTheHostRuns) {
    // Images whose bytes differ in every 64-byte stripe the vector forms
    // take, in the last bytes their tail pass reads, and not at all.
    std::mt19937 random(121);
    std::array<std::array<uint8_t, RT64::kTmemBytes>, 4> images{};
    for (uint8_t& b : images[0])
        b = static_cast<uint8_t>(random());
    images[1] = images[0];
    images[1][4095] ^= 0x80;
    images[2].fill(0);
    for (uint32_t i = 0; i < RT64::kTmemBytes; i += 67)
        images[3][i] = static_cast<uint8_t>(i >> 4);
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (const auto& image : images) {
        const uint64_t library = XXH3_64bits(image.data(), image.size());
        EXPECT_EQ(RT64::tmem_digest(image.data()), library);
        EXPECT_EQ(RT64::detail::tmem_digest_baseline(image.data()), library);
        if (avx2) {
            EXPECT_EQ(RT64::detail::tmem_digest_avx2(image.data()), library);
        }
    }
    EXPECT_NE(RT64::tmem_digest(images[0].data()), RT64::tmem_digest(images[1].data()));
}

TEST(TextureCache, HitsOnTheSameBytesAndMissesAfterAChange) {
    TextureCache cache(4);
    cache.begin_workload();
    auto a = tmem_filled(1);
    const uint32_t slot = cache.slot_for(a.data());
    EXPECT_EQ(cache.slot_for(a.data()), slot);
    cache.begin_workload();
    EXPECT_EQ(cache.slot_for(a.data()), slot) << "kept across workloads";
    EXPECT_EQ(cache.stats().hits, 2u);
    EXPECT_EQ(cache.stats().misses, 1u);
    a[4095] = 2;  // one byte of TMEM changed
    EXPECT_NE(cache.slot_for(a.data()), slot);
    EXPECT_EQ(cache.stats().misses, 2u);
}

TEST(TextureCache, ReusesTheLeastRecentlyUsedSlotButNeverOneTheWorkloadNeeds) {
    TextureCache cache(2);
    auto a = tmem_filled(1), b = tmem_filled(2), c = tmem_filled(3), d = tmem_filled(4);
    cache.begin_workload();
    const uint32_t slot_a = cache.slot_for(a.data());
    const uint32_t slot_b = cache.slot_for(b.data());
    cache.uploaded();
    cache.begin_workload();
    cache.slot_for(b.data());  // b is the more recent
    EXPECT_EQ(cache.slot_for(c.data()), slot_a) << "a was used longest ago";
    EXPECT_EQ(cache.stats().evictions, 1u);
    EXPECT_EQ(cache.pending(), std::vector<uint32_t>{slot_a}) << "only the new image is copied";
    // A fourth image in the same workload: b and c are both needed, so the store grows.
    const uint32_t slot_d = cache.slot_for(d.data());
    EXPECT_EQ(cache.slot_count(), 4u);
    EXPECT_TRUE(cache.needs_full_upload());
    EXPECT_NE(slot_d, slot_a);
    EXPECT_NE(slot_d, slot_b);
    // Everything still held is found again after the growth.
    cache.begin_workload();
    const uint64_t misses = cache.stats().misses;
    EXPECT_EQ(cache.slot_for(b.data()), slot_b);
    EXPECT_EQ(cache.slot_for(c.data()), slot_a);
    EXPECT_EQ(cache.slot_for(d.data()), slot_d);
    EXPECT_EQ(cache.stats().misses, misses);
}

TEST(TextureCache, TheIndexFindsEveryImageThroughManyEvictions) {
    // Eviction removes index entries; every image still held must stay reachable.
    TextureCache cache(8);
    std::array<std::array<uint8_t, RT64::kTmemBytes>, 40> images{};
    for (uint32_t i = 0; i < images.size(); ++i) {
        images[i].fill(0);
        images[i][0] = static_cast<uint8_t>(i);
        images[i][1] = static_cast<uint8_t>(i * 7);
    }
    std::array<int64_t, 40> slot_of{};
    slot_of.fill(-1);
    for (uint32_t round = 0; round < 200; ++round) {
        cache.begin_workload();
        const uint32_t i = (round * 13) % images.size();
        const uint32_t slot = cache.slot_for(images[i].data());
        // Whatever slot it lands in, no other image may claim the same slot any more.
        for (auto& s : slot_of)
            if (s == slot)
                s = -1;
        slot_of[i] = slot;
        cache.uploaded();
    }
    const uint64_t misses = cache.stats().misses;
    cache.begin_workload();
    for (uint32_t i = 0; i < images.size(); ++i)
        if (slot_of[i] >= 0) {
            EXPECT_EQ(cache.slot_for(images[i].data()), static_cast<uint32_t>(slot_of[i])) << i;
        }
    EXPECT_EQ(cache.stats().misses, misses) << "an image still held was not found";
    EXPECT_EQ(cache.slot_count(), 8u);
}

constexpr uint32_t kFramebuffer = 0x80100000, kList = 0x80200000, kTexture = 0x80300000;
constexpr uint32_t kTexSide = 16;

// A 16 x 16 RGBA16 texture, texel (x, y) = base + x + 16 y (alpha set).
void write_texture(RenderHarness& h, uint32_t address, uint16_t base) {
    for (uint32_t y = 0; y < kTexSide; ++y)
        for (uint32_t x = 0; x < kTexSide; ++x)
            h.ram().set_u16(address + (y * kTexSide + x) * 2,
                            static_cast<uint16_t>(((base + x + y * kTexSide) << 1) | 1));
}

Rgba texel_look(uint16_t raw) {
    auto five = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    return {five((raw >> 11) & 31), five((raw >> 6) & 31), five((raw >> 1) & 31), 255};
}

std::vector<Command> textured_square(uint32_t address, uint32_t x, uint32_t y) {
    return textured_rgba16_square(address, kTexSide, x, y);
}

std::vector<Command> frame(const std::vector<std::vector<Command>>& parts) {
    std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer),
                                 gsDPSetScissor(0, 0, 320, 240),
                                 gsDPSetCycleType(kCycleFill),
                                 gsDPSetFillColor(0x000000FF),
                                 gsDPFillRectangle(0, 0, 319, 239),
                                 gsDPPipeSync()};
    for (const auto& p : parts)
        list.insert(list.end(), p.begin(), p.end());
    list.push_back(gsDPFullSync());
    list.push_back(gsSPEndDisplayList());
    return list;
}

// "" when the square at (x0, y0) shows the texture of that base.
std::string square_shows(const Picture& p, uint32_t x0, uint32_t y0, uint16_t base) {
    return compare_picture(
        p,
        [&](uint32_t x, uint32_t y) -> Expected {
            if (x < x0 || x >= x0 + kTexSide || y < y0 || y >= y0 + kTexSide)
                return {{}, false};
            return {texel_look(static_cast<uint16_t>(((base + (x - x0) + (y - y0) * kTexSide) << 1) | 1)), true};
        },
        1);  // the shader scales 5-bit channels by 255/31, a bit copy may round the other way
}

TEST(TextureCacheOnTheKit, AnUnchangedTextureIsNotCopiedAgainAndAChangedOneIs) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    write_texture(h, kTexture, 0x100);
    h.write(kList, frame({textured_square(kTexture, 40, 40)}));
    h.run(kList);
    EXPECT_EQ(square_shows(h.target(kFramebuffer, 320, 3), 40, 40, 0x100), "");
    const TextureCache::Stats first = h.app().textureCacheStats();
    const uint64_t uploads = h.app().textureUploads();
    EXPECT_EQ(first.misses, 1u);

    // The same task again: the image is found, nothing is copied, the picture is the same.
    h.run(kList);
    EXPECT_EQ(h.app().textureCacheStats().misses, first.misses);
    EXPECT_GT(h.app().textureCacheStats().hits, first.hits);
    EXPECT_EQ(h.app().textureUploads(), uploads);
    EXPECT_EQ(square_shows(h.target(kFramebuffer, 320, 3), 40, 40, 0x100), "");

    // The game rewrites the texture in RDRAM: one miss, one copy, the new texels on screen.
    write_texture(h, kTexture, 0x2A0);
    h.run(kList);
    EXPECT_EQ(h.app().textureCacheStats().misses, first.misses + 1);
    EXPECT_EQ(h.app().textureUploads(), uploads + 1);
    EXPECT_EQ(square_shows(h.target(kFramebuffer, 320, 3), 40, 40, 0x2A0), "");
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

TEST(TextureCacheOnTheKit, AFrameWithMoreTexturesThanSlotsDrawsEachOfThem) {
    RT64::Application::ApplicationConfiguration config;
    config.textureCacheSlots = 2;
    RenderHarness h(config, RT64::Application::Microcode::F3DEX);
    PHC_REQUIRE_RENDERER(h);
    const uint16_t bases[5] = {0x000, 0x111, 0x222, 0x333, 0x444};
    std::vector<std::vector<Command>> parts;
    for (uint32_t i = 0; i < 5; ++i) {
        write_texture(h, kTexture + i * 0x1000, bases[i]);
        parts.push_back(textured_square(kTexture + i * 0x1000, 20 + i * 40, 60));
    }
    h.write(kList, frame(parts));
    h.run(kList);
    EXPECT_GE(h.app().textureCacheStats().slots, 5u);
    Picture p = h.target(kFramebuffer, 320, 3);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(square_shows(p, 20 + i * 40, 60, bases[i]), "") << "texture " << i;

    // Next frame with only two of them: the store keeps its size and finds both.
    const uint64_t misses = h.app().textureCacheStats().misses;
    h.write(kList, frame({parts[3], parts[1]}));
    h.run(kList);
    EXPECT_EQ(h.app().textureCacheStats().misses, misses);
    p = h.target(kFramebuffer, 320, 3);
    EXPECT_EQ(square_shows(p, 140, 60, bases[3]), "");
    EXPECT_EQ(square_shows(p, 60, 60, bases[1]), "");
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

}  // namespace
}  // namespace phc::test
