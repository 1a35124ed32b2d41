// The ".phcs" file: round trips, the layout and checksums against xxhsum, one
// case per decode check made by editing a valid file (and resealing it where
// the check lies behind the checksums), and the payload readers on their own.

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdlib>
#include <functional>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/CanonicalForm.h"
#include "engine/savestate/Payloads.h"
#include "engine/savestate/Phcs.h"
#include "engine/savestate/Validate.h"
#include "execution/abi/ModuleAbi.h"
#include "tests/fixtures/SavestateSnapshots.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::savestate::phcs {
namespace {

using Bytes = std::vector<uint8_t>;
using form::load_le32;
using form::load_le64;
using phc::test::identity_for;
using phc::test::random_snapshot;

// The two fields are the writer and the slot, in that order. write_metadata stores them the other
// way round, with the slot pair first, which LayoutAndPayloads and MetadataReader check.
const Metadata kMetadata{"PowderhopCrewEngine", "quick"};

// EXPECT_TRUE is used because a gtest ASSERT cannot return from a function with a result. A
// refused encode therefore marks the test as failed but still hands back the empty vector, and the
// caller goes on with it.
Bytes encoded(const InMemorySnapshot& s, const Metadata& metadata = kMetadata) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(encode(s, identity_for(s), metadata, out, error)) << error;
    return out;
}

// Stores low byte first to match the file's byte order. Like put32 and put64 it neither checks the
// range nor touches any checksum, so a caller that wants the edit to get past the checksums has to
// seal the file afterwards.
void put16(Bytes& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Resealing has to come after the last of these writes, since the checksums are taken over the
// bytes as they stand at that moment.
void put32(Bytes& f, size_t at, uint32_t v) { form::store_le32(f.data() + at, v); }
void put64(Bytes& f, size_t at, uint64_t v) { form::store_le64(f.data() + at, v); }
// Turns a zero-based table index into a byte offset: entry 0 starts at 128 and entry 3 at 128 + 48
// * 3 = 272. Section types count from 1, so in a full file the entry of type t has index t - 1.
size_t entry_at(uint32_t i) { return kHeaderSize + kEntrySize * i; }

// The table index of the section of a type.
uint32_t index_of(const Bytes& f, uint32_t type) {
    // The count comes from the buffer itself and is not compared with the buffer's length, so the
    // header and table must be whole when this is called.
    const uint32_t count = load_le32(f.data() + header::section_count);
    for (uint32_t i = 0; i < count; ++i) {
        if (load_le32(f.data() + entry_at(i)) == type)
            return i;
    }
    // The test is marked as failed but keeps running, with 0 as a valid index, so later reads stay
    // inside the table.
    ADD_FAILURE() << "no section of type " << type;
    return 0;
}
// Takes a section type, while entry_at takes an index: payload_at(f, 10) and entry_at(9) concern
// the same section, RENDERER.
size_t payload_at(const Bytes& f, uint32_t type) {
    return load_le64(f.data() + entry_at(index_of(f, type)) + entry::offset);
}

// The hash covers the 120 bytes in front of the checksum field and not the field itself, so
// sealing twice gives the same result. It has to be the last header edit. It leaves the table
// checksum and section checksums alone.
void seal_header(Bytes& f) { put64(f, header::header_checksum, XXH3_64bits(f.data(), header::header_checksum)); }

// Rewrites every digest in the file from the snapshot the file now holds
// (`edited`), so that only the structural checks can object.
void forge_digests(Bytes& f, const InMemorySnapshot& edited) {
    // The caller must make the same edit in the file and in the snapshot. If the two differ, the
    // digests written here do not fit the payload and decode stops at a hash mismatch before it
    // reaches the structural check under test.
    const DomainHashes hashes = compute_hashes(edited);
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        // Domain index d belongs to section type d + 1. An absent domain has no table entry, and
        // looking for one would fail the test in index_of.
        if (edited.has(domain_at(d)))
            put64(f, entry_at(index_of(f, d + 1)) + entry::canonical_hash, hashes.domain[d]);
    }
    // The order matters: domain digests sit in the table and the aggregate in the header, both
    // under checksums that reseal computes. Resealing first would leave the table and header
    // checksums stale.
    put64(f, header::aggregate_hash, hashes.aggregate);
    reseal(f);
}

// The snapshot with the fields of its absent domains at their defaults.
InMemorySnapshot present_only(const InMemorySnapshot& s) {
    // Starts from a default snapshot and copies field groups domain by domain, so that whatever
    // the source holds for an absent domain is dropped. The digests are copied as they are, not
    // computed again.
    InMemorySnapshot out;
    out.set_build(s.build());
    out.domain_bits = s.domain_bits;
    out.hashes = s.hashes;
    if (s.has(DomainId::Memory))
        out.memory = s.memory;
    // One domain bit can stand for several fields. They have to move together, or the expected
    // snapshot would differ from what decode fills in from one section.
    if (s.has(DomainId::Continuations)) {
        out.lifetime_counter = s.lifetime_counter;
        out.threads = s.threads;
    }
    if (s.has(DomainId::Scheduler)) {
        out.running_queue_head = s.running_queue_head;
        out.inbox = s.inbox;
    }
    if (s.has(DomainId::Time))
        out.time = s.time;
    if (s.has(DomainId::Vi))
        out.vi = s.vi;
    if (s.has(DomainId::Audio))
        out.audio = s.audio;
    if (s.has(DomainId::Input))
        out.input = s.input;
    if (s.has(DomainId::Overlays)) {
        out.overlays = s.overlays;
        out.overlay_sections = s.overlay_sections;
    }
    if (s.has(DomainId::Rsp))
        out.rsp_dmem = s.rsp_dmem;
    // The colour and depth domains have no branch of their own, because their planes live inside
    // the renderer blob.
    if (s.has(DomainId::Renderer))
        out.renderer_blob = s.renderer_blob;
    return out;
}

TEST(SavestateFile, RandomSnapshotsRoundTripByteForByte) {
    // The shape is chosen by seed % 4, so the twelve seeds use each shape three times: seeds 4, 8
    // and 12 take the default shape 0, and seeds 2, 6 and 10 take shape 2, which has no domain at
    // all.
    std::vector<phc::test::SnapshotShape> shapes(4);
    shapes[1].domain_bits = 0b000111111111;  // no renderer
    shapes[1].pages = 0;
    shapes[2].domain_bits = 0;
    shapes[3].threads = 5;
    // A plane is given as its kind (1 is colour, 2 is depth), three factors whose product is its
    // byte size, and its address. The second one here takes 3 * 5 * 3 = 45 bytes, an odd length
    // that would show any padding between planes.
    shapes[3].planes = {{2, 8, 8, 2, 0}, {1, 3, 5, 3, 0x1000}, {1, 2, 2, 1, 0x2000}};
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const InMemorySnapshot s = random_snapshot(seed, shapes[seed % shapes.size()]);
        const Bytes file = encoded(s);
        Bytes again;
        std::string error;
        // Encoded a second time from the same input, to show that the bytes depend on nothing but
        // the snapshot, the identity and the metadata.
        ASSERT_TRUE(encode(s, identity_for(s), kMetadata, again, error));
        EXPECT_EQ(again, file) << "encoding twice must give the same bytes, seed " << seed;

        InMemorySnapshot decoded;
        Metadata metadata;
        const DecodeResult result = decode(file, identity_for(s), decoded, Limits{}, &metadata);
        // An ASSERT, because after a refused decode the comparisons below would only report
        // differences against an untouched snapshot.
        ASSERT_EQ(result.status, Status::Ok) << result.detail << " seed " << seed;
        EXPECT_EQ(result.detail, "");
        EXPECT_EQ(metadata, kMetadata);
        // Only present domains travel; the blob comes back with the stored zero in
        // bytes 8 to 15.
        InMemorySnapshot expected = present_only(s);
        // The guard is needed for shapes without a renderer: their blob is empty, and filling from
        // offset 8 would write outside it.
        if (!expected.renderer_blob.empty())
            std::fill_n(expected.renderer_blob.begin() + 8, 8, 0);
        EXPECT_EQ(decoded, expected) << "seed " << seed;
        // Encoding compares the content with the digests in the snapshot. Getting the same file
        // back therefore also shows that zeroing bytes 8 to 15 of the blob leaves the renderer
        // digest unchanged.
        EXPECT_EQ(encoded(decoded), file) << "seed " << seed;
    }
}

