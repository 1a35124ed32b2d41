// The context registry, the thread's open context and the resource store of
// each context. Every misuse ends the process through context_error.

#include "reluxui/src/core/UiContext.h"

#include "corevisor/src/error_handling/ErrorHandling.h"
#include "reluxui/src/core/Document.h"
#include "reluxui/src/core/SlotMap.h"
#include "reluxui/src/core/UiSeams.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reluxui {

namespace {

// One document with what is kept for it. The thread that has the context open holds its lock and
// works on the store and the queues. The capture flags and the autofocus element are reached under
// the registry lock instead, so they can be read while another thread has the context open.
struct Context {
    // Held from open() to close(), not per call. It is not recursive, so a second lock by the same
    // thread must be stopped before it is tried, which open() does.
    std::mutex lock;
    // A slot holding null is an id handed out by create_resource_impl whose object is not stored
    // yet; lookups that need an object treat it as missing.
    SlotMap<std::unique_ptr<Style>> resources;
    Rml::ElementDocument* document;
    // Lives in the context itself, outside the store, though it shares the id of slot R.
    Document root_element;
    Element* autofocus_element = nullptr;
    // Elements added under a shim, which never destroys its children. Kept by
    // id, so an element destroyed some other way is skipped, not freed twice.
    std::vector<ResourceId> loose_elements;
    // The elements whose update is queued for the next pass, repeats
    // included, and the buffer of the pass before: the two take turns, so a
    // steady UI queues its updates without allocating.
    std::vector<uint32_t> to_update;
    std::vector<uint32_t> spare_updates;
    std::vector<std::pair<ResourceId, std::string>> to_set_text;
    bool captures_input = true;
    bool captures_mouse = true;

    Context(ResourceId root_id, Rml::ElementDocument* doc) : document(doc), root_element(root_id, doc) {}
};

// State shared by all threads, guarded by one lock. The lock is recursive, so a destructor run by
// an erase or clear below may look a context up again on the same thread.
struct ContextRegistry {
    std::recursive_mutex lock;
    // A thread keeps a pointer to its open Context while others add contexts, so the code relies
    // on entries keeping their address.
    SlotMap<Context> contexts;
    // Contexts on the shared placeholder have no entry, since one key could not name them all.
    std::unordered_map<Rml::ElementDocument*, ContextId> documents;
    std::shared_ptr<Rml::StyleSheetContainer> style_sheet;
};

ContextRegistry& registry() {
    // Never destroyed: contexts left at exit must not reach a document layer
    // that has already shut down.
    static ContextRegistry* r = new ContextRegistry;
    return *r;
}

thread_local ContextId opened_context_id = ContextId::null();
// Set and cleared together with the id above. Non-null means that this thread holds that context's
// lock, which is what lets the resource calls work without locking again.
thread_local Context* opened_context = nullptr;

Rml::ElementDocument* placeholder_document() {
    // Never shown; lives until the process ends.
    static Rml::ElementDocument* placeholder = new Rml::ElementDocument("");
    return placeholder;
}

Context* find_context(ContextId id) {
    std::lock_guard guard(registry().lock);
    return registry().contexts.find(id.slot_map_key);
}

// The open context when it is id; else the error for none open or another open.
Context& require_open(ContextId id, ContextErrorType none_open, ContextErrorType other_open) {
    // context_error does not return, so past both checks the pointer is set and belongs to id.
    if (!opened_context)
        context_error(id, none_open);
    if (!(opened_context_id == id))
        context_error(id, other_open);
    return *opened_context;
}

// The new context's own lock is not needed here: the registry lock keeps other threads from
// finding the context until its root is set up. A null document is replaced by the placeholder, so
// the context starts with a document either way.
ContextId create_context_over(Rml::ElementDocument* document) {
    bool real = document != nullptr;
    if (!document)
        document = placeholder_document();
    std::lock_guard guard(registry().lock);
    // The root gets id 0 for now, because the slot whose id it will take can be reserved only once
    // the context exists.
    ContextId id{registry().contexts.emplace(ResourceId{0}, document)};
    Context* c = registry().contexts.find(id.slot_map_key);
    // The root Document keeps id 0; a plain wrapper of the same document fills
    // slot R, so R is a live resource.
    uint32_t r = c->resources.emplace(nullptr);
    c->root_element.set_resource_id(ResourceId{r});
    *c->resources.find(r) = std::make_unique<Element>(ResourceId{r}, static_cast<Rml::Element*>(document));
    if (real)
        registry().documents[document] = id;
    return id;
}

// Destroys every resource of the open context that is still live: first the
// elements without a parent (each takes its tracked subtree with it, so no
// child goes before the parent that lists it), then the rest in slot order.
void destroy_remaining_resources(ContextId id, Context& c) {
    // With an element A, its child B and a style S, the first pass destroys A, which takes B
    // along, and the second destroys S.
    for (bool parentless_pass : {true, false}) {
        for (uint32_t key : c.resources.keys()) {
            // Looked up afresh for each key, since destroying an earlier element may have removed
            // this slot.
            std::unique_ptr<Style>* slot = c.resources.find(key);
            if (!slot || !*slot)
                continue;
            auto* e = (*slot)->is_element() ? static_cast<Element*>(slot->get()) : nullptr;
            if (parentless_pass && (!e || e->get_parent()))
                continue;
            if (e)
                c.root_element.report_removed_element(e);
            id.destroy_resource(ResourceId{key});
        }
    }
}

void destroy_loose_elements(ContextId id, Context& c) {
    // The list is taken out first, so a destructor that changes loose_elements cannot disturb the
    // loop.
    std::vector<ResourceId> loose = std::move(c.loose_elements);
    c.loose_elements.clear();
    for (ResourceId r : loose) {
        std::unique_ptr<Style>* slot = c.resources.find(r.slot_map_key);
        if (!slot || !*slot)
            continue;
        // The cast holds because add_loose_element takes only Elements. This overload also reports
        // the removal to the root.
        id.destroy_resource(static_cast<Element*>(slot->get()));
    }
}

}  // namespace

