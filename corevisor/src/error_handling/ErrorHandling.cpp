// Fatal-error hooks of the OS layer.
#include "corevisor/src/error_handling/ErrorHandling.h"

#include <cstdio>
#include <cstdlib>

namespace corevisor::error_handling {

void message_box(const char* text) {
    // Printed first, so the text is seen even when the host's hook never shows.
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    if (auto hook = get_callbacks().message_box) {
        hook(text);
    }
}

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    std::quick_exit(status);
}

}  // namespace corevisor::error_handling
