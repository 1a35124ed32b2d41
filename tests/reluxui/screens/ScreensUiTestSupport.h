#pragma once
// The UI state of the core's tests with the screens' hooks installed: the
// prompt is built when the UI comes up; the settings modal is built by each
// test itself (after it registered and loaded its tabs). Helpers press the
// prompt's buttons as the UI pass would and read what the document layer
// shows.

#include "reluxui/src/elements/Label.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/reluxui/core/UiStateTestSupport.h"

#include <string>

namespace screens_test {

class ScreensUiTest : public reluxui_test::UiStateTest {
protected:
    void install_hooks(reluxui::FrontendHooks& hooks) override {
        reluxui::add_screen_hooks(hooks);
        hooks.init_config_modal = nullptr;
        // The launcher is the launcher tests' own (it needs the program name).
        hooks.init_launcher_menu = nullptr;
        reluxui::set_frontend_hooks(hooks);
    }

    static reluxui::PromptElements prompt() { return reluxui::get_prompt_elements(); }
    // A click on the button inside its context, as the UI pass delivers it.
    static void press(reluxui::Element* button) {
        reluxui::ContextId context = reluxui::get_context_from_document(button->get_base()->GetOwnerDocument());
        context.open();
        button->handle_event(reluxui::Event::click_event(0, 0));
        context.close();
    }
    // Whether the document layer's focus is on the element.
    bool focused(reluxui::Element* element) { return state().context->GetFocusElement() == element->get_base(); }
    // A pass, then the text the element shows.
    std::string text_after_pass(reluxui::Element* element) {
        pass();
        return element->get_base()->GetInnerRML();
    }
    static Rml::Colourb shown_colour(reluxui::Element* element, Rml::PropertyId property) {
        const Rml::Property* value = element->get_base()->GetLocalProperty(property);
        EXPECT_NE(value, nullptr);
        return value ? value->Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
    }
    static Rml::Colourb rml_colour(const reluxui::Color& c) { return Rml::Colourb(c.r, c.g, c.b, c.a); }
};

}  // namespace screens_test
