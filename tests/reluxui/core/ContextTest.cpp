// Contexts and resources: the open/close discipline, the fatal errors, the
// update and text queues of the UI pass and the resource ids.

#include "tests/reluxui/core/UiCoreTestSupport.h"

#include <unistd.h>

#include <mutex>
#include <thread>

using namespace reluxui;
using reluxui_test::RecordingElement;

namespace {

// Exercises context handles, resource ids and the queues that a pass drains. Misuse is fatal, so
// it runs in a child process whose exit code and message are matched. Queue tests create elements
// in an open context, close it and then run Pass to have the queued work delivered. Ids and
// context handles are plain values that outlive what they name, so several tests keep one past
// destruction to see that it is refused, skipped or answered with a null result.
class ContextTest : public reluxui_test::UiCoreTest {};

// The message may go to standard output (the UI state's box) or standard
// error (the engine's box): the child sends both where the death test reads.
#define EXPECT_CONTEXT_ERROR(statement, text)   \
    EXPECT_EXIT(                                \
        {                                       \
            dup2(STDERR_FILENO, STDOUT_FILENO); \
            statement;                          \
        },                                      \
        ::testing::ExitedWithCode(1), std::string("Fatal error in mod - ") + (text) + "\\.")

// Re-queues an update for itself while it handles one.
class RequeueingElement : public RecordingElement {
public:
    using RecordingElement::RecordingElement;
    // The base class runs first because it records the event, and the size check then means "this
    // was the first one recorded". The element therefore requeues itself once: the first update
    // leaves one event and queues another, the second leaves two and queues nothing.
    void process_event(const Event& event) override {
        RecordingElement::process_event(event);
        if (event.type == EventType::Update && events.size() == 1)
            queue_update();
    }
};

// Each case runs in its own child process, so a context that a case opens is still closed in the
// parent and the next case starts clean. That is why one pair of contexts can serve the whole
// table.
TEST_F(ContextTest, MisuseEndsTheProcessWithTheWordedError) {
    ContextId a = MakeContext();
    ContextId b = MakeContext();
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* text;
    };
    // Every lambda has to do its own setup, such as the first open, because nothing carries over
    // from one case to the next.
    const Case cases[] = {
        {"open twice",
         [&] {
             a.open();
             a.open();
         },
         "Attempted to open a UI context without closing another UI context"},
        {"open none id", [&] { ContextId::null().open(); }, "Attempted to open an invalid UI context"},
        {"close none open", [&] { a.close(); }, "Attempted to close a UI context without one being open"},
        {"close other",
         [&] {
             a.open();
             b.close();
         },
         "Attempted to close a different UI context than the one that's open"},
        {"destroy dead context", [&] { ContextId::null().open(); }, "Attempted to open an invalid UI context"},
        {"create without open", [&] { a.create_style(); }, "Attempted to create a UI resource with no open UI context"},
        {"create in other",
         [&] {
             a.open();
             b.create_style();
         },
         "Attempted to create a UI resource in a different UI context than the one that's open"},
        {"update without open", [&] { a.queue_element_update(ResourceId{0}); },
         "Attempted to update a UI element with no open UI context"},
        {"destroy twice",
         [&] {
             a.open();
             Style* s = a.create_style();
             // The id is copied before the first destroy because the style pointer is dead after
             // it.
             ResourceId id = s->get_resource_id();
             a.destroy_resource(id);
             a.destroy_resource(id);
         },
         "Attempted to destroy a UI resource that doesn't exist in the current context"},
        {"destroy without open", [&] { a.destroy_resource(ResourceId{0}); },
         "Attempted to destroy a UI resource with no open UI context"},
        {"lookup without open", [&] { *ResourceId{0}; }, "Attempted to get a UI resource with no open UI context"},
        {"current without open", [&] { get_current_context(); },
         "Attempted to get the current UI context with no UI context open"},
        {"document of dead context", [&] { ContextId{12345}.get_document(); },
         "Attempted to get the document of an invalid UI context"},
        {"focus lookup without open", [&] { a.get_focused_element(); },
         "Attempted to get a UI resource with no open UI context"},
        {"pass without open", [&] { a.process_updates(); }, "Internal error in UI context"},
    };
    for (const Case& c : cases) {
        // Names the failing row, since all rows share the same assertion line.
        SCOPED_TRACE(c.name);
        EXPECT_CONTEXT_ERROR(c.run(), c.text);
    }
}

