#pragma once
// Writing the audio command list: 8-byte commands (w0, w1) at consecutive RDRAM
// addresses, in the encodings the audio microcode reads. Every 16-bit field
// takes the low 16 bits of its value, every 24-bit field the low 24 bits.

#include <cstdint>

#include "game/frame/GameFunctions.h"

namespace game::audio {

namespace op {
inline constexpr uint32_t adpcm = 0x01;
inline constexpr uint32_t clear = 0x02;
inline constexpr uint32_t envmix = 0x03;
inline constexpr uint32_t loadBuffer = 0x04;
inline constexpr uint32_t resample = 0x05;
inline constexpr uint32_t saveBuffer = 0x06;
inline constexpr uint32_t segment = 0x07;
inline constexpr uint32_t setBuffers = 0x08;
inline constexpr uint32_t setVolume = 0x09;
inline constexpr uint32_t move = 0x0A;
inline constexpr uint32_t loadTable = 0x0B;
inline constexpr uint32_t mix = 0x0C;
inline constexpr uint32_t interleave = 0x0D;
inline constexpr uint32_t poleFilter = 0x0E;
inline constexpr uint32_t setLoopState = 0x0F;
}  // namespace op

// The OS's address translation: the two direct-mapped segments lose their
// segment bits, any other address stays as it is.
constexpr uint32_t virtualToPhysical(uint32_t address) {
    return address >= 0x80000000u && address <= 0xBFFFFFFFu ? address & 0x1FFFFFFFu : address;
}

// Writes one command at cmd; returns the address after it.
inline uint32_t emit(uint8_t* rdram, uint32_t cmd, uint32_t w0, uint32_t w1) {
    phc::guest::store_u32(rdram, cmd, w0);
    phc::guest::store_u32(rdram, cmd + 4, w1);
    return cmd + 8;
}

constexpr uint32_t lo16(int64_t v) { return static_cast<uint32_t>(v) & 0xFFFFu; }
constexpr uint32_t lo24(int64_t v) { return static_cast<uint32_t>(v) & 0xFFFFFFu; }

// The commands with their usual fields.
inline uint32_t emitSetBuffers(uint8_t* rdram, uint32_t cmd, int32_t in, int32_t out, int32_t bytes,
                               uint32_t flags = 0) {
    return emit(rdram, cmd, (op::setBuffers << 24) | ((flags & 0xFF) << 16) | lo16(in),
                (lo16(out) << 16) | lo16(bytes));
}
inline uint32_t emitClear(uint8_t* rdram, uint32_t cmd, int32_t address, int32_t bytes) {
    return emit(rdram, cmd, (op::clear << 24) | lo24(address), static_cast<uint32_t>(bytes));
}
inline uint32_t emitMix(uint8_t* rdram, uint32_t cmd, int32_t gain, int32_t in, int32_t out) {
    return emit(rdram, cmd, (op::mix << 24) | lo16(gain), (lo16(in) << 16) | lo16(out));
}
inline uint32_t emitMove(uint8_t* rdram, uint32_t cmd, int32_t from, int32_t to, int32_t bytes) {
    return emit(rdram, cmd, (op::move << 24) | lo24(from), (lo16(to) << 16) | lo16(bytes));
}
inline uint32_t emitLoadBuffer(uint8_t* rdram, uint32_t cmd, uint32_t physical) {
    return emit(rdram, cmd, op::loadBuffer << 24, physical);
}
inline uint32_t emitSaveBuffer(uint8_t* rdram, uint32_t cmd, uint32_t address) {
    return emit(rdram, cmd, op::saveBuffer << 24, address);
}

}  // namespace game::audio
