#pragma once
// The render interface the layer draws through: textured triangle geometry,
// scissor rectangles, transforms and textures. RenderInterfaceCompatibility
// is the same interface under the name the UI renderer derives from.

#include "rml/Types.h"

namespace Rml {

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // Draws indexed triangles; texture 0 means untextured (white).
    virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                TextureHandle texture, const Vector2f& translation) = 0;
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
    // Loads an image file; false when it cannot.
    virtual bool LoadTexture(TextureHandle& texture_handle, Vector2i& texture_dimensions, const String& source) {
        return false;
    }
    // Makes a texture from 8-bit RGBA pixels, rows top to bottom.
    virtual bool GenerateTexture(TextureHandle& texture_handle, const byte* source, const Vector2i& source_dimensions) {
        return false;
    }
    virtual void ReleaseTexture(TextureHandle texture) {}
    // Null means identity.
    virtual void SetTransform(const Matrix4f* transform) {}
    RenderInterface* GetAdaptedInterface() { return this; }
};
using RenderInterfaceCompatibility = RenderInterface;

// Clock, log, clipboard and cursor services.
class SystemInterface {
public:
    enum class LogType { Always, Error, Assert, Warning, Info, Debug };
    virtual ~SystemInterface() = default;
    virtual double GetElapsedTime();
    // Returns true to continue.
    virtual bool LogMessage(LogType type, const String& message);
    virtual void SetMouseCursor(const String& cursor_name) {}
    virtual void SetClipboardText(const String& text) { clipboard_ = text; }
    virtual void GetClipboardText(String& text) { text = clipboard_; }

private:
    String clipboard_;
};

namespace Log {
using Type = SystemInterface::LogType;
void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace Log

}  // namespace Rml
