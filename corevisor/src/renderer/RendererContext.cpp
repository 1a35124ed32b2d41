// Creating the renderer context through the host's callback, and API names.
#include "corevisor/src/renderer/Renderer.h"

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/error_handling/ErrorHandling.h"

namespace corevisor::renderer {

namespace {
// Keeps the display list that is being drawn and forwards context creation and API naming to the
// host's callbacks. The list is thread-local: a copy set on one thread is visible to that thread
// alone, and any other thread reads the empty default until it sets its own.
thread_local DisplayListCopy current_list;
}  // namespace

DisplayListCopy submitted_display_list() { return current_list; }
void set_submitted_display_list(const DisplayListCopy& copy) { current_list = copy; }

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window, bool developer_mode) {
    const auto create = get_callbacks().create_render_context;
    if (create == nullptr) {
        error_handling::message_box("[Error] The mandatory render callback `create_render_context` was not registered");
        error_handling::quick_exit(__FILE__, __LINE__, "create_render_context", 1);
    }
    return create(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    if (const auto namer = get_callbacks().get_graphics_api_name) {
        return namer(api);
    }
    switch (api) {
        case GraphicsApi::Auto:
            return "Auto";
        case GraphicsApi::D3D12:
            return "D3D12";
        case GraphicsApi::Vulkan:
            return "Vulkan";
        case GraphicsApi::Metal:
            return "Metal";
    }
    // Reached only by a value outside the enumerators, such as a number cast to GraphicsApi, and
    // only when no namer is registered.
    return "[Unknown graphics API]";
}

}  // namespace corevisor::renderer
