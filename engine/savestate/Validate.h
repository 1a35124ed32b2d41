#pragma once
// Structural checks of a snapshot, without looking at the running program, and
// the check of restored resume states against what the running build declares.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/savestate/Snapshot.h"

namespace phc::savestate {

// True when the snapshot is structurally sound and matches its own digests;
// otherwise false with the message of the first rule that fails. A snapshot can
// come from a file, so every guest address it carries (thread and timer records,
// message queues, the running-queue head, VI modes, framebuffers and event
// queues, overlay addresses) must lie inside RDRAM and be aligned, and every
// framebuffer plane must describe an image inside the console's memory.
bool validate_snapshot(const InMemorySnapshot& snapshot, std::string& error);

// The same rules without the digest comparison, for a caller that has just
// computed the snapshot's digests itself.
bool validate_structure(const InMemorySnapshot& snapshot, std::string& error);

// The number of resume points a game function declares (its resume states are
// 1 to that number; 0 is the function's entry), or nothing for a function the
// running build does not know.
using ResumeStateCount = std::function<std::optional<uint32_t>(uint64_t function_id)>;

// Checks every frame of every saved thread against the running build: the
// function must be known and its resume state must be 0 or one of its resume
// points, so a restored thread can never continue at a point its function does
// not have. Nothing to check when the continuations domain is absent.
bool validate_resume_states(const InMemorySnapshot& snapshot, const ResumeStateCount& resume_state_count,
                            std::string& error);

}  // namespace phc::savestate
