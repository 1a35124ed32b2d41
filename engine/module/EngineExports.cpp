// Engine definitions of the names the game module also defines as fallbacks:
// the program exports them, so the module's references bind here. The RSP data
// memory `dmem` is defined by the RSP dispatch (librelux/src/rsp); the jump-table
// fault belongs to the runtime's start and lives here until that takes it over.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {

// A jump through a table found its index outside the table: the translated code
// cannot go on.
[[noreturn]] void switch_error(const char* function_name, uint32_t jump_address,
                               uint32_t table_address) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n",
                function_name != nullptr ? function_name : "unknown", jump_address, table_address);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // extern "C"