const char* context_error_text(ContextErrorType type) {
    switch (type) {
        case ContextErrorType::OpenWithoutClosing:
            return "Attempted to open a UI context without closing another UI context";
        case ContextErrorType::OpenInvalidContext:
            return "Attempted to open an invalid UI context";
        case ContextErrorType::CloseWithoutOpen:
            return "Attempted to close a UI context without one being open";
        case ContextErrorType::CloseWrongContext:
            return "Attempted to close a different UI context than the one that's open";
        // Raised by destroy_context: the text names the context it is about.
        case ContextErrorType::DestroyInvalidContext:
            return "Attempted to destroy an invalid UI context";
        case ContextErrorType::GetContextWithoutOpen:
            return "Attempted to get the current UI context with no UI context open";
        case ContextErrorType::AddResourceWithoutOpen:
            return "Attempted to create a UI resource with no open UI context";
        case ContextErrorType::AddResourceToWrongContext:
            return "Attempted to create a UI resource in a different UI context than the one that's open";
        case ContextErrorType::UpdateElementWithoutContext:
            return "Attempted to update a UI element with no open UI context";
        case ContextErrorType::UpdateElementInWrongContext:
            return "Attempted to update a UI element in a different UI context than the one that's open";
        case ContextErrorType::SetTextElementWithoutContext:
            return "Attempted to set the text of a UI element with no open UI context";
        case ContextErrorType::SetTextElementInWrongContext:
            return "Attempted to set the text of a UI element in a different UI context than the one that's open";
        case ContextErrorType::GetResourceWithoutOpen:
            return "Attempted to get a UI resource with no open UI context";
        case ContextErrorType::GetResourceFailed:
            return "Failed to get a UI resource from the current open UI context";
        case ContextErrorType::DestroyResourceWithoutOpen:
            return "Attempted to destroy a UI resource with no open UI context";
        case ContextErrorType::DestroyResourceInWrongContext:
            return "Attempted to destroy a UI resource in a different UI context than the one that's open";
        case ContextErrorType::DestroyResourceNotFound:
            return "Attempted to destroy a UI resource that doesn't exist in the current context";
        case ContextErrorType::GetDocumentInvalidContext:
            return "Attempted to get the document of an invalid UI context";
        case ContextErrorType::GetAutofocusInvalidContext:
            return "Attempted to get the autofocus element of an invalid UI context";
        case ContextErrorType::SetAutofocusInvalidContext:
            return "Attempted to set the autofocus element of an invalid UI context";
        case ContextErrorType::InternalError:
            return "Internal error in UI context";
    }
    // Each enumerator has its own return above, so this is reached only by a number cast from
    // outside the enum.
    return "Unknown UI context error";
}

