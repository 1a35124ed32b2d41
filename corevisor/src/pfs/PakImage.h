#pragma once
// The pak file system on one image in memory: layout, checksums, formatting,
// the consistency check and note chains. Pure functions; ports, files and
// locking are ControllerPak's.

#include <array>
#include <cstdint>

#include "corevisor/src/pfs/Pfs.h"

namespace phc::pfs {

inline constexpr uint32_t kIdBlockOffsets[4] = {0x20, 0x60, 0x80, 0xC0};
inline constexpr uint32_t kLabelOffset = 0xE0;
inline constexpr uint32_t kIndexOffset = 0x100;
inline constexpr uint32_t kBackupIndexOffset = 0x200;
inline constexpr uint32_t kDirectoryOffset = 0x300;
inline constexpr uint32_t kPageSize = 256;
inline constexpr uint32_t kEntrySize = 32;
inline constexpr int kFirstDataPage = 5;
inline constexpr int kPageCount = 128;
inline constexpr int kDataPageCount = kPageCount - kFirstDataPage;
// Index entries: the last page of a note's chain, and a free page.
inline constexpr uint16_t kLastPage = 0x0001;
inline constexpr uint16_t kFreePage = 0x0003;
// Offsets inside an ID block and inside a note entry.
inline constexpr uint32_t kIdDeviceId = 0x18;
inline constexpr uint32_t kIdBankCount = 0x1A;
inline constexpr uint32_t kIdVersion = 0x1B;
inline constexpr uint32_t kIdChecksum = 0x1C;
inline constexpr uint32_t kIdInvertedChecksum = 0x1E;
inline constexpr uint32_t kEntryGameCode = 0x00;
inline constexpr uint32_t kEntryCompanyCode = 0x04;
inline constexpr uint32_t kEntryFirstPage = 0x06;
inline constexpr uint32_t kEntryStatus = 0x08;
inline constexpr uint32_t kEntryExtName = 0x0C;
inline constexpr uint32_t kEntryGameName = 0x10;
inline constexpr uint8_t kStatusWritten = 0x02;

// Pages of one note in chain order (at most every data page once).
using PageList = std::array<uint8_t, kDataPageCount>;

// Big-endian numbers inside the image.
uint16_t get_u16(const Image& image, uint32_t offset);
uint32_t get_u32(const Image& image, uint32_t offset);
void set_u16(Image& image, uint32_t offset, uint16_t value);
void set_u32(Image& image, uint32_t offset, uint32_t value);

inline uint32_t entry_offset(int file) { return kDirectoryOffset + kEntrySize * static_cast<uint32_t>(file); }
inline uint16_t index_entry(const Image& image, int page) { return get_u16(image, kIndexOffset + 2u * page); }
inline void set_index_entry(Image& image, int page, uint16_t value) { set_u16(image, kIndexOffset + 2u * page, value); }

// An entry holds a note when its company code and game code are both non-zero.
bool entry_in_use(const Image& image, int file);

// The two checksums of the ID block at offset, computed from its first 28 bytes.
uint16_t id_checksum(const Image& image, uint32_t offset);
uint16_t id_inverted_checksum(const Image& image, uint32_t offset);
// Device id 1, bank count 1 and both checksums right.
bool id_block_sound(const Image& image, uint32_t offset);
// Stores both checksums of the block at offset.
void seal_id_block(Image& image, uint32_t offset);

// The low byte of the sum of the index entries of the data pages.
uint8_t page_checksum(const Image& image);
// Stores the page checksum and copies the index page to the backup page.
void seal_index(Image& image);

// A freshly formatted pak.
void blank(Image& image);
// The first failing check of the file system: 10 for the ID area, 3 for the
// index page or the directory, else 0.
uint32_t validate(const Image& image);
// Collects the pages of note `file`: 5 for a bad number or an unused entry,
// 3 for a broken chain, else 0.
uint32_t chain(const Image& image, int file, PageList& pages, int& count);
// The number of the first note in use with this identity, or -1.
int find_in(const Image& image, const Identity& identity);

// The identity stored in a note entry.
Identity identity_of_entry(const Image& image, int file);
// FNV-1a 32 over the company code, game code, name and extension, for traces.
uint32_t identity_hash(const Identity& identity);

}  // namespace phc::pfs
