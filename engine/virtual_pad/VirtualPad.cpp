// The test-pad harness: reads the first line of the pad file, attaches and
// drives SDL virtual joysticks from it, assigns the multi pads as players once,
// and prints the guest's controller records whenever they change. Where the
// game keeps what the log shows is the game's: the cells come from the watch
// table the module registered (phc::continuation::watched_pad_cell).

#include "engine/virtual_pad/VirtualPad.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "reluxinput/ReluxInput.h"

namespace phc::virtual_pad {
namespace {

constexpr int kAxes = 6;
constexpr int kButtons = 21;
constexpr int kMaxPads = 4;
constexpr long kDetachPad = -99999;
// A line longer than this is cut: the file is outside input.
constexpr std::size_t kMaxLineBytes = 4096;
constexpr auto kMinReadInterval = std::chrono::milliseconds(16);

// The SDK's pad record: buttons (halfword), stick x and y (bytes), error byte.
constexpr uint32_t kPadRecordSize = 6;

struct Harness {
    uint8_t* rdram = nullptr;
    bool names_read = false;
    std::string multi_file;
    std::string single_file;
    SDL_Joystick* single_pad = nullptr;
    std::array<SDL_Joystick*, kMaxPads> multi_pads{};
    int multi_count = 0;
    bool assigned = false;
    std::string last_single_line;
    std::string last_multi_line;
    std::string last_single_guest;
    std::string last_multi_guest;
    std::optional<std::chrono::steady_clock::time_point> last_read;
    AssignmentHooks hooks;
};

Harness& harness() {
    static Harness state;
    return state;
}

int rumble(void*, Uint16 low, Uint16 high) {
    std::fprintf(stderr, "VPAD rumble low=%u high=%u\n", low, high);
    return 0;
}

// Attaches one virtual game controller and opens it as a joystick; null with
// SDL's error set on failure.
SDL_Joystick* attach_pad(bool single) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kAxes;
    desc.nbuttons = kButtons;
    desc.nhats = 0;
    desc.name = single ? "PHC virtual pad" : "PHC isolated test controller";
    if (single)
        desc.Rumble = &rumble;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    if (device < 0)
        return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    if (joystick == nullptr)
        SDL_JoystickDetachVirtual(device);
    return joystick;
}

// Closes the pad and detaches its virtual device. SDL detaches by device
// index, which drifts from the instance id as devices come and go, so the
// index is looked up from the instance id.
void detach_pad(SDL_Joystick*& pad) {
    if (pad == nullptr)
        return;
    const SDL_JoystickID instance = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    pad = nullptr;
    for (int device = 0; device < SDL_NumJoysticks(); ++device) {
        if (SDL_JoystickGetDeviceInstanceID(device) == instance && SDL_JoystickIsVirtual(device)) {
            SDL_JoystickDetachVirtual(device);
            return;
        }
    }
}

Sint16 to_axis(long value) {
    return static_cast<Sint16>(std::clamp<long>(value, SDL_JOYSTICK_AXIS_MIN, SDL_JOYSTICK_AXIS_MAX));
}

void drive_pad(SDL_Joystick* pad, long lx, long ly, unsigned long buttons) {
    SDL_JoystickSetVirtualAxis(pad, 0, to_axis(lx));
    SDL_JoystickSetVirtualAxis(pad, 1, to_axis(ly));
    for (int button = 0; button < kButtons; ++button) {
        SDL_JoystickSetVirtualButton(pad, button, (buttons >> button & 1) ? SDL_PRESSED : SDL_RELEASED);
    }
}

// The first line of the file, at most kMaxLineBytes long; false when the file
// does not open or has no line.
bool read_first_line(const std::string& file, std::string& line) {
    std::ifstream in(file);
    if (!in.is_open())
        return false;
    line.clear();
    bool any = false;
    char c;
    while (line.size() < kMaxLineBytes && in.get(c)) {
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

// Reads "lx ly buttons"; fields that are missing or malformed read as 0.
void read_pad_fields(std::istringstream& in, long& lx, long& ly, unsigned long& buttons) {
    lx = ly = 0;
    buttons = 0;
    if (!(in >> lx))
        return;
    if (!(in >> ly))
        return;
    in >> std::hex >> buttons >> std::dec;
}

void print_if_changed(std::string& last, const std::string& line, const char* format) {
    if (line != last) {
        last = line;
        std::fprintf(stderr, format, line.c_str());
    }
}

// A cell's value as its width and signedness say; a cell the table does not
// name (address 0) reads as 0.
int64_t read_cell(const uint8_t* rdram, continuation::WatchedPadCellIndex index) {
    const continuation::WatchedCell cell = continuation::watched_pad_cell(index);
    if (cell.address == 0)
        return 0;
    switch (cell.width) {
        case 1:
            return cell.is_signed ? guest::load_s8(rdram, cell.address) : guest::load_u8(rdram, cell.address);
        case 2:
            return cell.is_signed ? guest::load_s16(rdram, cell.address) : guest::load_u16(rdram, cell.address);
        default:
            return cell.is_signed ? guest::load_s32(rdram, cell.address) : guest::load_u32(rdram, cell.address);
    }
}

// The address of the game's pad records; 0 while no table names them, and
// then the harness logs nothing of the guest.
uint32_t pad_records() { return continuation::watched_pad_cell(continuation::kPadCellRecords).address; }

void log_single_guest(Harness& h) {
    const uint8_t* rdram = h.rdram;
    const uint32_t records = pad_records();
    if (records == 0)
        return;
    char line[160];
    std::snprintf(
        line, sizeof line, "pad0 button=%04x stick_x=%d stick_y=%d err=%u | stickX=%d stickY=%d held=%08x motor0=%d",
        guest::load_u16(rdram, records), guest::load_s8(rdram, records + 2), guest::load_s8(rdram, records + 3),
        guest::load_u8(rdram, records + 4), static_cast<int>(read_cell(rdram, continuation::kPadCellStickX)),
        static_cast<int>(read_cell(rdram, continuation::kPadCellStickY)),
        static_cast<unsigned>(read_cell(rdram, continuation::kPadCellHeld)),
        static_cast<int>(read_cell(rdram, continuation::kPadCellMotor)));
    print_if_changed(h.last_single_guest, line, "VPAD guest %s\n");
}

void log_multi_guest(Harness& h) {
    const uint8_t* rdram = h.rdram;
    const uint32_t records = pad_records();
    if (records == 0)
        return;
    char line[256];
    int used = std::snprintf(line, sizeof line, " mask=%02x count=%u",
                             static_cast<unsigned>(read_cell(rdram, continuation::kPadCellPortMask)),
                             static_cast<unsigned>(read_cell(rdram, continuation::kPadCellPlayerCount)));
    for (int port = 0; port < kMaxPads && used >= 0 && used < static_cast<int>(sizeof line); ++port) {
        const uint32_t record = records + kPadRecordSize * port;
        used += std::snprintf(line + used, sizeof line - used, " p%d=%04x,%d,%d,%u", port,
                              guest::load_u16(rdram, record), guest::load_s8(rdram, record + 2),
                              guest::load_s8(rdram, record + 3), guest::load_u8(rdram, record + 4));
    }
    print_if_changed(h.last_multi_guest, line, "VMULTI guest%s\n");
}

void apply_single_line(Harness& h, const std::string& line) {
    if (line == "detach") {
        if (h.single_pad != nullptr) {
            detach_pad(h.single_pad);
            std::fprintf(stderr, "VPAD detach\n");
        }
        return;
    }
    if (h.single_pad == nullptr) {
        h.single_pad = attach_pad(true);
        if (h.single_pad == nullptr) {
            std::fprintf(stderr, "VPAD attach failed (%s)\n", SDL_GetError());
            return;
        }
        std::fprintf(stderr, "VPAD attach ok (%s)\n", SDL_JoystickName(h.single_pad));
    }
    std::istringstream in(line);
    long lx, ly;
    unsigned long buttons;
    read_pad_fields(in, lx, ly, buttons);
    drive_pad(h.single_pad, lx, ly, buttons);
    std::fprintf(stderr, "VPAD host lx=%d ly=%d buttons=%x\n", to_axis(lx), to_axis(ly),
                 static_cast<unsigned>(buttons));
}

// False when the line's count is outside 1 to 4 (nothing else happens then).
bool apply_multi_line(Harness& h, const std::string& line) {
    std::istringstream in(line);
    long count = 0;
    if (!(in >> count) || count < 1 || count > kMaxPads)
        return false;
    h.multi_count = static_cast<int>(count);
    for (int pad = 0; pad < h.multi_count; ++pad) {
        long lx, ly;
        unsigned long buttons;
        read_pad_fields(in, lx, ly, buttons);
        if (lx == kDetachPad) {
            detach_pad(h.multi_pads[pad]);
            continue;
        }
        if (h.multi_pads[pad] == nullptr) {
            h.multi_pads[pad] = attach_pad(false);
            if (h.multi_pads[pad] == nullptr)
                continue;
        }
        drive_pad(h.multi_pads[pad], lx, ly, buttons);
    }
    for (int pad = h.multi_count; pad < kMaxPads; ++pad)
        detach_pad(h.multi_pads[pad]);
    std::fprintf(stderr, "VMULTI host count=%d state=%s\n", h.multi_count, line.c_str());
    return true;
}

// Once every pad of the count is a live controller: one button press per pad
// claims the player slots in order.
void assign_multi_pads(Harness& h) {
    const AssignmentHooks& hooks = h.hooks;
    if (h.assigned || h.multi_count == 0 || !hooks.has_controller_record || !hooks.start_assignment ||
        !hooks.process_event || !hooks.requirement_met || !hooks.commit_players) {
        return;
    }
    for (int pad = 0; pad < h.multi_count; ++pad) {
        if (h.multi_pads[pad] == nullptr || !hooks.has_controller_record(SDL_JoystickInstanceID(h.multi_pads[pad]))) {
            return;
        }
    }
    hooks.start_assignment();
    for (int pad = 0; pad < h.multi_count; ++pad) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERBUTTONDOWN;
        event.cbutton.which = SDL_JoystickInstanceID(h.multi_pads[pad]);
        event.cbutton.button = SDL_CONTROLLER_BUTTON_A;
        event.cbutton.state = SDL_PRESSED;
        hooks.process_event(event);
    }
    if (hooks.requirement_met()) {
        const std::size_t players = hooks.commit_players();
        h.assigned = true;
        std::fprintf(stderr, "VMULTI assigned=%zu\n", players);
    }
}

// True when enough time has passed since the file was last read.
bool read_due(Harness& h) {
    const auto now = std::chrono::steady_clock::now();
    if (h.last_read && now - *h.last_read < kMinReadInterval)
        return false;
    h.last_read = now;
    return true;
}

void resolve_names(Harness& h) {
    if (h.names_read)
        return;
    h.names_read = true;
    if (const char* multi = std::getenv("PHC_TEST_MULTI_PAD_FILE"))
        h.multi_file = multi;
    if (const char* single = std::getenv("PHC_TEST_PAD_FILE"))
        h.single_file = single;
}

void process_assignment_event(const SDL_Event& event) {
    SDL_Event copy = event;
    reluxinput::playerassignment::process_sdl_event(&copy);
}

std::size_t commit_assigned_players() {
    reluxinput::players::set_single_player_mode(false);
    reluxinput::playerassignment::apply_player_assignment();
    return reluxinput::players::get_number_of_assigned_players();
}

}  // namespace

void set_memory(uint8_t* rdram) { harness().rdram = rdram; }

AssignmentHooks input_model_assignment() {
    AssignmentHooks hooks;
    hooks.has_controller_record = reluxinput::has_controller_state;
    hooks.start_assignment = reluxinput::playerassignment::start;
    hooks.process_event = process_assignment_event;
    hooks.requirement_met = reluxinput::playerassignment::met_assignment_requirements;
    hooks.commit_players = commit_assigned_players;
    return hooks;
}

void set_assignment_hooks(const AssignmentHooks& hooks) { harness().hooks = hooks; }

void poll() {
    Harness& h = harness();
    resolve_names(h);
    if (!h.multi_file.empty()) {
        std::string line;
        if (read_due(h) && read_first_line(h.multi_file, line) && line != h.last_multi_line) {
            h.last_multi_line = line;
            if (!apply_multi_line(h, line))
                return;
        }
        assign_multi_pads(h);
        if (h.rdram != nullptr)
            log_multi_guest(h);
        return;
    }
    if (!h.single_file.empty()) {
        std::string line;
        if (read_due(h) && read_first_line(h.single_file, line) && line != h.last_single_line) {
            h.last_single_line = line;
            apply_single_line(h, line);
        }
        if (h.rdram != nullptr)
            log_single_guest(h);
    }
}

void reset_for_tests() {
    Harness& h = harness();
    detach_pad(h.single_pad);
    for (SDL_Joystick*& pad : h.multi_pads)
        detach_pad(pad);
    h = Harness{};
}

}  // namespace phc::virtual_pad