TEST(SavestateFile, LayoutAndPayloads) {
    const InMemorySnapshot s = random_snapshot(21);
    const Bytes f = encoded(s);
    const uint8_t* p = f.data();
    EXPECT_EQ(std::memcmp(p, "PHCS\r\n\x1A\n", 8), 0);
    // One 32-bit load covers two 16-bit fields: the format version in the low half at byte 8 and
    // the header size in the high half at byte 10. For this file the loaded value is 0x00800002.
    EXPECT_EQ(load_le32(p + 8) & 0xFFFF, 2u);
    EXPECT_EQ(load_le32(p + 8) >> 16, 128u);
    // The endianness marker is 0x1234 stored low byte first. A file with the two bytes swapped is
    // refused in the "8 endianness" case below.
    EXPECT_EQ(p[16], 0x34);
    EXPECT_EQ(p[17], 0x12);
    // Twelve domain sections and METADATA.
    EXPECT_EQ(load_le32(p + header::section_count), 13u);
    // The id field takes the 16 bytes from 24 to 39 and is padded with zeros. Building a string
    // from the pointer stops at the first zero, which works here because the id has six
    // characters; an id of 16 would run on into the ROM identity at 40.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 24)), "PHCREL");
    EXPECT_EQ(load_le64(p + header::rom_identity), identity_for(s).rom_identity);
    EXPECT_EQ(load_le64(p + header::corpus_digest), s.corpus_digest);
    EXPECT_EQ(load_le32(p + header::function_count), s.function_count);
    EXPECT_EQ(load_le32(p + header::hle_count), s.hle_count);
    EXPECT_EQ(load_le32(p + header::snapshot_schema), 1u);
    // Twelve bits set, one for each domain section in the table.
    EXPECT_EQ(load_le32(p + header::domain_bits), 0xFFFu);
    EXPECT_EQ(load_le64(p + header::aggregate_hash), s.hashes.aggregate);
    const uint64_t table_end = 128 + 48 * 13;
    // The two payload sizes are equal because sections are stored uncompressed. The table ends at
    // 128 + 624 = 752, and everything after it counts as payload.
    EXPECT_EQ(load_le64(p + header::payload_size), f.size() - table_end);
    EXPECT_EQ(load_le64(p + header::stored_payload_size), f.size() - table_end);

    // The sections in type order, tiling the payload area; domain payloads are
    // the canonical bytes and carry the domain digests.
    uint64_t at = table_end;
    // The running offset starts at the table's end and grows by the size of each section, so a
    // gap, an overlap or a change of order fails at the first entry it affects.
    for (uint32_t i = 0; i < 13; ++i) {
        const uint8_t* e = p + entry_at(i);
        EXPECT_EQ(load_le32(e), i + 1);
        EXPECT_EQ(load_le32(e + 4) & 0xFFFF, 1u);
        // The high half holds the flags, where 1 means required. Domain sections carry it and
        // METADATA does not, which is why a reader may skip the latter when its type is unknown.
        EXPECT_EQ(load_le32(e + 4) >> 16, i < 12 ? 1u : 0u);
        EXPECT_EQ(load_le64(e + entry::offset), at);
        const uint64_t size = load_le64(e + entry::size);
        EXPECT_EQ(load_le64(e + entry::stored_size), size);
        // The first nine domains are stored as their canonical bytes. The three renderer sections
        // hold a split form of the blob, so their digests are compared with the snapshot's below
        // and not with a hash of the stored payload.
        if (i < 9) {
            EXPECT_EQ(Bytes(p + at, p + at + size), canonical_bytes(s, domain_at(i))) << section_name(i + 1);
            // A domain's digest is the XXH3-64 of its canonical bytes, here its payload.
            EXPECT_EQ(load_le64(e + entry::canonical_hash), XXH3_64bits(p + at, size)) << section_name(i + 1);
        }
        if (i < 12) {
            EXPECT_EQ(load_le64(e + entry::canonical_hash), s.hashes.domain[i]);
        }
        at += size;
    }
    // Together with the offset check in the loop this shows that nothing follows the last section.
    EXPECT_EQ(at, f.size());
    // RENDERER: 4617 bytes and two plane headers; each plane list is a count and
    // one byte string.
    EXPECT_EQ(load_le64(p + entry_at(9) + entry::size), 4617u + 2 * 19);
    // Eight bytes of count, eight of length and 256 of pixels, 272 in all, for the single colour
    // plane. Index 10 is type 11, while payload_at on the next line takes the type, so its 10
    // means RENDERER.
    EXPECT_EQ(load_le64(p + entry_at(10) + entry::size), 8u + 8 + 256);
    EXPECT_EQ(load_le64(p + payload_at(f, 10) + 8), 0u);  // the request id is not stored
    // METADATA: two pairs, "slot" first.
    const size_t m = payload_at(f, 13);
    // The payload is a 64-bit count followed by strings that each have a 64-bit length in front.
    // The first key's length is at 8 and its text at 16.
    EXPECT_EQ(load_le64(p + m), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + m + 16), 4), "slot");
    // METADATA belongs to no domain, so its canonical hash field holds the XXH3-64 of the payload
    // itself.
    EXPECT_EQ(load_le64(p + entry_at(12) + entry::canonical_hash),
              XXH3_64bits(p + m, load_le64(p + entry_at(12) + entry::size)));
}

#ifdef PHC_XXHSUM
// xxhsum -H3 of a file, as a number.
uint64_t xxhsum_of(const std::filesystem::path& file) {
    // The path is quoted so that spaces in it reach the tool as part of one argument.
    const std::string command = std::string(PHC_XXHSUM) + " -H3 \"" + file.string() + "\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    char text[256] = {};
    // Only the first output line is read, and at most 255 characters of it. In the form that names
    // the file first, the path must be short enough for the digest to fall within them.
    const bool read = pipe != nullptr && std::fgets(text, sizeof text, pipe) != nullptr;
    // pclose needs a stream that popen really opened, so a failed start skips it and shows up in
    // the EXPECT below.
    if (pipe != nullptr)
        ::pclose(pipe);
    EXPECT_TRUE(read) << command;
    // "XXH3 (<file>) = <16 hex digits>", or the older "XXH3_<digits>  <file>".
    const std::string line(text);
    // The search runs from the end, so a path that itself contains "= " does not mislead it. In
    // the older form there is no such separator and the digits begin right after the first
    // underscore, the one in "XXH3_".
    const size_t equals = line.rfind("= ");
    const size_t start = equals != std::string::npos ? equals + 2 : line.find('_') + 1;
    // Sixteen digits are 64 bits; the cut drops the newline or the file name behind them. With no
    // output the text is empty and stoull throws, which gtest reports as a failure of the test.
    return std::stoull(line.substr(start, 16), nullptr, 16);
}

