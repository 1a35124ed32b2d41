// Form controls (text and password inputs with a caret, checkboxes, radio
// buttons, select with options) and the replaced elements img and svg.

#include "rml/Controls.h"

#include "rml/Internal.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>

namespace Rml {

namespace detail {
Colourb with_opacity(Colourb c, float opacity);
void draw(std::vector<Vertex>& v, std::vector<int>& i, TextureHandle texture);
// Within these controls, texture 0 goes with plain colour fills such as the caret and the check
// mark, and the uv {0, 0, 1, 1} spreads a whole image over the rectangle.
void draw_rect(Rectanglef r, Colourb colour, const float radius[4], TextureHandle texture, Rectanglef uv);
}  // namespace detail

// Only the attribute is touched here. The pseudo-class and the loss of focus follow from
// OnAttributeChange, so setting the attribute in markup and calling this method end in the same
// state.
void ElementFormControl::SetDisabled(bool disable) {
    if (disable)
        SetAttribute("disabled", String());
    else
        RemoveAttribute("disabled");
}
// Presence of the attribute is what disables, whatever its value, which is why HasAttribute is
// asked rather than the changed value. A control that holds the focus gives it up when it becomes
// disabled, since ProcessDefaultAction would ignore its keys from then on.
void ElementFormControl::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("disabled")) {
        SetPseudoClass("disabled", HasAttribute("disabled"));
        if (HasAttribute("disabled") && GetContext() && GetContext()->GetFocusElement() == this)
            Blur();
    }
}

// ---- input ----

ElementFormControlInput::ElementFormControlInput(const String& tag) : ElementFormControl(tag) {
    // OnAttributeChange swaps the type class only when a type attribute changes, so an input
    // written without one needs its class from here.
    SetClass("text", true);
}
ElementFormControlInput::~ElementFormControlInput() = default;

// A checkbox or radio button without a value attribute reports "on", as in HTML forms. The value
// says nothing about whether it is checked; that is held by the checked attribute.
String ElementFormControlInput::GetValue() const {
    if (type_ == "checkbox" || type_ == "radio")
        return GetAttribute<String>("value", "on");
    return GetAttribute<String>("value", "");
}
void ElementFormControlInput::SetValue(const String& value) { SetAttribute("value", value); }

// The base class runs first and handles disabled. Then type, checked and value are each mirrored
// into state that styling, layout and the caret depend on.
void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
    ElementFormControl::OnAttributeChange(changed);
    if (changed.count("type")) {
        // The class of the old type has to go before type_ is overwritten, or the element would
        // keep both classes. A removed or empty type falls back to text.
        SetClass(type_, false);
        type_ = GetAttribute<String>("type", "text");
        if (type_.empty())
            type_ = "text";
        SetClass(type_, true);
        DirtyLayout();
    }
    if (changed.count("checked"))
        SetPseudoClass("checked", HasAttribute("checked"));
    // caret_ is a byte offset into the value and must not lie past its end. A value set from
    // outside puts the caret at the end: "hello" gives 5. Edits made by the control itself raise
    // updating_value_ and keep the caret they have just placed.
    if (changed.count("value") && IsTextType()) {
        String v = GetValue();
        caret_ = std::min(caret_, v.size());
        if (!updating_value_)
            caret_ = v.size();
        DirtyLayout();
    }
}

// A password shows one asterisk per character, not per byte: a two-byte letter gives a single
// asterisk. RenderContent relies on this when it uses a count of characters in the real value as a
// position in the shown text.
String ElementFormControlInput::GetDisplayText() const {
    String v = GetValue();
    if (type_ != "password")
        return v;
    return String(detail::utf8_decode(v).size(), '*');
}

