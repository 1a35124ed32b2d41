// The snapshot model and its canonical form: names, defaults and moves; the
// digest's fixed points worked out by hand; and known answers for whole
// snapshots from the independent model in canonical_model.py, the XXH3 digests
// from the xxHash library over the model's bytes.

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdlib>
#include <fstream>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/Snapshot.h"
#include "execution/abi/ModuleAbi.h"
#include "tests/engine/savestate/SnapshotJson.h"
#include "tests/fixtures/SavestateSnapshots.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::savestate {
namespace {

using phc::test::hex;

// Two characters make one byte, so "0aff" gives {10, 255}. An odd last character is dropped by the
// division, and a pair that does not start as a hex number makes std::stoi throw.
std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return out;
}

// All three are digests of the chained kind, compared in PinnedDigests. A deliberate change to the
// canonical form or to the chained digest means working them out again and checking them against
// the model.
constexpr uint64_t kPinnedEmpty = 0x65C6A6D74884401Bull, kPinnedTime = 0x75395D8F86BCBFD5ull,
                   kPinnedAggregate = 0xAAF71AF134D86A35ull;
// S is the state a chain starts from, G is added before and after the mixing, and C multiplies and
// also enters the final step. They are written out here so that the expected values do not depend
// on constants taken from the headers.
constexpr uint64_t G = 0x9E3779B97F4A7C15ull, C = 0xC2B2AE3D27D4EB4Full, S = 0x243F6A8885A308D3ull;

// The chained digest written out a second time, value by value, for hand-made
// sequences.
struct Chain {
    uint64_t h = S;
    uint64_t length = 0;
    // The width is the number of canonical bytes the value stands for. It enters the length alone,
    // not the mixing, so value(0, 0) and value(0, 8) change h in the same way and differ only
    // through done(). The order of calls matters, because each step mixes the previous h.
    Chain& value(uint64_t v, uint64_t width) {
        h = std::rotl((h ^ digest_fin(v + G)) * C, 27) + G;
        length += width;
        return *this;
    }
    // The length goes in last, so two sequences with equal values but different byte counts end in
    // different digests. The chain itself is left unchanged.
    uint64_t done() const { return digest_fin(h ^ C ^ length); }
};

TEST(SavestateModel, DomainNamesAndDefaults) {
    // The position in this list is the domain's number. Other tests here use those numbers
    // directly, for instance domain[3] for time and domain[7] for overlays.
    const char* names[] = {"memory", "continuations", "scheduler", "time",     "vi",    "audio",
                           "input",  "overlays",      "rsp",       "renderer", "color", "depth"};
    for (uint32_t d = 0; d < 12; ++d)
        EXPECT_STREQ(domain_name(domain_at(d)), names[d]);
    // 12 is the first number past the last domain; first_mismatch also returns it to say that
    // nothing differs.
    EXPECT_STREQ(domain_name(domain_at(12)), "invalid");
    EXPECT_STREQ(domain_name(domain_at(255)), "invalid");

    const InMemorySnapshot s;
    const uint8_t magic[4] = {'P', 'H', 'C', '4'};
    // Comparing memory instead of a number fixes the byte order: 'P' has to be the byte at the
    // lowest address.
    EXPECT_EQ(std::memcmp(&s.magic, magic, 4), 0);
    EXPECT_EQ(s.schema, 1u);
    EXPECT_EQ(s.memory.page_size, 4096u);
    EXPECT_EQ(s.domain_bits, 0u);
    // The canonical form of this domain is 223 bytes with its id and present flag, so it takes 221
    // bytes from the state and cannot be a raw copy of the 224-byte struct.
    EXPECT_EQ(sizeof(ViEventState), 224u);
}

