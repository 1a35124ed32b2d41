// Encoding, decoding and resealing ".phcs" files. decode runs its checks in one
// fixed order and stops at the first failure; no offset, length or count from
// the file is used before it has been checked against the buffer.

#include "engine/savestate/Phcs.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "engine/savestate/CanonicalForm.h"
#include "engine/savestate/Payloads.h"
#include "engine/savestate/Validate.h"
#include "execution/abi/ModuleAbi.h"

namespace phc::savestate::phcs {
namespace {

using form::load_le32;
using form::load_le64;
using form::store_le32;
using form::store_le64;

// Built from single bytes, so neither the host's byte order nor the alignment of p matters: the
// bytes 34 12 give 0x1234.
uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void store_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint64_t xxh3(const uint8_t* data, uint64_t size) { return XXH3_64bits(data, size); }

// One section of a file being written.
struct Planned {
    uint32_t type = 0;
    uint16_t flags = 0;
    uint64_t size = 0;
    // Filled in three ways: sections 1 to 9 and METADATA reuse their checksum, while the renderer
    // sections 10 to 12 wait for hash_domain after all payloads are written.
    uint64_t canonical_hash = 0;
};

// One table entry of a file being read.
struct Entry {
    // The fields as the file has them. They mean nothing until the checks in decode have passed.
    uint32_t type;
    uint16_t version;
    uint16_t flags;
    uint64_t offset;
    uint64_t stored_size;
    uint64_t size;
    uint64_t canonical_hash;
    uint64_t checksum;
};

// Needs kEntrySize readable bytes at e. The values are given by position, so their order here must
// follow the fields of Entry.
Entry read_entry(const uint8_t* e) {
    return {load_le32(e + entry::type),           load_le16(e + entry::version),     load_le16(e + entry::flags),
            load_le64(e + entry::offset),         load_le64(e + entry::stored_size), load_le64(e + entry::size),
            load_le64(e + entry::canonical_hash), load_le64(e + entry::checksum)};
}

DecodeResult failure(Status status, std::string detail) { return {status, std::move(detail)}; }

std::string section_text(uint32_t type) { return std::string("section ") + section_name(type); }

}  // namespace

// A null game id becomes an empty string, which encode refuses. domain_bits is not set from the
// record and keeps its default.
Identity module_identity(const PhcGameModuleApiV1& record) {
    Identity id;
    id.game_id = record.game_id != nullptr ? record.game_id : "";
    id.rom_identity = record.rom_hash;
    id.corpus_digest = record.corpus_digest;
    id.function_count = record.function_count;
    id.hle_count = record.hle_count;
    return id;
}

// Indexed by section type. Domain d is stored as type d + 1, so VI, domain 4, is section 5; a new
// type needs its name at the matching place.
const char* section_name(uint32_t type) {
    static constexpr const char* kNames[] = {
        "invalid", "MEMORY",   "CONTINUATIONS",     "SCHEDULER",         "TIME",    "VI", "AUDIO", "INPUT", "OVERLAYS",
        "RSP",     "RENDERER", "FRAMEBUFFER_COLOR", "FRAMEBUFFER_DEPTH", "METADATA"};
    return type <= kMetadataType ? kNames[type] : "UNKNOWN";
}

const char* status_name(Status status) {
    // The position in this list is the numeric value of the status, so the order must follow the
    // enum.
    static constexpr const char* kNames[] = {"OK",
                                             "NOT_FOUND",
                                             "IO_ERROR",
                                             "TOO_LARGE",
                                             "CORRUPT_HEADER",
                                             "CORRUPT_SECTION",
                                             "TRUNCATED",
                                             "HASH_MISMATCH",
                                             "MISSING_REQUIRED_SECTION",
                                             "WRONG_GAME",
                                             "WRONG_ROM",
                                             "UNSUPPORTED_VERSION",
                                             "INCOMPATIBLE_BUILD"};
    const auto index = static_cast<uint32_t>(status);
    return index < std::size(kNames) ? kNames[index] : "UNKNOWN";
}

const char* status_message(Status status) {
    // Several statuses share one text on purpose of the switch: the exact cause stays in
    // status_name and the detail string. A value outside the enum falls out of the switch to the
    // last return.
    switch (status) {
        case Status::Ok:
            return "OK";
        case Status::NotFound:
            return "No saved state exists";
        case Status::IoError:
            return "The saved state could not be read";
        case Status::TooLarge:
        case Status::CorruptHeader:
        case Status::CorruptSection:
        case Status::Truncated:
        case Status::HashMismatch:
        case Status::MissingRequiredSection:
            return "The saved state is corrupted";
        case Status::WrongGame:
            return "The saved state belongs to a different game";
        case Status::WrongRom:
            return "The saved state was made with a different ROM";
        case Status::UnsupportedVersion:
            return "The saved state needs a newer version";
        case Status::IncompatibleBuild:
            return "The saved state is incompatible with this version";
    }
    return "Unknown error";
}

// Works from the inside out: entry checksums, then the table checksum over them, then the header
// checksum over the header bytes in front of it. Canonical hashes are left alone, so a payload
// changed before resealing passes the checksums but can still end in HASH_MISMATCH.
void reseal(std::vector<uint8_t>& file) {
    if (file.size() < kHeaderSize)
        return;
    uint8_t* f = file.data();
    // Widened to 64 bits so that the table size below cannot wrap for a large count.
    const uint64_t count = load_le32(f + header::section_count);
    const uint64_t table_end = kHeaderSize + kEntrySize * count;
    if (table_end <= file.size()) {
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* e = f + kHeaderSize + kEntrySize * i;
            const uint64_t offset = load_le64(e + entry::offset);
            const uint64_t stored = load_le64(e + entry::stored_size);
            // An entry that points outside the file keeps its old checksum; decode refuses such an
            // entry for its range before it looks at checksums.
            if (offset <= file.size() && stored <= file.size() - offset) {
                store_le64(e + entry::checksum, xxh3(f + offset, stored));
            }
        }
        store_le64(f + header::table_checksum, xxh3(f + kHeaderSize, kEntrySize * count));
    }
    store_le64(f + header::header_checksum, xxh3(f, header::header_checksum));
}