// A text input is sized from its size attribute, held between 1 and 1000, at 0.6 of the font size
// per character plus 2 pixels. With size 20 and a 10 pixel font that is 20 * 10 * 0.6 + 2 = 122
// wide and one line high. Types that are neither text, checkbox nor radio take no space.
bool ElementFormControlInput::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
    if (IsTextType()) {
        float size = float(GetAttribute<int>("size", 20));
        dimensions = {std::clamp(size, 1.f, 1000.f) * computed_.font_size * 0.6f + 2, computed_.line_height};
    } else if (type_ == "checkbox" || type_ == "radio") {
        dimensions = {16, 16};
    } else {
        dimensions = {0, 0};
    }
    ratio = 0;
    return true;
}

void ElementFormControlInput::EmitChange() {
    Dictionary params{{"value", GetValue()}};
    DispatchEvent("change", params);
}

// Typed and pasted text both come through here and go in at the caret. maxlength counts
// characters, while the caret and the insertion work in bytes, hence the decoding and re-encoding.
// A negative maxlength, the default, means no limit.
void ElementFormControlInput::InsertText(const String& text) {
    String v = GetValue();
    caret_ = std::min(caret_, v.size());
    int max_length = GetAttribute<int>("maxlength", -1);
    String insert = text;
    if (max_length >= 0) {
        size_t have = detail::utf8_decode(v).size();
        std::u32string add = detail::utf8_decode(insert);
        // A full input drops the text without a change event. This test also keeps the subtraction
        // below from wrapping around when the value is already longer than the limit.
        if (have >= size_t(max_length))
            return;
        // What does not fit is cut from the end of the new text: with maxlength 5, a value of 3
        // characters and 4 pasted, the first 2 go in.
        add.resize(std::min(add.size(), size_t(max_length) - have));
        insert.clear();
        for (char32_t c : add)
            detail::utf8_append(insert, c);
    }
    v.insert(caret_, insert);
    // The caret moves before the attribute is set, because OnAttributeChange checks it against the
    // new value. Inserting "x" at offset 2 of "abcd" leaves it at 3; without updating_value_ it
    // would jump to 5.
    caret_ += insert.size();
    updating_value_ = true;
    SetAttribute("value", v);
    updating_value_ = false;
    EmitChange();
}

// Removes the bytes from from up to but not including to, and leaves the caret where they were.
// Both ends must lie on character boundaries, which the callers get from utf8_prev and utf8_next.
// An empty or out-of-range span changes nothing and sends no event.
void ElementFormControlInput::DeleteRange(size_t from, size_t to) {
    String v = GetValue();
    if (from >= to || to > v.size())
        return;
    v.erase(from, to - from);
    caret_ = from;
    updating_value_ = true;
    SetAttribute("value", v);
    updating_value_ = false;
    EmitChange();
}

