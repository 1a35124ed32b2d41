#pragma once
// The bytes inside the sections of a ".phcs" file: the domain payloads (the
// canonical form), the three renderer sections split from the renderer blob,
// and the METADATA strings. Used by phcs::encode and phcs::decode; declared here
// so that tests and fuzzers can drive the readers on their own.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/Phcs.h"

namespace phc::savestate::phcs::payload {

// Smallest encoding of one list element (inner lists empty); a list count is
// refused before anything is reserved when count times this exceeds the bytes
// left.
inline constexpr uint64_t kMinPageExtra = 12;  // plus page_size
inline constexpr uint64_t kMinSlot = 8;
inline constexpr uint64_t kMinThread = 611;
inline constexpr uint64_t kMinFrame = 56;
inline constexpr uint64_t kMinScratch = 8;
inline constexpr uint64_t kMinInbox = 10;
inline constexpr uint64_t kMinWord = 4;
inline constexpr uint64_t kMinOverlay = 8;
// The RENDERER section: head fields, the two blocks with their lengths, N, then
// N plane headers.
inline constexpr uint64_t kRendererFixedSize = 4617;

// Reads one domain payload (domains 0 to 8) into that domain's fields of
// `snapshot`; false with "domain tag mismatch", "not a canonical-payload domain",
// "invalid memory geometry" or "malformed or trailing payload bytes", and then
// nothing of `snapshot` has changed. With `digest`, the domain's digest of
// that kind is computed in the same pass and stored there on success.
bool read_domain(std::span<const uint8_t> payload, DomainId id, InMemorySnapshot& snapshot, std::string& error,
                 uint64_t* digest = nullptr, Digest kind = Digest::Xxh3);

// Sizes of the three renderer payloads of a parsed blob.
struct RendererSizes {
    uint64_t renderer = 0;
    uint64_t color = 0;
    uint64_t depth = 0;
};
RendererSizes renderer_sizes(const RendererBlobView& blob);
// Writes the three payloads of a parsed blob at the given places (each sized by
// renderer_sizes). Bytes 8 to 15 of the blob are written as 0.
void split_renderer(const RendererBlobView& blob, uint8_t* renderer, uint8_t* color, uint8_t* depth);
// Rebuilds the renderer blob from the three payloads; false with the message of
// the first fault, and `blob` untouched.
bool rebuild_renderer(std::span<const uint8_t> renderer, std::span<const uint8_t> color, std::span<const uint8_t> depth,
                      std::vector<uint8_t>& blob, std::string& error);

uint64_t metadata_size(const Metadata& metadata);
void write_metadata(const Metadata& metadata, uint8_t* at);
// False when the payload does not parse; `metadata` is then untouched.
bool read_metadata(std::span<const uint8_t> payload, Metadata& metadata);

}  // namespace phc::savestate::phcs::payload