TEST(SavestateFile, ChecksumsAgreeWithXxhsum) {
    const Bytes f = encoded(random_snapshot(22));
    phc::test::TempFolder folder;
    // Writes a slice of the file to disk and hashes it with the external tool, so the stored
    // checksums are compared with an implementation run outside this program. The slice's offset
    // makes its file name.
    const auto piece = [&](size_t from, size_t length) {
        const auto path = folder / ("piece-" + std::to_string(from));
        phc::test::TempFolder::write_file(path, Bytes(f.begin() + from, f.begin() + from + length));
        return xxhsum_of(path);
    };
    // The header's checksum field is its last eight bytes, so the hash covers 128 - 8 = 120 bytes.
    EXPECT_EQ(load_le64(f.data() + header::header_checksum), piece(0, 120));
    const uint32_t count = load_le32(f.data() + header::section_count);
    // The table checksum covers all entries, 48 * 13 = 624 bytes here, including the section
    // checksums held in them. Sections must therefore be sealed before the table, and the table
    // before the header.
    EXPECT_EQ(load_le64(f.data() + header::table_checksum), piece(128, 48 * count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = f.data() + entry_at(i);
        EXPECT_EQ(load_le64(e + entry::checksum), piece(load_le64(e + entry::offset), load_le64(e + entry::size)))
            << section_name(load_le32(e));
    }
}
#endif

TEST(SavestateFile, EncodeRefusals) {
    InMemorySnapshot s = random_snapshot(23);
    // These three bytes are a marker: after all the refusals they must still be there, so encode
    // may not clear or partly fill its output before it is sure to succeed.
    Bytes out = {1, 2, 3};
    std::string error;
    InMemorySnapshot bad = s;
    bad.rsp_dmem.pop_back();
    // Sealing computes the digests of the damaged snapshot again. Without it the content would no
    // longer match its hashes, and the refusal could not be pinned on the wrong RSP size.
    phc::test::seal(bad);
    EXPECT_FALSE(encode(bad, identity_for(s), kMetadata, out, error));
    EXPECT_EQ(error, "refusing to encode: RSP DMEM must be 4096 bytes");
    bad = s;
    // The fixed part of a blob without planes is 4601 bytes, so 4000 end inside it.
    bad.renderer_blob.resize(4000);
    phc::test::seal(bad);
    EXPECT_FALSE(encode(bad, identity_for(s), kMetadata, out, error));
    EXPECT_EQ(error, "refusing to encode: renderer: renderer blob shorter than its header");
    bad = s;
    bad.input = 1;  // digests not computed again
    EXPECT_FALSE(encode(bad, identity_for(s), kMetadata, out, error));
    EXPECT_EQ(error, "refusing to encode: snapshot content does not match its canonical hashes");
    bad = s;
    // Renderer and colour stay set while depth is cleared. The three are stored from one blob, so
    // they have to be present or absent as a group.
    bad.domain_bits &= ~domain_bit(DomainId::Depth);
    phc::test::seal(bad);
    EXPECT_FALSE(encode(bad, identity_for(s), kMetadata, out, error));
    EXPECT_EQ(error, "renderer domains must be present together");
    // An empty id, one of 17 bytes against a field of 16, and one with a zero inside. The last
    // needs its length given explicitly, since a plain literal would end at the zero, and in the
    // file the zero would be taken for padding.
    for (const std::string& id : {std::string(), std::string("seventeen-bytes!!"), std::string("PHC\0REL", 7)}) {
        Identity identity = identity_for(s);
        identity.game_id = id;
        EXPECT_FALSE(encode(s, identity, kMetadata, out, error));
        EXPECT_EQ(error, "invalid game id");
    }
    EXPECT_EQ(out, (Bytes{1, 2, 3})) << "a refused encode leaves the output alone";

    // Sixteen bytes are a whole id.
    Identity identity = identity_for(s);
    // This fills the field with no zero behind it, so the reader has to take the end of the field
    // as the end of the id.
    identity.game_id = "ABCDEFGHIJKLMNOP";
    ASSERT_TRUE(encode(s, identity, kMetadata, out, error));
    InMemorySnapshot decoded;
    EXPECT_EQ(decode(out, identity, decoded, Limits{}).status, Status::Ok);
}

// One row of the table in EveryDecodeCheck. The number at the start of the name groups the rows
// that test the same check. The edit may change the file, the identity expected by the caller or
// the limits, and the rest stays valid.
struct DecodeCase {
    const char* name;
    std::function<void(Bytes&, Identity&, Limits&)> edit;
    Status status;
    std::string detail;
};

TEST(SavestateFile, EveryDecodeCheck) {
    const InMemorySnapshot base = random_snapshot(24);
    const Bytes good = encoded(base);
    // 752, the first byte a section may occupy. One case below points a section at 751.
    const uint64_t table_end = 128 + 48 * 13;
    // Looked up in the unedited file. Edits that use it must keep the VI section where it is.
    const size_t vi = payload_at(good, 5);
    using S = Status;
    // Edits that keep the checksums right call reseal; the others leave them.
    const auto header_only = [](auto edit) {
        // The edit is captured by value because the returned function is stored in the table and
        // runs after this helper has returned.
        return [edit](Bytes& f, Identity&, Limits&) {
            edit(f);
            seal_header(f);
        };
    };
    // Repairs the section, table and header checksums but not the canonical hashes. Changed
    // payload bytes that still parse therefore end as a hash mismatch, not as a checksum error.
    const auto resealed = [](auto edit) {
        return [edit](Bytes& f, Identity&, Limits&) {
            edit(f);
            reseal(f);
        };
    };
    // No checksum is repaired. This fits checks that come before the header checksum, edits meant
    // to break a checksum, and edits that end in forge_digests, which reseals by itself.
    const auto raw = [](auto edit) { return [edit](Bytes& f, Identity&, Limits&) { edit(f); }; };
    const auto entry_field = [](uint32_t i, size_t field) { return entry_at(i) + field; };
    // Several edits capture locals of this test by reference, so the table must not outlive it.
    // Where one edit violates more than one rule, the expected detail fixes which check comes
    // first: version 3 without a new seal, for instance, must be reported as a header checksum
    // error and not as an unknown version.
    const std::vector<DecodeCase> cases = {
        {"valid", raw([](Bytes&) {}), S::Ok, ""},
        {"1 file limit", [](Bytes& f, Identity&, Limits& l) { l.max_file_bytes = f.size() - 1; }, S::TooLarge,
         "file exceeds the size limit"},
        {"2 seven bytes", raw([](Bytes& f) { f.resize(7); }), S::Truncated, "shorter than the magic"},
        {"3 magic", raw([](Bytes& f) { f[3] = 'X'; }), S::CorruptHeader, "not a .phcs file (magic)"},
        {"3 magic of a short file", raw([](Bytes& f) {
             // Ten bytes are enough to compare the magic but too few for a header. The expected
             // answer shows that the magic is judged before the header length.
             f.resize(10);
             f[7] = 0;
         }),
         S::CorruptHeader, "not a .phcs file (magic)"},
        {"4 100 bytes", raw([](Bytes& f) { f.resize(100); }), S::Truncated, "shorter than the header"},
        {"5 newer layout", raw([](Bytes& f) {
             // A size of 64 is put down to a newer layout only if the version is newer too. With
             // version 1 or 2, as in the next two cases, the same size is corruption. The checksum
             // is left stale, so this is decided before it is looked at.
             put16(f, 10, 64);
             put16(f, 8, 3);
         }),
         S::UnsupportedVersion, "header layout from a newer format"},
        {"5 header size of the first version", raw([](Bytes& f) {
             put16(f, 10, 64);
             put16(f, 8, 1);
         }),
         S::CorruptHeader, "header size"},
        {"5 header size", raw([](Bytes& f) { put16(f, 10, 64); }), S::CorruptHeader, "header size"},
        {"6 header checksum", raw([](Bytes& f) { f[121] ^= 1; }), S::CorruptHeader, "header checksum"},
        {"6 before the version", raw([](Bytes& f) { put16(f, 8, 3); }), S::CorruptHeader, "header checksum"},
        {"7 version 0", header_only([](Bytes& f) { put16(f, 8, 0); }), S::CorruptHeader, "format version 0"},
        {"7 version 7", header_only([](Bytes& f) { put16(f, 8, 7); }), S::UnsupportedVersion, "format version 7"},
        {"7 version 3", header_only([](Bytes& f) { put16(f, 8, 3); }), S::UnsupportedVersion, "format version 3"},
        // Version 1 is read with its own digests, which this file does not carry.
        {"7 version 1", header_only([](Bytes& f) { put16(f, 8, 1); }), S::HashMismatch, "canonical hash of memory"},
        {"8 endianness", header_only([](Bytes& f) { put16(f, 16, 0x3412); }), S::CorruptHeader, "endianness marker"},
        {"9 flags", header_only([](Bytes& f) { f[12] = 1; }), S::UnsupportedVersion, "unknown header flags"},
        {"10 compression", header_only([](Bytes& f) { f[18] = 1; }), S::UnsupportedVersion, "unsupported compression"},
        {"11 byte 19", header_only([](Bytes& f) { f[19] = 1; }), S::CorruptHeader, "reserved header byte"},
        {"12 byte 110", header_only([](Bytes& f) { f[110] = 1; }), S::CorruptHeader, "reserved header bytes"},
        {"13 id padding", header_only([](Bytes& f) { f[24 + 7] = 'd'; }), S::CorruptHeader, "game id padding"},
        {"14 other game", header_only([](Bytes& f) { f[24 + 5] = 'X'; }), S::WrongGame, "game id 'PHCREX'"},
        {"14 shorter id", header_only([](Bytes& f) {
             // Zeroing bytes 27 to 29 leaves "PHC" followed by nothing but zeros. The padding rule
             // is still met, and the shorter id gets as far as the comparison with the expected
             // game.
             f[24 + 3] = 0;
             f[24 + 4] = 0;
             f[24 + 5] = 0;
         }),
         S::WrongGame, "game id 'PHC'"},
        {"15 ROM", header_only([](Bytes& f) { f[40] ^= 1; }), S::WrongRom, "ROM identity differs"},
        {"16 schema 2", header_only([](Bytes& f) { put32(f, 64, 2); }), S::UnsupportedVersion, "snapshot schema 2"},
        {"16 schema 0", header_only([](Bytes& f) { put32(f, 64, 0); }), S::IncompatibleBuild, "snapshot schema 0"},
        {"17 corpus", header_only([](Bytes& f) { f[48] ^= 1; }), S::IncompatibleBuild, "continuation corpus differs"},
        {"17 functions", header_only([](Bytes& f) { f[56] ^= 1; }), S::IncompatibleBuild,
         "continuation corpus differs"},
        {"17 routines", [](Bytes&, Identity& id, Limits&) { id.hle_count += 1; }, S::IncompatibleBuild,
         "continuation corpus differs"},
        {"18 bit 12", header_only([](Bytes& f) { f[69] |= 0x10; }), S::UnsupportedVersion, "unknown domain bits"},
        {"19 domain set", [](Bytes&, Identity& id, Limits&) { id.domain_bits = 0x1FF; }, S::IncompatibleBuild,
         "state domain set differs"},
        {"19 same domain set", [](Bytes&, Identity& id, Limits&) { id.domain_bits = 0xFFF; }, S::Ok, ""},
        {"20 no sections", header_only([](Bytes& f) { put32(f, 20, 0); }), S::CorruptHeader, "section count"},
        {"20 above the limit", [](Bytes&, Identity&, Limits& l) { l.max_sections = 12; }, S::CorruptHeader,
         "section count"},
        {"21 128 bytes", header_only([](Bytes& f) { f.resize(128); }), S::Truncated, "section table"},
        {"22 table checksum", header_only([&](Bytes& f) { f[entry_at(3) + entry::canonical_hash] ^= 1; }),
         S::CorruptHeader, "section table checksum"},
        {"23 stored size overflow", header_only([](Bytes& f) { put64(f, 80, ~0ull - 100); }), S::CorruptHeader,
         "stored size overflow"},
        {"24 payload cut", header_only([](Bytes& f) { put64(f, 80, load_le64(f.data() + 80) + 1); }), S::Truncated,
         "payload shorter than declared"},
        {"25 trailing bytes", header_only([](Bytes& f) { put64(f, 80, load_le64(f.data() + 80) - 1); }),
         S::CorruptHeader, "trailing bytes after the payload"},
        {"26a type 0", resealed([&](Bytes& f) { put32(f, entry_field(2, entry::type), 0); }), S::CorruptHeader,
         "section invalid entry fields"},
        {"26a version 0", resealed([&](Bytes& f) { put16(f, entry_field(2, entry::version), 0); }), S::CorruptHeader,
         "section SCHEDULER entry fields"},
        {"26a flags 2", resealed([&](Bytes& f) { put16(f, entry_field(2, entry::flags), 3); }), S::CorruptHeader,
         "section SCHEDULER entry fields"},
        {"26b section limit", [](Bytes&, Identity&, Limits& l) { l.max_section_bytes = 5000; }, S::TooLarge,
         "section MEMORY exceeds the section limit"},
        {"26c sizes differ", resealed([&](Bytes& f) { f[entry_field(3, entry::size)] ^= 1; }), S::CorruptSection,
         "section TIME stored/uncompressed size mismatch"},
        {"26d before the table end",
         resealed([&](Bytes& f) { put64(f, entry_field(4, entry::offset), table_end - 1); }), S::CorruptHeader,
         "section VI outside the payload"},
        {"26d offset overflow", resealed([&](Bytes& f) { put64(f, entry_field(4, entry::offset), ~0ull - 8); }),
         S::CorruptHeader, "section VI outside the payload"},
        {"26d past the end", resealed([&](Bytes& f) { put64(f, entry_field(12, entry::offset), f.size() - 3); }),
         S::CorruptHeader, "section METADATA outside the payload"},
        {"27a duplicate", resealed([&](Bytes& f) { put32(f, entry_field(6, entry::type), 6); }), S::CorruptHeader,
         "duplicate section AUDIO"},
        {"27b entry version 2", resealed([&](Bytes& f) { put16(f, entry_field(1, entry::version), 2); }),
         S::UnsupportedVersion, "section CONTINUATIONS version 2"},
        {"27c unknown required", resealed([&](Bytes& f) {
             // Type 14 is one past METADATA, the last known type. With the required flag the file
             // must be refused, and without it, in the next case, the section is passed over.
             put32(f, entry_field(12, entry::type), 14);
             put16(f, entry_field(12, entry::flags), 1);
         }),
         S::UnsupportedVersion, "unknown required section type 14"},
        {"27c unknown, not required", resealed([&](Bytes& f) { put32(f, entry_field(12, entry::type), 14); }), S::Ok,
         ""},
        {"28 sizes", header_only([](Bytes& f) { put64(f, 72, load_le64(f.data() + 72) + 1); }), S::CorruptHeader,
         "section sizes do not add up to the declared payload"},
        {"29 overlap", resealed([&](Bytes& f) {
             // OVERLAYS is moved to the start of INPUT and keeps its size. The sizes still add up
             // to the declared payload, so check 28 passes and the overlap itself is found.
             put64(f, entry_field(7, entry::offset), load_le64(f.data() + entry_field(6, entry::offset)));
         }),
         S::CorruptHeader, "overlapping sections"},
        {"30 payload byte", raw([&](Bytes& f) { f[vi + 40] ^= 1; }), S::CorruptSection, "section VI checksum"},
        {"31a missing", resealed([&](Bytes& f) {
             // RSP becomes an unknown section while its domain bit stays set. The flags must be
             // cleared as well, otherwise the file is refused earlier for an unknown required
             // section.
             put32(f, entry_field(8, entry::type), 20);
             put16(f, entry_field(8, entry::flags), 0);
         }),
         S::MissingRequiredSection, "missing section RSP"},
        {"31b without its bit", header_only([](Bytes& f) { f[68] &= ~0x40; }), S::CorruptHeader,
         "section without domain bit: INPUT"},
        {"31c not required", resealed([&](Bytes& f) { put16(f, entry_field(6, entry::flags), 0); }), S::CorruptHeader,
         "domain section not marked required"},
        {"32 tag", resealed([&](Bytes& f) { f[payload_at(f, 4)] = 2; }), S::CorruptSection,
         "section TIME: domain tag mismatch"},
        {"32 geometry", resealed([&](Bytes& f) { put32(f, payload_at(f, 1) + 10, 256); }), S::CorruptSection,
         "section MEMORY: invalid memory geometry"},
        {"33 partial renderer", resealed([&](Bytes& f) {
             // Byte 69 holds domain bits 8 to 15, so 0x0C clears bits 10 and 11, colour and depth.
             // Their sections are turned into unknown optional ones, because a known domain
             // section without its bit would be refused first.
             f[69] &= ~0x0C;
             put32(f, entry_field(10, entry::type), 21);
             put32(f, entry_field(11, entry::type), 22);
             put16(f, entry_field(10, entry::flags), 0);
             put16(f, entry_field(11, entry::flags), 0);
         }),
         S::CorruptHeader, "partial renderer domain set"},
        {"34 plane kind 3", resealed([&](Bytes& f) { f[payload_at(f, 10) + 4617 + 14] = 3; }), S::CorruptSection,
         "renderer: framebuffer header"},
        {"35 metadata hash", resealed([&](Bytes& f) { f[entry_field(12, entry::canonical_hash)] ^= 1; }),
         S::CorruptSection, "section METADATA"},
        {"36 domain digest", resealed([&](Bytes& f) { f[entry_field(7, entry::canonical_hash)] ^= 1; }),
         S::HashMismatch, "canonical hash of overlays"},
        {"36 page content", resealed([&](Bytes& f) { f[payload_at(f, 1) + 40] ^= 1; }), S::HashMismatch,
         "canonical hash of memory"},
        {"37 aggregate", header_only([](Bytes& f) { f[88] ^= 1; }), S::HashMismatch, "aggregate canonical hash"},
        {"38 VI index", raw([&](Bytes& f) {
             // The payload starts with two bytes, the domain tag and the present marker, and the
             // index follows them. The same edit goes into the snapshot so that the forged digests
             // fit and validation is what refuses the value.
             put32(f, vi + 2, 2);
             InMemorySnapshot edited = base;
             edited.vi.current_index = 2;
             forge_digests(f, edited);
         }),
         S::CorruptSection, "snapshot structure: invalid VI state index"},
        {"38 timer address", raw([&](Bytes& f) {
             // The first timer comes after the two leading bytes and 24 bytes of other time
             // fields. The value 0x1000 is aligned to 4096 bytes, so the refusal concerns the
             // address range.
             put32(f, payload_at(f, 4) + 2 + 24, 0x00001000);
             InMemorySnapshot edited = base;
             edited.time.timers[0] = 0x00001000;
             forge_digests(f, edited);
         }),
         S::CorruptSection, "snapshot structure: timer record outside RDRAM or misaligned"},
        {"38 plane outside", raw([&](Bytes& f) {
             // 0x7FFFF0 lies 16 bytes below 8 MiB, so a plane of more than 16 bytes starting there
             // runs past the end. The first plane header begins at 4617 in the section but at 4601
             // in the blob, since the section adds two 8-byte block lengths.
             put32(f, payload_at(f, 10) + 4617, 0x7FFFF0);
             InMemorySnapshot edited = base;
             put32(edited.renderer_blob, 4601, 0x7FFFF0);
             // The edited snapshot gets the stored form of the blob, in which bytes 8 to 15 are
             // zero.
             std::fill_n(edited.renderer_blob.begin() + 8, 8, 0);
             forge_digests(f, edited);
         }),
         S::CorruptSection, "snapshot structure: renderer: framebuffer plane header out of bounds"},
    };
    // Each case starts again from the valid file, a fresh identity and default limits, so no edit
    // carries over to the next.
    for (const DecodeCase& c : cases) {
        Bytes file = good;
        Identity identity = identity_for(base);
        Limits limits;
        c.edit(file, identity, limits);
        // Filled from another seed so that it differs from the file's content. A decode that wrote
        // any part of its result before refusing would show up in the comparison with the copy.
        InMemorySnapshot out = random_snapshot(99);
        const InMemorySnapshot before = out;
        Metadata metadata{"w", "s"};
        const DecodeResult result = decode(file, identity, out, limits, &metadata);
        // Compared by name so that a failure prints readable words. One side is made a
        // std::string, because two char pointers would be compared by address.
        EXPECT_EQ(status_name(result.status), std::string(status_name(c.status))) << c.name << ": " << result.detail;
        EXPECT_EQ(result.detail, c.detail) << c.name;
        if (c.status != S::Ok) {
            EXPECT_EQ(out, before) << c.name << ": a refused file leaves the snapshot alone";
            EXPECT_EQ(metadata, (Metadata{"w", "s"})) << c.name;
        }
    }
}

// A file of the first format, written by the writer of that format from the
// snapshot below, and that snapshot as this file's fixtures build it.
InMemorySnapshot first_format_snapshot() {
    // The seed and the counts below are tied to the stored file. Changing them, or the order in
    // which random_snapshot draws its values, makes the expected snapshot differ from the file,
    // which cannot be written again with the current encoder.
    phc::test::SnapshotShape shape;
    shape.pages = 2;
    shape.threads = 1;
    shape.frames = 1;
    shape.inbox = 1;
    shape.timers = 1;
    shape.history = 3;
    shape.backlog_frames = 1;
    shape.planes = {phc::test::PlaneSpec{1, 4, 3, 2, 0x100000}, phc::test::PlaneSpec{2, 2, 5, 2, 0x200000}};
    return random_snapshot(31, shape);
}

TEST(SavestateFile, FilesOfTheFirstFormatStillLoad) {
    const Bytes stored = phc::test::TempFolder::read_file(PHC_FIRST_FORMAT_FILE);
    ASSERT_FALSE(stored.empty()) << PHC_FIRST_FORMAT_FILE;
    // Makes sure the stored file really is of version 1. If it were replaced by a newer one, the
    // rest would pass without testing the old format.
    ASSERT_EQ(load_le32(stored.data() + header::format_version) & 0xFFFF, 1u);
    const InMemorySnapshot s = first_format_snapshot();
    InMemorySnapshot decoded;
    Metadata metadata;
    const DecodeResult result = decode(stored, identity_for(s), decoded, Limits{}, &metadata);
    ASSERT_EQ(result.status, Status::Ok) << result.detail;
    EXPECT_EQ(metadata, kMetadata);
    // The same record, carrying the digests of a snapshot in memory.
    InMemorySnapshot expected = s;
    // The file carries zeros in these bytes and the fixture a request id, so the expected blob is
    // brought to the stored form first.
    std::fill_n(expected.renderer_blob.begin() + 8, 8, 0);
    EXPECT_EQ(decoded, expected);
    // After checking the file by its own digests, decode has to give the snapshot the digests used
    // in memory. Keeping the old ones would make encode refuse it, as content that does not match
    // its hashes.
    EXPECT_EQ(decoded.hashes, compute_hashes(decoded));
    // The aggregate in the file was computed the old way and must differ from the new one,
    // otherwise the line above would prove nothing about the conversion.
    EXPECT_NE(decoded.hashes.aggregate, load_le64(stored.data() + header::aggregate_hash));
    std::string invalid;
    EXPECT_TRUE(validate_snapshot(decoded, invalid)) << invalid;
    // Saved again it is a file of the current format, which loads as well.
    const Bytes again = encoded(decoded);
    // The encoder writes version 2 even when the snapshot came from a version 1 file.
    EXPECT_EQ(load_le32(again.data() + header::format_version) & 0xFFFF, 2u);
    InMemorySnapshot reloaded;
    ASSERT_EQ(decode(again, identity_for(s), reloaded, Limits{}).status, Status::Ok);
    EXPECT_EQ(reloaded, decoded);
}

// One corrupted byte in a file of either format is refused by the check that
// covers it, and leaves the caller's snapshot as it was: a payload byte by its
// checksum, and once the checksums are sealed again by the digest that format
// carries (chained in the first, XXH3 in the second); the aggregate likewise.
TEST(SavestateFile, CorruptionIsRefusedInEitherFormat) {
    const Bytes first = phc::test::TempFolder::read_file(PHC_FIRST_FORMAT_FILE);
    ASSERT_FALSE(first.empty()) << PHC_FIRST_FORMAT_FILE;
    const InMemorySnapshot s = first_format_snapshot();
    const Bytes second = encoded(s);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        Status status;
        std::string detail;
    };
    // The second page's 100th byte, past the page's number and length.
    const auto page_byte = [](const Bytes& f) { return payload_at(f, 1) + 2 + 8 + 4 + 8 + 4 + 8 + 4096 + 4 + 8 + 99; };
    // The second pixel byte of the colour plane: after the count and the plane's length.
    const auto pixel_byte = [](const Bytes& f) { return payload_at(f, 11) + 8 + 8 + 1; };
    // The page byte is reached past 2 + 8 + 4 + 8 = 22 bytes of tag, marker, extent, page size and
    // page count, then 4 + 8 + 4096 for the first page, 4 + 8 for the second page's number and
    // length, and 99 more: 4241 in all. Both files are built from the same snapshot, so the same
    // offsets serve both formats.
    const std::vector<Case> cases = {
        {"page byte", [&](Bytes& f) { f[page_byte(f)] ^= 0x10; }, Status::CorruptSection, "section MEMORY checksum"},
        {"page byte, resealed",
         [&](Bytes& f) {
             f[page_byte(f)] ^= 0x10;
             reseal(f);
         },
         Status::HashMismatch, "canonical hash of memory"},
        {"pixel byte, resealed",
         [&](Bytes& f) {
             // A pixel may have any value, so once the checksums are right again nothing but the
             // colour digest can tell that the byte changed.
             f[pixel_byte(f)] ^= 0x01;
             reseal(f);
         },
         Status::HashMismatch, "canonical hash of color"},
        {"thread register, resealed",
         [&](Bytes& f) {
             // The first thread starts at 2 + 8 + 8 = 18. Its registers follow 23 bytes later, and
             // five of eight bytes are skipped, which gives payload byte 81. Any register value
             // parses, so the digest has to catch the change.
             f[payload_at(f, 2) + 2 + 8 + 8 + 4 + 8 + 4 + 4 + 3 + 8 * 5] ^= 0x80;
             reseal(f);
         },
         Status::HashMismatch, "canonical hash of continuations"},
        {"aggregate",
         [&](Bytes& f) {
             f[header::aggregate_hash + 3] ^= 0x04;
             // The aggregate lies in the header, outside the table and the payload, so the header
             // checksum is the one to repair.
             seal_header(f);
         },
         Status::HashMismatch, "aggregate canonical hash"},
    };
    for (const auto& [label, file] : {std::pair{"first format", &first}, std::pair{"second format", &second}}) {
        for (const Case& c : cases) {
            Bytes f = *file;
            c.edit(f);
            InMemorySnapshot out = random_snapshot(98);
            const InMemorySnapshot before = out;
            const DecodeResult result = decode(f, identity_for(s), out, Limits{});
            EXPECT_EQ(status_name(result.status), std::string(status_name(c.status)))
                << label << ", " << c.name << ": " << result.detail;
            EXPECT_EQ(result.detail, c.detail) << label << ", " << c.name;
            EXPECT_EQ(out, before) << label << ", " << c.name;
        }
        // The unedited file must load in both formats. Without this the refusals above could come
        // from something other than the edits.
        InMemorySnapshot out;
        EXPECT_EQ(decode(*file, identity_for(s), out, Limits{}).status, Status::Ok) << label;
    }
}