// Turns clicks, typed text and keys into edits. Checkboxes and radio buttons react to clicks
// alone; text types handle textinput and keydown. Each edit ends in a change event, while pure
// caret moves send none.
void ElementFormControlInput::ProcessDefaultAction(Event& event) {
    if (IsDisabled())
        return;
    if (event.GetTargetElement() != this)
        return;
    const String& type = event.GetType();
    if (type == "click" && (type_ == "checkbox" || type_ == "radio")) {
        if (type_ == "checkbox") {
            if (HasAttribute("checked"))
                RemoveAttribute("checked");
            else
                SetAttribute("checked", String());
        } else if (!HasAttribute("checked")) {
            // Radio buttons of one name in one document exclude each other.
            if (ElementDocument* d = GetOwnerDocument()) {
                // The others are cleared before this one is checked, and EmitChange is called for
                // the clicked button only. A button without an owner document has no group to
                // clear.
                ElementList all;
                d->GetElementsByTagName(all, "input");
                for (Element* e : all)
                    if (e != this && e->GetAttribute<String>("type", "") == "radio" &&
                        e->GetAttribute<String>("name", "") == GetName())
                        e->RemoveAttribute("checked");
            }
            SetAttribute("checked", String());
        } else {
            // A click on a radio button that is already checked neither unchecks it nor sends a
            // change event.
            return;
        }
        EmitChange();
        return;
    }
    if (!IsTextType())
        return;
    if (type == "textinput") {
        InsertText(event.GetParameter<String>("text", ""));
    } else if (type == "keydown") {
        String v = GetValue();
        // The cases below pass caret_ into v as an offset, so it is brought within the value
        // first.
        caret_ = std::min(caret_, v.size());
        int key = event.GetParameter<int>("key_identifier", 0);
        bool ctrl = event.GetParameter<bool>("ctrl_key", false);
        switch (key) {
            case Input::KI_LEFT:
                // With ctrl the left and right keys go straight to the start or end of the text,
                // not word by word. A caret move alters no attribute, so these cases call
                // DirtyLayout themselves.
                caret_ = ctrl ? 0 : detail::utf8_prev(v, caret_);
                DirtyLayout();
                break;
            case Input::KI_RIGHT:
                caret_ = ctrl ? v.size() : detail::utf8_next(v, caret_);
                DirtyLayout();
                break;
            case Input::KI_HOME:
                caret_ = 0;
                DirtyLayout();
                break;
            case Input::KI_END:
                caret_ = v.size();
                DirtyLayout();
                break;
            case Input::KI_BACK:
                if (caret_ > 0)
                    DeleteRange(detail::utf8_prev(v, caret_), caret_);
                break;
            case Input::KI_DELETE:
                if (caret_ < v.size())
                    DeleteRange(caret_, detail::utf8_next(v, caret_));
                break;
            case Input::KI_RETURN:
            case Input::KI_NUMPADENTER:
                // Return leaves the text as it is. Listeners tell it from an edit by the linebreak
                // parameter, which EmitChange does not send.
                DispatchEvent("change", {{"value", GetValue()}, {"linebreak", true}});
                break;
            case Input::KI_C:
            case Input::KI_X:
                // There is no text selection, so copy and cut take the whole value. A password is
                // neither copied nor cut, which keeps its real text off the clipboard.
                if (ctrl && type_ != "password") {
                    GetSystemInterface()->SetClipboardText(v);
                    if (key == Input::KI_X) {
                        caret_ = 0;
                        updating_value_ = true;
                        SetAttribute("value", String());
                        updating_value_ = false;
                        EmitChange();
                    }
                }
                break;
            case Input::KI_V:
                if (ctrl) {
                    String clip;
                    GetSystemInterface()->GetClipboardText(clip);
                    String clean;
                    // Control characters are dropped so that a paste stays on one line: "a",
                    // newline, "b" becomes "ab". The cast to unsigned matters where char is
                    // signed, as the bytes of a multi-byte UTF-8 character would otherwise compare
                    // as negative and be lost.
                    for (char c : clip)
                        if ((unsigned char)c >= 0x20 && c != 0x7F)
                            clean += c;
                    // InsertText can send a change event even for an empty string, so a clipboard
                    // with nothing usable stops here.
                    if (!clean.empty())
                        InsertText(clean);
                }
                break;
            default:
                break;
        }
    }
}

