#pragma once
// A render interface that draws into an RGBA image in memory: for tests and
// for headless checks of what the layer draws. Textures, scissor and
// transforms are honoured; blending is source-over with straight alpha.

#include "rml/RenderInterface.h"

#include <map>

namespace Rml {

class SoftwareRenderInterface : public RenderInterface {
public:
    SoftwareRenderInterface(int width, int height);
    void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices, TextureHandle texture,
                        const Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override { scissor_enabled_ = enable; }
    void SetScissorRegion(int x, int y, int width, int height) override { scissor_ = {x, y, width, height}; }
    // Loads a binary PPM (P6) file; other formats are refused.
    bool LoadTexture(TextureHandle& handle, Vector2i& dimensions, const String& source) override;
    bool GenerateTexture(TextureHandle& handle, const byte* source, const Vector2i& dimensions) override;
    void ReleaseTexture(TextureHandle texture) override { textures_.erase(texture); }
    void SetTransform(const Matrix4f* transform) override;

    void Clear(Colourb colour = Colourb(0, 0, 0, 0));
    Colourb GetPixel(int x, int y) const;
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    size_t GetNumTextures() const { return textures_.size(); }
    int GetNumDrawCalls() const { return draw_calls_; }
    int GetNumTexturedDrawCalls() const { return textured_draw_calls_; }

private:
    struct Texture {
        Vector2i size;
        std::vector<byte> rgba;
    };
    Colourb Sample(const Texture& t, Vector2f uv) const;
    int width_, height_;
    std::vector<byte> pixels_;
    std::map<TextureHandle, Texture> textures_;
    TextureHandle next_texture_ = 2;
    bool scissor_enabled_ = false;
    struct {
        int x, y, w, h;
    } scissor_ = {0, 0, 0, 0};
    bool has_transform_ = false;
    Matrix4f transform_;
    int draw_calls_ = 0, textured_draw_calls_ = 0;
};

}  // namespace Rml
