// Fuzzes the style sheet parser, the declaration parser, the cascade, and
// the transitions, animations and decorators a sheet can start.

#include "tests/rml/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rml::Context* context = rml_fuzz::context(false);
    Rml::String text(reinterpret_cast<const char*>(data), size);
    auto sheet = Rml::StyleSheet::Parse(text, "fuzz.rcss");
    Rml::PropertyMap declarations;
    Rml::StyleSheet::ParseDeclarations(text, "fuzz", declarations);
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
        "<rml><body><div id='a' class='b c'><p>text <span>more</span></p><input "
        "type='text'/><select><option>x</option></select></div></body></rml>",
        "fuzz.rml");
    doc->SetStyleSheetContainer(std::make_shared<Rml::StyleSheetContainer>(sheet));
    doc->Show();
    context->Update();
    doc->GetElementById("a")->SetClass("on", true);
    context->Update();
    context->Render();
    context->UnloadDocument(doc);
    context->Update();
    return 0;
}
