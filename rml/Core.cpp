// Start-up and shut-down, the global interfaces, logging, files, fonts,
// the element factory and plug-in notifications.

#include "rml/Core.h"

#include "rml/Controls.h"
#include "rml/Internal.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace Rml {

// Keeps one process-wide state object, built on first use, and implements the library's global
// functions on top of it. Contexts, plug-ins, instancers and the interface pointers live in that
// object, so plug-ins and instancers can be registered before Initialise runs. Contexts are owned
// by it, while plug-ins, instancers and interfaces are held as plain pointers that the caller must
// keep alive. The factory tries a registered instancer first and then the built-in element
// classes, and announces each element it makes to the plug-ins.
detail::CoreState& detail::core() {
    static CoreState state;
    return state;
}

// The start point is a function-local static, so time counts from the first call, which returns
// about zero. The steady clock keeps it from jumping when the system time is changed.
double SystemInterface::GetElapsedTime() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
// The prefix table is indexed by the numeric value of the type, so its order must follow the
// LogType enum. Debug messages are dropped but still reported as handled.
bool SystemInterface::LogMessage(LogType type, const String& message) {
    static const char* names[] = {"", "[ERROR] ", "[ASSERT] ", "[WARN] ", "[INFO] ", "[DEBUG] "};
    if (type == LogType::Debug)
        return true;
    std::fprintf(stderr, "[rml] %s%s\n", names[int(type)], message.c_str());
    return true;
}

// Text beyond 2047 characters is cut off by vsnprintf. The result goes to whichever system
// interface is installed at the time of the call.
void Log::Message(Type type, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    GetSystemInterface()->LogMessage(type, buffer);
}

// Binary mode keeps line endings as they are in the file. On failure the output string is left
// untouched. An empty file counts as success: streaming no characters sets the fail bit on the
// string stream, not on the file that is tested here.
bool ReadFile(const String& path, String& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad())
        return false;
    out = s.str();
    return true;
}

bool Initialise() {
    auto& c = detail::core();
    if (c.initialised)
        return true;
    c.initialised = true;
    for (Plugin* p : c.plugins)
        p->OnInitialise();
    return true;
}

// Contexts are destroyed while the plug-ins are still listed, so notifications sent during that
// destruction still find them. The render pointer is cleared only after contexts and fonts are
// gone, so those steps can still reach it. Plug-ins are forgotten, not deleted.
void Shutdown() {
    auto& c = detail::core();
    for (auto& ctx : c.contexts)
        for (Plugin* p : c.plugins)
            p->OnContextDestroy(ctx.get());
    c.contexts.clear();
    for (Plugin* p : c.plugins)
        p->OnShutdown();
    c.plugins.clear();
    detail::shutdown_fonts();
    c.instancers.clear();
    c.listener_instancers.clear();
    c.initialised = false;
    c.render = nullptr;
    c.system = &c.default_system;
}

bool IsInitialised() { return detail::core().initialised; }
// Passing null puts the built-in interface back.
void SetSystemInterface(SystemInterface* s) { detail::core().system = s ? s : &detail::core().default_system; }
SystemInterface* GetSystemInterface() { return detail::core().system; }
void SetRenderInterface(RenderInterface* r) { detail::core().render = r; }
RenderInterface* GetRenderInterface() { return detail::core().render; }

// Names are unique: a duplicate logs an error and returns null. Without an interface of its own,
// the context gets the global one as it stands at this moment, so SetRenderInterface has to come
// first.
Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface) {
    auto& c = detail::core();
    if (GetContext(name)) {
        Log::Message(Log::Type::Error, "a context named '%s' exists already", name.c_str());
        return nullptr;
    }
    c.contexts.push_back(std::make_unique<Context>(name, dimensions, render_interface ? render_interface : c.render));
    // The list holds unique pointers, so this raw pointer stays valid when the list grows, until
    // RemoveContext or Shutdown.
    Context* ctx = c.contexts.back().get();
    for (Plugin* p : c.plugins)
        if (p->GetEventClasses() & Plugin::EVT_BASIC)
            p->OnContextCreate(ctx);
    return ctx;
}
Context* GetContext(const String& name) {
    for (auto& ctx : detail::core().contexts)
        if (ctx->GetName() == name)
            return ctx.get();
    return nullptr;
}
int GetNumContexts() { return int(detail::core().contexts.size()); }
bool RemoveContext(const String& name) {
    auto& list = detail::core().contexts;
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->GetName() == name) {
            // Plug-ins are told before the erase, while the context is still alive.
            for (Plugin* p : detail::core().plugins)
                if (p->GetEventClasses() & Plugin::EVT_BASIC)
                    p->OnContextDestroy(it->get());
            list.erase(it);
            return true;
        }
    return false;
}

