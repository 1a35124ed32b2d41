// libFuzzer target over pak image validation and the operations on a port. The
// input edits a sound image (so that the deeper checks are reached), may reseal
// the checksums, and then the image is checked and driven through ControllerPak.
// Input: a flag byte, then (offset high, offset low, value) edits.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "corevisor/src/pfs/ImageFile.h"
#include "corevisor/src/pfs/PakImage.h"
#include "corevisor/src/pfs/Pfs.h"

namespace {

using namespace phc::pfs;

std::filesystem::path g_folder;

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

Identity identity(uint8_t ext) {
    Identity id;
    id.company_code = 0x3459;
    id.game_code = 0x4E505745;
    id.game_name[0] = 'P';
    id.ext_name[0] = ext;
    return id;
}

Image base_image(bool with_notes) {
    Image image;
    blank(image);
    if (!with_notes) {
        return image;
    }
    // Note A on pages 5, 6, 7 in entry 0; note B on page 8 in entry 1.
    const int chains[2][3] = {{5, 6, 7}, {8, 0, 0}};
    const int lengths[2] = {3, 1};
    for (int file = 0; file < 2; ++file) {
        for (int i = 0; i < lengths[file]; ++i) {
            set_index_entry(image, chains[file][i],
                            i + 1 < lengths[file] ? static_cast<uint16_t>(chains[file][i + 1]) : kLastPage);
        }
        const Identity id = identity(static_cast<uint8_t>('A' + file));
        const uint32_t entry = entry_offset(file);
        set_u32(image, entry + kEntryGameCode, id.game_code);
        set_u16(image, entry + kEntryCompanyCode, id.company_code);
        set_u16(image, entry + kEntryFirstPage, static_cast<uint16_t>(chains[file][0]));
        image[entry + kEntryStatus] = kStatusWritten;
        image[entry + kEntryExtName] = id.ext_name[0];
        image[entry + kEntryGameName] = id.game_name[0];
    }
    seal_index(image);
    return image;
}

// A sound image keeps the file system's invariants.
void check_sound(const Image& image) {
    std::array<bool, kPageCount> owned{};
    for (int file = 0; file < kNoteCount; ++file) {
        PageList pages{};
        int count = 0;
        const uint32_t status = chain(image, file, pages, count);
        require(status == (entry_in_use(image, file) ? kOk : kInvalid));
        for (int i = 0; i < count; ++i) {
            require(!owned[pages[i]]);
            owned[pages[i]] = true;
        }
    }
    for (int page = kFirstDataPage; page < kPageCount; ++page) {
        require(owned[page] != (index_entry(image, page) == kFreePage));
    }
}

Image file_image() {
    Image image{};
    require(load_image(g_folder / "controller-paks" / "port1.mpk", image) == LoadOutcome::Loaded);
    return image;
}

void drive(const Image& image, uint32_t status) {
    FileCalls calls = FileCalls::posix();
    calls.sync_file = [](int) { return 0; };  // flushing proves nothing here and is slow
    calls.sync_folder = [](int) { return 0; };
    require(replace_image(g_folder / "controller-paks" / "port1.mpk", image, calls) == ReplaceOutcome::Replaced);
    ControllerPak pak(g_folder, calls);
    require(pak.init(0) == status);

    int file = -1;
    const uint32_t found = pak.find(0, identity('A'), file);
    require(status != kOk || found == (find_in(image, identity('A')) >= 0 ? kOk : kInvalid));
    int bytes = 0;
    int max = 0;
    int used = 0;
    if (pak.free_blocks(0, bytes) == kOk && pak.num_files(0, max, used) == kOk) {
        require(bytes % 256 == 0 && bytes <= kMaxNoteBytes && max == 16 && used <= 16);
    }
    int created = -1;
    const uint32_t allocated = pak.allocate(0, identity('Z'), 300, created);
    if (allocated == kOk) {
        check_sound(file_image());
        std::vector<uint8_t> data(512, 0x3C);
        require(pak.write(0, created, 0, data) == kOk);
        std::vector<uint8_t> back(512);
        require(pak.read(0, created, 0, back) == kOk && back == data);
        FileState state;
        require(pak.file_state(0, created, state) == kOk && state.file_size == 512);
        require(pak.remove(0, identity('Z')) == kOk);
        check_sound(file_image());
    }
    if (found == kOk) {
        std::vector<uint8_t> data(256);
        const uint32_t read = pak.read(0, file, 0, data);
        require(read == kOk || read == kBadData);
        require(pak.remove(0, identity('A')) == kOk);
        check_sound(file_image());
    }
    const uint32_t repaired = pak.repair_id(0);
    if (status == kIdDamaged && repaired == kOk) {
        require(validate(file_image()) == kOk);
        require(pak.init(0) == kOk);
    } else if (status != kIdDamaged) {
        require(repaired == status);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where possible: on ext4 a rename that replaces the image first
    // writes the new one to the disk, most of an input's time and, like the
    // flushes skipped below, nothing the checks look at.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "phc-pak-fuzz-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr);
    g_folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    Image image = base_image(flags & 1);
    for (size_t i = 1; i + 2 < size; i += 3) {
        const uint32_t offset = (static_cast<uint32_t>(data[i]) << 8) | data[i + 1];
        // Most edits go to the file-system pages, where the checks look.
        image[(flags & 0x10) ? offset % kImageSize : offset % 0x500] = data[i + 2];
    }
    if (flags & 2) {
        for (uint32_t offset : kIdBlockOffsets) {
            seal_id_block(image, offset);
        }
    }
    if (flags & 4) {
        seal_index(image);
    }
    const uint32_t status = validate(image);
    require(status == kOk || status == kInconsistent || status == kIdDamaged);
    if (status == kOk) {
        check_sound(image);
    }
    if (flags & 8) {
        drive(image, status);
    }
    return 0;
}
