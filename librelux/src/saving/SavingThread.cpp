// The saving thread, the boot's start of save memory, the switch to another save
// file and the shutdown join.

#include "librelux/src/saving/Saving.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "librelux/src/files/Files.h"

namespace relux::saving {

std::size_t SaveContext::take_pending_signals() {
    std::size_t taken = 0;
    while (write_signals.tryWait()) {
        ++taken;
    }
    return taken;
}

void SaveContext::init_saving(uint8_t* rdram) {
    std::function<std::u8string()> current_game_id;
    std::function<bool()> exit_requested;
    {
        std::lock_guard lock(hooks_mutex);
        current_game_id = hooks.current_game_id;
        exit_requested = hooks.exit_requested;
    }
    if (!current_game_id) {
        throw std::logic_error("Save memory started without a current game id source");
    }
    const std::u8string game_id = current_game_id();
    {
        std::lock_guard file_lock(file_mutex);
        std::lock_guard lock(save_buffer_mutex);
        if (!set_save_file_path_locked(u8"", game_id)) {
            save_file_path.clear();
            show_message("The game id cannot name a save file; save memory will not be kept.");
        }
        save_buffer.assign(get_save_size(save_type.load()), uint8_t{0});
        read_save_file_locked();
    }
    if (saving_thread.joinable()) {
        std::fprintf(stderr, "Save memory started twice\n");
        std::abort();
    }
    stop_requested.store(false);
    thread_alive.store(true);
    saving_thread = std::thread(&SaveContext::saving_thread_func, this, rdram, std::move(exit_requested));
}

void SaveContext::saving_thread_func(uint8_t* /*rdram*/, std::function<bool()> exit_requested) {
    const auto should_exit = [&] { return stop_requested.load() || (exit_requested && exit_requested()); };
    while (!should_exit()) {
        const std::size_t taken = collect_batch([this] { return write_signals.wait(kBatchWaitMicroseconds); });
        if (taken > 0) {
            update_save_file();
        }
        if (swap_requested.tryWait()) {
            swap_done.signal();
        }
    }
    // Changes signalled after the last batch still reach the file, and a switch
    // asked for meanwhile is answered.
    if (take_pending_signals() > 0) {
        update_save_file();
    }
    if (swap_requested.tryWait()) {
        swap_done.signal();
    }
    thread_alive.store(false);
}

bool SaveContext::change_save_file(std::u8string_view subfolder, std::u8string_view name) {
    if (!relux::is_safe_file_name(name) || (!subfolder.empty() && !relux::is_safe_file_name(subfolder))) {
        std::fprintf(stderr, "Refused save file name \"%.*s\" in \"%.*s\"\n", static_cast<int>(name.size()),
                     reinterpret_cast<const char*>(name.data()), static_cast<int>(subfolder.size()),
                     reinterpret_cast<const char*>(subfolder.data()));
        return false;
    }
    if (thread_alive.load()) {
        // The thread answers after its current batch, so every change signalled
        // before this call is in the old file first.
        swap_requested.signal();
        while (!swap_done.wait(kBatchWaitMicroseconds)) {
            if (!thread_alive.load()) {
                break;
            }
        }
    }
    if (!thread_alive.load()) {
        // No thread answers: take back what it left and write the old file here.
        swap_requested.tryWait();
        swap_done.tryWait();
        if (take_pending_signals() > 0) {
            update_save_file();
        }
    }
    std::lock_guard file_lock(file_mutex);
    std::lock_guard lock(save_buffer_mutex);
    set_save_file_path_locked(subfolder, name);
    read_save_file_locked();
    return true;
}

void SaveContext::join_saving_thread() {
    stop_requested.store(true);
    if (saving_thread.joinable()) {
        saving_thread.join();
    }
    if (take_pending_signals() > 0) {
        update_save_file();
    }
}

}  // namespace relux::saving