// Callers go on to use the pointer they have just checked with no return of their own, so this
// must not come back to them.
void context_error(ContextId, ContextErrorType type) {
    std::string text = std::string("Fatal error in mod - ") + context_error_text(type) + ".";
    seams::show_message_box(text.c_str());
    corevisor::error_handling::quick_exit(__FILE__, 171, "context_error", 1);
}

ContextId create_context(Rml::ElementDocument* document) { return create_context_over(document); }

// The context starts on the placeholder and is open while the document loads, so code that runs
// during the load finds it as the current context. A failed load is not reported here: the caller
// gets a live context that is still on the placeholder.
ContextId create_context(const std::filesystem::path& path) {
    ContextId id = create_context_over(nullptr);
    id.open();
    Rml::ElementDocument* loaded = seams::load_document(path);
    if (loaded) {
        opened_context->document = loaded;
        opened_context->root_element.rebase(loaded);
    }
    id.close();
    if (loaded) {
        std::lock_guard guard(registry().lock);
        // create_context_over was given null and so made no entry; without this one
        // get_context_from_document would not find the loaded document.
        registry().documents[loaded] = id;
    }
    return id;
}

// If no document could be made, the context falls back to the placeholder, which is neither given
// a header nor hidden here.
ContextId create_context() {
    Rml::ElementDocument* document = seams::create_empty_document();
    ContextId id = create_context_over(document);
    id.open();
    Rml::DocumentHeader header;
    // The document has no file of its own, so the asset folder is named as its source, against
    // which RmlUi resolves relative paths.
    header.source = seams::asset_path("").string();
    if (document)
        document->ProcessHeader(&header);
    id.close();
    if (document)
        document->Hide();
    return id;
}

// Waits while another thread has the context open. The calling thread must have none open, not
// even this one, or open() ends the process.
void destroy_context(ContextId id) {
    // Checked before open() so that the message speaks of destroying, not of opening.
    if (!find_context(id))
        context_error(id, ContextErrorType::DestroyInvalidContext);
    id.open();
    Context& c = *opened_context;
    // The root's children go first, then the loose elements, then whatever the store still holds.
    // The context has to be open for this, since destroy_resource checks for it.
    c.root_element.clear_children();
    destroy_loose_elements(id, c);
    destroy_remaining_resources(id, c);
    Rml::ElementDocument* document = c.document;
    // Closed before the erase, because a mutex must not be destroyed while it is locked.
    id.close();
    std::lock_guard guard(registry().lock);
    // The entry goes with the context: a later document at the same address
    // must not map to this dead id.
    auto it = registry().documents.find(document);
    // A second context made over the same document takes the entry over. With A and then B made
    // over D, the entry is B's, and destroying A leaves it alone.
    if (it != registry().documents.end() && it->second == id)
        registry().documents.erase(it);
    registry().contexts.erase(id.slot_map_key);
}

// The calling thread must have no context open: its open pair is overwritten and reset here, and a
// context lock cannot be taken twice.
void destroy_all_contexts() {
    seams::hide_all_contexts();
    // Each context's lock is taken without the registry lock held, in the
    // order every other thread takes the two (context, then registry).
    std::vector<uint32_t> keys;
    {
        std::lock_guard guard(registry().lock);
        keys = registry().contexts.keys();
    }
    for (uint32_t key : keys) {
        Context* c = nullptr;
        {
            std::lock_guard guard(registry().lock);
            c = registry().contexts.find(key);
        }
        if (!c)
            continue;
        std::lock_guard context_guard(c->lock);
        // Does the work of open() by hand, so that destroy_resource and the destructors see this
        // context as the open one.
        opened_context_id = ContextId{key};
        opened_context = c;
        c->root_element.clear_children();
        destroy_loose_elements(opened_context_id, *c);
        destroy_remaining_resources(opened_context_id, *c);
        opened_context_id = ContextId::null();
        opened_context = nullptr;
    }
    std::lock_guard guard(registry().lock);
    // The contexts themselves go last, after the loop has emptied their stores, so a destructor
    // run in one can still look up another.
    registry().contexts.clear();
    registry().documents.clear();
}

