#pragma once
// Cartridge save memory (EEPROM, SRAM, flash): one host buffer sized by the
// game's save type, loaded from the save file at boot and written back whole by
// the saving thread shortly after the game changes it, through the crash-safe
// replacement. Game threads only copy into the buffer and post a signal; the
// disk is touched by the saving thread alone (and at shutdown by the joiner).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The semaphore header needs the queue header's definitions (and <cassert>) first.
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>
#include <cassert>

namespace relux {

// The save memory a game declares in its entry.
enum class SaveType : uint32_t {
    None = 0,
    Eeprom4Kbit = 1,
    Eeprom16Kbit = 2,
    Sram = 3,
    FlashRam = 4,
    AnyType = 5,
};

}  // namespace relux

namespace relux::saving {

// Buffer size in bytes of a save type; 0 for None and for unknown values.
uint32_t get_save_size(SaveType type);

// A batch of write signals ends at the first 10 ms wait without a signal, or
// right after the 129th signal taken.
inline constexpr std::size_t kMaxBatchSignals = 129;
inline constexpr std::int64_t kBatchWaitMicroseconds = 10000;

// Takes signals with wait_one (true: one signal taken, false: the wait timed
// out) until the batch ends; returns how many were taken.
template <typename WaitOne>
std::size_t collect_batch(WaitOne&& wait_one) {
    std::size_t taken = 0;
    while (taken < kMaxBatchSignals && wait_one()) {
        ++taken;
    }
    return taken;
}

// What save memory takes from the runtime, installed before init_saving.
struct SavingHooks {
    // The chosen game's id (relux::current_game_id); names the save file.
    std::function<std::u8string()> current_game_id;
    // The OS layer's message box; without one, messages go to standard error.
    std::function<void(const char*)> message_box;
    // The runtime's exit request (the `exited` flag); the saving thread ends
    // once it is true. join_saving_thread ends the thread in any case.
    std::function<bool()> exit_requested;
};

inline constexpr const char* kSaveWriteFailedMessage =
    "Failed to write to the save file. Check your file permissions and whether the save folder "
    "has been moved to Dropbox or similar, as this can cause issues.";

// One save context. Its buffer lock guards the buffer and the save file path;
// every copy and the file write hold it, so the file always holds a state the
// buffer had at one moment. Destroying a context whose saving thread is still
// joinable ends the process.
class SaveContext {
public:
    SaveContext() = default;
    SaveContext(const SaveContext&) = delete;
    SaveContext& operator=(const SaveContext&) = delete;

    void set_hooks(SavingHooks hooks);
    void set_save_type(SaveType type) { save_type.store(type); }
    SaveType get_save_type() const { return save_type.load(); }

    // configuration folder / "saves" / subfolder / (name + ".bin"), the subfolder
    // left out when empty. Names that are not safe file names are refused
    // (false) and the path stays as it was.
    bool set_save_file_path(std::u8string_view subfolder, std::u8string_view name);
    std::filesystem::path get_save_file_path() const;

    // Loads the file into the buffer: the file (or its ".bak" copy, preferring a
    // complete one); bytes behind a short file's end, or all of them when no
    // file opens, read as zero. Creates the save folder.
    void read_save_file();
    // Writes the whole buffer to the file; on failure shows the message and
    // returns false (the next change writes again). False without a message
    // when no save file has been chosen yet.
    bool update_save_file();

    // Guest and host copies into and out of the buffer. Guest ranges are checked
    // whole first (phc::guest::MemoryFault, nothing changed); the part of a copy
    // that lies past the buffer's end is dropped (writes) or reads as zero
    // (reads). All but save_read then signal the saving thread once, also for a
    // count of 0.
    void save_write(const uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count);
    void save_write_ptr(const void* source, uint32_t offset, uint32_t count);
    void save_read(uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count);
    void save_clear(uint32_t offset, uint32_t count, uint8_t value);

    // Boot: save file named after the current game, buffer sized by the save type
    // and loaded, saving thread started. A second start while the thread is
    // joinable ends the process.
    void init_saving(uint8_t* rdram);
    // Switches to another save file: every change signalled before the call is
    // in the old file first, then the new file is loaded, under the buffer lock.
    // Without a running saving thread the caller writes the old file itself, so
    // the call never hangs. False (nothing changes) for unsafe names.
    bool change_save_file(std::u8string_view subfolder, std::u8string_view name);
    // Ends and joins the saving thread if it was started, then writes changes
    // signalled after its last batch.
    void join_saving_thread();

    // A copy of the buffer, under its lock.
    std::vector<uint8_t> copy_buffer() const;
    // Completed file writes since the context was made.
    uint64_t file_write_count() const { return file_writes.load(); }
    bool saving_thread_running() const { return thread_alive.load(); }

private:
    void saving_thread_func(uint8_t* rdram, std::function<bool()> exit_requested);
    bool set_save_file_path_locked(std::u8string_view subfolder, std::u8string_view name);
    void read_save_file_locked();
    std::size_t take_pending_signals();
    void show_message(const char* text) const;

    std::vector<uint8_t> save_buffer;
    std::thread saving_thread;
    std::filesystem::path save_file_path;
    moodycamel::LightweightSemaphore write_signals;
    moodycamel::LightweightSemaphore swap_requested;
    moodycamel::LightweightSemaphore swap_done;
    mutable std::mutex save_buffer_mutex;

    // One writer of the save file at a time (the saving thread, or a caller when
    // no thread runs); taken before the buffer lock.
    std::mutex file_mutex;
    std::atomic<bool> thread_alive{false};
    std::atomic<bool> stop_requested{false};
    std::atomic<SaveType> save_type{SaveType::None};
    std::atomic<uint64_t> file_writes{0};
    mutable std::mutex hooks_mutex;
    SavingHooks hooks;
};

// The runtime's one save context and the free functions over it.
SaveContext& save_context();
void set_hooks(SavingHooks hooks);
void set_save_type(SaveType type);
SaveType get_save_type();
bool eeprom_allowed();
bool sram_allowed();
bool flashram_allowed();
bool set_save_file_path(std::u8string_view subfolder, std::u8string_view name);
std::filesystem::path get_save_file_path();
void read_save_file();
bool update_save_file();
void save_write(const uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count);
void save_write_ptr(const void* source, uint32_t offset, uint32_t count);
void save_read(uint8_t* rdram, int32_t guest_address, uint32_t offset, uint32_t count);
void save_clear(uint32_t offset, uint32_t count, uint8_t value);
void init_saving(uint8_t* rdram);
bool change_save_file(std::u8string_view subfolder, std::u8string_view name);
void join_saving_thread();

}  // namespace relux::saving

// The runtime's and the OS layer's names for the same save context.
namespace relux {
using saving::eeprom_allowed;
using saving::flashram_allowed;
using saving::get_save_type;
using saving::sram_allowed;
}  // namespace relux

namespace corevisor {
using relux::saving::change_save_file;
using relux::saving::get_save_file_path;
using relux::saving::init_saving;
using relux::saving::join_saving_thread;
}  // namespace corevisor