void ElementFormControlInput::RenderContent(Vector2f border_origin, const Matrix4f* transform) {
    if (!IsTextType()) {
        if (HasAttribute("checked")) {
            // The check mark is a centred square of half the content size: in a box of 16 pixels
            // it starts 4 in and is 8 wide.
            Vector2f c = border_origin + box_.GetPosition(BoxArea::Content);
            Vector2f s = box_.content;
            detail::draw_rect({c.x + s.x * 0.25f, c.y + s.y * 0.25f, s.x * 0.5f, s.y * 0.5f},
                              detail::with_opacity(computed_.color, computed_.opacity), nullptr, 0, {0, 0, 1, 1});
        }
        return;
    }
    const ComputedValues& v = computed_;
    detail::FontHandle font = detail::get_font(v.font_family, v.font_style, v.font_weight, v.font_size);
    const detail::FontMetrics& m = detail::font_metrics(font);
    Vector2f c = border_origin + box_.GetPosition(BoxArea::Content);
    // The spare line height is split evenly above and below the glyphs. With a line height of 20,
    // ascent 12 and descent 4, the baseline lies (20 - 16) / 2 + 12 = 14 below the content top.
    float baseline = c.y + (v.line_height - m.ascent - m.descent) / 2 + m.ascent;
    std::u32string shown = detail::utf8_decode(GetDisplayText());
    String value = GetValue();
    // Converts the caret from a byte offset in the value to a count of characters, the unit the
    // shown text is indexed by.
    size_t caret_chars = detail::utf8_decode(value.substr(0, std::min(caret_, value.size()))).size();
    // The caret position is the width of the text before it, and it also decides the scroll. In a
    // box 100 wide with the caret at 130, the scroll is 31 and the caret is drawn at 99, its one
    // pixel still inside.
    float caret_x = detail::measure_text(
        font, std::u32string_view(shown).substr(0, std::min(caret_chars, shown.size())), v.letter_spacing);
    // Keep the caret inside the box by scrolling the text.
    float scroll = std::max(0.f, caret_x - box_.content.x + 1);
    std::vector<detail::TextGeometry> geometry;
    detail::generate_text(font, shown, Vector2f(c.x - scroll, baseline), detail::with_opacity(v.color, v.opacity),
                          v.letter_spacing, geometry);
    // The text scrolled out of the box is cut at its padding box.
    Vector2f pp = border_origin + box_.GetPosition(BoxArea::Padding);
    Vector2f ps = box_.GetSize(BoxArea::Padding);
    detail::clip_content({pp.x, pp.y, ps.x, ps.y}, transform);
    for (auto& g : geometry)
        detail::draw(g.vertices, g.indices, g.texture);
    if (IsPseudoClassSet("focus"))
        detail::draw_rect({c.x + caret_x - scroll, c.y, 1, v.line_height},
                          detail::with_opacity(v.caret_color, v.opacity), nullptr, 0, {0, 0, 1, 1});
}

// ---- select ----

namespace {
// The generated parts of a select forward clicks to it.
struct SelectPart : Element {
    using Element::Element;
};
}  // namespace