TEST(SavestateFile, FilesWithoutSomeSections) {
    // No renderer domains: no renderer sections; an ignored unknown section and
    // a missing METADATA section give empty metadata.
    phc::test::SnapshotShape shape;
    // Bits 0 to 8, everything but the three renderer domains.
    shape.domain_bits = 0x1FF;
    const InMemorySnapshot s = random_snapshot(25, shape);
    Bytes f = encoded(s);
    // Nine domain sections and METADATA, which therefore has index 9 here and not 12 as in a full
    // file.
    EXPECT_EQ(load_le32(f.data() + header::section_count), 10u);
    // Type 40 is unknown and the entry keeps METADATA's flags of 0, so decode skips it and finds
    // no metadata. The caller's "x" and "y" must then be replaced by empty values, not left
    // standing.
    put32(f, entry_at(9), 40);
    reseal(f);
    InMemorySnapshot out;
    Metadata metadata{"x", "y"};
    ASSERT_EQ(decode(f, identity_for(s), out, Limits{}, &metadata).status, Status::Ok);
    EXPECT_EQ(metadata, Metadata{});
    EXPECT_EQ(out, s);
    // A null metadata pointer still checks the section.
    f = encoded(s);
    EXPECT_EQ(decode(f, identity_for(s), out, Limits{}, nullptr).status, Status::Ok);
    // Without a metadata pointer the damaged hash still has to be reported, so a file's validity
    // does not depend on what the caller asks for.
    f[entry_at(9) + entry::canonical_hash] ^= 1;
    reseal(f);
    EXPECT_EQ(decode(f, identity_for(s), out, Limits{}, nullptr).detail, "section METADATA");
}