namespace {

// Appends a domain payload to the file and takes its XXH3 checksum in one pass
// over the snapshot's values; the payload is the domain's canonical bytes, so
// the checksum is the domain's digest as well. Appending into reserved room
// leaves the bulk of the file uninitialised until its bytes arrive.
struct EncodeSink {
    std::vector<uint8_t>& file;
    XXH3_state_t* checksum;
    // Everything before this offset is either older file content or already in the checksum. It
    // must start at the file's size when the section begins, or earlier bytes would enter the
    // digest.
    size_t hashed_to;

    void append(const uint8_t* data, size_t n) { file.insert(file.end(), data, data + n); }
    void u8(uint8_t v) { file.push_back(v); }
    void u32(uint32_t v) {
        uint8_t b[4];
        store_le32(b, v);
        append(b, 4);
    }
    void u64(uint64_t v) {
        uint8_t b[8];
        store_le64(b, v);
        append(b, 8);
    }
    void bytes(const uint8_t* data, uint64_t n) {
        u64(n);
        append(data, n);
        // Large spans are checksummed while they are still in cache.
        if (n >= 256)
            flush();
    }
    // Small values gather in the file until a large span or the caller's last flush hashes them
    // together. XXH3 gives the same digest however its input is cut, so the flush points do not
    // matter, but a missing last one would leave out the tail.
    void flush() {
        XXH3_64bits_update(checksum, file.data() + hashed_to, file.size() - hashed_to);
        hashed_to = file.size();
    }
};

}  // namespace