// Null and repeated registrations are ignored. A plug-in that arrives after Initialise gets its
// OnInitialise here, since the loop there has already run.
void RegisterPlugin(Plugin* plugin) {
    auto& c = detail::core();
    if (!plugin || std::find(c.plugins.begin(), c.plugins.end(), plugin) != c.plugins.end())
        return;
    c.plugins.push_back(plugin);
    if (c.initialised)
        plugin->OnInitialise();
}
// Only drops the pointer; OnShutdown is not called, and an unknown plug-in changes nothing.
void UnregisterPlugin(Plugin* plugin) {
    auto& p = detail::core().plugins;
    p.erase(std::remove(p.begin(), p.end(), plugin), p.end());
}
const std::vector<Plugin*>& GetPlugins() { return detail::core().plugins; }

void detail::notify_document_load(ElementDocument* document) {
    for (Plugin* p : core().plugins)
        if (p->GetEventClasses() & Plugin::EVT_DOCUMENT)
            p->OnDocumentLoad(document);
}
void detail::notify_element_create(Element* element) {
    for (Plugin* p : core().plugins)
        if (p->GetEventClasses() & Plugin::EVT_ELEMENT)
            p->OnElementCreate(element);
}
void detail::notify_element_destroy(Element* element) {
    for (Plugin* p : core().plugins)
        if (p->GetEventClasses() & Plugin::EVT_ELEMENT)
            p->OnElementDestroy(element);
}

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight) {
    return detail::load_font_file(file_path, fallback_face, uint16_t(weight));
}
bool LoadFontFaceAs(const String& file_path, const String& family, bool fallback_face) {
    // The 0 fills the weight argument, which comes before the family name.
    return detail::load_font_file(file_path, fallback_face, 0, family);
}
bool LoadFontFace(const std::vector<byte>& data, const String& family, Style::FontStyle style, Style::FontWeight weight,
                  bool fallback_face) {
    return detail::load_font_data(data, family, style, uint16_t(weight), fallback_face);
}
void ReleaseTextures() { detail::release_font_textures(); }

// ---- Factory ----

void Factory::RegisterElementInstancer(const String& tag, ElementInstancer* instancer) {
    detail::core().instancers[tag] = instancer;
}
ElementInstancer* Factory::GetElementInstancer(const String& tag) {
    auto& m = detail::core().instancers;
    auto it = m.find(tag);
    return it == m.end() ? nullptr : it->second;
}

// The instancer is looked up by instancer_name, but the built-in classes are chosen by tag. An
// instancer that returns null falls through to them, and an unlisted tag becomes a plain Element.
ElementPtr Factory::InstanceElement(Element* parent, const String& instancer_name, const String& tag,
                                    const XMLAttributes& attributes) {
    ElementPtr e;
    if (ElementInstancer* inst = GetElementInstancer(instancer_name)) {
        e = inst->InstanceElement(parent, tag, attributes);
        if (e)
            e->SetInstancer(inst);
    }
    if (!e) {
        if (tag == "body")
            e = std::make_unique<ElementDocument>(tag);
        else if (tag == "input")
            e = std::make_unique<ElementFormControlInput>(tag);
        else if (tag == "select")
            e = std::make_unique<ElementFormControlSelect>(tag);
        else if (tag == "img")
            e = std::make_unique<ElementImage>(tag);
        else if (tag == "svg")
            e = std::make_unique<ElementSvg>(tag);
        else if (tag == "#text")
            e = std::make_unique<ElementText>();
        else
            e = std::make_unique<Element>(tag);
    }
    // Applied whichever way the element was made, and before the notification, so plug-ins see an
    // element that already has its attributes.
    e->SetAttributes(attributes);
    detail::notify_element_create(e.get());
    return e;
}

void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) {
    auto& l = detail::core().listener_instancers;
    if (instancer)
        l.push_back(instancer);
}
// Searches from the newest registration to the oldest; the first instancer to return a listener
// wins.
EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
    auto& l = detail::core().listener_instancers;
    for (auto it = l.rbegin(); it != l.rend(); ++it)
        if (EventListener* listener = (*it)->InstanceEventListener(value, element))
            return listener;
    return nullptr;
}

SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetString(const String& text, const String& source) {
    return std::make_shared<StyleSheetContainer>(StyleSheet::Parse(text, source));
}
SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetFile(const String& path) {
    String text;
    if (!ReadFile(path, text)) {
        Log::Message(Log::Type::Error, "cannot read style sheet '%s'", path.c_str());
        return nullptr;
    }
    return std::make_shared<StyleSheetContainer>(StyleSheet::Parse(text, path));
}

bool Factory::InstanceElementText(Element* parent, const String& rml, const String& source) {
    return detail::parse_markup(parent, rml, source, nullptr, false);
}

}  // namespace Rml
