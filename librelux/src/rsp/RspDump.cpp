// The development memory dump of osSpTaskStartGo: the console's 8 MiB in its
// own byte order, into the user data folder's "logs" folder.
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "execution/guest/GuestMemory.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/rsp/Rsp.h"

namespace relux::rsp {

namespace {
// The runtime's configuration folder is the user data folder.
std::atomic<std::filesystem::path (*)()> dump_folder_source{&relux::get_config_path};
}  // namespace

void set_dump_folder_source(std::filesystem::path (*source)()) { dump_folder_source.store(source); }

bool write_memory_dump(const uint8_t* rdram, uint32_t data_address) {
    // Never the working folder: a dump goes where the runtime keeps its logs.
    const auto source = dump_folder_source.load();
    if (source == nullptr) {
        return false;
    }
    const std::filesystem::path root = source();
    if (root.empty()) {
        return false;
    }
    const std::filesystem::path folder = root / "logs";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    char name[32];
    std::snprintf(name, sizeof name, "ramdump%08X.bin", data_address);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    constexpr uint32_t kChunkWords = 4096;
    std::array<char, kChunkWords * 4> chunk;
    const uint8_t* memory = phc::guest::host_words(rdram, phc::guest::kRdramBase, phc::guest::kConsoleMemorySize);
    for (uint32_t offset = 0; offset < phc::guest::kConsoleMemorySize; offset += kChunkWords * 4) {
        for (uint32_t i = 0; i < kChunkWords * 4; ++i) {
            // Each host-order word with its four bytes reversed.
            chunk[i] = static_cast<char>(memory[offset + (i ^ 3)]);
        }
        out.write(chunk.data(), chunk.size());
    }
    return static_cast<bool>(out.flush());
}

}  // namespace relux::rsp
