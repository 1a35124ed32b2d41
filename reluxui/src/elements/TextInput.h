#pragma once
// Two small widgets: a one-line text field that keeps its own copy of the
// text and reports the player's edits (optionally masked), and a full-width
// row of the launcher's option list that runs a callback when chosen and
// pulses its title while focused.

#include "reluxui/src/core/Element.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reluxui {

class Label;

class TextInput : public Element {
public:
    // With text_visible false the field shows masked characters.
    TextInput(ResourceId id, Element* parent, bool text_visible = true);
    // Stores and shows the text; no callbacks.
    void set_text(std::string_view text) override;
    const std::string& get_text() const { return text; }
    // Appends; each hears the whole new text after an edit by the player.
    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    // Replaces the callback heard on focus changes.
    void set_focus_callback(std::function<void(bool)> callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TextInput"; }

private:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
    Style focus_style{kNoResource};
};

// How a row aligns its title; other values set no justification.
enum class GameOptionsMenuLayout : uint32_t { Left = 0, Center = 1, Right = 2 };

class GameOption : public Element {
public:
    GameOption(ResourceId id, Element* parent, const std::string& title, std::function<void()> callback,
               GameOptionsMenuLayout layout);
    void set_title(const std::string& title);
    void set_callback(std::function<void()> callback);
    // (Re)builds the row's look and attaches the state styles.
    void set_styles();
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameOption"; }
    const std::string& get_title() const { return title; }
    Label* get_label() const { return label; }

private:
    std::string title;
    std::function<void()> callback;
    Label* label = nullptr;
    Style hover_style{kNoResource};
    Style focus_style{kNoResource};
    Style disabled_style{kNoResource};
    Style hover_disabled_style{kNoResource};
    bool styles_attached = false;
    bool hovered = false;  // the pointer is over the row
    void show_hover();
};

}  // namespace reluxui
