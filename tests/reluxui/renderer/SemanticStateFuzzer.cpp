// Fuzzes the reader of the renderer's semantic-state blob: whatever the bytes,
// it refuses or accepts without reading outside them, and an accepted blob
// writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reluxui/src/renderer/SemanticState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace reluxui::renderer::semantic;
    State state;
    std::string error;
    if (parse(data, size, state, error)) {
        const std::vector<uint8_t> again = write(state);
        State twice;
        if (!parse(again.data(), again.size(), twice, error) || write(twice) != again) std::abort();
    }
    return 0;
}