ContextId get_context_from_document(Rml::ElementDocument* document) {
    std::lock_guard guard(registry().lock);
    auto it = registry().documents.find(document);
    return it == registry().documents.end() ? ContextId::null() : it->second;
}

ContextId try_close_current_context() {
    if (!opened_context)
        return ContextId::null();
    // Copied first, because close() resets the thread's id.
    ContextId id = opened_context_id;
    id.close();
    return id;
}

ContextId get_current_context() {
    if (!opened_context)
        context_error(ContextId::null(), ContextErrorType::GetContextWithoutOpen);
    return opened_context_id;
}

void ContextId::open() {
    // Refuses this context too, since the same thread must not lock its mutex again.
    if (opened_context)
        context_error(*this, ContextErrorType::OpenWithoutClosing);
    Context* c = find_context(*this);
    if (!c)
        context_error(*this, ContextErrorType::OpenInvalidContext);
    // find_context has already let go of the registry lock. Waiting here with it held could
    // deadlock with a thread that has this context open and needs the registry.
    c->lock.lock();
    opened_context_id = *this;
    opened_context = c;
}

void ContextId::close() {
    if (!opened_context)
        context_error(*this, ContextErrorType::CloseWithoutOpen);
    if (!(opened_context_id == *this))
        context_error(*this, ContextErrorType::CloseWrongContext);
    Context* c = opened_context;
    opened_context_id = ContextId::null();
    opened_context = nullptr;
    c->lock.unlock();
}

// True tells the caller that it has to close the context; false leaves that to whoever opened it.
// A different open context is still fatal, through open().
bool ContextId::open_if_not_already() {
    if (opened_context && opened_context_id == *this)
        return false;
    open();
    return true;
}

// Reserves a slot holding null, so the object can be built knowing its id. add_resource_impl then
// fills the slot, or abandon_resource_impl gives it back.
ResourceId ContextId::create_resource_impl(bool is_element) {
    Context& c =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    uint32_t key = c.resources.emplace(nullptr);
    // The tag marks the id as an element's, which process_updates asks about through
    // is_element_id, and the mask keeps the top bit clear. The tagged key goes to the store as it
    // is, so lookups there must accept it.
    if (is_element)
        key = (key | ResourceId::kElementTag) & 0x7FFFFFFF;
    return ResourceId{key};
}

void ContextId::abandon_resource_impl(ResourceId id) {
    Context& c =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    // Erases only a slot that is still empty, so a stored object cannot be dropped this way.
    if (std::unique_ptr<Style>* slot = c.resources.find(id.slot_map_key); slot && !*slot)
        c.resources.erase(id.slot_map_key);
    // The constructor may have listed the element as loose before it threw.
    std::erase(c.loose_elements, id);
}

// The second half of making a resource: id must come from create_resource_impl in this context.
// The store takes ownership, and the returned pointer is borrowed.
Style* ContextId::add_resource_impl(ResourceId id, std::unique_ptr<Style>&& object) {
    Context& c =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    std::unique_ptr<Style>* slot = c.resources.find(id.slot_map_key);
    if (!slot)
        context_error(*this, ContextErrorType::InternalError);
    // Asked before the move, which leaves object empty.
    bool element = object->is_element();
    *slot = std::move(object);
    Style* stored = slot->get();
    if (element) {
        auto* e = static_cast<Element*>(stored);
        // The type name, a dash and the key, tag included, make the id that get_focused_element
        // compares with the document's focus.
        e->set_id(std::string(e->get_type_name()) + "-" + std::to_string(id.slot_map_key));
        c.to_update.push_back(id.slot_map_key);
    }
    return stored;
}

Style* ContextId::create_style() {
    ResourceId id = create_resource_impl(false);
    return add_resource_impl(id, std::make_unique<Style>(id));
}

void ContextId::add_loose_element(Element* element) {
    Context& c =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    c.loose_elements.push_back(element->get_resource_id());
}

// Repeats are fine, since process_updates drops them. A slot still holding null is accepted too,
// so an element can queue itself from its constructor.
void ContextId::queue_element_update(ResourceId id) {
    Context& c = require_open(*this, ContextErrorType::UpdateElementWithoutContext,
                              ContextErrorType::UpdateElementInWrongContext);
    // A dead id is a failed lookup in this context, not a wrong context.
    if (!(id == c.root_element.get_resource_id()) && !c.resources.find(id.slot_map_key))
        context_error(*this, ContextErrorType::GetResourceFailed);
    c.to_update.push_back(id.slot_map_key);
}