TEST(SavestateFile, ResealRepairsWhatFits) {
    // A buffer shorter than the 128-byte header has no place for any checksum, and reseal must
    // leave it as it is.
    Bytes small(100, 7);
    reseal(small);
    EXPECT_EQ(small, Bytes(100, 7));
    // A table that runs past the end: only the header checksum is written.
    Bytes f = encoded(random_snapshot(26));
    // The header still declares 13 entries, which need 752 bytes, but the buffer ends at 368 after
    // five.
    f.resize(128 + 48 * 5);
    const Bytes before = f;
    // Damaged after the copy was taken. That it still differs from the copy after reseal shows
    // that the table checksum was left alone, while the header checksum is brought up to date over
    // it.
    f[header::table_checksum] ^= 1;
    reseal(f);
    EXPECT_EQ(Bytes(f.begin() + 128, f.end()), Bytes(before.begin() + 128, before.end()));
    EXPECT_NE(load_le64(f.data() + header::table_checksum), load_le64(before.data() + header::table_checksum));
    EXPECT_EQ(load_le64(f.data() + header::header_checksum), XXH3_64bits(f.data(), 120));
    // An entry outside the buffer keeps its checksum; the others are written.
    Bytes g = encoded(random_snapshot(27));
    // An offset equal to the buffer's size leaves no room for the section, so there is nothing to
    // hash for this entry. The value 1234 marks both checksum fields: it must survive in entry 0
    // and be overwritten in entry 1.
    put64(g, entry_at(0) + entry::offset, g.size());
    put64(g, entry_at(0) + entry::checksum, 1234);
    put64(g, entry_at(1) + entry::checksum, 1234);
    reseal(g);
    EXPECT_EQ(load_le64(g.data() + entry_at(0) + entry::checksum), 1234u);
    EXPECT_NE(load_le64(g.data() + entry_at(1) + entry::checksum), 1234u);
}

