#pragma once
// RSP task dispatch: the SDK's RSP task calls as the game module reaches them,
// the runner that the SP Task Thread calls for every non-graphics task (it
// loads the task into the RSP data memory and runs the microcode the game
// module supplies), the RSP lookup tables and the development memory dump.
// Graphics tasks go to the renderer through corevisor's Gfx Thread instead.

#include <cstdint>
#include <filesystem>

#include "corevisor/src/events/Events.h"
#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

extern "C" {
// The RSP data memory, laid out like RDRAM (host-order words: byte k lies at
// k ^ 3). The game module's microcode binds to this symbol.
extern uint8_t dmem[0x1000];
// The RSP's reciprocal and inverse-square-root lookup tables.
extern uint16_t rspReciprocals[512];
extern uint16_t rspInverseSquareRoots[512];
// Set by a development tool: the next osSpTaskStartGo writes a memory dump.
extern bool dump_frame;
}

namespace relux::rsp {

inline constexpr uint32_t kDmemSize = 0x1000;
// A microcode's exit reason when its command list finished.
inline constexpr int kUcodeFinished = 1;

// A translated microcode: runs the task placed in DMEM, returns its exit reason.
using RspUcodeFunction = int (*)(uint8_t* rdram, uint32_t microcode_address);

struct callbacks_t {
    // The microcode that runs this task, or null.
    RspUcodeFunction (*get_rsp_microcode)(const OSTask* task) = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);

// Builds the two lookup tables (once, on the Gfx Thread, before any task).
void constants_init();

// Runs one non-graphics task on the SP Task Thread: the task record into DMEM
// 0xFC0..0xFFF, 0xF80 bytes of its microcode data into DMEM from 0, then the
// microcode. False, with a line on standard error, when there is no microcode
// or it did not finish; the caller ends the process.
bool run_task(uint8_t* rdram, const OSTask* task);

// Where the memory dump goes: the "logs" folder of the user data folder that
// `source` returns (relux::get_config_path unless replaced). With no source, or
// while the folder is not registered (empty), no dump is written.
void set_dump_folder_source(std::filesystem::path (*source)());
// Writes the dump for a task with that data address; false when it could not
// be written (not reported further).
bool write_memory_dump(const uint8_t* rdram, uint32_t data_address);

}  // namespace relux::rsp