// The element must be alive now, for its id to be read, but it may be destroyed before the pass,
// which then skips the text.
void ContextId::queue_set_text(Element* element, std::string&& text) {
    Context& c = require_open(*this, ContextErrorType::SetTextElementWithoutContext,
                              ContextErrorType::SetTextElementInWrongContext);
    c.to_set_text.emplace_back(element->get_resource_id(), std::move(text));
}

void ContextId::process_updates() {
    if (!opened_context || !(opened_context_id == *this))
        context_error(*this, ContextErrorType::InternalError);
    Context& c = *opened_context;
    // Each queued element once, in the order of their keys; what the updates
    // queue goes to the next pass.
    std::vector<uint32_t> updates = std::exchange(c.to_update, std::move(c.spare_updates));
    c.to_update.clear();
    // For a queue of 7, 3, 7 the sort gives 3, 7, 7 and unique leaves 3, 7. If the handler of 3
    // queues 7 again, that lands in to_update and waits for the next pass.
    std::sort(updates.begin(), updates.end());
    updates.erase(std::unique(updates.begin(), updates.end()), updates.end());
    Event update = Event::update_event();
    for (uint32_t key : updates) {
        // The root is matched first, because slot R holds a plain wrapper of the document and the
        // event has to reach the Document itself.
        if (key == c.root_element.get_resource_id().slot_map_key) {
            c.root_element.handle_event(update);
            continue;
        }
        if (!ResourceId{key}.is_element_id())
            continue;
        std::unique_ptr<Style>* slot = c.resources.find(key);
        // An earlier handler in this pass may have destroyed the element.
        if (!slot || !*slot)
            continue;
        static_cast<Element*>(slot->get())->handle_event(update);
    }
    // Clearing keeps the capacity, which is what the next exchange reuses.
    updates.clear();
    c.spare_updates = std::move(updates);
    // Taken after the updates, so texts queued by the handlers above are applied in this same
    // pass. Their order is kept: of two texts for one element, the later one stays.
    std::vector<std::pair<ResourceId, std::string>> texts = std::move(c.to_set_text);
    c.to_set_text.clear();
    for (auto& [id, text] : texts) {
        std::unique_ptr<Style>* slot = c.resources.find(id.slot_map_key);
        if (!slot || !*slot || !(*slot)->is_element())
            continue;
        // The text is parsed as RML, so tags in it take effect, and it replaces the element's
        // current content.
        static_cast<Element*>(slot->get())->get_base()->SetInnerRML(text);
    }
}

// A reserved slot that still holds null is simply erased. The context stays open through the
// destructor, which may therefore destroy further resources in turn.
void ContextId::destroy_resource(ResourceId id) {
    Context& c = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                              ContextErrorType::DestroyResourceInWrongContext);
    std::unique_ptr<Style>* slot = c.resources.find(id.slot_map_key);
    if (!slot)
        context_error(*this, ContextErrorType::DestroyResourceNotFound);
    // The slot goes first, so destructors that call back find it gone.
    std::unique_ptr<Style> object = std::move(*slot);
    c.resources.erase(id.slot_map_key);
    object.reset();
}

// The id overload does not tell the root, so code that destroys an element by id has to make the
// report itself, as destroy_remaining_resources does.
void ContextId::destroy_resource(Element* element) {
    Context& c = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                              ContextErrorType::DestroyResourceInWrongContext);
    c.root_element.report_removed_element(element);
    destroy_resource(element->get_resource_id());
}

void ContextId::destroy_resource(Style* style) { destroy_resource(style->get_resource_id()); }

// The context stays usable afterwards. Resources that are neither under the root nor loose are not
// swept here, unlike in destroy_context.
void ContextId::clear_children() {
    Context& c = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                              ContextErrorType::DestroyResourceInWrongContext);
    c.root_element.clear_children();
    destroy_loose_elements(*this, c);
}