TEST(SavestateFile, NamesAndMessages) {
    const char* sections[] = {
        "invalid", "MEMORY",   "CONTINUATIONS",     "SCHEDULER",         "TIME",    "VI", "AUDIO", "INPUT", "OVERLAYS",
        "RSP",     "RENDERER", "FRAMEBUFFER_COLOR", "FRAMEBUFFER_DEPTH", "METADATA"};
    // The position in the array is the section type. Type 0 is "invalid", and the first number
    // past METADATA falls through to "UNKNOWN".
    for (uint32_t t = 0; t < 14; ++t)
        EXPECT_STREQ(section_name(t), sections[t]);
    EXPECT_STREQ(section_name(14), "UNKNOWN");
    // Names tell the causes apart, while messages group them: TOO_LARGE, HASH_MISMATCH and
    // MISSING_REQUIRED_SECTION share the text about corruption.
    const struct {
        Status status;
        const char* name;
        const char* message;
    } statuses[] = {
        {Status::Ok, "OK", "OK"},
        {Status::NotFound, "NOT_FOUND", "No saved state exists"},
        {Status::IoError, "IO_ERROR", "The saved state could not be read"},
        {Status::TooLarge, "TOO_LARGE", "The saved state is corrupted"},
        {Status::HashMismatch, "HASH_MISMATCH", "The saved state is corrupted"},
        {Status::MissingRequiredSection, "MISSING_REQUIRED_SECTION", "The saved state is corrupted"},
        {Status::WrongGame, "WRONG_GAME", "The saved state belongs to a different game"},
        {Status::WrongRom, "WRONG_ROM", "The saved state was made with a different ROM"},
        {Status::UnsupportedVersion, "UNSUPPORTED_VERSION", "The saved state needs a newer version"},
        {Status::IncompatibleBuild, "INCOMPATIBLE_BUILD", "The saved state is incompatible with this version"},
        {static_cast<Status>(13), "UNKNOWN", "Unknown error"},
    };
    for (const auto& s : statuses) {
        EXPECT_STREQ(status_name(s.status), s.name);
        EXPECT_STREQ(status_message(s.status), s.message);
    }
}

