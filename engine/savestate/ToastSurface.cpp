/*
 * Draws the toast's box and text in a UI context that build creates, set fills, and show and hide
 * switch on and off. Each method works inside with_ui_up, and outside build the elements are
 * touched only once live() has confirmed their context, since the UI can go down and take them
 * with it. Toast::show builds again when built() is false.
 */
#include "engine/savestate/ToastSurface.h"

#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiContext.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Label.h"

namespace phc::savestate::toast {

namespace {

namespace ui = reluxui;
using ui::theme::color;

class UiSurface : public Surface {
public:
    bool built() const override {
        // Stays false when the UI is down and the lambda does not run; Toast::show then tries
        // build, which does nothing either.
        bool live = false;
        ui::with_ui_up([&] { live = this->live(); });
        return live;
    }

    // Every change of the elements happens under the UI lock, so the draw
    // hook never lays out or draws a document halfway through a change.
    void build() override {
        ui::with_ui_up([&] {
            // Replaces the id of a context lost with the UI. Toast::show calls build only after
            // built() returned false.
            context_ = ui::create_context();
            context_.open();
            context_.set_captures_input(false);
            context_.set_captures_mouse(false);
            ui::Element* anchor = context_.create_element<ui::Element>(context_.get_root_element());
            anchor->set_position(ui::Position::Absolute);
            anchor->set_left(32);
            anchor->set_bottom(32);
            box_ = context_.create_element<ui::Element>(anchor);
            box_->set_padding(16);
            box_->set_border_width(ui::theme::border::width);
            box_->set_border_radius(ui::theme::border::radius_lg);
            box_->set_border_color(color::WhiteA20);
            box_->set_background_color(color::ModalOverlay);
            label_ = context_.create_element<ui::Label>(box_, ui::LabelStyle::Large);
            context_.close();
        });
    }

    void set(const std::string& text, Border border) override {
        ui::with_ui_up([&] {
            // Tested before open, so the early return leaves no context open and box_ and label_
            // are not used after their context is gone.
            if (!live())
                return;
            context_.open();
            label_->set_text(text);
            box_->set_border_color(border == Border::Danger ? color::Danger : color::WhiteA20);
            context_.close();
        });
    }

    bool shown() const override {
        bool on_screen = false;
        ui::with_ui_up([&] { on_screen = live() && ui::is_context_shown(context_); });
        return on_screen;
    }

    void show() override {
        ui::with_ui_up([&] {
            // Tested again because the caller's shown() took and released the UI lock on its own.
            if (live() && !ui::is_context_shown(context_))
                ui::show_context(context_, "");
        });
    }

    void hide() override {
        ui::with_ui_up([&] {
            if (live() && ui::is_context_shown(context_))
                ui::hide_context(context_);
        });
    }

private:
    // Under the UI lock: the context exists (the UI's deinit destroys every context).
    bool live() const { return context_ != ui::ContextId::null() && context_.is_live(); }

    // Keeps its old value after the UI destroyed the context, which is why live() asks is_live()
    // as well as comparing with null.
    mutable ui::ContextId context_ = ui::ContextId::null();
    ui::Element* box_ = nullptr;
    ui::Label* label_ = nullptr;
};

}  // namespace

std::unique_ptr<Surface> make_ui_surface() { return std::make_unique<UiSurface>(); }

}  // namespace phc::savestate::toast