TEST_F(ContextTest, DestroyingAnInvalidContextNamesTheContext) {
    ContextId a = MakeContext();
    // Runs in the parent process, so both death statements below inherit a handle whose context is
    // already gone.
    destroy_context(a);
    EXPECT_CONTEXT_ERROR(destroy_context(a), "Attempted to destroy an invalid UI context");
    EXPECT_CONTEXT_ERROR(a.open(), "Attempted to open an invalid UI context");
    // A value outside the enumeration yields a fallback text instead of a null pointer or a read
    // past a table.
    EXPECT_STREQ(context_error_text(ContextErrorType(99)), "Unknown UI context error");
}

// The context is open when the update is queued, so the error is the failed lookup and not the one
// for a missing open context. The dead id is refused at queuing time, without waiting for a pass.
TEST_F(ContextTest, UpdateOfADeadIdIsAFailedLookup) {
    ContextId a = MakeContext();
    EXPECT_CONTEXT_ERROR(
        {
            a.open();
            Style* s = a.create_style();
            ResourceId gone = s->get_resource_id();
            a.destroy_resource(gone);
            a.queue_element_update(gone);
        },
        "Failed to get a UI resource from the current open UI context");
}

TEST_F(ContextTest, ParentlessElementsWithChildrenGoWithTheirContext) {
    ContextId id = MakeContext();
    id.open();
    // The child takes a lower slot than its parent: slots are reused once
    // more than 64 are free.
    for (int i = 0; i < 70; ++i)
        id.destroy_resource(id.create_style());
    // Example, with a pool that starts empty: the loop above leaves 65 free slots, and this
    // reservation brings that down to 64. The floating element then gets a fresh, higher slot
    // instead of a reused one. Giving the reservation back makes 65 again, so the child can be
    // handed an old, lower slot.
    ResourceId first_free = id.create_resource_impl(true);
    auto* floating = id.create_element<RecordingElement>(nullptr);
    id.destroy_resource(first_free);
    for (int i = 0; i < 70; ++i)
        id.destroy_resource(id.create_style());
    auto* child = id.create_element<RecordingElement>(floating);
    // The low 20 bits hold the slot index. Without this order a walk over the slots would meet the
    // parent first and the case under test would not arise, hence an assertion that stops the
    // test.
    ASSERT_LT(child->get_resource_id().slot_map_key & 0xFFFFF, floating->get_resource_id().slot_map_key & 0xFFFFF);
    EXPECT_EQ(child->get_base()->GetParentNode(), floating->get_base());
    EXPECT_EQ(floating->get_base()->GetParentNode(), nullptr);
    id.close();
    // The context is open while its remaining resources go, so the floating
    // element can destroy its child through it.
    destroy_context(id);
    EXPECT_EQ(rml->GetNumDocuments(), 0);
}

TEST_F(ContextTest, WithoutTheUiStateAnEmptyContextUsesThePlaceholder) {
    ContextId a = create_context();
    ContextId b = create_context();
    EXPECT_EQ(a.get_document(), b.get_document());
    EXPECT_EQ(a.get_document()->GetTagName(), "");
    // Both contexts share the placeholder document, so it cannot be mapped back to either of them.
    EXPECT_EQ(get_context_from_document(a.get_document()), ContextId::null());
    a.open();
    auto* e = a.create_element<RecordingElement>(a.get_root_element());
    EXPECT_EQ(e->get_base()->GetParentNode(), a.get_document());
    a.close();
    destroy_context(a);
    destroy_context(b);
}

