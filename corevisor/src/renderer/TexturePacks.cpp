// The texture-pack action queue and its application on the graphics thread.

#include "corevisor/src/renderer/TexturePacks.h"

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "corevisor/src/renderer/RT64Context.h"

namespace reluxui::renderer {

namespace {

// Actions queued from other threads are drained by check_texture_pack_actions into two sets of mod
// ids kept in the context, and the whole pack list is then rebuilt from those sets. A pack is
// listed when its id is in the enabled set and absent from the secondary-disabled set, so either
// switch can change without losing the other's setting. Place and file come from the installed
// lookups, asked again at each rebuild.
moodycamel::ConcurrentQueue<TexturePackAction>& action_queue() {
    // Outlives every context and every thread that may still queue.
    static auto* queue = new moodycamel::ConcurrentQueue<TexturePackAction>();
    return *queue;
}

// Holds no lock of its own, so it has to be installed before another thread can read it.
ModLookups g_lookups;

int64_t order_index(const std::string& mod_id) {
    return g_lookups.get_mod_order_index ? g_lookups.get_mod_order_index(mod_id) : -1;
}

}  // namespace

void set_mod_lookups(const ModLookups& lookups) { g_lookups = lookups; }
const ModLookups& mod_lookups() { return g_lookups; }

bool take_texture_pack_action(TexturePackAction& out) { return action_queue().try_dequeue(out); }

void queue_texture_pack_enable(const std::string& mod_id) { action_queue().enqueue(TexturePackEnableAction{mod_id}); }

void disable_texture_pack(const std::string& mod_id) { action_queue().enqueue(TexturePackDisableAction{mod_id}); }
void secondary_enable_texture_pack(const std::string& mod_id) {
    action_queue().enqueue(TexturePackSecondaryEnableAction{mod_id});
}
void secondary_disable_texture_pack(const std::string& mod_id) {
    action_queue().enqueue(TexturePackSecondaryDisableAction{mod_id});
}
void trigger_texture_pack_update() { action_queue().enqueue(TexturePackUpdateAction{}); }

bool is_safe_pack_path(const std::string& path) {
    const std::filesystem::path p(path);
    // The first-character test is needed beside is_absolute: on Windows a path such as "/x" has no
    // drive and does not count as absolute.
    if (p.is_absolute() || (!path.empty() && (path[0] == '/' || path[0] == '\\')))
        return false;
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
        return false;
    // Compares whole path components, so "a/../b" is refused while "a..b" passes.
    return std::none_of(p.begin(), p.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

void RT64Context::check_texture_pack_actions() {
    TexturePackAction action;
    // With nothing queued, the packs already loaded stay as they are and no rebuild is paid for.
    if (!take_texture_pack_action(action))
        return;
    do {
        std::visit(
            [&](const auto& a) {
                using A = std::decay_t<decltype(a)>;
                // An update action matches no branch: it leaves both sets alone but still leads to
                // the rebuild below.
                if constexpr (std::is_same_v<A, TexturePackEnableAction>) {
                    enabled_texture_packs_.insert(a.mod_id);
                } else if constexpr (std::is_same_v<A, TexturePackDisableAction>) {
                    enabled_texture_packs_.erase(a.mod_id);
                } else if constexpr (std::is_same_v<A, TexturePackSecondaryEnableAction>) {
                    secondary_disabled_texture_packs_.erase(a.mod_id);
                } else if constexpr (std::is_same_v<A, TexturePackSecondaryDisableAction>) {
                    secondary_disabled_texture_packs_.insert(a.mod_id);
                }
            },
            action);
    } while (take_texture_pack_action(action));
    // The sets already hold the drained actions here, so a later rebuild still takes them into
    // account.
    if (application_ == nullptr)
        return;

    struct Pack {
        std::string id;
        int64_t index;
    };
    std::vector<Pack> packs;
    for (const std::string& id : enabled_texture_packs_) {
        if (!secondary_disabled_texture_packs_.contains(id))
            packs.push_back({id, order_index(id)});
    }
    // Descending mod order; a mod the manager does not know (-1) goes after
    // every known one, and equal places keep their ids' order, so the list is
    // the same on every rebuild.
    std::sort(packs.begin(), packs.end(), [](const Pack& a, const Pack& b) {
        // Indices 3, -1 and 7 sort to 7, 3, -1.
        const bool a_known = a.index >= 0, b_known = b.index >= 0;
        if (a_known != b_known)
            return a_known;
        if (a.index != b.index)
            return a.index > b.index;
        return a.id < b.id;
    });
    if (packs.empty()) {
        application_->clearTexturePacks();
        return;
    }
    std::vector<RT64::Application::TexturePackLocation> locations;
    for (const Pack& pack : packs) {
        const std::string file = g_lookups.get_mod_filename ? g_lookups.get_mod_filename(pack.id) : std::string();
        const std::string base;  // packs lie at the top of their mod
        if (file.empty() || !is_safe_pack_path(base))
            continue;
        locations.push_back({file, base});
    }
    // Reached when packs are enabled but each was skipped above, for instance because its mod is
    // unknown and gives no file; treated like an empty list.
    if (locations.empty()) {
        application_->clearTexturePacks();
    } else {
        application_->loadTexturePacks(locations);
    }
}

}  // namespace reluxui::renderer
