// The four port images and the pak file system operations on them. Every change
// is made on a copy of the port's image, checked, and written to disk before the
// copy becomes the port's image.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corevisor/src/pfs/ImageFile.h"
#include "corevisor/src/pfs/PakImage.h"
#include "corevisor/src/pfs/Pfs.h"

namespace phc::pfs {

namespace {

// Serves a game's controller pak requests from one 32 KiB image per port. Pak operations take the
// mutex and call ready, which loads the port's file on first use and remembers the status until
// set_present clears it. They go on only when that status is kOk, except repair_id, which goes on
// only when it is kIdDamaged. Operations that change a pak end in commit, while the others only
// read the image in memory. The free functions at the end own the single ControllerPak: until
// configure has run, set_port_present does nothing and emulator returns null.
bool valid_port(int port) { return port >= 0 && port < kPortCount; }

// The switch is read on every call so that it can be turned on while running.
void trace(const char* word, int port, int file, uint32_t identity, int offset, int length, uint32_t result) {
    const char* value = std::getenv("PHC_PFS_TRACE");
    // Only the exact value "1" turns the trace on; an unset variable or any other text leaves it
    // off.
    if (value == nullptr || std::strcmp(value, "1") != 0) {
        return;
    }
    // The port is printed counting from 1, so that it matches the number in the image's file name.
    // The result goes through int to fit its %d.
    std::fprintf(stderr, "PFS %s port=%d file=%d identity=%08x offset=%d length=%d result=%d\n", word, port + 1, file,
                 identity, offset, length, static_cast<int>(result));
}

// Offset and length must both be whole multiples of 32 bytes: offset 64 with length 32 passes,
// while offset 16 or length 0 does not. The limit of kImageSize also keeps the length small enough
// for the later casts to int. Whether the range fits the note is checked by read and write
// themselves, once the note's pages are known.
bool transfer_arguments_valid(int offset, size_t length) {
    return offset >= 0 && offset % 32 == 0 && length >= 1 && length <= kImageSize && length % 32 == 0;
}

}  // namespace

ControllerPak::ControllerPak(const std::filesystem::path& config_folder)
    : ControllerPak(config_folder, FileCalls::posix()) {}

ControllerPak::ControllerPak(const std::filesystem::path& config_folder, FileCalls calls)
    : root_(config_folder / "controller-paks"), calls_(std::move(calls)) {}

// Port 0 maps to port1.mpk and so on up the ports; an invalid port gives an empty path.
std::filesystem::path ControllerPak::path_for(int port) const {
    if (!valid_port(port)) {
        return {};
    }
    return root_ / ("port" + std::to_string(port + 1) + ".mpk");
}

void ControllerPak::set_present(int port, bool present) {
    std::lock_guard lock(mutex_);
    if (!valid_port(port)) {
        return;
    }
    slots_[port].present = present;
    // Forgetting the load even when the presence does not change makes the next operation read the
    // file again. Nothing is lost by that, because a change reaches slots_ only after it has been
    // written to disk.
    slots_[port].loaded = false;
}

// Turns the outcome of the file replacement into a pak status. It leaves slots_ alone, so the
// caller must store the image itself after kOk.
uint32_t ControllerPak::write_image(int port, const Image& image) {
    const std::filesystem::path path = path_for(port);
    switch (replace_image(path, image, calls_)) {
        case ReplaceOutcome::Failed:
            return kDeviceError;
        case ReplaceOutcome::ReplacedFolderNotFlushed:
            // The rename has already put the new image under the name, so it is
            // what the pak holds from now on; keeping the old one in memory would
            // make the next change overwrite this one with stale content.
            std::fprintf(stderr, "[pfs] folder flush failed after replacing %s; the new image is kept\n", path.c_str());
            return kOk;
        case ReplaceOutcome::Replaced:
            return kOk;
    }
    return kDeviceError;
}

// Gives the port's status, loading its image if that has not happened since the last set_present.
// The callers here already hold the mutex. Any result other than kOk means slot.image must not be
// used as pak content; kIdDamaged alone leaves something for repair_id to examine.
uint32_t ControllerPak::ready(int port) {
    if (!valid_port(port)) {
        return kInvalid;
    }
    PortSlot& slot = slots_[port];
    if (!slot.present) {
        return kNoPak;
    }
    if (slot.loaded) {
        return slot.status;
    }
    // Set before the load, so that a failure is remembered too: after a device error, later calls
    // return the same status without touching the file until set_present is called for this port.
    slot.loaded = true;
    auto image = std::make_unique<Image>();
    uint32_t status = kOk;
    switch (load_image(path_for(port), *image)) {
        case LoadOutcome::Missing:
            // A port without a file gets a freshly formatted pak, written out at once. If that
            // write fails, the port reports the error and the blank image is not kept.
            blank(*image);
            status = write_image(port, *image);
            if (status == kOk) {
                slot.image = *image;
            }
            break;
        case LoadOutcome::CannotExamine:
        case LoadOutcome::ReadFailed:
            status = kDeviceError;
            slot.image.fill(0);
            break;
        case LoadOutcome::WrongSize:
            // Nothing of the file was read: forget any earlier image, so that a
            // repair cannot write stale content over a file it never looked at.
            status = kIdDamaged;
            slot.image.fill(0);
            break;
        case LoadOutcome::Loaded:
            slot.image = *image;
            // A file of the right size can still hold a damaged pak. The image stays in the slot
            // in that case, because repair_id needs its ID blocks.
            status = validate(slot.image);
            break;
    }
    slot.status = status;
    return status;
}

// The last step of every change. An image that breaks the format rules is refused as kInconsistent
// before the file is touched, and a failed write leaves the slot's image as it was, so memory and
// disk keep agreeing.
uint32_t ControllerPak::commit(int port, const Image& image) {
    if (validate(image) != kOk) {
        return kInconsistent;
    }
    const uint32_t status = write_image(port, image);
    if (status == kOk) {
        slots_[port].image = image;
    }
    return status;
}

uint32_t ControllerPak::init(int port) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    trace("INIT", port, -1, 0, 0, 0, status);
    return status;
}