TEST_F(ContextTest, AnOpenContextMakesOtherThreadsWait) {
    ContextId id = MakeContext();
    std::vector<std::string> order;
    std::mutex order_lock;
    // Both threads append to the same vector, so each append takes the lock.
    auto note = [&](const char* what) {
        std::lock_guard guard(order_lock);
        order.push_back(what);
    };
    id.open();
    std::thread other([&] {
        id.open();
        note("other opened");
        id.close();
    });
    // Noted before closing. After the close the other thread could log first and the expected
    // order would no longer be certain. It does not matter whether that thread has reached its
    // open yet, since it cannot get past it until the close.
    note("first closing");
    id.close();
    other.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first closing", "other opened"}));
}

TEST_F(ContextTest, OpenIfNotAlreadyAndStepOut) {
    ContextId a = MakeContext();
    ContextId b = MakeContext();
    // Returns true when this call did the opening, which tells a caller whether it also has to
    // close.
    EXPECT_TRUE(a.open_if_not_already());
    EXPECT_FALSE(a.open_if_not_already());
    EXPECT_EQ(get_current_context(), a);
    EXPECT_EQ(try_close_current_context(), a);
    EXPECT_EQ(try_close_current_context(), ContextId::null());
    // Opening either context would be fatal if the calls above had left one open, so these plain
    // pairs prove that nothing is.
    b.open();
    b.close();
    a.open();
    a.close();
}

TEST_F(ContextTest, UpdatesAreDeliveredOncePerPassAndRequeuesWaitForTheNext) {
    ContextId id = MakeContext();
    id.open();
    auto* e = id.create_element<RecordingElement>(id.get_root_element());
    auto* r = id.create_element<RequeueingElement>(id.get_root_element());
    // Queued twice on purpose: duplicates collapse into one delivery per pass.
    e->queue_update();
    e->queue_update();
    id.close();
    Pass(id);
    // A fresh element gets its one update without anyone queuing it.
    EXPECT_EQ(e->count(EventType::Update), 1u);
    EXPECT_EQ(r->count(EventType::Update), 1u);
    // Nothing queued the plain element again, so its count stays at 1. The other queued itself
    // during the first pass, and that request is served here and not within the same pass.
    Pass(id);
    EXPECT_EQ(e->count(EventType::Update), 1u);
    EXPECT_EQ(r->count(EventType::Update), 2u);
}

TEST_F(ContextTest, TextsApplyInOrderAndDeadTargetsAreSkipped) {
    ContextId id = MakeContext();
    id.open();
    auto* label = id.create_element<Element>(id.get_root_element(), 0u, std::string("div"), true);
    auto* gone = id.create_element<Element>(id.get_root_element(), 0u, std::string("div"), true);
    label->set_text("first");
    label->set_text("a < b & \"c\"\nd'");
    gone->set_text("never");
    // The text for this element is still queued when the element is destroyed, so the pass meets
    // an id that no longer resolves and has to skip it instead of ending the process.
    id.get_root_element()->remove_child(gone->get_resource_id(), true);
    id.close();
    Pass(id);
    // The second text replaces the first, which shows the queue order. Markup characters are
    // escaped, the newline becomes a break element and the apostrophe stays as it is.
    EXPECT_EQ(label->get_base()->GetInnerRML(), "a &lt; b &amp; &quot;c&quot;<br/>d'");
}

