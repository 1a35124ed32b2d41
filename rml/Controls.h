#pragma once
// Form controls and replaced elements: input (text, password, checkbox,
// radio), select with its options, img and svg.

#include "rml/Element.h"

namespace Rml {

class ElementFormControl : public Element {
public:
    using Element::Element;
    String GetName() const { return GetAttribute<String>("name", ""); }
    virtual String GetValue() const { return GetAttribute<String>("value", ""); }
    virtual void SetValue(const String& value) { SetAttribute("value", value); }
    bool IsDisabled() const { return HasAttribute("disabled"); }
    void SetDisabled(bool disable);
    void OnAttributeChange(const ElementAttributes& changed) override;
};

// input: text and password edit a value with a caret; checkbox and radio toggle.
class ElementFormControlInput : public ElementFormControl {
public:
    explicit ElementFormControlInput(const String& tag);
    ~ElementFormControlInput() override;
    String GetValue() const override;
    void SetValue(const String& value) override;
    const String& GetType() const { return type_; }
    bool IsTextType() const { return type_ == "text" || type_ == "password"; }
    int GetCaretIndex() const { return int(caret_); }
    // The text shown: the value, or bullets for a password.
    String GetDisplayText() const;
    void OnAttributeChange(const ElementAttributes& changed) override;
    void ProcessDefaultAction(Event& event) override;
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void RenderContent(Vector2f border_origin, const Matrix4f* transform) override;

private:
    void InsertText(const String& text);
    void DeleteRange(size_t from, size_t to);
    void EmitChange();
    String type_ = "text";
    size_t caret_ = 0;  // byte index into the value
    bool updating_value_ = false;
};

// select: its option children move into a generated "selectbox"; "selectvalue"
// shows the chosen option (pseudo-class checked while the box is open) and
// "selectarrow" sits at the end.
class ElementFormControlSelect : public ElementFormControl {
public:
    explicit ElementFormControlSelect(const String& tag);
    String GetValue() const override;
    void SetValue(const String& value) override;
    int GetSelection() const { return selection_; }
    void SetSelection(int index);
    int GetNumOptions();
    Element* GetOption(int index);
    int Add(const String& rml, const String& value, int before = -1, bool selectable = true);
    void Remove(int index);
    void RemoveAll();
    bool IsSelectBoxVisible() const { return box_open_; }
    void ShowSelectBox();
    void HideSelectBox();
    void ProcessDefaultAction(Event& event) override;
    void OnChildAdd(Element* child) override;
    void OnUpdate() override;

private:
    void MoveOptions();
    void SetSelectionInternal(int index, bool emit);
    Element* value_element_ = nullptr;
    Element* arrow_element_ = nullptr;
    Element* box_element_ = nullptr;
    int selection_ = -1;
    bool box_open_ = false;
    bool moving_ = false;
};

// img: an image from "src" (resolved against the document), drawn at its size.
class ElementImage : public Element {
public:
    explicit ElementImage(const String& tag) : Element(tag) {}
    ~ElementImage() override;
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void OnAttributeChange(const ElementAttributes& changed) override;
    void RenderContent(Vector2f border_origin, const Matrix4f* transform) override;

private:
    void Load();
    TextureHandle texture_ = 0;
    Vector2i dimensions_;
    bool loaded_ = false, failed_ = false;
};

// svg: an SVG file from "src", rasterised at the element's size and tinted by image-color.
class ElementSvg : public Element {
public:
    explicit ElementSvg(const String& tag) : Element(tag) {}
    ~ElementSvg() override;
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void OnAttributeChange(const ElementAttributes& changed) override;
    void RenderContent(Vector2f border_origin, const Matrix4f* transform) override;
    // Rasterises to RGBA at the size; false when the file is not a valid SVG.
    static bool Rasterise(const String& path, int width, int height, std::vector<byte>& rgba,
                          Vector2f* intrinsic = nullptr);

private:
    void Release();
    String path_;
    Vector2f intrinsic_;
    bool intrinsic_known_ = false, failed_ = false;
    TextureHandle texture_ = 0;
    Vector2i texture_size_;
};

}  // namespace Rml
