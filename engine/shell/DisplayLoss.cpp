// The X display's failures (see Shell.h). Xlib's own answer to a failed
// request or a lost connection is exit(), which runs the static destructors
// while the game's threads still use what they destroy; these handlers end the
// process at once instead, with a message and status 1.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/shell/Shell.h"

namespace phc::shell {

namespace {

// Xlib's handler types, with its records left opaque but the one field read:
// an error event's code, after its type, display, resource id and serial.
struct XErrorEventHead {
    int type;
    void* display;
    unsigned long resource_id;
    unsigned long serial;
    unsigned char error_code;
};
using ErrorHandler = int (*)(void* display, XErrorEventHead* event);
using IoErrorHandler = int (*)(void* display);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

[[noreturn]] void end_for_display(const char* what, int code) {
    std::fflush(nullptr);
    char text[240];
    const int length = std::snprintf(text, sizeof text,
                                     "The game's display failed (%s %d): the window was closed from outside or the "
                                     "X server went away. The game ends.\n",
                                     what, code);
    if (length > 0) {
        const size_t size = std::min(static_cast<size_t>(length), sizeof text - 1);
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, size);
    }
    std::_Exit(1);
}

int on_x_error(void*, XErrorEventHead* event) { end_for_display("X error", event != nullptr ? event->error_code : 0); }

int on_x_io_error(void*) { end_for_display("X connection error", 0); }

}  // namespace

void install_display_loss_handlers() {
    // Xlib is there only when SDL loaded it for its X11 video driver.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return;
    }
    const auto set_error = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
    const auto set_io_error = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (set_error != nullptr) {
        set_error(&on_x_error);
    }
    if (set_io_error != nullptr) {
        set_io_error(&on_x_io_error);
    }
    // The library stays loaded while SDL uses it: this handle only counts once more.
}

}  // namespace phc::shell
