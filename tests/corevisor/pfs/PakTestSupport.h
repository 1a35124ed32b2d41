#pragma once
// Images and identities the Controller Pak tests share.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "corevisor/src/pfs/PakImage.h"
#include "corevisor/src/pfs/Pfs.h"

namespace phc::pfs::test {

inline Identity make_identity(uint16_t company, uint32_t game, const std::string& name, const std::string& ext) {
    Identity identity;
    identity.company_code = company;
    identity.game_code = game;
    std::memcpy(identity.game_name.data(), name.data(), std::min<size_t>(name.size(), 16));
    std::memcpy(identity.ext_name.data(), ext.data(), std::min<size_t>(ext.size(), 4));
    return identity;
}

inline Image blank_image() {
    Image image;
    blank(image);
    return image;
}

inline std::vector<uint8_t> bytes_of(const Image& image) { return std::vector<uint8_t>(image.begin(), image.end()); }

inline Image image_of(const std::vector<uint8_t>& bytes) {
    Image image{};
    std::memcpy(image.data(), bytes.data(), std::min(bytes.size(), image.size()));
    return image;
}

// Puts a note into entry `file` over the given pages (in chain order) and seals
// the index; the entry is marked written.
inline void put_note(Image& image, int file, const Identity& identity, const std::vector<int>& pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
        set_index_entry(image, pages[i], i + 1 < pages.size() ? static_cast<uint16_t>(pages[i + 1]) : kLastPage);
    }
    seal_index(image);
    const uint32_t entry = entry_offset(file);
    set_u32(image, entry + kEntryGameCode, identity.game_code);
    set_u16(image, entry + kEntryCompanyCode, identity.company_code);
    set_u16(image, entry + kEntryFirstPage, static_cast<uint16_t>(pages.front()));
    image[entry + kEntryStatus] = kStatusWritten;
    std::memcpy(&image[entry + kEntryExtName], identity.ext_name.data(), 4);
    std::memcpy(&image[entry + kEntryGameName], identity.game_name.data(), 16);
}

inline const Identity kNoteA = make_identity(0x3459, 0x4E505745, "POWDERHOP", "A");
inline const Identity kNoteB = make_identity(0x3459, 0x4E505745, "POWDERHOP", "B");

// A formatted pak with note A on pages 5, 6, 7 (entry 0) and note B on page 8
// (entry 1), both written and filled with a pattern.
inline Image two_note_image() {
    Image image = blank_image();
    put_note(image, 0, kNoteA, {5, 6, 7});
    put_note(image, 1, kNoteB, {8});
    for (uint32_t i = 5 * kPageSize; i < 9 * kPageSize; ++i) {
        image[i] = static_cast<uint8_t>(i * 7);
    }
    return image;
}

}  // namespace phc::pfs::test
