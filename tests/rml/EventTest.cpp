// Event dispatch: phases and their order, stopping, parameters, and the
// events the context makes from mouse and keyboard input.

#include "tests/rml/RmlTestSupport.h"

using namespace rml_test;

namespace {

// Follows events from their source to the listeners, either sent by hand with DispatchEvent or
// made by the context from mouse and key input. Recorders write each event they hear to a shared
// log as type@name:phase, so one comparison checks who heard it, in which phase and in what order.
// Where parameters or only the target phase matter, a test uses a small listener of its own. Later
// tests cover listeners made from attributes, animations started by code, and the tween curves by
// themselves.
class EventTest : public RmlTest {
protected:
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> recorders;
    // The name is separate from the element's id, so two listeners on one element can be told
    // apart. With stop set, the recorder ends the propagation once it has logged the event.
    void Listen(Rml::Element* e, const std::string& name, const std::string& type, bool capture = false,
                bool stop = false) {
        // The element gets a raw pointer, and the vector keeps the recorder alive at a fixed
        // address.
        recorders.push_back(std::make_unique<Recorder>(&log, name, stop));
        e->AddEventListener(type, recorders.back().get(), capture);
    }
};

TEST_F(EventTest, DispatchRunsCaptureTargetAndBubblePhasesInOrder) {
    auto* d = Load("", R"(<div id="a"><div id="b"><div id="c"></div></div></div>)");
    for (const char* id : {"a", "b", "c"}) {
        Listen(Get(d, id), std::string(id) + "-cap", "custom", true);
        Listen(Get(d, id), std::string(id) + "-bub", "custom", false);
    }
    // The result is true when no listener stopped the event; the next test gets false for each
    // stopper.
    EXPECT_TRUE(Get(d, "c")->DispatchEvent("custom", {}));
    // Down from a to c, then back up. On c itself both listeners report the target phase, the
    // capturing one first.
    const std::vector<std::string> expected = {"custom@a-cap:capture", "custom@b-cap:capture", "custom@c-cap:target",
                                               "custom@c-bub:target",  "custom@b-bub:bubble",  "custom@a-bub:bubble"};
    EXPECT_EQ(log, expected);
}

// Stopping lets the other listeners of the current element run but no further element. With c as
// the stopper, c2 still hears the event while b and the document do not.
TEST_F(EventTest, StoppingPropagationEndsTheDispatchAfterTheCurrentElement) {
    struct Case {
        const char* stopper;
        bool capture;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a", true, {"e@a:capture"}},
        {"c", false, {"e@a:capture", "e@c:target", "e@c2:target"}},
        {"b", false, {"e@a:capture", "e@c:target", "e@c2:target", "e@b:bubble"}},
    };
    for (const Case& c : cases) {
        log.clear();
        // Destroys the listeners given to the previous round's elements, which is why each round
        // ends by unloading its document and running an update first.
        recorders.clear();
        auto* d = Load("", R"(<div id="a"><div id="b"><div id="c"></div></div></div>)");
        Listen(Get(d, "a"), "a", "e", true, std::string(c.stopper) == "a");
        Listen(Get(d, "b"), "b", "e", false, std::string(c.stopper) == "b");
        Listen(Get(d, "c"), "c", "e", false, std::string(c.stopper) == "c");
        Listen(Get(d, "c"), "c2", "e", false);
        Listen(d, "doc", "e", false);
        EXPECT_FALSE(Get(d, "c")->DispatchEvent("e", {})) << c.stopper;
        EXPECT_EQ(log, c.expected) << c.stopper;
        context->UnloadDocument(d);
        context->Update();
    }
}

// The target is taken out of the tree by its own listener, in the middle of the dispatch.
TEST_F(EventTest, ParametersReachListenersAndListenersMayRemoveTheirElement) {
    auto* d = Load("", R"(<div id="a"><div id="b"></div></div>)");
    struct Remover : Rml::EventListener {
        Rml::Element* parent;
        int seen = 0, value = 0;
        void ProcessEvent(Rml::Event& e) override {
            ++seen;
            // The fallback of -1 would show up in the check for 42 if the parameter had not
            // arrived.
            value = e.GetParameter<int>("n", -1);
            // Null once b is gone, so a second call would remove nothing.
            if (Rml::Element* b = parent->GetFirstChild())
                parent->RemoveChild(b);
        }
    } remover;
    // The pointer has no initial value and must be set before the event is sent.
    remover.parent = Get(d, "a");
    Get(d, "b")->AddEventListener("go", &remover);
    Listen(Get(d, "a"), "a", "go");
    Get(d, "b")->DispatchEvent("go", {{"n", 42}});
    EXPECT_EQ(remover.seen, 1);
    EXPECT_EQ(remover.value, 42);
    // a still hears the event although b is no longer its child.
    EXPECT_EQ(log, std::vector<std::string>{"go@a:bubble"}) << "the dispatch goes on through the ancestors";
    Drop();
}

TEST_F(EventTest, MouseInputMakesHoverPressClickAndDragEvents) {
    auto* d = Load(
        "#a { width: 100px; height: 100px; } #b { width: 50px; height: 50px; drag: drag; } #o { width: 10px; height: "
        "10px; }",
        R"(<div id="a"><div id="b"></div></div><div id="o"></div>)");
    // Only a listens, so the logged phase tells the source: target means a itself, bubble means
    // the event came up from b.
    for (const char* type : {"mouseover", "mouseout", "mousedown", "mouseup", "click", "dragstart", "drag", "dragend"})
        Listen(Get(d, "a"), "a", type);
    // Inside b, which fills the 50px corner of a. Both carry the hover class, as it applies to the
    // whole chain of ancestors.
    context->ProcessMouseMove(10, 10, 0);
    EXPECT_TRUE(Get(d, "b")->IsPseudoClassSet("hover"));
    EXPECT_TRUE(Get(d, "a")->IsPseudoClassSet("hover"));
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_TRUE(Get(d, "b")->IsPseudoClassSet("active"));
    // The first move with the button held gives dragstart and a drag, the second only another
    // drag.
    context->ProcessMouseMove(20, 20, 0);
    context->ProcessMouseMove(30, 30, 0);
    // The release sends mouseup, then click, then dragend: a drag does not suppress the click
    // while the pointer is still over b.
    context->ProcessMouseButtonUp(0, 0);
    // Out of b but still in a. The next move goes to o, which begins below a at y = 100.
    context->ProcessMouseMove(60, 60, 0);
    context->ProcessMouseMove(5, 105, 0);
    // a and b are entered together: a hears its own mouseover, then b's
    // bubbling up; leaving b for a sends only b's mouseout; leaving a, a's.
    const std::vector<std::string> expected = {"mouseover@a:target", "mouseover@a:bubble", "mousedown@a:bubble",
                                               "dragstart@a:bubble", "drag@a:bubble",      "drag@a:bubble",
                                               "mouseup@a:bubble",   "click@a:bubble",     "dragend@a:bubble",
                                               "mouseout@a:bubble",  "mouseout@a:target"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(Get(d, "b")->IsPseudoClassSet("active"));
    EXPECT_TRUE(Get(d, "o")->IsPseudoClassSet("hover"));
    EXPECT_FALSE(Get(d, "a")->IsPseudoClassSet("hover"));
}

// Moving from a row's padding onto a button inside it leaves the row hovered:
// the row hears no mouseout as its own target, the button its mouseover; each
// element the pointer enters or leaves hears of it as the target.
TEST_F(EventTest, HoverEventsReachEachElementEnteringOrLeavingTheChain) {
    // With its padding the row is 220 by 60, the button spans 10 to 30 each way, and o starts at y
    // = 60.
    auto* d = Load(
        "#row { width: 200px; height: 40px; padding: 10px; } #button { width: 20px; height: 20px; } #o { width: 10px; "
        "height: 10px; }",
        R"(<div id="row"><div id="button"></div></div><div id="o"></div>)");
    struct Targets : Rml::EventListener {
        std::vector<std::string>* log;
        void ProcessEvent(Rml::Event& e) override {
            // Leaves out the events that bubble up from the button, which would otherwise look as
            // if the row had been entered again.
            if (e.GetPhase() == Rml::EventPhase::Target)
                log->push_back(e.GetType() + "@" + e.GetTargetElement()->GetId());
        }
    };
    std::vector<std::string> seen;
    Targets row{}, button{}, other{};
    // All three write to one list, so the order between different elements is checked too.
    row.log = button.log = other.log = &seen;
    for (const char* type : {"mouseover", "mouseout"}) {
        Get(d, "row")->AddEventListener(type, &row);
        Get(d, "button")->AddEventListener(type, &button);
        Get(d, "o")->AddEventListener(type, &other);
    }
    context->ProcessMouseMove(150, 5, 0);  // the row's padding
    context->ProcessMouseMove(15, 15, 0);  // the button
    EXPECT_TRUE(Get(d, "row")->IsPseudoClassSet("hover"));
    context->ProcessMouseMove(150, 5, 0);  // back on the padding
    context->ProcessMouseMove(15, 15, 0);
    context->ProcessMouseMove(5, 65, 0);  // onto o, leaving both
    // Going between padding and button logs only the button. The last move leaves the inner
    // element before the outer one, and only then enters o.
    const std::vector<std::string> expected = {"mouseover@row",    "mouseover@button", "mouseout@button",
                                               "mouseover@button", "mouseout@button",  "mouseout@row",
                                               "mouseover@o"};
    EXPECT_EQ(seen, expected);
    Drop();
}

TEST_F(EventTest, MouseEventsCarryPositionButtonAndModifiers) {
    auto* d = Load("#a { width: 100px; height: 100px; }", R"(<div id="a"></div>)");
    struct Params : Rml::EventListener {
        // The starting values differ from what is sent below, so a listener that never ran cannot
        // pass.
        float x = -1, y = -1;
        int button = -1;
        bool shift = false;
        void ProcessEvent(Rml::Event& e) override {
            // The type of the fallback picks the type that is read: a float for the positions, an
            // int for the button, a bool for shift.
            x = e.GetParameter("mouse_x", -1.f);
            y = e.GetParameter("mouse_y", -1.f);
            button = e.GetParameter("button", -1);
            shift = e.GetParameter("shift_key", false);
        }
    } params;
    Get(d, "a")->AddEventListener("mousedown", &params);
    context->ProcessMouseMove(12, 34, 0);
    context->ProcessMouseButtonDown(1, Rml::Input::KM_SHIFT);
    EXPECT_FLOAT_EQ(params.x, 12);
    EXPECT_FLOAT_EQ(params.y, 34);
    EXPECT_EQ(params.button, 1);
    EXPECT_TRUE(params.shift);
    Drop();
}

TEST_F(EventTest, KeysGoToTheFocusedElementAndReturnClicksIt) {
    auto* d = Load("#b { tab-index: auto; width: 10px; height: 10px; }", R"(<div id="b"></div>)");
    Listen(Get(d, "b"), "b", "keydown");
    Listen(Get(d, "b"), "b", "click");
    struct Key : Rml::EventListener {
        int key = -1;
        void ProcessEvent(Rml::Event& e) override { key = e.GetParameter("key_identifier", -1); }
    } key;
    Get(d, "b")->AddEventListener("keydown", &key);
    // Keys go to the element in focus, so without this b would hear nothing.
    ASSERT_TRUE(Get(d, "b")->Focus());
    // False means the key was used. The keydown comes first and the click follows from it, as the
    // log below shows.
    EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_RETURN, 0));
    // Pins the number that listeners receive for this key, as the check on 121 does for F15, so
    // renumbering the key codes fails here.
    EXPECT_EQ(key.key, 72);
    EXPECT_EQ(log, (std::vector<std::string>{"keydown@b:target", "click@b:target"}));
    log.clear();
    // The listener does hear this key, yet the result is true: being delivered is not the same as
    // being used.
    EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_F15, 0)) << "an unused key is not consumed";
    EXPECT_EQ(key.key, 121);
    Drop();
}