bool encode(const InMemorySnapshot& snapshot, const Identity& identity, const Metadata& metadata,
            std::vector<uint8_t>& out, std::string& error) {
    std::string invalid;
    if (!validate_structure(snapshot, invalid)) {
        error = "refusing to encode: " + invalid;
        return false;
    }
    // The digest half of the validation runs while the payloads are written;
    // its verdict and the checks after it are reported in their order below.
    const uint32_t renderer_bits = snapshot.domain_bits & kRendererDomainBits;
    const bool renderer = renderer_bits == kRendererDomainBits;
    RendererBlobView blob;
    if (renderer) {
        std::string parse_error;
        parse_renderer_blob(snapshot.renderer_blob, blob, parse_error);  // parsed by the validation already
    }

    // All section sizes are worked out before a byte is written, which gives the table size and
    // the total for a single reserve.
    std::vector<Planned> plan;
    for (uint32_t d = 0; d <= 8; ++d) {
        // The length must be exactly what emit_domain appends, because the loop below moves offset
        // by this size and not by the bytes written.
        if (snapshot.has(domain_at(d)))
            plan.push_back({d + 1, kRequired, canonical_length(snapshot, domain_at(d)), 0});
    }
    if (renderer) {
        const payload::RendererSizes sizes = payload::renderer_sizes(blob);
        plan.push_back({10, kRequired, sizes.renderer, 0});
        plan.push_back({11, kRequired, sizes.color, 0});
        plan.push_back({12, kRequired, sizes.depth, 0});
    }
    // METADATA has no required flag and no domain bit, so it takes no part in the snapshot's
    // hashes.
    plan.push_back({kMetadataType, 0, payload::metadata_size(metadata), 0});
    // Built in type order already; the sort keeps the rule explicit.
    std::stable_sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) { return a.type < b.type; });

    const uint64_t table_end = kHeaderSize + kEntrySize * plan.size();
    uint64_t total = 0;
    for (const Planned& p : plan)
        total += p.size;
    std::vector<uint8_t> file;
    file.reserve(table_end + total);  // the one allocation
    form::advise_huge_pages(file.data(), file.capacity());
    // Header and table start as zeros. The fields that are never stored below, such as the flags,
    // the compression byte, the reserved bytes and the end of a short game id, rely on this, since
    // decode demands zeros there.
    file.resize(table_end);

    DomainHashes hashes;
    std::array<bool, kDomainCount> digested{};
    XXH3_state_t* state = XXH3_createState();
    uint64_t offset = table_end;
    for (size_t i = 0; i < plan.size(); ++i) {
        Planned& p = plan[i];
        uint64_t checksum;
        if (p.type <= 9) {
            XXH3_64bits_reset(state);
            // The file ends at the start of this section here, so the digest covers just this
            // payload.
            EncodeSink sink{file, state, file.size()};
            form::emit_domain(snapshot, domain_at(p.type - 1), sink);
            sink.flush();
            checksum = XXH3_64bits_digest(state);
            p.canonical_hash = hashes.domain[p.type - 1] = checksum;
            digested[p.type - 1] = true;
        } else {
            // Type 10 writes the payloads of 11 and 12 as well. When the loop reaches those two
            // their bytes are already in place, and only the checksum and the entry remain to be
            // done.
            if (p.type == 10) {
                // The three renderer payloads follow each other.
                file.resize(offset + p.size + plan[i + 1].size + plan[i + 2].size);
                uint8_t* at = file.data() + offset;
                payload::split_renderer(blob, at, at + p.size, at + p.size + plan[i + 1].size);
            } else if (p.type == kMetadataType) {
                file.resize(offset + p.size);
                payload::write_metadata(metadata, file.data() + offset);
            }
            // For the renderer sections this is not the canonical hash: the domain digest is taken
            // from the snapshot, not from the split payload.
            checksum = xxh3(file.data() + offset, p.size);
            if (p.type == kMetadataType)
                p.canonical_hash = checksum;
        }
        // Taken anew in each round, after the payload has been appended, so the pointer belongs to
        // the file's present buffer.
        uint8_t* e = file.data() + kHeaderSize + kEntrySize * i;
        store_le32(e + entry::type, p.type);
        store_le16(e + entry::version, 1);
        store_le16(e + entry::flags, p.flags);
        store_le64(e + entry::offset, offset);
        store_le64(e + entry::stored_size, p.size);
        store_le64(e + entry::size, p.size);
        store_le64(e + entry::checksum, checksum);
        // Sections follow each other without gaps, which decode later requires.
        offset += p.size;
    }
    XXH3_freeState(state);

    for (uint32_t d = 0; d < kDomainCount; ++d) {
        // Covers the renderer domains and every absent one, since the comparison below takes in
        // all the digests.
        if (!digested[d])
            hashes.domain[d] = hash_domain(snapshot, domain_at(d));
    }
    hashes.aggregate = aggregate_hash(snapshot, hashes.domain);
    // Catches a snapshot whose content changed after its hashes were taken. out is assigned only
    // at the very end, so this and the later refusals leave the caller's buffer as it was.
    if (hashes != snapshot.hashes) {
        error = "refusing to encode: snapshot content does not match its canonical hashes";
        return false;
    }
    // A zero byte would end the id early in the header: no such file could load.
    if (identity.game_id.empty() || identity.game_id.size() > 16 || identity.game_id.find('\0') != std::string::npos) {
        error = "invalid game id";
        return false;
    }
    // A partial set planned no renderer sections at all, so the file would carry domain bits
    // without the sections they announce.
    if (renderer_bits != 0 && !renderer) {
        error = "renderer domains must be present together";
        return false;
    }
    uint8_t* f = file.data();
    // The canonical hashes go in only now because those of sections 10 to 12 were not known while
    // the entries were written. The table checksum covers them and so has to come after this loop.
    for (size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].type >= 10 && plan[i].type <= 12)
            plan[i].canonical_hash = hashes.domain[plan[i].type - 1];
        store_le64(f + kHeaderSize + kEntrySize * i + entry::canonical_hash, plan[i].canonical_hash);
    }

    std::memcpy(f + header::magic, kMagic, 8);
    store_le16(f + header::format_version, kFormatVersion);
    store_le16(f + header::header_size, static_cast<uint16_t>(kHeaderSize));
    store_le16(f + header::endianness, kEndiannessMarker);
    store_le32(f + header::section_count, static_cast<uint32_t>(plan.size()));
    // A 16-character id fills the field without a zero at its end; decode then finds no zero and
    // takes all 16.
    std::memcpy(f + header::game_id, identity.game_id.data(), identity.game_id.size());
    // The ROM identity comes from the caller, while the corpus digest and the counts below are the
    // snapshot's own.
    store_le64(f + header::rom_identity, identity.rom_identity);
    store_le64(f + header::corpus_digest, snapshot.corpus_digest);
    store_le32(f + header::function_count, snapshot.function_count);
    store_le32(f + header::hle_count, snapshot.hle_count);
    store_le32(f + header::snapshot_schema, snapshot.schema);
    store_le32(f + header::domain_bits, snapshot.domain_bits);
    // Both sizes are the same number because payloads are stored uncompressed.
    store_le64(f + header::payload_size, total);
    store_le64(f + header::stored_payload_size, total);
    store_le64(f + header::aggregate_hash, hashes.aggregate);
    // The entry checksums are in place; the table and header checksums follow,
    // as reseal would write them.
    store_le64(f + header::table_checksum, xxh3(f + kHeaderSize, table_end - kHeaderSize));
    store_le64(f + header::header_checksum, xxh3(f, header::header_checksum));
    out = std::move(file);
    return true;
}

