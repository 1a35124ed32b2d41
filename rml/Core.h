#pragma once
// Start-up and shut-down of the layer, the global interfaces, fonts, the
// element factory with custom tags, and plug-ins.

#include "rml/Context.h"
#include "rml/RenderInterface.h"

namespace Rml {

// Makes elements for a tag.
class ElementInstancer {
public:
    virtual ~ElementInstancer() = default;
    virtual ElementPtr InstanceElement(Element* parent, const String& tag, const XMLAttributes& attributes) = 0;
    virtual void ReleaseElement(Element* element) { delete element; }
};
template <typename T>
class ElementInstancerGeneric : public ElementInstancer {
public:
    ElementPtr InstanceElement(Element*, const String& tag, const XMLAttributes&) override {
        return std::make_unique<T>(tag);
    }
};

class Plugin {
public:
    enum EventClasses {
        EVT_BASIC = 1 << 0,
        EVT_DOCUMENT = 1 << 1,
        EVT_ELEMENT = 1 << 2,
        EVT_ALL = EVT_BASIC | EVT_DOCUMENT | EVT_ELEMENT
    };
    virtual ~Plugin() = default;
    virtual int GetEventClasses() { return EVT_ALL; }
    virtual void OnInitialise() {}
    virtual void OnShutdown() {}
    virtual void OnContextCreate(Context*) {}
    virtual void OnContextDestroy(Context*) {}
    virtual void OnDocumentOpen(Context*, const String& document_path) {}
    // After a document is loaded or created, before its first update.
    virtual void OnDocumentLoad(ElementDocument*) {}
    virtual void OnDocumentUnload(ElementDocument*) {}
    virtual void OnElementCreate(Element*) {}
    virtual void OnElementDestroy(Element*) {}
};

class Factory {
public:
    // Registers the instancer of a tag (the caller keeps it alive); replaces built-ins.
    static void RegisterElementInstancer(const String& tag, ElementInstancer* instancer);
    static ElementInstancer* GetElementInstancer(const String& tag);
    // Makes an element of the tag with the attributes applied; never null.
    static ElementPtr InstanceElement(Element* parent, const String& instancer, const String& tag,
                                      const XMLAttributes& attributes);
    static void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
    static EventListener* InstanceEventListener(const String& value, Element* element);
    static SharedPtr<StyleSheetContainer> InstanceStyleSheetString(const String& text,
                                                                   const String& source = "[string]");
    static SharedPtr<StyleSheetContainer> InstanceStyleSheetFile(const String& path);
    // Parses markup into children of parent; false when the markup had errors (what parsed is kept).
    static bool InstanceElementText(Element* parent, const String& rml, const String& source = "[inner rml]");
};

bool Initialise();
void Shutdown();
bool IsInitialised();
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr);
Context* GetContext(const String& name);
int GetNumContexts();
bool RemoveContext(const String& name);
void RegisterPlugin(Plugin* plugin);
void UnregisterPlugin(Plugin* plugin);
const std::vector<Plugin*>& GetPlugins();
// Loads a font face; fallback faces serve characters the chosen face lacks.
bool LoadFontFace(const String& file_path, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto);
// Loads a font file under the given family name instead of the one the file
// carries; style and weight are the file's own. (A name of its own: with a
// LoadFontFace overload, a family given as a C string would pick the
// fallback_face parameter.)
bool LoadFontFaceAs(const String& file_path, const String& family, bool fallback_face = false);
bool LoadFontFace(const std::vector<byte>& data, const String& family, Style::FontStyle style, Style::FontWeight weight,
                  bool fallback_face = false);
// Drops every texture the layer made (glyph atlas, images).
void ReleaseTextures();

// Reads a whole file; false when it cannot.
bool ReadFile(const String& path, String& out);

}  // namespace Rml
