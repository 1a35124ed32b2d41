// Withdrawal of the registrations of a library that is about to be closed. The
// continuation registry's removal is not there yet, so for now this only decides
// whether a withdrawal would be due; the loader already calls it on every close.

#include "engine/module/LibraryImage.h"

namespace phc::module {

std::size_t withdraw_registrations(const LibraryImage& image) {
    if (image.empty() || process_exiting()) {
        return 0;
    }
    return 0;
}

}  // namespace phc::module
