#pragma once
// The decoder's instruction ids: one per R4300i CPU instruction (and per
// pseudo-instruction fold), named after its opcode, listed in InstrIds.def.

#include <cstdint>

namespace rabbitizer::InstrId {

enum class UniqueId : uint16_t {
#define RABBITIZER_INSTR(id, name, format, properties) cpu_##id,
#include "rabbitizer/InstrIds.def"
#undef RABBITIZER_INSTR
    ALL_MAX,
};

// The number of ids, cpu_invalid included.
inline constexpr int kCount = static_cast<int>(UniqueId::ALL_MAX);

}  // namespace rabbitizer::InstrId