DecodeResult decode(std::span<const uint8_t> file, const Identity& identity, InMemorySnapshot& snapshot,
                    const Limits& limits, Metadata* metadata) {
    const uint64_t size = file.size();
    const uint8_t* f = file.data();
    if (size > limits.max_file_bytes)
        return failure(Status::TooLarge, "file exceeds the size limit");
    if (size < 8)
        return failure(Status::Truncated, "shorter than the magic");
    if (std::memcmp(f, kMagic, 8) != 0)
        return failure(Status::CorruptHeader, "not a .phcs file (magic)");
    if (size < kHeaderSize)
        return failure(Status::Truncated, "shorter than the header");

    // Read before the header checksum is tested, but used until then only to choose the message:
    // with another header size the checksum may sit elsewhere, so a newer version number is
    // reported as such and not as damage.
    const uint16_t version = load_le16(f + header::format_version);
    if (load_le16(f + header::header_size) != kHeaderSize) {
        return version > kFormatVersion ? failure(Status::UnsupportedVersion, "header layout from a newer format")
                                        : failure(Status::CorruptHeader, "header size");
    }
    if (load_le64(f + header::header_checksum) != xxh3(f, header::header_checksum)) {
        return failure(Status::CorruptHeader, "header checksum");
    }
    if (version == 0)
        return failure(Status::CorruptHeader, "format version 0");
    if (version > kFormatVersion) {
        return failure(Status::UnsupportedVersion, "format version " + std::to_string(version));
    }
    // The digests the file was sealed with; a snapshot in memory carries the
    // current ones whatever file it came from.
    const Digest sealed = version == kFirstFormatVersion ? Digest::Chained : Digest::Xxh3;
    if (load_le16(f + header::endianness) != kEndiannessMarker)
        return failure(Status::CorruptHeader, "endianness marker");
    // Unknown flags and compression count as a newer format, while non-zero reserved bytes further
    // down count as damage.
    if (load_le32(f + header::header_flags) != 0)
        return failure(Status::UnsupportedVersion, "unknown header flags");
    if (f[header::compression] != 0)
        return failure(Status::UnsupportedVersion, "unsupported compression");
    if (f[header::reserved_byte] != 0)
        return failure(Status::CorruptHeader, "reserved header byte");
    if (std::any_of(f + header::reserved, f + header::header_checksum, [](uint8_t b) { return b != 0; })) {
        return failure(Status::CorruptHeader, "reserved header bytes");
    }
    const uint8_t* id = f + header::game_id;
    // Gives 16 when the field has no zero. The bytes after the first zero must be zero too, so
    // "AB" with 14 zeros is read as "AB", but "A", zero, "B" is refused.
    const size_t id_length = std::find(id, id + 16, 0) - id;
    if (std::any_of(id + id_length, id + 16, [](uint8_t b) { return b != 0; })) {
        return failure(Status::CorruptHeader, "game id padding");
    }
    const std::string game_id(reinterpret_cast<const char*>(id), id_length);
    if (game_id != identity.game_id)
        return failure(Status::WrongGame, "game id '" + game_id + "'");
    if (load_le64(f + header::rom_identity) != identity.rom_identity) {
        return failure(Status::WrongRom, "ROM identity differs");
    }
    const uint32_t schema = load_le32(f + header::snapshot_schema);
    // Only a newer schema and 0 are refused; a lower one goes on to the build comparison.
    if (schema > kSnapshotSchema)
        return failure(Status::UnsupportedVersion, "snapshot schema " + std::to_string(schema));
    if (schema == 0)
        return failure(Status::IncompatibleBuild, "snapshot schema 0");
    const BuildIdentity build{load_le64(f + header::corpus_digest), load_le32(f + header::function_count),
                              load_le32(f + header::hle_count)};
    if (build != BuildIdentity{identity.corpus_digest, identity.function_count, identity.hle_count}) {
        return failure(Status::IncompatibleBuild, "continuation corpus differs");
    }
    const uint32_t bits = load_le32(f + header::domain_bits);
    if (bits > kAllDomainBits)
        return failure(Status::UnsupportedVersion, "unknown domain bits");
    // An identity with domain_bits 0 accepts any known set of domains.
    if (identity.domain_bits != 0 && identity.domain_bits != bits) {
        return failure(Status::IncompatibleBuild, "state domain set differs");
    }

    const uint32_t count = load_le32(f + header::section_count);
    if (count == 0 || count > limits.max_sections)
        return failure(Status::CorruptHeader, "section count");
    const uint64_t table_end = kHeaderSize + kEntrySize * uint64_t{count};
    if (size < table_end)
        return failure(Status::Truncated, "section table");
    if (load_le64(f + header::table_checksum) != xxh3(f + kHeaderSize, table_end - kHeaderSize)) {
        return failure(Status::CorruptHeader, "section table checksum");
    }
    const uint64_t stored_payload = load_le64(f + header::stored_payload_size);
    // Tested before the sum is formed, so the two size comparisons below cannot be fooled by a
    // wrapped value.
    if (stored_payload > UINT64_MAX - table_end)
        return failure(Status::CorruptHeader, "stored size overflow");
    // A file that is too short is reported as truncated and one that is too long as corrupt. After
    // both tests the payload ends exactly at the end of the file.
    if (size < table_end + stored_payload)
        return failure(Status::Truncated, "payload shorter than declared");
    if (size > table_end + stored_payload)
        return failure(Status::CorruptHeader, "trailing bytes after the payload");

    std::vector<Entry> entries;
    entries.reserve(count);
    uint64_t stored_sum = 0, size_sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Entry e = read_entry(f + kHeaderSize + kEntrySize * i);
        const std::string name = section_text(e.type);
        if (e.type == 0 || e.version == 0 || e.flags >= 2)
            return failure(Status::CorruptHeader, name + " entry fields");
        if (e.size > limits.max_section_bytes || e.stored_size > limits.max_section_bytes) {
            return failure(Status::TooLarge, name + " exceeds the section limit");
        }
        if (e.size != e.stored_size)
            return failure(Status::CorruptSection, name + " stored/uncompressed size mismatch");
        // The middle test guards the addition in the last one: without it an offset near the
        // 64-bit limit could wrap to a small end and pass.
        if (e.offset < table_end || e.stored_size > UINT64_MAX - e.offset || e.offset + e.stored_size > size) {
            return failure(Status::CorruptHeader, name + " outside the payload");
        }
        if (e.stored_size > UINT64_MAX - stored_sum || e.size > UINT64_MAX - size_sum) {
            return failure(Status::CorruptHeader, "size overflow");
        }
        stored_sum += e.stored_size;
        size_sum += e.size;
        entries.push_back(e);
    }
    // Indexed by section type; slot 0 stays empty because type 0 was refused above.
    std::array<std::optional<Entry>, kMetadataType + 1> by_type;
    // An unknown section that is not required is passed over here, but it stays in entries and so
    // still counts in the size sums, the overlap test and the checksums.
    for (const Entry& e : entries) {
        if (e.type <= kMetadataType) {
            if (by_type[e.type])
                return failure(Status::CorruptHeader, "duplicate " + section_text(e.type));
            if (e.version > 1) {
                return failure(Status::UnsupportedVersion,
                               section_text(e.type) + " version " + std::to_string(e.version));
            }
            by_type[e.type] = e;
        } else if ((e.flags & kRequired) != 0) {
            return failure(Status::UnsupportedVersion, "unknown required section type " + std::to_string(e.type));
        }
    }
    if (stored_sum != stored_payload || size_sum != load_le64(f + header::payload_size)) {
        return failure(Status::CorruptHeader, "section sizes do not add up to the declared payload");
    }
    std::vector<const Entry*> by_offset;
    by_offset.reserve(entries.size());
    for (const Entry& e : entries)
        by_offset.push_back(&e);
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
    // Comparing neighbours is enough once the entries are sorted by offset. Since every section
    // lies inside the payload and the sizes add up to it, no overlap also means no gap: each
    // payload byte belongs to exactly one section.
    for (size_t i = 1; i < by_offset.size(); ++i) {
        if (by_offset[i]->offset < by_offset[i - 1]->offset + by_offset[i - 1]->size) {
            return failure(Status::CorruptHeader, "overlapping sections");
        }
    }
    for (const Entry& e : entries) {
        if (xxh3(f + e.offset, e.stored_size) != e.checksum) {
            return failure(Status::CorruptSection, section_text(e.type) + " checksum");
        }
    }
    // Domain bits and sections must agree both ways: bit 4, value 16, needs section 5, and section
    // 5 needs bit 4. The dereferences of by_type further down depend on this loop.
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        const std::optional<Entry>& e = by_type[d + 1];
        const bool bit = (bits & (1u << d)) != 0;
        if (bit && !e)
            return failure(Status::MissingRequiredSection, std::string("missing section ") + section_name(d + 1));
        if (!bit && e) {
            return failure(Status::CorruptHeader, std::string("section without domain bit: ") + section_name(d + 1));
        }
        if (e && (e->flags & kRequired) == 0)
            return failure(Status::CorruptHeader, "domain section not marked required");
    }
    const auto payload_of = [&](const Entry& e) { return file.subspan(e.offset, e.stored_size); };

    // Everything is built here and moved to the caller at the end, so a failure at any step leaves
    // the caller's snapshot unchanged.
    InMemorySnapshot fresh;
    fresh.set_build(build);
    fresh.domain_bits = bits;
    // The domain digests are taken while the payloads are read, in one pass.
    DomainHashes hashes;
    std::array<bool, kDomainCount> digested{};
    for (uint32_t d = 0; d <= 8; ++d) {
        if ((bits & (1u << d)) == 0)
            continue;
        std::string message;
        digested[d] = true;
        if (!payload::read_domain(payload_of(*by_type[d + 1]), domain_at(d), fresh, message, &hashes.domain[d],
                                  sealed)) {
            return failure(Status::CorruptSection, section_text(d + 1) + ": " + message);
        }
    }
    const uint32_t renderer_bits = bits & kRendererDomainBits;
    // The three renderer payloads can only be rebuilt together, so one or two of the bits are
    // refused before the sections are dereferenced.
    if (renderer_bits != 0 && renderer_bits != kRendererDomainBits) {
        return failure(Status::CorruptHeader, "partial renderer domain set");
    }
    if (renderer_bits != 0) {
        std::string message;
        if (!payload::rebuild_renderer(payload_of(*by_type[10]), payload_of(*by_type[11]), payload_of(*by_type[12]),
                                       fresh.renderer_blob, message)) {
            return failure(Status::CorruptSection, "renderer: " + message);
        }
    }
    Metadata decoded;
    // METADATA may be missing, and the result then keeps its default values. Its canonical hash is
    // a plain XXH3 of the payload whatever the format version, unlike the domain hashes, which
    // follow the sealed kind.
    if (const std::optional<Entry>& m = by_type[kMetadataType]) {
        const auto bytes = payload_of(*m);
        if (xxh3(bytes.data(), bytes.size()) != m->canonical_hash || !payload::read_metadata(bytes, decoded)) {
            return failure(Status::CorruptSection, "section METADATA");
        }
    }
    // Has to wait until the renderer blob is rebuilt: the renderer domains are hashed from the
    // snapshot and not from their payloads. Absent domains are hashed as well, because the
    // aggregate takes the full array.
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        if (!digested[d])
            hashes.domain[d] = hash_domain(fresh, domain_at(d), sealed);
    }
    hashes.aggregate = aggregate_hash(fresh, hashes.domain, sealed);
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        // An absent domain has no entry to compare with, so only those with their bit set are
        // tested here.
        if ((bits & (1u << d)) != 0 && hashes.domain[d] != by_type[d + 1]->canonical_hash) {
            return failure(Status::HashMismatch, std::string("canonical hash of ") + domain_name(domain_at(d)));
        }
    }
    if (hashes.aggregate != load_le64(f + header::aggregate_hash)) {
        return failure(Status::HashMismatch, "aggregate canonical hash");
    }
    // A file of the first format was checked against its chained digests, which are of no use in
    // memory, so the current ones are computed once more from the content. For newer files the
    // digests just checked are kept.
    fresh.hashes = sealed == Digest::Xxh3 ? hashes : compute_hashes(fresh);
    // The digests were computed from this very snapshot, so only the structural
    // rules remain to be checked.
    std::string invalid;
    if (!validate_structure(fresh, invalid))
        return failure(Status::CorruptSection, "snapshot structure: " + invalid);
    snapshot = std::move(fresh);
    // Written only after every check has passed, like the snapshot; a caller that does not need
    // the strings may pass null.
    if (metadata != nullptr)
        *metadata = std::move(decoded);
    return {};
}

}  // namespace phc::savestate::phcs
