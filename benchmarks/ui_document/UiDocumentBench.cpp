// Style and layout of a settings-like document of 842 elements (70 rows of
// seven elements and five runs of text): a full pass (every element restyled
// against an unchanged sheet; what comes out as it was keeps its layout), the
// pass at a new density where every length changes (every element restyled
// and laid out anew), the pass after a class change on one element (only its
// branch redone) and a relayout at a new width.
//
// Target (Release): FullStyleAndLayout <= 400 us.

#include "rml/Rml.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* kSheet = R"(
body { font-family: 'DejaVu Sans'; width: 100%; height: 100%; }
div, p { display: block; }
.page { display: flex; flex-direction: column; padding: 16dp; }
.row { display: flex; flex-direction: row; align-items: center; justify-content: space-between; height: 48dp; margin-bottom: 4dp; padding: 0 8dp; border: 1dp #333; }
.row:hover { background-color: #202020; }
.label { flex: 1 1 auto; font-size: 16dp; line-height: 20dp; }
.value { width: 120dp; text-align: right; }
.row .selected { background-color: #404040; }
.option { display: inline-block; padding: 2dp 6dp; margin-left: 4dp; }
)";

// 1 page + 70 rows of 7 elements (row, label, value, three options, note) = about 500.
std::string document() {
    std::string body = "<div class='page' id='page'>";
    for (int i = 0; i < 70; ++i) {
        std::string n = std::to_string(i);
        body += "<div class='row' id='row" + n + "'><div class='label'>Setting number " + n +
                "</div><div class='value'>"
                "<span class='option'>Off</span><span class='option'>Low</span><span class='option'>High</span></div>"
                "<p class='note'>Note " +
                n + "</p></div>";
    }
    body += "</div>";
    return std::string("<rml><head><style>") + kSheet + "</style></head><body>" + body + "</body></rml>";
}

struct Fixture {
    Rml::Context* context;
    Rml::ElementDocument* doc;
    Fixture() {
        Rml::Initialise();
        Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        context = Rml::CreateContext("bench", Rml::Vector2i(1920, 1080));
        context->SetDensityIndependentPixelRatio(1.f);
        doc = context->LoadDocumentFromMemory(document(), "bench.rml");
        doc->Show();
        context->Update();
    }
    ~Fixture() { Rml::Shutdown(); }
};

void FullStyleAndLayout(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.doc->ReloadStyleSheet();
        f.doc->UpdateDocument();
    }
    int elements = 0;
    std::vector<Rml::Element*> stack{f.doc};
    while (!stack.empty()) {
        Rml::Element* e = stack.back();
        stack.pop_back();
        ++elements;
        for (int i = 0; i < e->GetNumChildren(); ++i)
            stack.push_back(e->GetChild(i));
    }
    state.counters["elements"] = elements;
}
BENCHMARK(FullStyleAndLayout)->Unit(benchmark::kMicrosecond);

void EverythingAtANewDensity(benchmark::State& state) {
    Fixture f;
    bool dense = false;
    for (auto _ : state) {
        dense = !dense;
        f.context->SetDensityIndependentPixelRatio(dense ? 1.25f : 1.f);
        f.doc->UpdateDocument();
    }
}
BENCHMARK(EverythingAtANewDensity)->Unit(benchmark::kMicrosecond);

void ClassChangeOnOneElement(benchmark::State& state) {
    Fixture f;
    Rml::Element* value = f.doc->GetElementById("row35")->GetChild(1);
    bool on = false;
    for (auto _ : state) {
        on = !on;
        value->SetClass("selected", on);
        f.doc->UpdateDocument();
    }
}
BENCHMARK(ClassChangeOnOneElement)->Unit(benchmark::kMicrosecond);

void TextRelayoutAtANewWidth(benchmark::State& state) {
    Fixture f;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        f.context->SetDimensions(Rml::Vector2i(wide ? 1920 : 1280, 1080));
        f.doc->UpdateDocument();
    }
}
BENCHMARK(TextRelayoutAtANewWidth)->Unit(benchmark::kMicrosecond);

}  // namespace
