#pragma once
// Test pads: SDL virtual game controllers driven from a text file that another
// program rewrites while the game runs ("PHC_TEST_PAD_FILE" for one pad,
// "PHC_TEST_MULTI_PAD_FILE" for up to four that also become players). The pads
// reach the rest of the system through SDL exactly as real controllers do. The
// harness also logs, to standard error, the controller state the game reads,
// from the cells the game module's watch table names (none: no guest log).

#include <cstddef>
#include <cstdint>

union SDL_Event;

namespace phc::virtual_pad {

// The RDRAM base, once the game is entered; the guest log starts from then.
void set_memory(uint8_t* rdram);

// Main thread, every main-loop iteration; needs SDL's joystick subsystem. Does
// nothing when neither variable is set. The file is read at most every 16 ms
// and only a changed first line acts.
void poll();

// What the automatic assignment of the multi pads drives: whether live input
// has a record for a joystick instance, and the player assignment (start it,
// hand it an event, whether its requirement is met, and leaving single-player
// mode with the assignment applied, which returns the committed player count).
// Empty members leave the assignment waiting.
struct AssignmentHooks {
    bool (*has_controller_record)(int32_t instance_id) = nullptr;
    void (*start_assignment)() = nullptr;
    void (*process_event)(const SDL_Event& event) = nullptr;
    bool (*requirement_met)() = nullptr;
    std::size_t (*commit_players)() = nullptr;
};
void set_assignment_hooks(const AssignmentHooks& hooks);
// The hooks on the input model: its controller records and its player
// assignment; committing leaves single-player mode and applies the assignment.
AssignmentHooks input_model_assignment();

// Detaches every pad and forgets all state, so that the variables are read
// again (tests only).
void reset_for_tests();

}  // namespace phc::virtual_pad
