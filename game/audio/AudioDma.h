#pragma once
// The sample DMA service's records (AudioDmaState at a fixed address, the
// buffer records and I/O message records from the audio heap).

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game::audio {

// `AudioDmaState`, 12 bytes at audioDmaState. The record's spare bytes after
// the initialised flag hold the number of buffers, which bounds the transfers
// of one frame.
namespace dma_state {
inline constexpr Field<uint8_t> initialised{0x00};   // u8
inline constexpr Field<uint16_t> bufferCount{0x02};  // u16
inline constexpr Field<uint32_t> inUse{0x04};
inline constexpr Field<uint32_t> free{0x08};
}  // namespace dma_state

// `AudioDmaBuffer`, 20 bytes.
namespace dma_buffer {
inline constexpr Field<uint32_t> next{0x00};
inline constexpr Field<uint32_t> prev{0x04};
inline constexpr Field<uint32_t> start{0x08};
inline constexpr Field<uint32_t> lastUsed{0x0C};
inline constexpr Field<uint32_t> buffer{0x10};
inline constexpr uint32_t size = 20;
}  // namespace dma_buffer

// `OSIoMesg`, 24 bytes: the header (type, priority, status, reply queue), the
// RDRAM and device addresses and the length. The status byte marks a recorded
// transfer not yet started.
namespace io_message {
inline constexpr Field<uint16_t> type{0x00};     // u16
inline constexpr Field<uint8_t> priority{0x02};  // u8
inline constexpr Field<uint8_t> pending{0x03};   // u8
inline constexpr Field<uint32_t> replyQueue{0x04};
inline constexpr Field<uint32_t> dramAddress{0x08};
inline constexpr Field<uint32_t> deviceAddress{0x0C};
inline constexpr Field<uint32_t> length{0x10};
inline constexpr uint32_t size = 24;
}  // namespace io_message

// The reclaim's list walk: every in-use buffer last used two or more frames
// before the current counter goes to the free list.
void returnIdleDmaBuffers(uint8_t* rdram);
// The set-up of initAudioSynthesizer: links the `count` records at `records`
// in array order (the free list to be) and gives each a buffer of `size`
// bytes from the heap.
void linkAudioDmaBuffers(uint8_t* rdram, uint32_t records, int32_t count, uint32_t heapAddress, uint32_t size);

}  // namespace game::audio