TEST(SavestateModel, MoveTakesEverythingAndEmptiesTheSource) {
    InMemorySnapshot source = phc::test::random_snapshot(7);
    const InMemorySnapshot copy = source;
    // The target starts out full, so the assignment has to replace old contents and not just fill
    // an empty snapshot.
    InMemorySnapshot target = phc::test::random_snapshot(8);
    target = std::move(source);
    EXPECT_EQ(target, copy);
    // The source is read after the move on purpose. Every list has to be empty then, which asks
    // for more than the usual "valid but unspecified" state.
    EXPECT_TRUE(source.memory.pages.empty() && source.memory.data.empty() && source.memory.slots.empty());
    EXPECT_TRUE(source.threads.empty() && source.inbox.empty() && source.time.timers.empty());
    EXPECT_TRUE(source.audio.history.empty() && source.audio.backlog.empty());
    EXPECT_TRUE(source.overlays.empty() && source.overlay_sections.empty());
    EXPECT_TRUE(source.rsp_dmem.empty() && source.renderer_blob.empty());
    // The move constructor is separate code from the assignment, so the same contents are moved on
    // once more through it.
    InMemorySnapshot constructed(std::move(target));
    EXPECT_EQ(constructed, copy);
    EXPECT_TRUE(target.threads.empty());
}

TEST(SavestateModel, BuildIdentityComesFromTheModuleRecord) {
    // The other fields stay zero, and the three that are set differ from each other, so a swapped
    // pair would show.
    PhcGameModuleApiV1 record{};
    record.corpus_digest = 0x0123456789ABCDEFull;
    record.function_count = 1933;
    record.hle_count = 61;
    EXPECT_EQ(build_identity(record), (BuildIdentity{0x0123456789ABCDEFull, 1933, 61}));
}

