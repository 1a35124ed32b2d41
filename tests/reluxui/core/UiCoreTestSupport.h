#pragma once
// Shared set-up of the UI core's tests: UI contexts over documents of the
// document layer's test set-up.

#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/UiContext.h"
#include "rml/Rml.h"
#include "tests/rml/RmlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reluxui_test {

// The document layer's test set-up (clock, log, software render interface,
// one layer context) plus UI contexts over its documents.
class UiCoreTest : public rml_test::RmlTest {
protected:
    void TearDown() override {
        reluxui::try_close_current_context();
        reluxui::destroy_all_contexts();
        RmlTest::TearDown();
    }
    // A UI context over a new shown document of the layer context.
    reluxui::ContextId MakeContext() {
        Rml::ElementDocument* document = context->CreateDocument("body");
        document->SetProperty("font-family", "'DejaVu Sans'");
        document->Show();
        return reluxui::create_context(document);
    }
    // Lays out, then runs the context's queued updates and texts.
    void Pass(reluxui::ContextId id) {
        context->Update();
        id.open();
        id.process_updates();
        id.close();
        context->Update();
    }
    Rml::Context*& rml = context;
};

// A UI context made and left open for the test.
class OpenContextTest : public UiCoreTest {
protected:
    void SetUp() override {
        UiCoreTest::SetUp();
        id = MakeContext();
        id.open();
        root = id.get_root_element();
    }
    reluxui::ContextId id;
    reluxui::Document* root = nullptr;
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
