// Withdrawal of the registrations of a library that is about to be closed.

#include "engine/module/LibraryImage.h"

namespace phc::module {

std::size_t withdraw_registrations(const LibraryImage& image) {
    if (image.empty() || process_exiting()) {
        return 0;
    }
    return 0;
}

}  // namespace phc::module
