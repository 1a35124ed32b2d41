#pragma once
// A renderer context for savestate tests whose semantic state is one value
// inside a well-formed renderer blob (one colour plane), so the renderer
// domain's capture, install and digests can be watched.

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "corevisor/src/renderer/Renderer.h"
#include "tests/fixtures/SavestateSnapshots.h"

namespace phc::test {

// A renderer whose semantic state is one value inside a well-formed blob.
class ValueRenderer : public corevisor::renderer::NullRendererContext {
public:
    ValueRenderer() {
        std::mt19937_64 random(3);
        blob_ = renderer_blob(random, {PlaneSpec{}});
    }
    bool export_semantic_state(std::vector<uint8_t>& out) override {
        out = blob_;
        std::memcpy(out.data() + 16, &value, sizeof value);
        return true;
    }
    bool import_semantic_state(const uint8_t* data, size_t size) override {
        if (size < 24)
            return false;
        std::memcpy(&value, data + 16, sizeof value);
        return true;
    }
    uint64_t value = 0;

private:
    std::vector<uint8_t> blob_;
};

}  // namespace phc::test