uint32_t ControllerPak::id_and_label(int port, Block& id, Block& label) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    const Image& image = slots_[port].image;
    std::memcpy(id.data(), &image[kIdBlockOffsets[0]], id.size());
    std::memcpy(label.data(), &image[kLabelOffset], label.size());
    return kOk;
}

uint32_t ControllerPak::find(int port, const Identity& identity, int& file) {
    std::lock_guard lock(mutex_);
    // Set first, so that the caller sees -1 on every path that finds no note.
    file = -1;
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    file = find_in(slots_[port].image, identity);
    const uint32_t result = file >= 0 ? kOk : kInvalid;
    trace("FIND", port, file, identity_hash(identity), 0, 0, result);
    return result;
}

// Creates a note in the first unused directory entry, with enough free pages for the length. The
// checks run in a fixed order, which decides the status when several apply: bad arguments, then an
// existing note, then a full directory, then too few pages.
uint32_t ControllerPak::allocate(int port, const Identity& identity, int length, int& file) {
    std::lock_guard lock(mutex_);
    file = -1;
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    // Zero codes must be refused because entry_in_use reads a zero company or game code as an
    // unused entry.
    if (identity.company_code == 0 || length < 1 || length > kMaxNoteBytes || identity.game_code == 0) {
        return kInvalid;
    }
    const Image& image = slots_[port].image;
    if (find_in(image, identity) >= 0) {
        return kNoteExists;
    }
    int entry = 0;
    while (entry < kNoteCount && entry_in_use(image, entry)) {
        ++entry;
    }
    if (entry == kNoteCount) {
        return kDirectoryFull;
    }
    // Rounds up to whole pages: 256 bytes need 1 page, and 257 bytes need (257 + 255) / 256 = 2.
    const int needed = (length + 255) / 256;
    PageList pages{};
    int found = 0;
    // Takes the lowest free pages first. They need not be neighbours, since the index links them.
    for (int page = kFirstDataPage; page < kPageCount && found < needed; ++page) {
        if (index_entry(image, page) == kFreePage) {
            pages[found++] = static_cast<uint8_t>(page);
        }
    }
    if (found < needed) {
        return kPakFull;
    }

    auto copy = std::make_unique<Image>(image);
    for (int i = 0; i < needed; ++i) {
        // Each page's index entry names the next page. With free pages 7, 9 and 12 for a
        // three-page note, entry 7 holds 9, entry 9 holds 12 and entry 12 holds kLastPage.
        set_index_entry(*copy, pages[i], i + 1 < needed ? pages[i + 1] : kLastPage);
    }
    // Must follow the last index change, or the checksum and the backup index would be stale and
    // commit would refuse the image.
    seal_index(*copy);
    const uint32_t offset = entry_offset(entry);
    set_u32(*copy, offset + kEntryGameCode, identity.game_code);
    set_u16(*copy, offset + kEntryCompanyCode, identity.company_code);
    // The length is at least 1, so there is always a first page. The written flag is not set here;
    // write sets it.
    set_u16(*copy, offset + kEntryFirstPage, pages[0]);
    std::memcpy(&(*copy)[offset + kEntryExtName], identity.ext_name.data(), identity.ext_name.size());
    std::memcpy(&(*copy)[offset + kEntryGameName], identity.game_name.data(), identity.game_name.size());

    const uint32_t result = commit(port, *copy);
    if (result == kOk) {
        file = entry;
    }
    trace("ALLOCATE", port, file, identity_hash(identity), 0, length, result);
    return result;
}

