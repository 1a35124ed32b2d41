#pragma once
// The ".phcs" savestate file: a 128-byte header, a table of 48-byte section
// entries and the section payloads, every integer little-endian and every
// checksum XXH3-64. A file is outside input: decode checks every size, offset
// and count before use and gives a status and a detail for every fault.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/savestate/Snapshot.h"

struct PhcGameModuleApiV1;

namespace phc::savestate::phcs {

inline constexpr uint64_t kHeaderSize = 128;
inline constexpr uint64_t kEntrySize = 48;
// The format written. Version 2 differs from version 1 only in its digests
// (the canonical hashes and the aggregate): XXH3-64 of the canonical bytes where
// version 1 chained every value; files of both versions are read.
inline constexpr uint16_t kFormatVersion = 2;
inline constexpr uint16_t kFirstFormatVersion = 1;
inline constexpr uint16_t kEndiannessMarker = 0x1234;
inline constexpr uint32_t kMetadataType = 13;
inline constexpr uint16_t kRequired = 1;
// "PHCS" then 0x0D 0x0A 0x1A 0x0A.
inline constexpr uint8_t kMagic[8] = {'P', 'H', 'C', 'S', 0x0D, 0x0A, 0x1A, 0x0A};

// Header field offsets.
namespace header {
inline constexpr size_t magic = 0, format_version = 8, header_size = 10, header_flags = 12, endianness = 16,
                        compression = 18, reserved_byte = 19, section_count = 20, game_id = 24, rom_identity = 40,
                        corpus_digest = 48, function_count = 56, hle_count = 60, snapshot_schema = 64, domain_bits = 68,
                        payload_size = 72, stored_payload_size = 80, aggregate_hash = 88, table_checksum = 96,
                        reserved = 104, header_checksum = 120;
}
// Section entry field offsets.
namespace entry {
inline constexpr size_t type = 0, version = 4, flags = 6, offset = 8, stored_size = 16, size = 24, canonical_hash = 32,
                        checksum = 40;
}

// What a file must match. encode takes game_id and rom_identity from it; the
// other identity values of a file come from its snapshot.
struct Identity {
    std::string game_id;  // 1 to 16 bytes
    uint64_t rom_identity = 0;
    uint64_t corpus_digest = 0;
    uint32_t function_count = 0;
    uint32_t hle_count = 0;
    uint32_t domain_bits = 0;  // 0 accepts any domain set
};

// The identity of the game module behind a module record (its game id, ROM hash,
// corpus digest and counts); any domain set.
Identity module_identity(const PhcGameModuleApiV1& record);

// Two strings carried in the METADATA section, covered by no domain digest.
struct Metadata {
    std::string writer;
    std::string slot;
    bool operator==(const Metadata&) const = default;
};

struct Limits {
    uint64_t max_file_bytes = 268435456;
    uint64_t max_section_bytes = 268435456;
    uint32_t max_sections = 64;
};

enum class Status : uint8_t {
    Ok = 0,
    NotFound = 1,
    IoError = 2,
    TooLarge = 3,
    CorruptHeader = 4,
    CorruptSection = 5,
    Truncated = 6,
    HashMismatch = 7,
    MissingRequiredSection = 8,
    WrongGame = 9,
    WrongRom = 10,
    UnsupportedVersion = 11,
    IncompatibleBuild = 12,
};

struct DecodeResult {
    Status status = Status::Ok;
    std::string detail;  // empty on success, else the failed check's message
};

// Writes the whole file into `out` (replacing its contents); false with a message
// and `out` untouched when the snapshot is invalid or the identity unusable.
bool encode(const InMemorySnapshot& snapshot, const Identity& identity, const Metadata& metadata,
            std::vector<uint8_t>& out, std::string& error);

// Checks a file against the identity and limits and rebuilds its snapshot. On
// success `snapshot` (and `metadata` when given) are replaced; on failure neither
// is touched. Never throws for bad input.
DecodeResult decode(std::span<const uint8_t> file, const Identity& identity, InMemorySnapshot& snapshot,
                    const Limits& limits, Metadata* metadata = nullptr);

// Calculates every checksum of a file again, in place: entry checksums, the
// table checksum, the header checksum (what fits in the buffer).
void reseal(std::vector<uint8_t>& file);

const char* section_name(uint32_t type);
const char* status_name(Status status);
const char* status_message(Status status);

}  // namespace phc::savestate::phcs
