// Withdrawal of the registrations of a library that is about to be closed.

#include "engine/module/LibraryImage.h"
#include "execution/continuation/Continuation.h"

namespace phc::module {

namespace {

// Drops registry entries that refer to a library's memory. withdraw_registrations passes the image
// as context to both registry calls, and lies_in_image picks a function when its step, entry or
// name address falls inside.
bool lies_in_image(const continuation::Descriptor& descriptor, void* context) {
    const auto& image = *static_cast<const LibraryImage*>(context);
    return image.contains(reinterpret_cast<const void*>(descriptor.step)) ||
           image.contains(reinterpret_cast<const void*>(descriptor.entry)) ||
           (descriptor.name != nullptr && image.contains(descriptor.name));
}

}  // namespace

std::size_t withdraw_registrations(const LibraryImage& image) {
    if (image.empty() || process_exiting()) {
        return 0;
    }
    // The callbacks take a plain void pointer; both cast back to const and only read.
    auto* context = const_cast<LibraryImage*>(&image);
    continuation::withdraw_watch_table(
        [](const void* table, void* user) { return static_cast<const LibraryImage*>(user)->contains(table); }, context);
    return continuation::withdraw_functions(lies_in_image, context);
}

}  // namespace phc::module