// Builds the three parts the other methods use without a null check. The select is positioned
// relative so that the absolute arrow and box are placed against it: the arrow at its top right
// corner, the box right below it at the same width. AppendChild takes ownership; the members are
// plain pointers to children.
ElementFormControlSelect::ElementFormControlSelect(const String& tag) : ElementFormControl(tag) {
    auto set = [](Element* e, PropertyId id, const Property& p) { e->SetBaseProperty(id, p); };
    set(this, PropertyId::Position, Property(int(Style::Position::Relative), Unit::KEYWORD));
    set(this, PropertyId::Display, Property(int(Style::Display::InlineBlock), Unit::KEYWORD));
    value_element_ = AppendChild(std::make_unique<SelectPart>("selectvalue"), false);
    arrow_element_ = AppendChild(std::make_unique<SelectPart>("selectarrow"), false);
    box_element_ = AppendChild(std::make_unique<SelectPart>("selectbox"), false);
    set(value_element_, PropertyId::Display, Property(int(Style::Display::Block), Unit::KEYWORD));
    set(arrow_element_, PropertyId::Display, Property(int(Style::Display::Block), Unit::KEYWORD));
    set(arrow_element_, PropertyId::Position, Property(int(Style::Position::Absolute), Unit::KEYWORD));
    set(arrow_element_, PropertyId::Right, Property(0.f, Unit::PX));
    set(arrow_element_, PropertyId::Top, Property(0.f, Unit::PX));
    set(box_element_, PropertyId::Display, Property(int(Style::Display::Block), Unit::KEYWORD));
    set(box_element_, PropertyId::Position, Property(int(Style::Position::Absolute), Unit::KEYWORD));
    set(box_element_, PropertyId::Top, Property(100.f, Unit::PERCENT));
    set(box_element_, PropertyId::Left, Property(0.f, Unit::PX));
    set(box_element_, PropertyId::Width, Property(100.f, Unit::PERCENT));
    set(box_element_, PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    // The open box lies over the boxes after the select, wherever they are.
    set(box_element_, PropertyId::ZIndex, Property(1.f, Unit::NUMBER));
}

// Options written in markup arrive as direct children of the select and are passed on to the box.
// Those whose parent is already the box are left alone, and moving_ stops MoveOptions from being
// entered again while it shifts children.
void ElementFormControlSelect::OnChildAdd(Element* child) {
    if (child->GetTagName() == "option" && child->GetParentNode() == this && !moving_)
        MoveOptions();
}

// Moves each direct option child into the box in order. The index advances only past other
// children, because removing an option brings the next child into its place.
void ElementFormControlSelect::MoveOptions() {
    moving_ = true;
    for (int i = 0; i < GetNumChildren();) {
        Element* c = GetChild(i);
        if (c->GetTagName() != "option") {
            ++i;
            continue;
        }
        // RemoveChild hands over ownership, so the option is moved with its attributes and content
        // rather than rebuilt.
        ElementPtr owned = RemoveChild(c);
        Element* moved = box_element_->AppendChild(std::move(owned));
        moved->SetBaseProperty(PropertyId::Display, Property(int(Style::Display::Block), Unit::KEYWORD));
        // The first option is selected by default and a later one with the selected attribute
        // takes over. If the second of three has it, the selection goes from 0 to 1 and stays
        // there; if several have it, the last wins.
        if (selection_ < 0 || moved->HasAttribute("selected"))
            SetSelectionInternal(GetNumOptions() - 1, false);
    }
    moving_ = false;
}

int ElementFormControlSelect::GetNumOptions() { return box_element_->GetNumChildren(); }
Element* ElementFormControlSelect::GetOption(int index) { return box_element_->GetChild(index); }

// Reads the value attribute of the selected option, not its text. No selection and an option
// without that attribute both give an empty string.
String ElementFormControlSelect::GetValue() const {
    Element* o = box_element_->GetChild(selection_);
    return o ? o->GetAttribute<String>("value", "") : String();
}

// The first option with this value wins, and a value that no option has clears the selection. No
// change event is sent.
void ElementFormControlSelect::SetValue(const String& value) {
    for (int i = 0; i < GetNumOptions(); ++i)
        if (GetOption(i)->GetAttribute<String>("value", "") == value) {
            SetSelectionInternal(i, false);
            return;
        }
    SetSelectionInternal(-1, false);
}

void ElementFormControlSelect::SetSelection(int index) { SetSelectionInternal(index, false); }

// Every change to which option is selected by value, index or input ends here, keeping the checked
// pseudo-class, the shown markup and the value attribute in step. An index out of range becomes
// -1, meaning none. Only user input passes emit as true.
void ElementFormControlSelect::SetSelectionInternal(int index, bool emit) {
    if (index < -1 || index >= GetNumOptions())
        index = -1;
    // An unchanged index still refreshes everything below. Remove depends on that: after option 0
    // is removed while selected, index 0 stands for a different option.
    bool changed = index != selection_;
    if (Element* old = GetOption(selection_))
        old->SetPseudoClass("checked", false);
    selection_ = index;
    Element* o = GetOption(selection_);
    if (o)
        o->SetPseudoClass("checked", true);
    value_element_->SetInnerRML(o ? o->GetInnerRML() : String());
    // Written straight into the map instead of through SetAttribute, so that the select's own
    // update does not pass as an attribute change from outside.
    attributes_["value"] = GetValue();
    if (changed && emit)
        DispatchEvent("change", {{"value", GetValue()}});
}

// Puts a new option directly into the box and returns its index. It is appended when before names
// no existing option. The first option added to a select without a selection becomes selected,
// with no change event.
int ElementFormControlSelect::Add(const String& rml, const String& value, int before, bool selectable) {
    ElementPtr option = Factory::InstanceElement(nullptr, "option", "option", {{"value", value}});
    if (!selectable)
        option->SetAttribute("disabled", String());
    option->SetInnerRML(rml);
    option->SetBaseProperty(PropertyId::Display, Property(int(Style::Display::Block), Unit::KEYWORD));
    Element* at = GetOption(before);
    if (at)
        box_element_->InsertBefore(std::move(option), at);
    else
        box_element_->AppendChild(std::move(option));
    int index = at ? before : GetNumOptions() - 1;
    // An insertion at or before the selected option shifts it by one: with 2 selected, inserting
    // at 1 makes it 3, so the same option stays selected.
    if (selection_ < 0)
        SetSelectionInternal(index, false);
    else if (at && before <= selection_)
        ++selection_;
    return index;
}

void ElementFormControlSelect::Remove(int index) {
    Element* o = GetOption(index);
    if (!o)
        return;
    // The returned owner is discarded here, which destroys the option; o must not be used
    // afterwards.
    box_element_->RemoveChild(o);
    // When the selected option goes, the first remaining one takes over, or none if the box is
    // empty. Removing an earlier one shifts the index: with 3 selected, removing 1 leaves 2. No
    // change event is sent in either case.
    if (index == selection_)
        SetSelectionInternal(GetNumOptions() > 0 ? 0 : -1, false);
    else if (index < selection_)
        --selection_;
}

void ElementFormControlSelect::RemoveAll() {
    while (GetNumOptions() > 0)
        box_element_->RemoveChild(GetOption(0));
    SetSelectionInternal(-1, false);
}

// The box is part of the element tree at all times and opening only switches its visibility. The
// value part carries the checked pseudo-class while the box is open, which lets a style sheet tell
// the two states apart.
void ElementFormControlSelect::ShowSelectBox() {
    if (box_open_)
        return;
    box_open_ = true;
    box_element_->SetBaseProperty(PropertyId::Visibility, Property(int(Style::Visibility::Visible), Unit::KEYWORD));
    value_element_->SetPseudoClass("checked", true);
}
// Blur and escape call this whether or not the box is open, and the early return makes the extra
// calls harmless.
void ElementFormControlSelect::HideSelectBox() {
    if (!box_open_)
        return;
    box_open_ = false;
    box_element_->SetBaseProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    value_element_->SetPseudoClass("checked", false);
}

void ElementFormControlSelect::ProcessDefaultAction(Event& event) {
    if (IsDisabled())
        return;
    if (event.GetType() == "click") {
        Element* t = event.GetTargetElement();
        // A click may land on an element nested in an option, so the search climbs from the target
        // up to the select. A disabled option closes the box without being selected. A click
        // anywhere else in the select toggles the box.
        for (Element* e = t; e && e != this; e = e->GetParentNode()) {
            if (e->GetTagName() == "option" && e->GetParentNode() == box_element_) {
                if (!e->HasAttribute("disabled"))
                    SetSelectionInternal(e->GetIndexInParent(), true);
                HideSelectBox();
                return;
            }
        }
        if (box_open_)
            HideSelectBox();
        else
            ShowSelectBox();
    } else if (event.GetType() == "blur") {
        HideSelectBox();
    } else if (event.GetType() == "keydown") {
        int key = event.GetParameter<int>("key_identifier", 0);
        if (box_open_ && (key == Input::KI_UP || key == Input::KI_DOWN)) {
            // The selection stops at both ends: with three options and 2 selected, down gives 3,
            // held to 2, and no change event follows. The inner max keeps the upper bound from
            // falling below the lower one when there are no options.
            int next = std::clamp(selection_ + (key == Input::KI_DOWN ? 1 : -1), 0, std::max(0, GetNumOptions() - 1));
            SetSelectionInternal(next, true);
        } else if (key == Input::KI_ESCAPE) {
            HideSelectBox();
        }
    }
}

void ElementFormControlSelect::OnUpdate() {
    // Options filled after they were added show once their markup is there.
    Element* o = GetOption(selection_);
    // The markup is compared before it is set, because replacing it on every update would count as
    // a change each time and the context's change count would never come to rest.
    String rml = o ? o->GetInnerRML() : String();
    if (value_element_->GetInnerRML() != rml)
        value_element_->SetInnerRML(rml);
}

// ---- img ----

ElementImage::~ElementImage() {
    // The texture belongs to this element and can only be given back through a render interface,
    // which may be absent.
    if (texture_ && GetRenderInterface())
        GetRenderInterface()->ReleaseTexture(texture_);
}

void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    // Any of the three attributes drops the texture and clears both flags, so that the next layout
    // or render calls Load afresh. Clearing failed_ gives a new src its chance after an earlier
    // failure.
    if (changed.count("src") || changed.count("width") || changed.count("height")) {
        if (texture_ && GetRenderInterface())
            GetRenderInterface()->ReleaseTexture(texture_);
        texture_ = 0;
        loaded_ = failed_ = false;
        DirtyLayout();
    }
}

