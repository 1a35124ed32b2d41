// The pak file system's format rules on an image in memory.

#include "corevisor/src/pfs/PakImage.h"

#include <algorithm>
#include <cstring>

namespace phc::pfs {

// Reads and writes the pak's big-endian fields, computes its checksums, formats a blank pak and
// decides whether an image is consistent. A note is a directory entry whose first page starts a
// chain through the index, and walk follows such chains for both validate and chain. Code that
// changes index entries must call seal_index afterwards, since validate compares the checksum and
// the backup copy. The functions keep no state and work only on the image passed in.
uint16_t get_u16(const Image& image, uint32_t offset) {
    return static_cast<uint16_t>((image[offset] << 8) | image[offset + 1]);
}

uint32_t get_u32(const Image& image, uint32_t offset) {
    return (static_cast<uint32_t>(image[offset]) << 24) | (static_cast<uint32_t>(image[offset + 1]) << 16) |
           (static_cast<uint32_t>(image[offset + 2]) << 8) | image[offset + 3];
}

void set_u16(Image& image, uint32_t offset, uint16_t value) {
    image[offset] = static_cast<uint8_t>(value >> 8);
    image[offset + 1] = static_cast<uint8_t>(value);
}

void set_u32(Image& image, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        // The highest byte goes first: 0x12345678 is stored as 12 34 56 78.
        image[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// Both codes must be non-zero. In an image that passes validate they are either both zero or both
// set.
bool entry_in_use(const Image& image, int file) {
    const uint32_t entry = entry_offset(file);
    return get_u16(image, entry + kEntryCompanyCode) != 0 && get_u32(image, entry + kEntryGameCode) != 0;
}

// Adds the 16-bit words before the checksum field and keeps the low 16 bits of the sum.
uint16_t id_checksum(const Image& image, uint32_t offset) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kIdChecksum; i += 2) {
        sum += get_u16(image, offset + i);
    }
    return static_cast<uint16_t>(sum);
}

uint16_t id_inverted_checksum(const Image& image, uint32_t offset) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kIdChecksum; i += 2) {
        // Each word is inverted before it is added, so a word of 0x0001 contributes 0xFFFE. This
        // is not the same as inverting the finished sum.
        sum += get_u16(image, offset + i) ^ 0xFFFFu;
    }
    return static_cast<uint16_t>(sum);
}

bool id_block_sound(const Image& image, uint32_t offset) {
    return get_u16(image, offset + kIdDeviceId) == 0x0001 && image[offset + kIdBankCount] == 1 &&
           get_u16(image, offset + kIdChecksum) == id_checksum(image, offset) &&
           get_u16(image, offset + kIdInvertedChecksum) == id_inverted_checksum(image, offset);
}

// Both sums stop before kIdChecksum, so storing the first does not alter the second. Call this
// after the block's other fields are set.
void seal_id_block(Image& image, uint32_t offset) {
    set_u16(image, offset + kIdChecksum, id_checksum(image, offset));
    set_u16(image, offset + kIdInvertedChecksum, id_inverted_checksum(image, offset));
}

uint8_t page_checksum(const Image& image) {
    uint32_t sum = 0;
    // Starts at the first data page's two-byte entry, which leaves out the checksum's own byte at
    // offset 1. Only the low 8 bits of the sum are kept.
    for (uint32_t i = 2 * kFirstDataPage; i < kPageSize; ++i) {
        sum += image[kIndexOffset + i];
    }
    return static_cast<uint8_t>(sum);
}

// The checksum is stored before the copy is made, so that the backup index carries it too.
void seal_index(Image& image) {
    image[kIndexOffset + 1] = page_checksum(image);
    std::memcpy(&image[kBackupIndexOffset], &image[kIndexOffset], kPageSize);
}

void blank(Image& image) {
    image.fill(0);
    for (uint32_t offset : kIdBlockOffsets) {
        set_u16(image, offset + kIdDeviceId, 0x0001);
        image[offset + kIdBankCount] = 1;
        image[offset + kIdVersion] = 0;
        seal_id_block(image, offset);
    }
    for (int page = kFirstDataPage; page < kPageCount; ++page) {
        set_index_entry(image, page, kFreePage);
    }
    seal_index(image);
}

namespace {

// Follows a chain from `first`, marking pages in `seen`; false when the chain
// leaves the data pages, revisits a page or does not end at the last-page mark.
bool walk(const Image& image, uint16_t first, std::array<bool, kPageCount>& seen, PageList* pages, int& count) {
    count = 0;
    uint16_t page = first;
    if (page == kLastPage) {
        return false;
    }
    // Marking each page ends the loop even on a circular chain: with 7 leading to 9 and 9 back to
    // 7, it stops at the second 7, which is not the last-page mark, and the walk fails.
    while (page >= kFirstDataPage && page < kPageCount && !seen[page]) {
        seen[page] = true;
        if (pages != nullptr) {
            (*pages)[count] = static_cast<uint8_t>(page);
        }
        ++count;
        page = index_entry(image, page);
    }
    return page == kLastPage && count > 0;
}

}  // namespace

