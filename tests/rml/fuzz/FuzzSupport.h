#pragma once
// Shared start of the document layer's fuzzers: a silent log and one context.

#include "rml/Rml.h"

namespace rml_fuzz {

struct Quiet : Rml::SystemInterface {
    bool LogMessage(LogType, const Rml::String&) override { return true; }
};

// Starts the layer once (with a font when asked) and returns its context.
inline Rml::Context* context(bool with_font) {
    static Quiet quiet;
    static Rml::Context* context = [with_font] {
        Rml::SetSystemInterface(&quiet);
        Rml::Initialise();
        if (with_font) Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        return Rml::CreateContext("fuzz", Rml::Vector2i(640, 480));
    }();
    return context;
}

}  // namespace rml_fuzz