TEST_F(ContextTest, RootIdIsAcceptedAndElementIdsCarryTheTag) {
    ContextId id = MakeContext();
    id.open();
    Document* root = id.get_root_element();
    // Reaching the next statement is the check, because a failed lookup would end the process.
    id.queue_element_update(root->get_resource_id());
    auto* e = id.create_element<RecordingElement>(root);
    Style* s = id.create_style();
    ResourceId rid = e->get_resource_id();
    EXPECT_TRUE(rid.is_element_id());
    EXPECT_FALSE(s->get_resource_id().is_element_id());
    EXPECT_EQ(e->get_id(), "Recording-" + std::to_string(rid.slot_map_key));
    // 1073741824 is 2 to the power of 30, so bit 30 is the tag that tells element ids from style
    // ids.
    EXPECT_GE(rid.slot_map_key, 1073741824u);
    EXPECT_EQ(e->get_base()->GetId(), e->get_id());
    EXPECT_EQ(rid.as_element(), e);
    EXPECT_EQ(s->get_resource_id().as_element(), nullptr);
    EXPECT_EQ(*s->get_resource_id(), s);
    id.close();
}

TEST_F(ContextTest, ErasedIdsNeverReachANewOccupant) {
    ContextId id = MakeContext();
    id.open();
    std::vector<ResourceId> old;
    for (int i = 0; i < 70; ++i) {
        Style* s = id.create_style();
        old.push_back(s->get_resource_id());
        id.destroy_resource(s);
    }
    // More than 64 free slots: the next one reuses an index, with a new generation.
    Style* fresh = id.create_style();
    for (ResourceId r : old)
        EXPECT_NE(r.slot_map_key & 0x3FFFFFFF, fresh->get_resource_id().slot_map_key & 0x3FFFFFFF);
    id.close();
}

TEST_F(ContextTest, FocusedElementIsFoundByItsId) {
    ContextId id = MakeContext();
    id.open();
    auto* e = id.create_element<RecordingElement>(id.get_root_element());
    e->enable_focus();
    EXPECT_EQ(id.get_focused_element(), nullptr);
    id.close();
    // RmlUi decides whether an element may take focus from its computed values, which are brought
    // up to date here.
    rml->Update();
    ASSERT_TRUE(e->get_base()->Focus());
    id.open();
    EXPECT_EQ(id.get_focused_element(), e);
    id.close();
    // A context over a document of no layer context has no focus at all.
    Rml::ElementDocument loose("body");
    ContextId other = create_context(&loose);
    other.open();
    EXPECT_EQ(other.get_focused_element(), nullptr);
    other.close();
    // The context is destroyed before the local document it refers to goes out of scope.
    destroy_context(other);
}

TEST_F(ContextTest, DestroyingAContextDropsItsDocumentRecord) {
    ContextId id = MakeContext();
    // Fetched in advance, because asking a dead context for its document is fatal. After the
    // destroy the pointer serves just as a lookup key and is not dereferenced.
    Rml::ElementDocument* document = id.get_document();
    EXPECT_EQ(get_context_from_document(document), id);
    EXPECT_TRUE(id.captures_input());
    id.set_captures_mouse(false);
    EXPECT_FALSE(id.captures_mouse());
    destroy_context(id);
    EXPECT_EQ(get_context_from_document(document), ContextId::null());
    // This query answers false for a dead handle, unlike opening it, which ends the process.
    EXPECT_FALSE(id.captures_input());
    EXPECT_EQ(rml->GetNumDocuments(), 0);
}

TEST_F(ContextTest, ShimChildrenGoWithTheContext) {
    ContextId id = MakeContext();
    id.open();
    // The shim is a local object wrapped around the document and not a resource of the context.
    // Elements made under it still attach to the document, so clearing the context has to find
    // them without going through the root element.
    Element shim(ResourceId{0}, id.get_document());
    auto* loose = id.create_element<RecordingElement>(&shim);
    auto* inner = id.create_element<RecordingElement>(loose);
    (void)inner;
    EXPECT_EQ(loose->get_base()->GetParentNode(), id.get_document());
    id.clear_children();
    EXPECT_EQ(id.get_document()->GetNumChildren(), 0);
    id.close();
}

}  // namespace
