// Enabling mods with their dependencies, and the user's mod order.
#include "librelux/src/mods/ModContext.h"

namespace relux::mods {

// Turns mods on and off together with the mods they require, and moves a mod within the mod order.
// enabled_mods holds the explicit choices, while auto_enabled_mods holds what the walk reaches
// from them through required dependencies. The set the walk fills is also its visited set, so a
// dependency cycle ends. enable_mod and set_mod_index hold mod_mutex to their end, so content type
// callbacks run under that lock.
void ModContext::auto_enable_walk(const std::string& mod_id, std::unordered_set<std::string>& into,
                                  bool call_callbacks) {
    std::vector<std::string> stack{mod_id};
    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        const ModHandle* mod = find_mod(current);
        if (mod == nullptr) {
            continue;
        }
        for (const Dependency& dependency : mod->manifest.dependencies) {
            // The minimum version the dependency names is what is tested, not
            // the installed one.
            if (dependency.optional || into.contains(dependency.mod_id) ||
                is_mod_deprecated(dependency.mod_id, dependency.version)) {
                continue;
            }
            // Recorded before the lookup, so a dependency that find_mod does not know still enters
            // the set; its turn on the stack then ends at the null check.
            into.insert(dependency.mod_id);
            stack.push_back(dependency.mod_id);
            if (!call_callbacks) {
                continue;
            }
            if (const ModHandle* target = find_mod(dependency.mod_id)) {
                for (const ModContentTypeId type : target->content_types) {
                    if (content_types[type].on_enabled != nullptr) {
                        content_types[type].on_enabled(*this, *target);
                    }
                }
            }
        }
    }
}

void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    std::lock_guard lock(mod_mutex);
    const ModHandle* mod = find_mod(mod_id);
    if (mod == nullptr) {
        return;
    }
    // SIZE_MAX stands for no active game; the sets then change without any content type callback.
    const bool game_active = active_game != SIZE_MAX;
    if (game_active && (!mod->runtime_toggleable || !mod->is_for_game(active_game))) {
        return;
    }
    // A deprecated mod keeps whatever state it has, on or off.
    if (is_mod_deprecated(mod_id, mod->manifest.version)) {
        return;
    }

    if (enabled) {
        // Enabling a mod that is already in the set skips both the callbacks and the walk.
        if (enabled_mods.insert(mod_id).second) {
            if (game_active) {
                for (const ModContentTypeId type : mod->content_types) {
                    if (content_types[type].on_enabled != nullptr) {
                        content_types[type].on_enabled(*this, *mod);
                    }
                }
            }
            auto_enable_walk(mod_id, auto_enabled_mods, game_active);
        }
    } else if (enabled_mods.erase(mod_id) != 0) {
        if (game_active) {
            for (const ModContentTypeId type : mod->content_types) {
                if (content_types[type].on_disabled != nullptr) {
                    content_types[type].on_disabled(*this, *mod);
                }
            }
        }
        // What is still required is recomputed from the remaining choices instead of counted. If A
        // and B both require C, disabling A keeps C, reached again from B; disabling B as well
        // leaves C out of the rebuilt set.
        std::unordered_set<std::string> rebuilt;
        for (const std::string& id : enabled_mods) {
            auto_enable_walk(id, rebuilt, false);
        }
        if (game_active) {
            // Compares the old set with the rebuilt one, so it has to run before auto_enabled_mods
            // is replaced.
            for (const std::string& id : auto_enabled_mods) {
                const ModHandle* dropped = rebuilt.contains(id) ? nullptr : find_mod(id);
                if (dropped == nullptr) {
                    continue;
                }
                for (const ModContentTypeId type : dropped->content_types) {
                    if (content_types[type].on_disabled != nullptr) {
                        content_types[type].on_disabled(*this, *dropped);
                    }
                }
            }
        }
        auto_enabled_mods = std::move(rebuilt);
    }

    // Reached even when the set did not change, but not after one of the early returns above.
    if (trigger_save) {
        queue(ModConfigQueueSave{});
    }
}

void ModContext::on_code_mod_enabled(ModContext& context, const ModHandle& mod) {
    const auto loaded = context.loaded_mods_by_id.find(mod.manifest.mod_id);
    if (loaded != context.loaded_mods_by_id.end()) {
        context.loaded_code_mods.push_back(loaded->second);
    }
}

// Inverts opened_mods_order, which maps position to mod index. An order of {2, 0, 1} gives the
// lookup {1, 2, 0}; a mod missing from the order keeps SIZE_MAX.
void ModContext::rebuild_mod_order_lookup() {
    mod_order_lookup.assign(opened_mods.size(), SIZE_MAX);
    for (std::size_t position = 0; position < opened_mods_order.size(); ++position) {
        mod_order_lookup[opened_mods_order[position]] = position;
    }
}

void ModContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    std::lock_guard lock(mod_mutex);
    const std::size_t game_index = find_game_index(mod_game_id);
    const auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return;
    }
    const std::size_t moved = found->second;
    // The walk counts only the game's mods, so a mod that is not among them
    // would be inserted without its old entry ever being met.
    if (!mod_game_id.empty() && !opened_mods[moved].is_for_game(game_index)) {
        return;
    }

    if (opened_mods_order.empty()) {
        opened_mods_order.push_back(moved);
    } else {
        bool inserted = false;
        bool removed = false;
        std::size_t counted = 0;
        // One pass both inserts the new entry and erases the old one, in whichever order they are
        // met. With an empty mod_game_id, moving C to 0 in A B C gives C A B C, then C A B.
        for (std::size_t j = 0; j < opened_mods_order.size() && !(inserted && removed); ++j) {
            const std::size_t entry = opened_mods_order[j];
            if (!mod_game_id.empty() && !opened_mods[entry].is_for_game(game_index)) {
                continue;
            }
            // Tested before the match with the moved mod: a mod already at index is inserted ahead
            // of itself, and the next step erases the old copy.
            if (counted == index) {
                opened_mods_order.insert(opened_mods_order.begin() + static_cast<std::ptrdiff_t>(j), moved);
                inserted = true;
            } else if (entry == moved) {
                opened_mods_order.erase(opened_mods_order.begin() + static_cast<std::ptrdiff_t>(j));
                removed = true;
            }
            ++counted;
        }
        // An index past the last counted mod puts the mod at the end.
        if (!inserted) {
            opened_mods_order.push_back(moved);
        }
    }

    // Rebuilt before the callbacks, so that on_reordered finds the lookup in step with the new
    // order.
    rebuild_mod_order_lookup();
    for (const ModContentTypeId type : opened_mods[moved].content_types) {
        if (content_types[type].on_reordered != nullptr) {
            content_types[type].on_reordered(*this);
        }
    }
    queue(ModConfigQueueSave{});
}

}  // namespace relux::mods