// Loads on first need, from layout or from rendering, whichever comes first. A failure is
// remembered too, so a missing file is not tried again on every frame.
void ElementImage::Load() {
    if (loaded_ || failed_)
        return;
    RenderInterface* ri = GetRenderInterface();
    String src = GetAttribute<String>("src", "");
    if (!ri || src.empty()) {
        failed_ = true;
        return;
    }
    // A src is resolved through the owner document; an element without one uses it as written.
    String path = GetOwnerDocument() ? GetOwnerDocument()->ResolvePath(src) : src;
    if (ri->LoadTexture(texture_, dimensions_, path))
        loaded_ = true;
    else
        failed_ = true;
}

bool ElementImage::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
    Load();
    // The width and height attributes each replace one side, while the ratio still comes from the
    // loaded image. A 200 by 100 image with width 50 reports 50 by 100 and a ratio of 2.
    dimensions = {float(GetAttribute<int>("width", dimensions_.x)), float(GetAttribute<int>("height", dimensions_.y))};
    ratio = dimensions_.y > 0 ? float(dimensions_.x) / float(dimensions_.y) : 0;
    return true;
}

void ElementImage::RenderContent(Vector2f border_origin, const Matrix4f*) {
    Load();
    if (!loaded_)
        return;
    Vector2f c = border_origin + box_.GetPosition(BoxArea::Content);
    Colourb colour = detail::with_opacity(computed_.image_color, computed_.opacity);
    detail::draw_rect({c.x, c.y, box_.content.x, box_.content.y}, colour, nullptr, texture_, {0, 0, 1, 1});
}

