// The context's moves and its add operations.

#include "N64Relux/Context.h"

#include <utility>

namespace N64Relux {

namespace {

// Moves every field of from into to and puts the field's default back in from.
void take_fields(Context& to, Context& from) {
    // Each exchange moves the old value out and leaves the default behind in one step. The list is
    // written by hand, so a field added to Context has to be added here too, or a move would lose
    // it.
    to.reference_sections = std::exchange(from.reference_sections, {});
    to.reference_symbols = std::exchange(from.reference_symbols, {});
    to.reference_symbols_by_name = std::exchange(from.reference_symbols_by_name, {});
    to.relocatable_references = std::exchange(from.relocatable_references, false);
    to.sections = std::exchange(from.sections, {});
    to.functions = std::exchange(from.functions, {});
    to.section_functions = std::exchange(from.section_functions, {});
    to.functions_at_address = std::exchange(from.functions_at_address, {});
    to.section_remap = std::exchange(from.section_remap, {});
    to.binary = std::exchange(from.binary, {});
    // This flag defaults to true, unlike the other flags, so true is what the source gets back.
    to.trust_reference_offsets = std::exchange(from.trust_reference_offsets, true);
    to.lookup_all_calls = std::exchange(from.lookup_all_calls, false);
    to.function_index_by_name = std::exchange(from.function_index_by_name, {});
    to.dependencies = std::exchange(from.dependencies, {});
    to.dependencies_by_name = std::exchange(from.dependencies_by_name, {});
    to.import_symbols = std::exchange(from.import_symbols, {});
    to.dependency_events = std::exchange(from.dependency_events, {});
    to.dependency_events_by_name = std::exchange(from.dependency_events_by_name, {});
    to.dependency_imports_by_name = std::exchange(from.dependency_imports_by_name, {});
    to.replacements = std::exchange(from.replacements, {});
    to.exported_funcs = std::exchange(from.exported_funcs, {});
    to.callbacks = std::exchange(from.callbacks, {});
    to.event_symbols = std::exchange(from.event_symbols, {});
    to.hooks = std::exchange(from.hooks, {});
    to.trace_entries = std::exchange(from.trace_entries, false);
}

}  // namespace

Context::Context(Context&& other) noexcept { take_fields(*this, other); }

Context& Context::operator=(Context&& other) noexcept {
    // Moving onto itself would only carry every field out and back in, so it is passed over.
    if (this != &other) {
        take_fields(*this, other);
    }
    return *this;
}

void Context::add_import_symbol(const std::string& name, size_t dependency_index) {
    // The size is read before the push, so it is the index the new import gets: with three imports
    // present, the name maps to 3. An earlier import of the same name keeps its entry, so indices
    // already handed out stay valid.
    dependency_imports_by_name[dependency_index][name] = import_symbols.size();
    import_symbols.push_back(ImportSymbol{
        ReferenceSymbol{.name = name, .section_index = section_import, .section_offset = 0, .is_function = true},
        dependency_index});
}

bool Context::add_dependency_event(const std::string& name, size_t dependency_index, size_t& dependency_event_index) {
    // Both lists must reach the index, since neither grows here.
    if (dependency_index >= dependencies.size() || dependency_index >= dependency_events_by_name.size()) {
        return false;
    }
    std::unordered_map<std::string, size_t>& events = dependency_events_by_name[dependency_index];
    // A repeated name gets its first index back. Indices run across all dependencies: event "a" of
    // dependency 0 gets 0, "a" of dependency 1 gets 1, and asking for the first again gives 0.
    if (const auto found = events.find(name); found != events.end()) {
        dependency_event_index = found->second;
        return true;
    }
    dependency_event_index = dependency_events.size();
    dependency_events.push_back(DependencyEvent{dependency_index, name});
    events.emplace(name, dependency_event_index);
    return true;
}

bool Context::add_callback(size_t dependency_event_index, size_t function_index) {
    // The struct takes the function first, the reverse of the parameter order; both are size_t, so
    // a swap would compile unnoticed.
    callbacks.push_back(EventCallbackBinding{function_index, dependency_event_index});
    return true;
}

void Context::add_event_symbol(const std::string& name) {
    // This assignment replaces whatever the name referred to before; the index is the event's
    // position, taken before the push below.
    reference_symbols_by_name[name] = SymbolReference{section_event, event_symbols.size()};
    event_symbols.push_back(EventSymbol{
        ReferenceSymbol{.name = name, .section_index = section_event, .section_offset = 0, .is_function = true}});
}

}  // namespace N64Relux
