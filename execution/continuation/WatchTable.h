#pragma once
// The game facts the runtime's hooks need: which game functions they watch and
// the guest cells they (and the engine's test-pad log) read. The game module declares them in one table and
// hands it over with register_watch_table when it is loaded; the runtime keeps
// only what each hook does with a function of a given role, so the engine core
// holds no name or address of the game.

#include <cstddef>
#include <cstdint>

namespace phc::continuation {

// What a watched function means to the hooks. Screen functions only print a
// coverage event; the others also drive the player-count hook, the input-frame
// counter or a navigation milestone of the compatibility trace.
enum class WatchRole : uint32_t {
    Screen = 0,
    PlayerCountMenu,  // each call reports a new player count
    InputFrame,       // one call per polled controller frame
    ControllerPak,    // the start-up Controller Pak check
    TitleDemo,        // the title or attract demo race
    MainMenu,
    CharacterSelect,
    CourseSelect,
    RaceScene,     // a race starts
    RaceGameplay,  // one race frame
    RaceFinish,    // the results of a race
    RacePlayers,   // racers set up (a demo race when no race scene came first)
    SaveSelect,
    RumblePrompt,
};

// One watched game function; event is the coverage event a call prints (empty
// or null: none).
struct WatchedFunction {
    const char* name;
    WatchRole role;
    const char* event;
};

// A guest cell read by the hooks: its address, width in bytes (1, 2 or 4) and
// whether it is signed. Address 0: the game has no such cell.
struct WatchedCell {
    uint32_t address;
    uint32_t width;
    bool is_signed;
};

// The values printed with every coverage event, in their order.
enum WatchedCellIndex : size_t {
    kCellMode = 0,
    kCellCourse,
    kCellCharacter,
    kCellPlayers,
    kCellItem,
    kCellResults,
    kCellProgression,
    kSnapshotCellCount,
};

// The cells the engine's test-pad log shows, in its order: the game's copy of
// the controllers' read records (four of the SDK's 6-byte pad records from the
// cell's address), the stick and held-button words of the first player, the
// first rumble motor's state, the mask of connected ports and the player count
// of the menus.
enum WatchedPadCellIndex : size_t {
    kPadCellRecords = 0,
    kPadCellStickX,
    kPadCellStickY,
    kPadCellHeld,
    kPadCellMotor,
    kPadCellPortMask,
    kPadCellPlayerCount,
    kPadCellCount,
};

struct WatchTable {
    const WatchedFunction* functions;
    size_t function_count;
    WatchedCell snapshot[kSnapshotCellCount];
    WatchedCell player_count;  // read when a PlayerCountMenu function is called
    WatchedCell pad[kPadCellCount];
};

// Installs the game's table, replacing an earlier one: the runtime copies it, so
// the table need not outlive the call. Functions registered before or after are
// marked by their names. Call only before game code runs, like
// register_function. Returns true.
bool register_watch_table(const WatchTable& table);

// A pad cell of the registered table; address 0 until a table names it.
WatchedCell watched_pad_cell(WatchedPadCellIndex index);

}  // namespace phc::continuation
