#pragma once
// Shared start of the document layer's fuzzers: a silent log, a clock that
// moves on at every reading (so animations and transitions run), a small
// in-memory render target and one context.

#include "rml/Rml.h"

namespace rml_fuzz {

struct Quiet : Rml::SystemInterface {
    double time = 0;
    bool LogMessage(LogType, const Rml::String&) override { return true; }
    double GetElapsedTime() override { return time += 0.05; }
};

// Starts the layer once (with a font when asked) and returns its context.
inline Rml::Context* context(bool with_font) {
    static Quiet quiet;
    static Rml::SoftwareRenderInterface render(64, 48);
    static Rml::Context* context = [with_font] {
        Rml::SetSystemInterface(&quiet);
        Rml::SetRenderInterface(&render);
        Rml::Initialise();
        if (with_font)
            Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        return Rml::CreateContext("fuzz", Rml::Vector2i(640, 480));
    }();
    return context;
}

}  // namespace rml_fuzz