// ---- svg ----

ElementSvg::~ElementSvg() { Release(); }

// Shared by the destructor, a change of src and a change of size. Clearing the stored size along
// with the handle keeps the two in agreement.
void ElementSvg::Release() {
    if (texture_ && GetRenderInterface())
        GetRenderInterface()->ReleaseTexture(texture_);
    texture_ = 0;
    texture_size_ = {};
}

void ElementSvg::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("src")) {
        Release();
        intrinsic_known_ = failed_ = false;
        DirtyLayout();
    }
}

// Serves two purposes: with width and height 0 it only measures, and with a size it also fills
// rgba with four bytes per pixel. A size outside 1 to 8192 skips the drawing but still returns
// true, leaving rgba untouched, so a caller that needs pixels has to check the buffer.
bool ElementSvg::Rasterise(const String& path, int width, int height, std::vector<byte>& rgba, Vector2f* intrinsic) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        Log::Message(Log::Type::Error, "svg '%s': %s", path.c_str(), error ? error->message : "cannot load");
        if (error)
            g_error_free(error);
        return false;
    }
    gdouble w = 0, h = 0;
    // An SVG sized in percentages has no fixed pixel size. The logical rectangle of the whole
    // document, asked for with a null id, stands in for it; if that fails too, the size stays 0 by
    // 0.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        RsvgRectangle ink, logical;
        if (rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) {
            w = logical.width;
            h = logical.height;
        }
    }
    if (intrinsic)
        *intrinsic = Vector2f(float(w), float(h));
    bool ok = true;
    if (width > 0 && height > 0 && width <= 8192 && height <= 8192) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        RsvgRectangle viewport{0, 0, double(width), double(height)};
        ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
        if (!ok && error) {
            Log::Message(Log::Type::Error, "svg '%s': %s", path.c_str(), error->message);
            g_error_free(error);
        }
        // Cairo requires a flush before the pixels of a surface are read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows may be padded, so they are addressed by the stride and not by width * 4.
        int stride = cairo_image_surface_get_stride(surface);
        rgba.assign(size_t(width) * size_t(height) * 4, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t px;
                // Cairo's ARGB32 pixel is a 32-bit number in native byte order with alpha on top.
                // Copying it whole and shifting gives the right channels on either byte order.
                std::memcpy(&px, data + y * stride + x * 4, 4);
                byte a = byte(px >> 24), r = byte(px >> 16), g = byte(px >> 8), b = byte(px);
                // Cairo stores premultiplied colour; textures take straight alpha.
                size_t o = (size_t(y) * size_t(width) + size_t(x)) * 4;
                // Dividing by alpha undoes the premultiplication: red 64 at alpha 128 becomes 64 *
                // 255 / 128 = 127. Alpha 0 would divide by zero and is written as black, and the
                // min guards the byte against overflow.
                rgba[o] = a ? byte(std::min(255, r * 255 / a)) : 0;
                rgba[o + 1] = a ? byte(std::min(255, g * 255 / a)) : 0;
                rgba[o + 2] = a ? byte(std::min(255, b * 255 / a)) : 0;
                rgba[o + 3] = a;
            }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    g_object_unref(handle);
    return ok;
}