Element* ContextId::get_focused_element() {
    // A lookup: with no context open it says so, not "create".
    Context& c =
        require_open(*this, ContextErrorType::GetResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    if (!c.document)
        return nullptr;
    Rml::Context* rml = c.document->GetContext();
    if (!rml)
        return nullptr;
    Rml::Element* focus = rml->GetFocusElement();
    if (!focus)
        return nullptr;
    const std::string& focus_id = focus->GetId();
    // An element without an id matches nothing (the document's wrapper has none).
    if (focus_id.empty())
        return nullptr;
    Element* found = nullptr;
    c.resources.for_each([&](uint32_t, std::unique_ptr<Style>& r) {
        // for_each is not stopped early, so once found is set the later slots are passed over and
        // the first match wins.
        if (found || !r || !r->is_element())
            return;
        auto* e = static_cast<Element*>(r.get());
        if (e->get_base() && e->get_base()->GetId() == focus_id)
            found = e;
    });
    return found;
}

bool ContextId::is_live() {
    std::lock_guard guard(registry().lock);
    return registry().contexts.find(slot_map_key) != nullptr;
}

bool ContextId::captures_input() {
    std::lock_guard guard(registry().lock);
    Context* c = registry().contexts.find(slot_map_key);
    return c && c->captures_input;
}
bool ContextId::captures_mouse() {
    std::lock_guard guard(registry().lock);
    Context* c = registry().contexts.find(slot_map_key);
    return c && c->captures_mouse;
}
// Ignored for a dead id, unlike set_autofocus_element, which ends the process.
void ContextId::set_captures_input(bool captures) {
    std::lock_guard guard(registry().lock);
    if (Context* c = registry().contexts.find(slot_map_key))
        c->captures_input = captures;
}
void ContextId::set_captures_mouse(bool captures) {
    std::lock_guard guard(registry().lock);
    if (Context* c = registry().contexts.find(slot_map_key))
        c->captures_mouse = captures;
}

Document* ContextId::get_root_element() {
    std::lock_guard guard(registry().lock);
    Context* c = registry().contexts.find(slot_map_key);
    // Points into the context, so it must not be kept past destroy_context.
    return c ? &c->root_element : nullptr;
}

Rml::ElementDocument* ContextId::get_document() {
    std::lock_guard guard(registry().lock);
    Context* c = registry().contexts.find(slot_map_key);
    // Fatal for a dead id, where get_root_element answers null, so callers need no check of their
    // own.
    if (!c)
        context_error(*this, ContextErrorType::GetDocumentInvalidContext);
    return c->document;
}

Element* ContextId::get_autofocus_element() {
    std::lock_guard guard(registry().lock);
    Context* c = registry().contexts.find(slot_map_key);
    if (!c)
        context_error(*this, ContextErrorType::GetAutofocusInvalidContext);
    return c->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) {
    std::lock_guard guard(registry().lock);
    Context* c = registry().contexts.find(slot_map_key);
    if (!c)
        context_error(*this, ContextErrorType::SetAutofocusInvalidContext);
    c->autofocus_element = element;
}

Element* ContextId::get_last_focused_element() {
    std::lock_guard guard(registry().lock);
    Context* c = registry().contexts.find(slot_map_key);
    return c ? c->root_element.get_last_focused() : nullptr;
}

// The key is read in whichever context the thread has open; the same number can name a different
// resource in another one.
Style* get_resource_from_current_context(uint32_t key) {
    if (!opened_context)
        context_error(ContextId::null(), ContextErrorType::GetResourceWithoutOpen);
    std::unique_ptr<Style>* slot = opened_context->resources.find(key);
    // An element still under construction has an empty slot, so its own id cannot be resolved
    // until add_resource_impl has run.
    if (!slot || !*slot)
        context_error(opened_context_id, ContextErrorType::GetResourceFailed);
    return slot->get();
}

Style* ResourceId::operator*() const { return get_resource_from_current_context(slot_map_key); }

// Null means that the resource is a style; a missing one is already fatal in the lookup.
Element* ResourceId::as_element() const {
    Style* s = get_resource_from_current_context(slot_map_key);
    return s->is_element() ? static_cast<Element*>(s) : nullptr;
}

// The returned share keeps the sheet alive for the caller even if set_base_style_sheet replaces it
// meanwhile.
std::shared_ptr<Rml::StyleSheetContainer> get_base_style_sheet() {
    std::lock_guard guard(registry().lock);
    return registry().style_sheet;
}

void set_base_style_sheet(std::shared_ptr<Rml::StyleSheetContainer> sheet) {
    std::lock_guard guard(registry().lock);
    registry().style_sheet = std::move(sheet);
}

}  // namespace reluxui
