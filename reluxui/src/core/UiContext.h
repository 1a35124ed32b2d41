#pragma once
// UI contexts: the registry of contexts (one document plus the elements and
// styles kept for it), the thread's open context, the resource store, the
// updates and texts queued for the next UI pass, and the fatal context error.
// The UI pass (show, hide, process_updates per frame) lives with the UI state.

#include "reluxui/src/core/ResourceId.h"
#include "rml/Rml.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace reluxui {

class Style;
class Element;
class Document;

enum class ContextErrorType : uint32_t {
    OpenWithoutClosing = 0,
    OpenInvalidContext = 1,
    CloseWithoutOpen = 2,
    CloseWrongContext = 3,
    DestroyInvalidContext = 4,
    GetContextWithoutOpen = 5,
    AddResourceWithoutOpen = 6,
    AddResourceToWrongContext = 7,
    UpdateElementWithoutContext = 8,
    UpdateElementInWrongContext = 9,
    SetTextElementWithoutContext = 10,
    SetTextElementInWrongContext = 11,
    GetResourceWithoutOpen = 12,
    GetResourceFailed = 13,
    DestroyResourceWithoutOpen = 14,
    DestroyResourceInWrongContext = 15,
    DestroyResourceNotFound = 16,
    GetDocumentInvalidContext = 17,
    GetAutofocusInvalidContext = 18,
    SetAutofocusInvalidContext = 19,
    InternalError = 20,
};

// The text of an error code ("Unknown UI context error" for any other value).
const char* context_error_text(ContextErrorType type);

struct ContextId {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    uint32_t slot_map_key = kNone;

    static ContextId null() { return ContextId{kNone}; }
    bool operator==(const ContextId&) const = default;

    // Makes this the calling thread's open context, waiting while another
    // thread has it open. Fatal when the thread has any context open already
    // (this one included) or the id is not live.
    void open();
    // Closes the thread's open context; fatal when none or another one is open.
    void close();
    // Opens unless the thread already has this context open; true when it opened.
    bool open_if_not_already();

    // Resources: every call needs this context open on the calling thread.
    ResourceId create_resource_impl(bool is_element);
    Style* add_resource_impl(ResourceId id, std::unique_ptr<Style>&& object);
    // Gives back an id whose object was never stored (its constructor threw).
    void abandon_resource_impl(ResourceId id);
    // The one way elements are made: T is constructed with (id, args...). A
    // constructor that throws leaves nothing behind: its element has left its
    // parent, and the id is given back before the exception goes on.
    template <typename T, typename... Args>
    T* create_element(Args&&... args) {
        ResourceId id = create_resource_impl(true);
        std::unique_ptr<T> made;
        try {
            made = std::make_unique<T>(id, std::forward<Args>(args)...);
        } catch (...) {
            abandon_resource_impl(id);
            throw;
        }
        return static_cast<T*>(add_resource_impl(id, std::move(made)));
    }
    Style* create_style();
    void add_loose_element(Element* element);
    void queue_element_update(ResourceId id);
    void queue_set_text(Element* element, std::string&& text);
    // Delivers the queued updates and applies the queued texts (UI pass only).
    void process_updates();
    void destroy_resource(ResourceId id);
    void destroy_resource(Element* element);
    void destroy_resource(Style* style);
    void clear_children();
    // The element of this context whose id matches the document layer's focus.
    Element* get_focused_element();

    // Settings (registry lock only; the context need not be open).
    bool captures_input();
    bool captures_mouse();
    void set_captures_input(bool captures);
    void set_captures_mouse(bool captures);
    Document* get_root_element();
    Rml::ElementDocument* get_document();
    Element* get_autofocus_element();
    void set_autofocus_element(Element* element);
    Element* get_last_focused_element();
    // Whether the id names a context that exists (registry lock only).
    bool is_live();
};

// Contexts over a document loaded from a file, over an existing document
// (null: the placeholder), and over a new empty document (every screen's form).
ContextId create_context(const std::filesystem::path& path);
ContextId create_context(Rml::ElementDocument* document);
ContextId create_context();
void destroy_context(ContextId id);
// Destroys every context; only while no other thread has a context open.
void destroy_all_contexts();
ContextId get_context_from_document(Rml::ElementDocument* document);

// Closes the thread's open context and returns it (none when nothing was open).
ContextId try_close_current_context();
ContextId get_current_context();
Style* get_resource_from_current_context(uint32_t key);

// Shows "Fatal error in mod - <text>." and ends the process with status 1.
[[noreturn]] void context_error(ContextId id, ContextErrorType type);

// The merged base style sheet every document gets (filled by init_styling).
std::shared_ptr<Rml::StyleSheetContainer> get_base_style_sheet();
void set_base_style_sheet(std::shared_ptr<Rml::StyleSheetContainer> sheet);

}  // namespace reluxui
