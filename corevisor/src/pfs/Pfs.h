#pragma once
// Controller Pak emulation: one 32 KiB image file per controller port with the
// SDK's pak file system on it, and the SDK entry points the game calls. The
// program shell configures the emulator and sets port presence; the native
// routine table maps routine ids to the `_relux` functions declared below.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

namespace phc::pfs {

// The SDK's pak status codes, as the game tests them.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kNoPak = 1;
inline constexpr uint32_t kInconsistent = 3;
inline constexpr uint32_t kDeviceError = 4;
inline constexpr uint32_t kInvalid = 5;
inline constexpr uint32_t kBadData = 6;
inline constexpr uint32_t kPakFull = 7;
inline constexpr uint32_t kDirectoryFull = 8;
inline constexpr uint32_t kNoteExists = 9;
inline constexpr uint32_t kIdDamaged = 10;

inline constexpr std::size_t kImageSize = 32768;
using Image = std::array<uint8_t, kImageSize>;
using Block = std::array<uint8_t, 32>;

inline constexpr int kPortCount = 4;
inline constexpr int kNoteCount = 16;
// 123 data pages of 256 bytes.
inline constexpr int kMaxNoteBytes = 31488;

// The identity by which a note is found.
struct Identity {
    uint16_t company_code = 0;
    uint32_t game_code = 0;
    std::array<uint8_t, 16> game_name{};
    std::array<uint8_t, 4> ext_name{};
};

struct FileState {
    uint16_t company_code = 0;
    uint32_t game_code = 0;
    std::array<uint8_t, 16> game_name{};
    std::array<uint8_t, 4> ext_name{};
    int32_t file_size = 0;
};

// The file-system calls the atomic image replacement makes. Tests and fuzzers
// swap single calls to inject failures or skip flushes; posix() is the real set.
struct FileCalls {
    std::function<int(char* path_template)> make_temp;  // creates and opens exclusively
    std::function<ssize_t(int fd, const void* data, size_t length)> write;
    std::function<int(int fd)> sync_file;
    std::function<int(int fd)> close;
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* folder)> open_folder;
    std::function<int(int fd)> sync_folder;
    std::function<int(const char* path)> unlink;

    static FileCalls posix();
};

// The four port images. Every public member holds one mutex (shared by all
// ports) for its whole run, file write included, and returns a status code;
// nothing throws for file-system or image problems.
class ControllerPak {
public:
    // Images live in config_folder / "controller-paks"; all ports start present.
    explicit ControllerPak(const std::filesystem::path& config_folder);
    ControllerPak(const std::filesystem::path& config_folder, FileCalls calls);

    // Sets a port's presence and makes its next operation read the file again.
    void set_present(int port, bool present);

    uint32_t init(int port);
    // Copies the primary ID block and the label when the port is ready.
    uint32_t id_and_label(int port, Block& id, Block& label);
    // file is the note's number, or -1.
    uint32_t find(int port, const Identity& identity, int& file);
    uint32_t allocate(int port, const Identity& identity, int length, int& file);
    uint32_t file_state(int port, int file, FileState& state);
    uint32_t free_blocks(int port, int& bytes);
    uint32_t num_files(int port, int& max, int& used);
    // Offsets and lengths are multiples of 32; a read needs a written note.
    uint32_t read(int port, int file, int offset, std::span<uint8_t> data);
    uint32_t write(int port, int file, int offset, std::span<const uint8_t> data);
    uint32_t remove(int port, const Identity& identity);
    // Rewrites the ID area from a sound copy when the port reports 10.
    uint32_t repair_id(int port);

    const std::filesystem::path& root() const { return root_; }
    // The image file of a port; empty for ports outside 0 to 3.
    std::filesystem::path path_for(int port) const;

private:
    struct PortSlot {
        bool present = true;
        bool loaded = false;
        uint32_t status = kOk;
        Image image{};
    };

    uint32_t ready(int port);
    uint32_t commit(int port, const Image& image);
    uint32_t write_image(int port, const Image& image);

    std::filesystem::path root_;
    FileCalls calls_;
    std::array<PortSlot, kPortCount> slots_;
    std::mutex mutex_;
};

// Creates the emulator on the configuration folder, replacing any earlier one.
// Not synchronised: called at start-up before the game runs.
void configure(const std::filesystem::path& folder);
// The same with chosen file-system calls (tests, fuzzers).
void configure(const std::filesystem::path& folder, FileCalls calls);
// Destroys the emulator; the SDK entry points then answer 5 again.
void shutdown();
// Forwards to the emulator's set_present; does nothing before configure.
void set_port_present(int port, bool present);
// The configured emulator, or null.
ControllerPak* emulator();
// The shell's start-up set-up: configure on the configuration folder, port 0
// present unless "PHC_PFS_ABSENT" is "1", ports 1 to 3 absent.
void configure_at_start(const std::filesystem::path& folder);
// Sets each port's presence from bit `port` of the mask of connected ports;
// port 0 also needs "PHC_PFS_ABSENT" not to be "1". The caller applies a mask
// only when it differs from the one it applied last, since every call makes
// the ports read their files again.
void apply_connected_ports(uint32_t mask);
// Binds the pak routines of the native routine table (PfsRoutines.cpp's, but
// osPfsChecker_relux, which is only exported by name) to their table entries,
// for programs that run game code over the pak alone (the engine binds every
// routine at start-up). True: the names come from the routine lists.
bool bind_native_routines();

}  // namespace phc::pfs