TEST(SavestateFile, ModuleIdentity) {
    // Value-initialised, so the fields not set below are zero.
    PhcGameModuleApiV1 record{};
    record.game_id = "powderhop";
    record.rom_hash = 0x1122334455667788ull;
    record.corpus_digest = 0xCAFE;
    record.function_count = 1900;
    record.hle_count = 61;
    const Identity id = module_identity(record);
    EXPECT_EQ(id.game_id, "powderhop");
    EXPECT_EQ(id.rom_identity, 0x1122334455667788ull);
    EXPECT_EQ(id.corpus_digest, 0xCAFEu);
    EXPECT_EQ(id.function_count, 1900u);
    EXPECT_EQ(id.hle_count, 61u);
    // The identity taken from a module record leaves the domain set at 0, here even with all the
    // other identity fields filled in.
    EXPECT_EQ(id.domain_bits, 0u);
}

// ---- The payload readers on their own ----

Bytes memory_payload(uint64_t extent, uint32_t page_size, std::vector<std::pair<uint32_t, uint64_t>> pages = {},
                     uint64_t page_count = ~0ull) {
    // The domain tag of memory and the present marker. The helper then writes the extent, page
    // size, page count, pages and slot count in the order the reader expects, with no check of its
    // own, so that impossible geometries can be built.
    Bytes p = {0, 1};
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto u64 = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i)
            p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u64(extent);
    u32(page_size);
    // All ones means that the count is taken from the list. Any other value is written as given,
    // which lets a case declare pages that are not there.
    u64(page_count == ~0ull ? pages.size() : page_count);
    for (const auto& [number, length] : pages) {
        u32(number);
        u64(length);
        // The data is as long as the declared length. A page of 4095 bytes is thus consistent in
        // itself and wrong only against the page size of 4096.
        p.insert(p.end(), length, 0xAB);
    }
    u64(0);  // no slots
    return p;
}

std::string read_error(const Bytes& payload, DomainId id) {
    // The target is filled beforehand, so the comparison after a refusal would notice a reader
    // that stores fields while it is still parsing.
    InMemorySnapshot s = random_snapshot(30);
    const InMemorySnapshot before = s;
    std::string error;
    if (payload::read_domain(payload, id, s, error))
        return "ok";
    EXPECT_EQ(s, before) << "a refused payload changes nothing";
    return error;
}