TEST_F(EventTest, ListenersFromOnAttributesComeFromTheInstancer) {
    // Keeps every attribute value it is asked about. It hands out the same recorder for all of
    // them except "unknown", which gets no listener.
    struct Instancer : Rml::EventListenerInstancer {
        std::vector<std::string> values;
        Recorder recorder{nullptr, "attr"};
        Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element*) override {
            values.push_back(value);
            return value == "unknown" ? nullptr : &recorder;
        }
    } instancer;
    instancer.recorder.log = &log;
    // Has to come before the load, because the listeners for the attributes are made while the
    // document loads.
    Rml::Factory::RegisterEventListenerInstancer(&instancer);
    auto* d = Load("", R"(<div id="a" onclick="open:settings"></div><div id="b" onclick="unknown"></div>)");
    EXPECT_EQ(instancer.values, (std::vector<std::string>{"open:settings", "unknown"}));
    Get(d, "a")->Click();
    // The instancer returned null for b, so this click adds nothing to the log.
    Get(d, "b")->Click();
    EXPECT_EQ(log, std::vector<std::string>{"click@attr:target"});
    Drop();
}

TEST_F(EventTest, AnimationsTweenAPropertyAndEndWithTheTarget) {
    auto* d = Load("#a { width: 0px; height: 10px; opacity: 1; }", R"(<div id="a"></div>)");
    Rml::Element* a = Get(d, "a");
    // Set before the calls to Animate, so both animations count from 10: the width runs until 12,
    // the opacity until 11.
    system.time = 10;
    ASSERT_TRUE(a->Animate("width", Rml::Property(100.f, Rml::Unit::PX), 2.f,
                           Rml::Tween(Rml::Tween::Linear, Rml::Tween::InOut)));
    ASSERT_TRUE(a->Animate("opacity", Rml::Property(0.f, Rml::Unit::NUMBER), 1.f,
                           Rml::Tween(Rml::Tween::Quadratic, Rml::Tween::In)));
    // An unknown property is refused, and it adds no third entry to the log of end events.
    EXPECT_FALSE(a->Animate("no-such-property", Rml::Property(1.f, Rml::Unit::PX), 1.f));
    Listen(a, "a", "animationend");
    system.time = 10.5;
    context->Update();
    // Linear, 0.5s of 2s: a quarter of 100.
    EXPECT_FLOAT_EQ(a->GetBox().GetSize().x, 25);
    // Half time on a quadratic ease-in has covered 0.5^2 = 0.25 of the way from 1 to 0.
    EXPECT_FLOAT_EQ(a->GetComputedValues().opacity, 0.75f);
    system.time = 11;
    context->Update();
    EXPECT_FLOAT_EQ(a->GetBox().GetSize().x, 50);
    system.time = 13;
    context->Update();
    // Past both ends the target values stay, unlike a keyframe animation, which gives way to the
    // style sheet again.
    EXPECT_FLOAT_EQ(a->GetBox().GetSize().x, 100);
    EXPECT_FLOAT_EQ(a->GetComputedValues().opacity, 0);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(a->HasAnimations());
}

TEST(Tween, CurvesRunFromZeroToOne) {
    using T = Rml::Tween;
    // Every curve in every direction has to start at 0 and end at 1, or a tweened property would
    // jump at its start or miss its target.
    for (T::Type type : {T::Back, T::Bounce, T::Circular, T::Cubic, T::Elastic, T::Exponential, T::Linear, T::Quadratic,
                         T::Quartic, T::Quintic, T::Sine})
        for (T::Direction dir : {T::In, T::Out, T::InOut}) {
            T t(type, dir);
            EXPECT_NEAR(t(0), 0, 1e-3) << type << " " << dir;
            EXPECT_NEAR(t(1), 1, 1e-3) << type << " " << dir;
        }
    // In gives 0.5^2, Out its mirror 1 - 0.5^2, and InOut passes through one half in the middle.
    EXPECT_FLOAT_EQ(T(T::Quadratic, T::In)(0.5f), 0.25f);
    EXPECT_FLOAT_EQ(T(T::Quadratic, T::Out)(0.5f), 0.75f);
    EXPECT_FLOAT_EQ(T(T::Cubic, T::InOut)(0.5f), 0.5f);
}

}  // namespace