TEST(SavestateCanonicalForm, FixedPointsOfTheDigest) {
    InMemorySnapshot s;
    // An absent domain: its id and 0, and nothing else.
    for (uint32_t d = 0; d < 12; ++d) {
        EXPECT_EQ(canonical_bytes(s, domain_at(d)), (std::vector<uint8_t>{static_cast<uint8_t>(d), 0}));
        // The chained kind has to be named, since hash_domain without a third argument gives the
        // XXH3 digest. The two one-byte values add up to length 2, the size of the form above.
        EXPECT_EQ(hash_domain(s, domain_at(d), Digest::Chained), Chain().value(d, 1).value(0, 1).done());
    }
    // An empty span absorbs its count 0, then the empty tail value 0.
    s.domain_bits = domain_bit(DomainId::Rsp);
    // 8 is the domain's id and 1 says it is present; the eight zeros are the 64-bit count of the
    // empty span. In the chain below, the widths 1 + 1 + 0 + 8 give the same 10 bytes.
    EXPECT_EQ(canonical_bytes(s, DomainId::Rsp), (std::vector<uint8_t>{8, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(hash_domain(s, DomainId::Rsp, Digest::Chained),
              Chain().value(8, 1).value(1, 1).value(0, 0).value(0, 8).done());
    // A span of 11 bytes: one whole word, then three bytes with their count on top.
    s.rsp_dmem = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Bytes 1 to 8 form the first word with byte 1 lowest. Bytes 9, 10 and 11 become 0x0B0A09, and
    // their count 3 sits in the top byte. The widths 1 + 1 + 8 + 8 + 3 = 21 equal the canonical
    // size, 2 + 8 + 11.
    EXPECT_EQ(hash_domain(s, DomainId::Rsp, Digest::Chained), Chain()
                                                                  .value(8, 1)
                                                                  .value(1, 1)
                                                                  .value(11, 8)
                                                                  .value(0x0807060504030201ull, 8)
                                                                  .value(0x03000000000B0A09ull, 3)
                                                                  .done());
    // The input domain: one u32.
    s.domain_bits = domain_bit(DomainId::Input);
    s.input = 0xDEADBEEF;
    EXPECT_EQ(canonical_bytes(s, DomainId::Input), (std::vector<uint8_t>{6, 1, 0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(hash_domain(s, DomainId::Input, Digest::Chained),
              Chain().value(6, 1).value(1, 1).value(0xDEADBEEF, 4).done());

    // The XXH3 digest of the same sequences is the XXH3-64 of their bytes:
    // XXH3-64 of no bytes is 0x2D06800538D394C2 (the library's published
    // value), so a sink that dropped the bytes would show on the empty form too.
    EXPECT_EQ(XXH3_64bits(nullptr, 0), 0x2D06800538D394C2ull);
    const uint8_t input[] = {6, 1, 0xEF, 0xBE, 0xAD, 0xDE};
    EXPECT_EQ(hash_domain(s, DomainId::Input), XXH3_64bits(input, sizeof input));
    const uint8_t absent[] = {3, 0};
    // Only the input bit is set at this point, so time is absent and its form is the two bytes {3,
    // 0}.
    EXPECT_EQ(hash_domain(s, DomainId::Time), XXH3_64bits(absent, sizeof absent));
}

TEST(SavestateCanonicalForm, LengthsOfEachDomain) {
    InMemorySnapshot s = phc::test::random_snapshot(3);
    // This sum and the 2 * 611 below rely on the default shape of random_snapshot having exactly
    // two threads.
    const uint64_t frames = s.threads[0].frames.size() + s.threads[1].frames.size();
    uint64_t scratch = 0;
    for (const auto& t : s.threads)
        for (const auto& f : t.frames)
            scratch += f.scratch.size();
    // Each length is a hand count that starts with 2 for the id and the present flag, and a list
    // or span adds 8 for its count. The rsp domain, for example, is 2 + 8 + 4096 = 4106 bytes.
    const struct {
        DomainId id;
        uint64_t length;
    } cases[] = {
        {DomainId::Memory, 2 + 12 + 8 + s.memory.pages.size() * (4 + 8 + 4096) + 8 + 8 * s.memory.slots.size()},
        {DomainId::Continuations, 2 + 8 + 8 + 2 * 611 + 56 * frames + 8 * scratch},
        {DomainId::Scheduler, 2 + 4 + 8 + 10 * s.inbox.size()},
        {DomainId::Time, 2 + 16 + 8 + 4 * s.time.timers.size()},
        {DomainId::Vi, 223},
        {DomainId::Audio, 2 + 17 + 8 + 4 * s.audio.history.size() + 8 + s.audio.backlog.size()},
        {DomainId::Input, 6},
        {DomainId::Overlays, 2 + 8 + 8 * s.overlays.size() + 8 + 4 * s.overlay_sections.size()},
        {DomainId::Rsp, 2 + 8 + 4096},
        {DomainId::Renderer, 2 + 8 + 4521 + 8 + 60 + 4 + 2 * 19},
        {DomainId::Color, 2 + 19 + 8 + 256 + 8},
        {DomainId::Depth, 2 + 19 + 8 + 256 + 8},
    };
    for (const auto& c : cases) {
        // The bytes written and the length reported are held to the same hand count, so the two
        // functions cannot drift apart.
        EXPECT_EQ(canonical_bytes(s, c.id).size(), c.length) << domain_name(c.id);
        EXPECT_EQ(canonical_length(s, c.id), c.length) << domain_name(c.id);
    }
}

TEST(SavestateCanonicalForm, RendererForms) {
    std::mt19937_64 random(5);
    InMemorySnapshot s;
    // The renderer, colour and depth forms are all read from the one renderer blob, so the three
    // bits are set together.
    s.domain_bits = kRendererDomainBits;
    // A blob of exactly its head, no planes: the colour and depth forms are the
    // preamble and a count of 0.
    s.renderer_blob = phc::test::renderer_blob(random, {});
    ASSERT_EQ(s.renderer_blob.size(), 4601u);
    EXPECT_EQ(canonical_bytes(s, DomainId::Color), (std::vector<uint8_t>{10, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(canonical_bytes(s, DomainId::Depth), (std::vector<uint8_t>{11, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Blob bytes 8 to 15 (the freeze's request id) take no part.
    const DomainHashes before = compute_hashes(s);
    // XOR with a nonzero value changes each byte whatever the random blob held there, so equal
    // hashes prove that these bytes are skipped.
    for (int i = 8; i < 16; ++i)
        s.renderer_blob[i] ^= 0x5A;
    EXPECT_EQ(compute_hashes(s), before);
    // A blob that does not parse: the three forms are id, 1, 255.
    s.renderer_blob.resize(4600);
    for (uint8_t d : {9, 10, 11}) {
        // The present flag stays 1, so a broken blob differs both from an absent domain, {d, 0},
        // and from one without planes, whose count is eight zeros.
        EXPECT_EQ(canonical_bytes(s, domain_at(d)), (std::vector<uint8_t>{d, 1, 255}));
    }
}

TEST(SavestateCanonicalForm, RendererBlobFraming) {
    std::mt19937_64 random(9);
    const std::vector<uint8_t> good = phc::test::renderer_blob(random, {{1, 4, 2, 2, 0}, {2, 4, 2, 2, 64}});
    // A plane is a 19-byte header followed by its pixels. The first header starts right after the
    // head, at 4601, and its pixels at 4620; with two planes of 16 pixel bytes the good blob is
    // 4601 + 2 * 35 = 4671 bytes.
    const uint64_t first = 4601, pixels = first + 19;
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* error;
    } cases[] = {
        {"good", [](auto&) {}, ""},
        {"4600 bytes", [](auto& b) { b.resize(4600); }, "renderer blob shorter than its header"},
        {"magic", [](auto& b) { b[0] = 'X'; }, "renderer blob magic/version mismatch"},
        {"version", [](auto& b) { b[4] = 2; }, "renderer blob magic/version mismatch"},
        {"header cut",
         [&](auto& b) {
             // This leaves 18 of the header's 19 bytes. The plane count, whose low byte is at
             // 4597, is lowered to 1 so that it matches the one plane left and the cut is the only
             // thing wrong.
             b.resize(first + 18);
             b[4597] = 1;
         },
         "truncated framebuffer header"},
        {"kind 3", [&](auto& b) { b[first + 14] = 3; }, "unknown framebuffer plane type"},
        {"pixels cut",
         [&](auto& b) {
             // Here 15 of the plane's 16 pixel bytes remain, again with the count lowered to
             // match.
             b.resize(pixels + 15);
             b[4597] = 1;
         },
         "truncated framebuffer pixels"},
        {"one count more", [](auto& b) { b[4597] = 3; }, "truncated framebuffer header"},
        {"trailing byte", [](auto& b) { b.push_back(0); }, "trailing renderer blob bytes"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> blob = good;
        c.edit(blob);
        RendererBlobView view;
        std::string error;
        // An empty expected message means the parse must succeed. The message is compared as well,
        // so a successful parse has to leave it empty.
        EXPECT_EQ(parse_renderer_blob(blob, view, error), *c.error == 0) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    RendererBlobView view;
    std::string error;
    ASSERT_TRUE(parse_renderer_blob(good, view, error));
    // The size is asserted before planes[1] is read. The second plane is the one examined because
    // its kind and offset differ from the first's, which shows that the parser stepped over the
    // first plane's pixels correctly.
    ASSERT_EQ(view.planes.size(), 2u);
    EXPECT_EQ(view.planes[1].header.offset, 64u);
    EXPECT_EQ(view.planes[1].header.kind, 2u);
    EXPECT_EQ(view.planes[1].header.length, 16u);
}

TEST(SavestateCanonicalForm, FirstMismatchAndPayloadBytes) {
    DomainHashes a, b;
    b.domain[3] = 1;
    b.domain[7] = 1;
    b.aggregate = 5;
    // With no domain in the mask nothing is compared, and the differing aggregate does not count
    // as a mismatch.
    EXPECT_EQ(first_mismatch(a, b, 0), domain_at(12));
    // Domains 3 and 7 both differ and the lower number wins; once time is masked out, the answer
    // moves on to 7, overlays.
    EXPECT_EQ(first_mismatch(a, b, kAllDomainBits), DomainId::Time);
    EXPECT_EQ(first_mismatch(a, b, kAllDomainBits & ~domain_bit(DomainId::Time)), DomainId::Overlays);
    EXPECT_EQ(first_mismatch(a, a, kAllDomainBits), domain_at(12));

    EXPECT_EQ(payload_bytes(InMemorySnapshot{}), 296u);
    const InMemorySnapshot s = phc::test::random_snapshot(4);
    uint64_t expected = 296 + 4 * s.memory.pages.size() + s.memory.data.size() + 8 * s.memory.slots.size();
    for (const auto& t : s.threads) {
        // These are sizes in memory, not in the canonical form: 648 a thread against 611, 72 a
        // frame against 56, and 12 an inbox entry against 10.
        expected += 648 + 72 * t.frames.size();
        for (const auto& f : t.frames)
            expected += 8 * f.scratch.size();
    }
    expected += 12 * s.inbox.size() + 4 * s.time.timers.size() + 4 * s.audio.history.size() + s.audio.backlog.size() +
                8 * s.overlays.size() + 4 * s.overlay_sections.size() + 4096 + s.renderer_blob.size();
    EXPECT_EQ(payload_bytes(s), expected);
}

// Runs the independent model over the snapshot and compares every domain's
// bytes, length and digest and the aggregate.
void expect_model_agrees(const InMemorySnapshot& s, const std::string& label) {
    phc::test::TempFolder folder;
    const auto input = folder / "snapshot.json";
    const auto output = folder / "model.json";
    phc::test::TempFolder::write_text(input, phc::test::to_json(s).dump());
    // The command goes through a shell for the two redirections, and the quotes keep paths with
    // spaces in one piece.
    const std::string command = std::string("\"") + PHC_PYTHON3 + "\" \"" + PHC_CANONICAL_MODEL + "\" < \"" +
                                input.string() + "\" > \"" + output.string() + "\"";
    // A failed ASSERT returns from this function alone, so the parse below is skipped but the
    // calling test carries on with its next snapshot.
    ASSERT_EQ(std::system(command.c_str()), 0) << label;
    const auto model = nlohmann::json::parse(phc::test::TempFolder::read_text(output));
    const DomainHashes chained = compute_hashes(s, Digest::Chained);
    const DomainHashes hashes = compute_hashes(s);
    for (uint32_t d = 0; d < 12; ++d) {
        const auto& m = model["domains"][d];
        const std::string name = label + " " + domain_name(domain_at(d));
        const std::vector<uint8_t> bytes = canonical_bytes(s, domain_at(d));
        EXPECT_EQ(m["length"].get<uint64_t>(), bytes.size()) << name;
        EXPECT_EQ(m["bytes"].get<std::string>(), hex(bytes)) << name;
        EXPECT_EQ(m["digest"].get<uint64_t>(), chained.domain[d]) << name;
        // The digest of one domain on its own has to equal the one computed along with all the
        // others.
        EXPECT_EQ(m["digest"].get<uint64_t>(), hash_domain(s, domain_at(d), Digest::Chained)) << name;
        // The XXH3 digest: the library over the model's bytes.
        const std::vector<uint8_t> model_bytes = unhex(m["bytes"].get<std::string>());
        EXPECT_EQ(hashes.domain[d], XXH3_64bits(model_bytes.data(), model_bytes.size())) << name;
        EXPECT_EQ(hashes.domain[d], hash_domain(s, domain_at(d))) << name;
    }
    EXPECT_EQ(model["aggregate"].get<uint64_t>(), chained.aggregate) << label;
    // The XXH3 aggregate: the identity (u32 magic, u32 schema, u64 corpus, u32
    // functions, u32 routines, u32 domain bits: 28 bytes) and the twelve
    // digests, 124 bytes in all.
    std::vector<uint8_t> identity(124);
    uint8_t* at = identity.data();
    // Writes the low byte first. The widths must add up to the buffer's size, 4 + 4 + 8 + 4 + 4 +
    // 4 = 28 and then 12 * 8 = 96, because nothing here checks the end.
    auto put = [&](uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            *at++ = static_cast<uint8_t>(v >> (8 * i));
    };
    put(s.magic, 4);
    put(s.schema, 4);
    put(s.corpus_digest, 8);
    put(s.function_count, 4);
    put(s.hle_count, 4);
    put(s.domain_bits, 4);
    // The vector that unhex returns lives until the end of the whole put statement, so the pointer
    // from data() is still valid while the library hashes it.
    for (uint32_t d = 0; d < 12; ++d)
        put(XXH3_64bits(unhex(model["domains"][d]["bytes"].get<std::string>()).data(),
                        model["domains"][d]["length"].get<uint64_t>()),
            8);
    EXPECT_EQ(hashes.aggregate, XXH3_64bits(identity.data(), identity.size())) << label;
}

TEST(SavestateCanonicalForm, KnownAnswersFromTheIndependentModel) {
    expect_model_agrees(InMemorySnapshot{}, "empty");
    expect_model_agrees(phc::test::random_snapshot(1), "all domains");
    phc::test::SnapshotShape odd;
    // Bits 2, 5, 7 and 10 are clear, so scheduler, audio, overlays and colour are absent. Depth
    // and renderer stay present, which shows that one plane domain can be left out without the
    // other.
    odd.domain_bits = 0b101101011011;
    odd.pages = 1;
    odd.threads = 3;
    odd.frames = 3;
    odd.history = 3;
    odd.backlog_frames = 1;
    // The first number is the plane's kind and the last its offset. A depth plane comes before two
    // colour planes, so the model and the code must agree on blobs whose planes are not grouped by
    // kind.
    odd.planes = {{2, 3, 3, 1, 0}, {1, 5, 1, 3, 100}, {1, 1, 1, 2, 200}};
    expect_model_agrees(phc::test::random_snapshot(2, odd), "mixed domains");
    InMemorySnapshot broken = phc::test::random_snapshot(3);
    // One trailing byte makes the parse fail, so the three renderer domains take their short form
    // while the others keep their full one.
    broken.renderer_blob.push_back(1);
    expect_model_agrees(broken, "blob that does not parse");
    phc::test::SnapshotShape bare;
    // The domain bits keep their default, so unlike the empty snapshot above, the domains are
    // present and write counts of 0.
    bare.pages = 0;
    bare.threads = 0;
    bare.inbox = 0;
    bare.timers = 0;
    bare.history = 0;
    bare.backlog_frames = 0;
    bare.planes = {};
    expect_model_agrees(phc::test::random_snapshot(4, bare), "empty lists");
}

// Pinned answers (checked once against the model), so the form cannot change
// unnoticed on a machine without python.
TEST(SavestateCanonicalForm, PinnedDigests) {
    InMemorySnapshot s;
    EXPECT_EQ(compute_hashes(s, Digest::Chained).aggregate, kPinnedEmpty);
    s.domain_bits = domain_bit(DomainId::Time) | domain_bit(DomainId::Input);
    s.corpus_digest = 0xFEEDFACECAFEBEEFull;
    s.function_count = 1933;
    s.hle_count = 61;
    s.time = {123456789, 42, {0x80100000u, 0x80100020u}};
    // Zero is the default as well, but with its bit set the domain still writes six bytes, {6, 1,
    // 0, 0, 0, 0}, where an absent one writes two.
    s.input = 0;
    // If the model cannot run, the helper reports it and returns, and the pinned comparisons below
    // are still made.
    expect_model_agrees(s, "pinned");
    const DomainHashes hashes = compute_hashes(s, Digest::Chained);
    EXPECT_EQ(hashes.domain[3], kPinnedTime);
    EXPECT_EQ(hashes.aggregate, kPinnedAggregate);
}

}  // namespace
}  // namespace phc::savestate
