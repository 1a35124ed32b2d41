#pragma once
// The fixed display lists of the frame and clear tasks, written out command by
// command as words, for comparison with what the kernel submits.

#include <cstdint>
#include <vector>

namespace phc::test {

using Words = std::vector<uint32_t>;

inline void append(Words& list, const Words& more) { list.insert(list.end(), more.begin(), more.end()); }

// Segment 0, scissor 320 x 240, geometry modes cleared, clip ratio 1, not
// primitive, texture image at the depth buffer.
inline Words frame_preamble() {
    return {0xBC000006, 0,          0xED000000, 0x005003C0, 0xB6000000, 0x00033205, 0xBC000404, 1,          0xBC000C04,
            1,          0xBC001404, 0xFFFF,     0xBC001C04, 0xFFFF,     0xBA001701, 0,          0xFD10013F, 0x00369000};
}

// Depth buffer to the farthest depth, then `framebuffer` to black.
inline Words clear_fills(uint32_t framebuffer) {
    return {0xBA001402, 0x00300000, 0xB900031D, 0, 0xFF10013F, 0x80369000,  0xF7000000, 0xFFFCFFFC, 0xF64FC3BC, 0,
            0xFE000000, 0x80369000, 0xE7000000, 0, 0xFF10013F, framebuffer, 0xF7000000, 0x00010001, 0xF64FC3BC, 0};
}

inline Words rdp_reset(uint32_t framebuffer) {
    Words list = clear_fills(framebuffer);
    append(list, {0xFB000000, 0, 0xFA000000, 0, 0xF9000000, 0, 0xF8000000, 0, 0xF7000000, 0, 0xEE000000, 0,
                  0xEC000000, 0, 0xEB000000, 0, 0xEA000000, 0, 0xBA000801, 0, 0xC0000000, 0});
    for (uint32_t tile = 0; tile < 8; ++tile)
        append(list, {0xF2000000, tile << 24});
    for (uint32_t tile = 0; tile < 8; ++tile)
        append(list, {0xF5000000, tile << 24});
    return list;
}

// The body the viewport assembly gives a frame with no visible viewport and no
// draw callback: pipe sync, full-screen scissor, the default screen viewport,
// the fog of the boot fade (fog start 996, black fog) and the closing pipe sync
// and scissor.
inline Words empty_frame_body() {
    return {0xE7000000, 0,          0xED000000, 0x005003C0, 0x03800010, 0x800DEF18, 0xBC000008,
            0x7D008400, 0xF8000000, 0x000000FF, 0xE7000000, 0,          0xED000000, 0x005003C0};
}

// A frame with nothing drawn between its set-up and its end.
inline Words empty_frame(uint32_t framebuffer, bool with_reset) {
    Words list = frame_preamble();
    if (with_reset) {
        append(list, rdp_reset(framebuffer));
    } else {
        append(list, {0xFE000000, 0x80369000, 0xFF10013F, framebuffer});
    }
    append(list, {0xB9000002, 0});
    append(list, empty_frame_body());
    append(list, {0xE9000000, 0, 0xB8000000, 0});
    return list;
}

inline Words clear_task(uint32_t framebuffer) {
    Words list = frame_preamble();
    append(list, clear_fills(framebuffer));
    append(list, {0xE9000000, 0, 0xB8000000, 0});
    return list;
}

}  // namespace phc::test
