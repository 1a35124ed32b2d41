// Fuzzes the markup parser with a document and the layout that follows.

#include "rml/Rml.h"

#include <cstddef>
#include <cstdint>

namespace {
struct Quiet : Rml::SystemInterface {
    bool LogMessage(LogType, const Rml::String&) override { return true; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    static Rml::Context* context = [] {
        Rml::SetSystemInterface(&quiet);
        Rml::Initialise();
        Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        return Rml::CreateContext("fuzz", Rml::Vector2i(640, 480));
    }();
    Rml::String text(reinterpret_cast<const char*>(data), size);
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(text, "fuzz.rml");
    if (doc) {
        doc->Show();
        context->Update();
        if (Rml::Element* first = doc->GetFirstChild()) first->SetInnerRML(text);
        context->Update();
        context->UnloadDocument(doc);
    }
    context->Update();
    return 0;
}
