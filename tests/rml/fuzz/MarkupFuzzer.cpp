// Fuzzes the markup parser with a document and the layout that follows.

#include "tests/rml/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Each input is parsed as a whole document and, if that loads, again as the inner markup of its
// first child. Unloading matters because the context is shared by all inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rml::Context* context = rml_fuzz::context(true);
    Rml::String text(reinterpret_cast<const char*>(data), size);
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(text, "fuzz.rml");
    if (doc) {
        doc->Show();
        context->Update();
        if (Rml::Element* first = doc->GetFirstChild())
            first->SetInnerRML(text);
        context->Update();
        context->UnloadDocument(doc);
    }
    context->Update();
    return 0;
}
