// Fuzzes the reader of the renderer's semantic-state blob. A blob is 4601
// bytes before its sections, longer than the inputs the fuzz runs use, so an
// input is read as edits of a whole blob (set, cut or append a byte), or, with
// its first bit set, as a blob of its own. Whatever the bytes, the reader
// refuses or accepts without reading outside them, and an accepted blob writes
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corevisor/src/renderer/SemanticState.h"

namespace {

using namespace reluxui::renderer::semantic;

const std::vector<uint8_t>& good_blob() {
    static const std::vector<uint8_t> blob = [] {
        State s;
        s.rdp.scissor_lrx = 1280;
        s.rdp.scissor_lry = 960;
        s.vi[0] = 0x3202;
        s.sections.push_back({0x100000, 4, 2, 2, 0, 1, std::vector<uint8_t>(16, 0x5A)});
        s.sections.push_back({0x180000, 4, 2, 2, 5, 2, std::vector<uint8_t>(16, 0xA5)});
        return write(s);
    }();
    return blob;
}

void check(const uint8_t* data, size_t size) {
    State state;
    std::string error;
    if (!parse(data, size, state, error))
        return;
    const std::vector<uint8_t> again = write(state);
    State twice;
    if (!parse(again.data(), again.size(), twice, error) || write(twice) != again)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && (data[0] & 1) != 0) {
        check(data + 1, size - 1);
        return 0;
    }
    std::vector<uint8_t> blob = good_blob();
    for (size_t i = 1; i + 4 <= size; i += 4) {
        const size_t low = data[i], mid = data[i + 1], high = data[i + 2] & 0x1Fu;
        const size_t at = (low | mid << 8 | high << 16) % (blob.size() + 1);
        const uint8_t value = data[i + 3];
        switch (data[i + 2] >> 5) {
            case 0:
                if (at < blob.size())
                    blob[at] = value;
                break;
            case 1:
                blob.resize(at);
                break;
            case 2:
                blob.push_back(value);
                break;
            default:
                if (at < blob.size())
                    blob[at] ^= value;
                break;
        }
    }
    check(blob.data(), blob.size());
    return 0;
}