// Measures the file once per src and keeps the result or the failure until src changes. It also
// stores path_, which RenderContent later rasterises from.
bool ElementSvg::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
    if (!intrinsic_known_ && !failed_) {
        String src = GetAttribute<String>("src", "");
        path_ = GetOwnerDocument() ? GetOwnerDocument()->ResolvePath(src) : src;
        std::vector<byte> none;
        if (!src.empty() && Rasterise(path_, 0, 0, none, &intrinsic_))
            intrinsic_known_ = true;
        else
            failed_ = true;
    }
    dimensions = intrinsic_;
    ratio = intrinsic_.y > 0 ? intrinsic_.x / intrinsic_.y : 0;
    return true;
}

void ElementSvg::RenderContent(Vector2f border_origin, const Matrix4f*) {
    // Nothing is drawn until GetIntrinsicDimensions has succeeded, since that call sets path_.
    if (failed_ || !intrinsic_known_)
        return;
    RenderInterface* ri = GetRenderInterface();
    if (!ri)
        return;
    // The image covers the content box, rasterised at most 8192 pixels on a side.
    Vector2f drawn(float(detail::ceil_pixels(box_.content.x)), float(detail::ceil_pixels(box_.content.y)));
    // Each side is capped on its own, while drawn keeps the full size: a box 10000 wide gets a
    // texture of 8192 that is stretched over it.
    Vector2i size(int(std::min(drawn.x, 8192.f)), int(std::min(drawn.y, 8192.f)));
    if (size.x <= 0 || size.y <= 0)
        return;
    // The texture is reused while the size stays the same. A resize rasterises again from the
    // file, so the picture stays sharp, and the old texture is released first.
    if (!texture_ || !(texture_size_ == size)) {
        Release();
        std::vector<byte> rgba;
        // The size check catches a successful return without pixels. failed_ then holds until src
        // changes, which avoids parsing a bad file on every frame.
        if (!Rasterise(path_, size.x, size.y, rgba) || rgba.size() < size_t(size.x) * size_t(size.y) * 4) {
            failed_ = true;
            return;
        }
        // A failed upload is not recorded in failed_, and texture_size_ stays cleared, so the next
        // render tries again.
        if (!ri->GenerateTexture(texture_, rgba.data(), size))
            return;
        texture_size_ = size;
    }
    Vector2f c = border_origin + box_.GetPosition(BoxArea::Content);
    detail::draw_rect({c.x, c.y, drawn.x, drawn.y}, detail::with_opacity(computed_.image_color, computed_.opacity),
                      nullptr, texture_, {0, 0, 1, 1});
}

}  // namespace Rml