// Checks the ID blocks first, then the index, then the notes and their pages. The order matters to
// repair_id, which acts only on kIdDamaged: an image with both kinds of damage reports the ID
// damage.
uint32_t validate(const Image& image) {
    const uint32_t primary = kIdBlockOffsets[0];
    if (!id_block_sound(image, primary)) {
        return kIdDamaged;
    }
    // The copies need no checksum test of their own, as they must equal the primary block, which
    // has just passed.
    for (int copy = 1; copy < 4; ++copy) {
        if (std::memcmp(&image[primary], &image[kIdBlockOffsets[copy]], 32) != 0) {
            return kIdDamaged;
        }
    }
    if (image[kIndexOffset + 1] != page_checksum(image) ||
        std::memcmp(&image[kIndexOffset], &image[kBackupIndexOffset], kPageSize) != 0) {
        return kInconsistent;
    }
    std::array<bool, kPageCount> owned{};
    for (int file = 0; file < kNoteCount; ++file) {
        const uint32_t entry = entry_offset(file);
        const uint16_t company = get_u16(image, entry + kEntryCompanyCode);
        const uint32_t game = get_u32(image, entry + kEntryGameCode);
        const uint16_t first = get_u16(image, entry + kEntryFirstPage);
        if (company == 0) {
            if (game != 0 || first != 0) {
                return kInconsistent;
            }
            continue;
        }
        if (game == 0) {
            return kInconsistent;
        }
        // Pages of earlier notes are already marked, so sharing shows as a revisit.
        int count = 0;
        if (!walk(image, first, owned, nullptr, count)) {
            return kInconsistent;
        }
    }
    for (int page = kFirstDataPage; page < kPageCount; ++page) {
        // Equal values mean a fault either way: an owned page marked free, or a page no note owns
        // that is not marked free. An unowned page 10 whose entry is kLastPage gives false ==
        // false and is refused.
        if (owned[page] == (index_entry(image, page) == kFreePage)) {
            return kInconsistent;
        }
    }
    return kOk;
}

// Lists a note's pages in order. An unused or out-of-range entry gives kInvalid and a broken chain
// kInconsistent; pages and count are only meaningful on kOk.
uint32_t chain(const Image& image, int file, PageList& pages, int& count) {
    count = 0;
    if (file < 0 || file >= kNoteCount || !entry_in_use(image, file)) {
        return kInvalid;
    }
    std::array<bool, kPageCount> seen{};
    return walk(image, get_u16(image, entry_offset(file) + kEntryFirstPage), seen, &pages, count) ? kOk : kInconsistent;
}

// All four parts of the identity must match, so two notes of one game can differ in the extension
// name alone. Returns the lowest matching entry, or -1.
int find_in(const Image& image, const Identity& identity) {
    for (int file = 0; file < kNoteCount; ++file) {
        const uint32_t entry = entry_offset(file);
        if (entry_in_use(image, file) && get_u16(image, entry + kEntryCompanyCode) == identity.company_code &&
            get_u32(image, entry + kEntryGameCode) == identity.game_code &&
            std::equal(identity.game_name.begin(), identity.game_name.end(), &image[entry + kEntryGameName]) &&
            std::equal(identity.ext_name.begin(), identity.ext_name.end(), &image[entry + kEntryExtName])) {
            return file;
        }
    }
    return -1;
}

Identity identity_of_entry(const Image& image, int file) {
    const uint32_t entry = entry_offset(file);
    Identity identity;
    identity.company_code = get_u16(image, entry + kEntryCompanyCode);
    identity.game_code = get_u32(image, entry + kEntryGameCode);
    std::memcpy(identity.game_name.data(), &image[entry + kEntryGameName], identity.game_name.size());
    std::memcpy(identity.ext_name.data(), &image[entry + kEntryExtName], identity.ext_name.size());
    return identity;
}

// A 32-bit FNV-1a hash, which here serves to identify a note in trace lines. The codes are mixed
// in highest byte first, so the value does not depend on the host's byte order.
uint32_t identity_hash(const Identity& identity) {
    uint32_t hash = 0x811C9DC5u;
    const auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    mix(static_cast<uint8_t>(identity.company_code >> 8));
    mix(static_cast<uint8_t>(identity.company_code));
    for (int shift = 24; shift >= 0; shift -= 8) {
        mix(static_cast<uint8_t>(identity.game_code >> shift));
    }
    for (uint8_t byte : identity.game_name) {
        mix(byte);
    }
    for (uint8_t byte : identity.ext_name) {
        mix(byte);
    }
    return hash;
}

}  // namespace phc::pfs
