#pragma once
// The host's callback records for the OS layer's devices, as the engine shell
// and the runtime start fill them, and the one stored copy of each. A record is
// copied whole when it is set, before any OS-layer thread exists, and only read
// afterwards, so nothing is locked. The device components (video interface,
// graphics and RSP tasks, renderer, controllers, audio, errors) read their
// record through the getters here. The thread-name record is the threads
// component's (corevisor::threads::callbacks_t).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;
struct OSTask;

namespace corevisor {

namespace rsp {
struct callbacks_t {
    void (*init)() = nullptr;
    bool (*run_task)(uint8_t* rdram, const OSTask* task) = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
}  // namespace rsp

namespace renderer {
class RendererContext;
enum class GraphicsApi : uint32_t;
struct callbacks_t {
    // Mandatory once the graphics thread starts.
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, SDL_Window* window,
                                                              bool developer_mode) = nullptr;
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
}  // namespace renderer

struct audio_callbacks_t {
    void (*queue_samples)(int16_t* samples, size_t count) = nullptr;
    uint32_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(uint32_t hertz) = nullptr;
};
void set_audio_callbacks(const audio_callbacks_t& callbacks);
const audio_callbacks_t& get_audio_callbacks();

namespace input {
struct callbacks_t {
    void (*poll_input)() = nullptr;
    bool (*get_input)(int port, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int port, bool on) = nullptr;
    // Low 32 bits device kind, high 32 bits accessory kind.
    uint64_t (*get_connected_device_info)(int port) = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
}  // namespace input

// Not stored by the layer: the runtime start calls these itself.
struct gfx_callbacks_t {
    void* (*init_graphics)() = nullptr;
    SDL_Window* (*create_window)(void* graphics_context) = nullptr;
    void (*update_host)(void* graphics_context) = nullptr;
};

namespace events {
struct callbacks_t {
    void (*vi_callback)() = nullptr;
    void (*gfx_init_callback)() = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
}  // namespace events

namespace error_handling {
struct callbacks_t {
    void (*message_box)(const char* text) = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
}  // namespace error_handling

}  // namespace corevisor