TEST(SavestatePayloads, DomainReaders) {
    const InMemorySnapshot s = random_snapshot(31);
    const auto canonical = [&](DomainId id) { return canonical_bytes(s, id); };
    constexpr const char* kMalformed = "malformed or trailing payload bytes";
    // The limits are tested from both sides. An extent of 2^32 is accepted and one page more is
    // not. An extent of 8192 with pages of 512 has room for 16, so a count of 17 is refused. With
    // 2^60 pages the byte total no longer fits in 64 bits, so the count cannot be trusted for
    // arithmetic.
    const struct {
        const char* name;
        Bytes payload;
        DomainId id;
        const char* result;
    } cases[] = {
        {"8 MiB, no pages", memory_payload(8388608, 4096), DomainId::Memory, "ok"},
        {"one page", memory_payload(8388608, 4096, {{5, 4096}}), DomainId::Memory, "ok"},
        {"page size 3000", memory_payload(8388608, 3000), DomainId::Memory, "invalid memory geometry"},
        {"page size 256", memory_payload(8388608, 256), DomainId::Memory, "invalid memory geometry"},
        {"page size 131072", memory_payload(8388608, 131072), DomainId::Memory, "invalid memory geometry"},
        {"extent 2^32 + 4096", memory_payload(4294971392ull, 4096), DomainId::Memory, "invalid memory geometry"},
        {"extent 2^32", memory_payload(4294967296ull, 4096), DomainId::Memory, "ok"},
        {"geometry cut", Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DomainId::Memory, "invalid memory geometry"},
        {"page length 4095", memory_payload(8388608, 4096, {{5, 4095}}), DomainId::Memory, kMalformed},
        {"more pages than the extent", memory_payload(8192, 512, {}, 17), DomainId::Memory, kMalformed},
        {"count 2^60", memory_payload(8388608, 4096, {}, 1ull << 60), DomainId::Memory, kMalformed},
        {"every domain", canonical(DomainId::Continuations), DomainId::Continuations, "ok"},
        {"tag of another domain", canonical(DomainId::Time), DomainId::Vi, "domain tag mismatch"},
        {"absent marker", Bytes{3, 0}, DomainId::Time, "domain tag mismatch"},
        {"one byte", Bytes{3}, DomainId::Time, "domain tag mismatch"},
        {"renderer", Bytes{9, 1}, DomainId::Renderer, "not a canonical-payload domain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_error(c.payload, c.id), c.result) << c.name;

    // Every domain's canonical bytes read back, and one byte more or less fails.
    for (uint32_t d = 0; d <= 8; ++d) {
        const Bytes good = canonical(domain_at(d));
        InMemorySnapshot out;
        // Set by hand, so the comparison of canonical bytes below does not rest on read_domain
        // changing the domain bits.
        out.domain_bits = s.domain_bits;
        std::string error;
        ASSERT_TRUE(payload::read_domain(good, domain_at(d), out, error)) << domain_name(domain_at(d)) << error;
        EXPECT_EQ(canonical_bytes(out, domain_at(d)), good) << domain_name(domain_at(d));
        Bytes longer = good;
        longer.push_back(0);
        // The extra byte parses as nothing, so the reader must check that it has used the whole
        // payload and not just that its fields were filled.
        EXPECT_EQ(read_error(longer, domain_at(d)), kMalformed) << domain_name(domain_at(d));
        Bytes shorter = good;
        shorter.pop_back();
        EXPECT_EQ(read_error(shorter, domain_at(d)), kMalformed) << domain_name(domain_at(d));
    }

    // Bytes that stand for booleans must be 0 or 1.
    const struct {
        const char* name;
        DomainId id;
        size_t at;
    } flags[] = {
        {"started", DomainId::Continuations, 2 + 8 + 8 + 22},
        {"inbox jam", DomainId::Scheduler, 2 + 4 + 8 + 8},
        {"inbox requeue", DomainId::Scheduler, 2 + 4 + 8 + 9},
        {"audio host", DomainId::Audio, 6},
        {"VI toggle", DomainId::Vi, 190},
    };
    // The rest of the payload is valid and keeps its length, so the refusal can only come from the
    // value 2. The offsets of the thread and inbox flags need at least one thread and one inbox
    // entry in the snapshot.
    for (const auto& f : flags) {
        Bytes p = canonical(f.id);
        p[f.at] = 2;
        EXPECT_EQ(read_error(p, f.id), kMalformed) << f.name;
    }
    // The tail byte of the first thread ends its 611 + frames bytes.
    Bytes p = canonical(DomainId::Continuations);
    // The offset starts at 628, the tail's place in a thread without frames. Each frame pushes it
    // back by 56 bytes and 8 for each scratch value: one frame with three values would give 628 +
    // 56 + 24 = 708.
    size_t tail = 2 + 8 + 8 + 611 - 1;
    for (const auto& frame : s.threads[0].frames)
        tail += 56 + 8 * frame.scratch.size();
    // Confirms the computed offset before the byte is changed. If the layout moved, the test would
    // stop here and not damage some other field.
    ASSERT_EQ(p[tail], s.threads[0].tail);
    p[tail] = 2;
    EXPECT_EQ(read_error(p, DomainId::Continuations), kMalformed);
}

TEST(SavestatePayloads, RendererSplitAndRebuild) {
    std::mt19937_64 random(32);
    // The buffers have to be sized from renderer_sizes first, because split_renderer receives bare
    // pointers and has no lengths to check against.
    const auto split = [](const Bytes& blob) {
        RendererBlobView view;
        std::string error;
        EXPECT_TRUE(parse_renderer_blob(blob, view, error)) << error;
        const payload::RendererSizes sizes = payload::renderer_sizes(view);
        std::array<Bytes, 3> out = {Bytes(sizes.renderer), Bytes(sizes.color), Bytes(sizes.depth)};
        payload::split_renderer(view, out[0].data(), out[1].data(), out[2].data());
        return out;
    };
    const auto rebuild = [](const std::array<Bytes, 3>& parts) {
        // A one-byte marker, which a refused rebuild has to leave in place.
        Bytes blob = {1};
        std::string error;
        if (!payload::rebuild_renderer(parts[0], parts[1], parts[2], blob, error)) {
            EXPECT_EQ(blob, Bytes{1});
            return error;
        }
        return std::string("ok");
    };
    // No planes: 4617, 8 and 8 bytes, and the same 4601 bytes back but 8 to 15.
    const Bytes empty = phc::test::renderer_blob(random, {}, 0x1122334455667788ull);
    auto parts = split(empty);
    // The fixed part is 16 bytes of blob header, a length and 4521 bytes, a length and 60 bytes,
    // and a 4-byte plane count: 16 + 8 + 4521 + 8 + 60 + 4 = 4617. Without the two lengths it is
    // the 4601 bytes of the blob.
    EXPECT_EQ(parts[0].size(), 4617u);
    // Without planes the section is still there and holds just a 64-bit count of zero.
    EXPECT_EQ(parts[1], Bytes(8, 0));
    EXPECT_EQ(parts[2], Bytes(8, 0));
    Bytes blob;
    std::string error;
    ASSERT_TRUE(payload::rebuild_renderer(parts[0], parts[1], parts[2], blob, error));
    Bytes expected = empty;
    std::fill_n(expected.begin() + 8, 8, 0);
    EXPECT_EQ(blob, expected);

    // Colour, depth, colour, with 4 * 2 * 2 = 16, 2 * 2 * 2 = 8 and 1 * 1 * 3 = 3 bytes.
    // Interleaving the kinds makes rebuild take planes from two sections in turn, in the order of
    // the headers.
    const Bytes two = phc::test::renderer_blob(random, {{1, 4, 2, 2, 0}, {2, 2, 2, 2, 64}, {1, 1, 1, 3, 128}});
    const auto good = split(two);
    const auto le64 = [](uint64_t v) {
        Bytes b(8);
        form::store_le64(b.data(), v);
        return b;
    };
    // Single bytes turn valid numbers into wrong ones. The first block's length 4521 is 0x11A9, so
    // 0xA8 at byte 16 makes it 4520, and 0x10 at byte 22 adds 2^52 to it, far past the end. The
    // plane count is at 4613, a plane's kind at 14 and its size at 15 within its header.
    const struct {
        const char* name;
        std::function<void(std::array<Bytes, 3>&)> edit;
        const char* result;
    } cases[] = {
        {"good", [](auto&) {}, "ok"},
        {"renderer cut short", [](auto& p) { p[0].resize(23); }, "renderer semantic block shape"},
        {"first block 4520", [](auto& p) { p[0][16] = 0xA8; }, "renderer semantic block shape"},
        {"first block past the end", [](auto& p) { p[0][22] = 0x10; }, "renderer semantic block shape"},
        {"second block 61", [](auto& p) { p[0][4545] = 61; }, "renderer semantic block shape"},
        {"magic", [](auto& p) { p[0][0] = 'X'; }, "renderer blob magic/version"},
        {"version 2", [](auto& p) { p[0][4] = 2; }, "renderer blob magic/version"},
        {"count beyond the headers", [](auto& p) { p[0][4613] = 4; }, "framebuffer count exceeds payload"},
        {"kind 3", [](auto& p) { p[0][4617 + 14] = 3; }, "framebuffer header"},
        {"a depth plane too few", [&](auto& p) { p[2] = le64(0); }, "framebuffer plane missing"},
        {"colour section shorter than its count", [](auto& p) { p[1].resize(5); }, "framebuffer plane missing"},
        {"plane of another size", [](auto& p) { p[0][4617 + 15] = 15; }, "framebuffer plane size"},
        {"one colour plane more",
         [&](auto& p) {
             // The colour section stays well formed, with a third plane of one byte that its count
             // includes. It is refused because the headers in the renderer section name just two
             // colour planes.
             p[1][0] = 3;
             const Bytes extra = le64(1);
             p[1].insert(p[1].end(), extra.begin(), extra.end());
             p[1].push_back(9);
         },
         "renderer sections carry extra planes or bytes"},
        {"trailing colour byte", [](auto& p) { p[1].push_back(0); }, "renderer sections carry extra planes or bytes"},
        {"trailing renderer byte", [](auto& p) { p[0].push_back(0); }, "renderer sections carry extra planes or bytes"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since the edits change the three sections in place.
        auto p = good;
        c.edit(p);
        EXPECT_EQ(rebuild(p), c.result) << c.name;
    }
}

TEST(SavestatePayloads, MetadataReader) {
    // Appends a 64-bit length and then the characters, with no terminator, which is the form of
    // both keys and values.
    const auto text = [](Bytes& p, std::string_view t) {
        Bytes n(8);
        form::store_le64(n.data(), t.size());
        p.insert(p.end(), n.begin(), n.end());
        p.insert(p.end(), t.begin(), t.end());
    };
    // The count can be overridden, as in memory_payload, to declare more pairs than follow.
    const auto build = [&](std::vector<std::pair<std::string, std::string>> pairs, uint64_t count = ~0ull) {
        Bytes p(8);
        form::store_le64(p.data(), count == ~0ull ? pairs.size() : count);
        for (const auto& [k, v] : pairs) {
            text(p, k);
            text(p, v);
        }
        return p;
    };
    const Metadata expected{"engine", "quick"};
    const auto read = [](const Bytes& p) -> std::optional<Metadata> {
        // Filled with a marker value. A refusal must leave it alone, and a successful read must
        // replace both fields, including those for which the payload has no key.
        Metadata m{"untouched", "untouched"};
        if (!payload::read_metadata(p, m)) {
            EXPECT_EQ(m, (Metadata{"untouched", "untouched"}));
            return std::nullopt;
        }
        return m;
    };
    Bytes written(payload::metadata_size(expected));
    payload::write_metadata(expected, written.data());
    // The slot pair is written before the writer pair, whatever the order of the fields in
    // Metadata.
    EXPECT_EQ(written, build({{"slot", "quick"}, {"writer", "engine"}}));
    EXPECT_EQ(read(written), expected);
    // Reading goes by key, so the order of the pairs does not matter.
    EXPECT_EQ(read(build({{"writer", "engine"}, {"slot", "quick"}})), expected);
    // An unknown key is passed over together with its value, which leaves room for further pairs.
    EXPECT_EQ(read(build({{"writer", "engine"}, {"note", "x"}, {"slot", "quick"}})), expected);
    // When a key appears twice, the later value wins: "quick" replaces "old".
    EXPECT_EQ(read(build({{"slot", "old"}, {"writer", "engine"}, {"slot", "quick"}})), expected);
    // Keys are compared whole, so "writers" does not count as "writer", and both fields come back
    // empty.
    EXPECT_EQ(read(build({{"writers", "engine"}})), Metadata{});
    EXPECT_EQ(read(build({})), Metadata{});
    Bytes trailing = build({});
    trailing.push_back(0);
    EXPECT_EQ(read(trailing), std::nullopt);
    // Two pairs are declared and one is there, so the reader runs out of bytes at the second key.
    EXPECT_EQ(read(build({{"slot", "quick"}}, 2)), std::nullopt);
    // A pair takes at least 16 bytes for its two lengths, and 2^62 * 16 wraps to 0 in 64 bits. A
    // plain product compared with the payload size would let this count through.
    EXPECT_EQ(read(build({{"slot", "quick"}}, 1ull << 62)), std::nullopt);
    // One byte too short to hold even the count.
    EXPECT_EQ(read(Bytes(7, 0)), std::nullopt);
    Bytes cut = build({{"slot", "quick"}});
    // The last value loses its final character while its length still says five.
    cut.pop_back();
    EXPECT_EQ(read(cut), std::nullopt);
}

}  // namespace
}  // namespace phc::savestate::phcs
