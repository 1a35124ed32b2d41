#pragma once
// Shared set-up of the UI core's tests: the document layer with its software
// render interface, one layer context, and UI contexts over its documents.

#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/UiContext.h"
#include "rml/Rml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reluxui_test {

struct QuietSystem : Rml::SystemInterface {
    double time = 0;
    std::vector<std::string> messages;
    double GetElapsedTime() override { return time; }
    bool LogMessage(LogType, const Rml::String& message) override {
        messages.push_back(message);
        return true;
    }
};

inline const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class UiCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&render);
        Rml::Initialise();
        Rml::LoadFontFace(kFont);
        rml = Rml::CreateContext("test", Rml::Vector2i(800, 600));
    }
    void TearDown() override {
        reluxui::destroy_all_contexts();
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
    }
    // A UI context over a new shown document of the layer context.
    reluxui::ContextId MakeContext() {
        Rml::ElementDocument* document = rml->CreateDocument("body");
        document->SetProperty("font-family", "'DejaVu Sans'");
        document->Show();
        return reluxui::create_context(document);
    }
    // Lays out, then runs the context's queued updates and texts.
    void Pass(reluxui::ContextId id) {
        rml->Update();
        id.open();
        id.process_updates();
        id.close();
        rml->Update();
    }

    QuietSystem system;
    Rml::SoftwareRenderInterface render{800, 600};
    Rml::Context* rml = nullptr;
};

// An element that records every event it handles.
class RecordingElement : public reluxui::Element {
public:
    RecordingElement(reluxui::ResourceId id, reluxui::Element* parent, uint32_t mask = 0, std::string tag = "div",
                     bool text = false)
        : Element(id, parent, mask, std::move(tag), text) {}
    void process_event(const reluxui::Event& event) override { events.push_back(event); }
    std::string_view get_type_name() override { return "Recording"; }
    size_t count(reluxui::EventType type) const {
        size_t n = 0;
        for (auto& e : events)
            n += e.type == type;
        return n;
    }
    std::vector<reluxui::Event> events;
};

}  // namespace reluxui_test
