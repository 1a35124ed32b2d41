// Library address ranges from the dynamic loader's program headers.

#include "engine/module/LibraryImage.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>

namespace phc::module {

namespace {

struct SearchState {
    uintptr_t base;
    const char* name;
    std::vector<LibraryImage::Range>* ranges;
};

int collect_segments(dl_phdr_info* info, size_t, void* data) {
    auto* state = static_cast<SearchState*>(data);
    if (info->dlpi_addr != state->base || info->dlpi_name == nullptr ||
        std::string_view(info->dlpi_name) != state->name) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) {
            continue;
        }
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        state->ranges->push_back({begin, begin + header.p_memsz});
    }
    return 1;
}

std::atomic<bool> g_process_exiting{false};
std::atomic<bool> g_exit_hook_installed{false};

void note_process_exit() { g_process_exiting.store(true); }

}  // namespace

LibraryImage LibraryImage::of_handle(void* handle) {
    LibraryImage image;
    if (handle == nullptr) {
        return image;
    }
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return image;
    }
    SearchState state{static_cast<uintptr_t>(map->l_addr), map->l_name, &image.ranges_};
    dl_iterate_phdr(collect_segments, &state);
    return image;
}

bool LibraryImage::contains(const void* address) const {
    const auto value = reinterpret_cast<uintptr_t>(address);
    for (const Range& range : ranges_) {
        if (value >= range.begin && value < range.end) {
            return true;
        }
    }
    return false;
}

void install_exit_hook() {
    // Registered after the first module was opened, that is after the registry
    // came to life during that open, so this runs before the registry is torn
    // down at exit and later withdrawals know to keep off it.
    if (!g_exit_hook_installed.exchange(true)) {
        std::atexit(note_process_exit);
    }
}

bool process_exiting() { return g_process_exiting.load(); }

}  // namespace phc::module
