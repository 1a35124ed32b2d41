#pragma once
// Shared set-up of the document layer's tests: a clock the test moves, a log
// the test reads, the in-memory render interface and one context.

#include "rml/Rml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <string>
#include <vector>

namespace rml_test {

struct TestSystem : Rml::SystemInterface {
    double time = 0;
    std::vector<std::string> messages;
    std::string cursor;
    double GetElapsedTime() override { return time; }
    bool LogMessage(LogType, const Rml::String& message) override {
        messages.push_back(message);
        return true;
    }
    void SetMouseCursor(const Rml::String& name) override { cursor = name; }
    bool Logged(const std::string& part) const {
        for (auto& m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

inline const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class RmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&render);
        Rml::Initialise();
        Rml::LoadFontFace(kFont);
        context = Rml::CreateContext("test", Rml::Vector2i(800, 600));
    }
    void TearDown() override {
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
    }
    // Loads, shows and lays out a document from the style sheet and body markup.
    Rml::ElementDocument* Load(const std::string& style, const std::string& body) {
        std::string rml = "<rml><head><style>body { font-family: 'DejaVu Sans'; } div, p { display: block; }\n" +
                          style + "</style></head><body>" + body + "</body></rml>";
        Rml::ElementDocument* d = context->LoadDocumentFromMemory(rml, "test.rml");
        d->Show();
        context->Update();
        return d;
    }
    // Destroys every document now, before listeners local to a test go away.
    void Drop() {
        context->UnloadAllDocuments();
        context->Update();
    }
    Rml::Element* Get(Rml::ElementDocument* d, const std::string& id) {
        Rml::Element* e = d->GetElementById(id);
        EXPECT_NE(e, nullptr) << "no element with id " << id;
        return e;
    }
    static std::vector<float> BoxOf(Rml::Element* e) {
        Rml::Rectanglef r = e->GetBoundingClientRect();
        return {r.x, r.y, r.width, r.height};
    }

    TestSystem system;
    Rml::SoftwareRenderInterface render{800, 600};
    Rml::Context* context = nullptr;
};

// Records every event a listener hears, as "type@element:phase".
struct Recorder : Rml::EventListener {
    std::vector<std::string>* log;
    std::string name;
    bool stop = false;
    Recorder(std::vector<std::string>* l, std::string n, bool s = false) : log(l), name(std::move(n)), stop(s) {}
    void ProcessEvent(Rml::Event& e) override {
        static const char* phase[] = {"none", "capture", "target", "", "bubble"};
        log->push_back(e.GetType() + "@" + name + ":" + phase[int(e.GetPhase())]);
        if (stop)
            e.StopPropagation();
    }
};

// Records the "value" parameter of every event it hears.
struct ValueRecorder : Rml::EventListener {
    std::vector<std::string>* out;
    explicit ValueRecorder(std::vector<std::string>* o) : out(o) {}
    void ProcessEvent(Rml::Event& e) override { out->push_back(e.GetParameter<std::string>("value", "?")); }
};

}  // namespace rml_test
