// The save buffer, its file and the access functions the game reaches it by.

#include "librelux/src/saving/Saving.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "execution/guest/GuestMemory.h"
#include "librelux/src/files/Files.h"

namespace relux::saving {
namespace {

// The part of [offset, offset + count) that lies inside a buffer of `size` bytes.
uint32_t clipped_count(std::size_t size, uint32_t offset, uint32_t count) {
    // An offset at or past the end has to return here, because size - offset below is unsigned and
    // would wrap to a huge count. An empty buffer therefore gives 0 for every offset.
    if (offset >= size) {
        return 0;
    }
    // Comparing against the remaining space avoids forming offset + count, which could overflow 32
    // bits. In a 512-byte buffer, offset 504 with count 16 gives min(16, 8) = 8.
    return static_cast<uint32_t>(std::min<std::size_t>(count, size - offset));
}

}  // namespace

uint32_t get_save_size(SaveType type) {
    switch (type) {
        case SaveType::None:
            return 0;
        case SaveType::Eeprom4Kbit:
            return 512;
        case SaveType::Eeprom16Kbit:
            return 2048;
        case SaveType::Sram:
            return 32768;
        case SaveType::FlashRam:
        // AnyType shares the largest size, so offsets valid for any of the smaller types also fit.
        case SaveType::AnyType:
            return 131072;
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The buffer is then
    // empty and every copy is clipped to nothing.
    return 0;
}

void SaveContext::set_hooks(SavingHooks new_hooks) {
    std::lock_guard lock(hooks_mutex);
    // init_saving copies the game id and exit hooks once, so replacing them later does not reach a
    // running saving thread. The message box is looked up again for each message.
    hooks = std::move(new_hooks);
}

void SaveContext::show_message(const char* text) const {
    std::function<void(const char*)> message_box;
    {
        std::lock_guard lock(hooks_mutex);
        // The hook is copied under the lock and called after its release, so a slow message box
        // does not block set_hooks, and one that calls set_hooks does not deadlock.
        message_box = hooks.message_box;
    }
    if (message_box) {
        message_box(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

// The caller holds save_buffer_mutex, which is not recursive. This lets init_saving and
// change_save_file set the path and load the file under one hold.
bool SaveContext::set_save_file_path_locked(std::u8string_view subfolder, std::u8string_view name) {
    // Mods choose these names; neither may lead out of the saves folder.
    if (!relux::is_safe_file_name(name) || (!subfolder.empty() && !relux::is_safe_file_name(subfolder))) {
        return false;
    }
    std::filesystem::path path = relux::get_config_path() / "saves";
    if (!subfolder.empty()) {
        path /= std::u8string(subfolder);
    }
    // The suffix is appended to the string, not set as an extension, so a name with a dot keeps
    // all its parts: "a.b" becomes "a.b.bin".
    path /= std::u8string(name) + u8".bin";
    save_file_path = std::move(path);
    return true;
}

bool SaveContext::set_save_file_path(std::u8string_view subfolder, std::u8string_view name) {
    std::lock_guard lock(save_buffer_mutex);
    return set_save_file_path_locked(subfolder, name);
}

std::filesystem::path SaveContext::get_save_file_path() const {
    std::lock_guard lock(save_buffer_mutex);
    return save_file_path;
}

void SaveContext::read_save_file_locked() {
    // A short file, or none, must not leave a previous save's bytes behind.
    std::fill(save_buffer.begin(), save_buffer.end(), uint8_t{0});
    if (save_file_path.empty()) {
        return;
    }
    std::error_code ignored;  // a folder that cannot be made shows up as a failed write
    std::filesystem::create_directories(save_file_path.parent_path(), ignored);
    // With save type None the folder is still created, but no file is opened.
    if (save_buffer.empty()) {
        return;
    }
    std::ifstream in = relux::open_input_file_with_backup(save_file_path, std::ios::binary, save_buffer.size());
    if (in.good()) {
        // A read that hits the end early keeps the bytes it got. A 512-byte file in a 2048-byte
        // buffer fills bytes 0 to 511, and the rest stay zero from the fill above.
        in.read(reinterpret_cast<char*>(save_buffer.data()), static_cast<std::streamsize>(save_buffer.size()));
    }
}

void SaveContext::read_save_file() {
    std::lock_guard lock(save_buffer_mutex);
    read_save_file_locked();
}

bool SaveContext::update_save_file() {
    // Held from the path lookup to the final replacement, so change_save_file, which takes the
    // same lock, cannot switch files halfway through a write.
    std::lock_guard file_lock(file_mutex);
    const std::filesystem::path path = get_save_file_path();
    if (path.empty()) {
        return false;
    }
    bool written = false;
    std::ofstream out = relux::open_output_file_with_backup(path, std::ios::binary);
    if (out.good()) {
        {
            // Only the copy into the stream needs the buffer lock. Opening and replacing the file
            // happen outside it, so game threads wait less.
            std::lock_guard lock(save_buffer_mutex);
            out.write(reinterpret_cast<const char*>(save_buffer.data()),
                      static_cast<std::streamsize>(save_buffer.size()));
        }
        // Closing flushes what the stream still holds, so a late write error shows in fail() only
        // after this.
        out.close();
        // A short write (a full disk) must not replace the complete file.
        written = !out.fail() && relux::finalize_output_file_with_backup(path);
    }
    if (!written) {
        show_message(kSaveWriteFailedMessage);
        return false;
    }
    file_writes.fetch_add(1);
    return true;
}

void SaveContext::save_write(const uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count) {
    const auto address = static_cast<uint32_t>(guest_address);
    // The full count is checked, not the clipped one, so a bad guest range faults even when little
    // or nothing would be copied.
    phc::guest::checked_offset(address, count);
    {
        std::lock_guard lock(save_buffer_mutex);
        const uint32_t n = clipped_count(save_buffer.size(), offset, count);
        if (n > 0) {
            phc::guest::read_bytes(rdram, address, save_buffer.data() + offset, n);
        }
    }
    // The signal follows the copy. Sent earlier, it could be used up by a batch that writes the
    // file before the new bytes arrive.
    write_signals.signal();
}

void SaveContext::save_write_ptr(const void* source, uint32_t offset, uint32_t count) {
    {
        std::lock_guard lock(save_buffer_mutex);
        const uint32_t n = clipped_count(save_buffer.size(), offset, count);
        if (n > 0) {
            std::copy_n(static_cast<const uint8_t*>(source), n, save_buffer.data() + offset);
        }
    }
    write_signals.signal();
}

void SaveContext::save_read(uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count) {
    const auto address = static_cast<uint32_t>(guest_address);
    phc::guest::checked_offset(address, count);
    std::lock_guard lock(save_buffer_mutex);
    const uint32_t n = clipped_count(save_buffer.size(), offset, count);
    if (n > 0) {
        phc::guest::write_bytes(rdram, address, save_buffer.data() + offset, n);
    }
    // For a 2048-byte buffer, offset 2040 and count 16 copy 8 bytes, then zero the 8 from address
    // + 8. When n is 0 the whole guest range is zeroed.
    if (n < count) {
        phc::guest::fill_bytes(rdram, address + n, 0, count - n);
    }
}

void SaveContext::save_clear(uint32_t offset, uint32_t count, uint8_t value) {
    {
        std::lock_guard lock(save_buffer_mutex);
        const uint32_t n = clipped_count(save_buffer.size(), offset, count);
        if (n > 0) {
            std::fill_n(save_buffer.data() + offset, n, value);
        }
    }
    write_signals.signal();
}

std::vector<uint8_t> SaveContext::copy_buffer() const {
    std::lock_guard lock(save_buffer_mutex);
    return save_buffer;
}

}  // namespace relux::saving