uint32_t ControllerPak::file_state(int port, int file, FileState& state) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    const Image& image = slots_[port].image;
    PageList pages{};
    int count = 0;
    const uint32_t walked = chain(image, file, pages, count);
    if (walked != kOk) {
        return walked;
    }
    const Identity identity = identity_of_entry(image, file);
    state.company_code = identity.company_code;
    state.game_code = identity.game_code;
    state.game_name = identity.game_name;
    state.ext_name = identity.ext_name;
    // The size is that of the pages held, not the length asked for: a note allocated with 257
    // bytes reports two whole pages.
    state.file_size = static_cast<int32_t>(count * kPageSize);
    return kOk;
}

uint32_t ControllerPak::free_blocks(int port, int& bytes) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    int free_pages = 0;
    for (int page = kFirstDataPage; page < kPageCount; ++page) {
        // The comparison adds 1 for a free page and 0 for any other.
        free_pages += index_entry(slots_[port].image, page) == kFreePage;
    }
    bytes = free_pages * static_cast<int>(kPageSize);
    return kOk;
}

uint32_t ControllerPak::num_files(int port, int& max, int& used) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    max = kNoteCount;
    used = 0;
    for (int file = 0; file < kNoteCount; ++file) {
        used += entry_in_use(slots_[port].image, file);
    }
    return kOk;
}

uint32_t ControllerPak::read(int port, int file, int offset, std::span<uint8_t> data) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    if (!transfer_arguments_valid(offset, data.size())) {
        return kInvalid;
    }
    const Image& image = slots_[port].image;
    PageList pages{};
    int count = 0;
    const uint32_t walked = chain(image, file, pages, count);
    if (walked != kOk) {
        return walked;
    }
    // A note that has been allocated but never written has no content to give, so reading it fails
    // with kBadData instead of returning whatever its pages hold.
    if ((image[entry_offset(file) + kEntryStatus] & kStatusWritten) == 0) {
        return kBadData;
    }
    // The sum is formed in 64 bits because an offset close to the largest int would overflow once
    // the length is added.
    if (static_cast<int64_t>(offset) + static_cast<int64_t>(data.size()) > int64_t{count} * kPageSize) {
        return kInvalid;
    }
    for (size_t k = 0; k < data.size(); ++k) {
        // Maps a position in the note to its place in the image through the page list. With
        // 256-byte pages, position 293 is byte 37 of the note's second page, so it is read from
        // pages[1] * 256 + 37.
        const uint32_t at = static_cast<uint32_t>(offset) + static_cast<uint32_t>(k);
        data[k] = image[pages[at / kPageSize] * kPageSize + at % kPageSize];
    }
    trace("READ", port, file, identity_hash(identity_of_entry(image, file)), offset, static_cast<int>(data.size()),
          kOk);
    return kOk;
}

// Overwrites part of a note within the pages it already has; a write past its end is refused and
// never makes it grow. The index is not changed, so it needs no new seal.
uint32_t ControllerPak::write(int port, int file, int offset, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    if (!transfer_arguments_valid(offset, data.size())) {
        return kInvalid;
    }
    const Image& image = slots_[port].image;
    PageList pages{};
    int count = 0;
    const uint32_t walked = chain(image, file, pages, count);
    if (walked != kOk) {
        return walked;
    }
    if (static_cast<int64_t>(offset) + static_cast<int64_t>(data.size()) > int64_t{count} * kPageSize) {
        return kInvalid;
    }
    auto copy = std::make_unique<Image>(image);
    for (size_t k = 0; k < data.size(); ++k) {
        const uint32_t at = static_cast<uint32_t>(offset) + static_cast<uint32_t>(k);
        (*copy)[pages[at / kPageSize] * kPageSize + at % kPageSize] = data[k];
    }
    (*copy)[entry_offset(file) + kEntryStatus] |= kStatusWritten;
    const uint32_t result = commit(port, *copy);
    trace("WRITE", port, file, identity_hash(identity_of_entry(*copy, file)), offset, static_cast<int>(data.size()),
          result);
    return result;
}

// Finds the note by its full identity, frees its pages and clears its directory entry in one
// commit, so a failure leaves the whole note in place.
uint32_t ControllerPak::remove(int port, const Identity& identity) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kOk) {
        return status;
    }
    if (identity.company_code == 0 || identity.game_code == 0) {
        return kInvalid;
    }
    const Image& image = slots_[port].image;
    const int file = find_in(image, identity);
    if (file < 0) {
        return kInvalid;
    }
    PageList pages{};
    int count = 0;
    const uint32_t walked = chain(image, file, pages, count);
    if (walked != kOk) {
        return walked;
    }
    auto copy = std::make_unique<Image>(image);
    // The page list was collected beforehand, so overwriting the links here cannot lose the rest
    // of the chain.
    for (int i = 0; i < count; ++i) {
        set_index_entry(*copy, pages[i], kFreePage);
        std::memset(&(*copy)[pages[i] * kPageSize], 0, kPageSize);
    }
    seal_index(*copy);
    // The whole entry is cleared, because validate refuses an entry with company code 0 whose game
    // code or first page is not 0.
    std::memset(&(*copy)[entry_offset(file)], 0, kEntrySize);
    const uint32_t result = commit(port, *copy);
    trace("DELETE", port, file, identity_hash(identity), 0, 0, result);
    return result;
}

// Rebuilds the four ID blocks from one that can be relied on. A port with any status other than
// kIdDamaged is left alone and its status returned, so a pak in order gives kOk without a write.
uint32_t ControllerPak::repair_id(int port) {
    std::lock_guard lock(mutex_);
    const uint32_t status = ready(port);
    if (status != kIdDamaged) {
        return status;
    }
    const Image& image = slots_[port].image;
    int source = -1;
    for (int candidate = 0; candidate < 4 && source < 0; ++candidate) {
        const uint32_t offset = kIdBlockOffsets[candidate];
        if (!id_block_sound(image, offset)) {
            continue;
        }
        for (int other = 0; other < 4; ++other) {
            // One sound block is not enough: a second copy must hold the same 32 bytes. If blocks
            // 0 and 1 are damaged but 2 and 3 agree, block 2 becomes the source.
            if (other != candidate && std::memcmp(&image[offset], &image[kIdBlockOffsets[other]], 32) == 0) {
                source = candidate;
                break;
            }
        }
    }
    if (source < 0) {
        return kIdDamaged;
    }
    auto copy = std::make_unique<Image>(image);
    Block block;
    std::memcpy(block.data(), &image[kIdBlockOffsets[source]], block.size());
    for (uint32_t offset : kIdBlockOffsets) {
        std::memcpy(&(*copy)[offset], block.data(), block.size());
    }
    // This also checks the index and the notes, so a pak with further damage keeps kIdDamaged and
    // its file is not changed.
    if (validate(*copy) != kOk) {
        return kIdDamaged;
    }
    const uint32_t result = commit(port, *copy);
    if (result == kOk) {
        // commit stores only the image, so the remembered status has to be cleared here or ready
        // would go on reporting the damage.
        slots_[port].status = kOk;
    }
    trace("REPAIR", port, -1, 0, 0, 0, result);
    return result;
}

namespace {
std::unique_ptr<ControllerPak> g_emulator;
}  // namespace

// Replaces any earlier emulator, so a pointer obtained from emulator() before this call is no
// longer valid; the same goes for shutdown.
void configure(const std::filesystem::path& folder) { g_emulator = std::make_unique<ControllerPak>(folder); }

void configure(const std::filesystem::path& folder, FileCalls calls) {
    g_emulator = std::make_unique<ControllerPak>(folder, std::move(calls));
}

void shutdown() { g_emulator.reset(); }

void set_port_present(int port, bool present) {
    if (g_emulator) {
        g_emulator->set_present(port, present);
    }
}

ControllerPak* emulator() { return g_emulator.get(); }

namespace {
bool port_zero_forced_absent() {
    const char* value = std::getenv("PHC_PFS_ABSENT");
    return value != nullptr && std::strcmp(value, "1") == 0;
}
}  // namespace

// Starts with only the first port holding a pak, and with none at all when PHC_PFS_ABSENT is "1".
void configure_at_start(const std::filesystem::path& folder) {
    configure(folder);
    set_port_present(0, !port_zero_forced_absent());
    for (int port = 1; port < kPortCount; ++port) {
        set_port_present(port, false);
    }
}

void apply_connected_ports(uint32_t mask) {
    for (int port = 0; port < kPortCount; ++port) {
        // Bit n of the mask stands for port n, so a mask of 5 gives ports 0 and 2 a pak. The
        // environment switch still wins for port 0. Every port is set again, so each one reloads
        // its image on next use.
        set_port_present(port, ((mask >> port) & 1) != 0 && (port != 0 || !port_zero_forced_absent()));
    }
}

}  // namespace phc::pfs
