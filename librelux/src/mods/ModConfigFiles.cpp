// "mods.json" and the per-mod option files: their readers and writers, how
// "mods.json" is applied after a scan, and the writer thread that batches the
// changes of one busy second into one write of each file.
#include "librelux/src/mods/ModContext.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>

#include "librelux/src/files/Files.h"

namespace relux::mods {

namespace {

using nlohmann::json;

// One JSON document from the stream, or a discarded value when it does not
// parse (a number too large for a double included).
json read_document(std::istream& in) {
    if (!in.good()) {
        return json(json::value_t::discarded);
    }
    return json::parse(in, nullptr, false, false);
}

bool is_string_array(const json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); });
}

// Writes the document over the file crash-safely: the new text goes to the
// ".temp" file, which replaces the target only when it was written whole.
bool write_document(const std::filesystem::path& path, const json& document) {
    const std::string text = document.dump(4, ' ', false, json::error_handler_t::replace);
    std::ofstream out = relux::open_output_file_with_backup(path);
    if (!out.good()) {
        return false;
    }
    out << text;
    out.close();
    return !out.fail() && relux::finalize_output_file_with_backup(path);
}

// Code that runs natively (an offline package's library beside it, or the
// libraries its manifest lists) runs only once the player has switched the
// mod on; a default does not do it for them.
bool carries_native_code(const ModManifest& manifest) {
    const std::string name = manifest.mod_root_path.filename().string();
    const std::string offline = ".offline.nlm";
    const bool offline_package =
        name.size() >= offline.size() && name.compare(name.size() - offline.size(), offline.size(), offline) == 0;
    return offline_package || !manifest.native_libraries.empty();
}

}  // namespace

bool parse_mods_config(const std::filesystem::path& path, std::string& latest_game_mode,
                       std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order) {
    json document;
    {
        std::ifstream in(path);
        document = read_document(in);
    }
    if (document.is_discarded()) {
        std::ifstream in = relux::open_input_backup_file(path);
        document = read_document(in);
    }
    if (document.is_discarded()) {
        return false;
    }
    if (!document.is_object()) {
        return true;
    }
    if (const auto enabled = document.find("enabled_mods"); enabled != document.end() && is_string_array(*enabled)) {
        for (const json& id : *enabled) {
            enabled_mods.insert(id.get<std::string>());
        }
    }
    if (const auto order = document.find("mod_order"); order != document.end()) {
        mod_order.clear();
        if (is_string_array(*order)) {
            for (const json& id : *order) {
                mod_order.push_back(id.get<std::string>());
            }
        }
    }
    if (const auto latest = document.find("latest_game_mode"); latest != document.end()) {
        latest_game_mode = latest->is_string() ? latest->get<std::string>() : std::string();
    }
    return true;
}

bool save_mods_config(const std::filesystem::path& path, const std::string& latest_game_mode,
                      const std::unordered_set<std::string>& enabled_mods, const std::vector<std::string>& mod_order) {
    // The set has no order of its own; sorted, the file changes only when the
    // choices do.
    std::vector<std::string> enabled(enabled_mods.begin(), enabled_mods.end());
    std::sort(enabled.begin(), enabled.end());
    json document = json::object();
    document["enabled_mods"] = enabled;
    document["latest_game_mode"] = latest_game_mode;
    document["mod_order"] = mod_order;
    return write_document(path, document);
}

bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    return config.load_config([&mod_id](const json& document) {
        if (!document.is_object()) {
            return false;
        }
        const auto id = document.find("mod_id");
        const auto storage = document.find("storage");
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

bool save_mod_config_storage(const std::string& mod_id, const Version& mod_version, config::Config* config,
                             json& storage) {
    json document = json::object();
    document["mod_id"] = mod_id;
    document["mod_version"] = mod_version.to_string();
    document["relux_version"] = relux::get_project_version().to_string();
    document["storage"] = std::move(storage);
    return config->save_config_json(document);
}

void ModContext::load_mods_config() {
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    std::vector<std::string> to_enable;
    {
        std::lock_guard lock(mod_mutex);
        parse_mods_config(mods_config_path, latest_game_mode_id, enabled, order);

        const std::size_t count = opened_mods.size();
        std::vector<std::size_t> keys(count);
        std::vector<bool> listed(count, false);
        for (std::size_t i = 0; i < count; ++i) {
            keys[i] = i;
        }
        for (std::size_t position = 0; position < order.size(); ++position) {
            const auto found = opened_mods_by_id.find(order[position]);
            if (found != opened_mods_by_id.end()) {
                keys[found->second] = count + position;
                listed[found->second] = true;
            }
        }
        // Mods the stored order does not name come first, as they were
        // opened, then the listed ones in their stored order.
        std::stable_sort(opened_mods_order.begin(), opened_mods_order.end(),
                         [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        rebuild_mod_order_lookup();

        for (std::size_t i = 0; i < count; ++i) {
            const ModManifest& manifest = opened_mods[i].manifest;
            const bool by_default = !listed[i] && manifest.enabled_by_default && !carries_native_code(manifest);
            if (enabled.contains(manifest.mod_id) || by_default) {
                to_enable.push_back(manifest.mod_id);
            }
        }
    }
    for (const std::string& mod_id : to_enable) {
        enable_mod(mod_id, true, false);
    }
}

void ModContext::finish_config_writes() {
    if (mod_config_thread && mod_config_thread->joinable() && writer_process == ::getpid()) {
        queue(ModConfigQueueFinish{});
        mod_config_thread->join();
    }
}

std::vector<ModConfigQueueEntry> ModContext::take_queued_requests() {
    std::vector<ModConfigQueueEntry> requests;
    ModConfigQueueEntry entry;
    while (mod_config_queue.try_dequeue(entry)) {
        requests.push_back(std::move(entry));
    }
    return requests;
}

void ModContext::write_pending_batch(std::unordered_set<std::string>& pending_mods, bool& save_mods_json) {
    // The documents and their paths are taken while the pages exist; the files
    // are written with no lock held, so a scan that replaces the pages in the
    // meantime cannot pull them away from the writer.
    struct TakenDocument {
        std::filesystem::path path;
        json document;
    };
    std::vector<TakenDocument> documents;
    if (!pending_mods.empty()) {
        std::lock_guard lock(mod_mutex);
        for (const std::string& mod_id : pending_mods) {
            const auto found = opened_mods_by_id.find(mod_id);
            if (found == opened_mods_by_id.end()) {
                continue;
            }
            std::lock_guard config_lock(mod_config_mutex);
            const config::Config& page = opened_mods[found->second].config;
            // A value of another kind than its option (set by code) cannot
            // be written; the thread must not end over it.
            try {
                documents.push_back({page.get_config_file_path(), page.get_json_config()});
            } catch (const std::exception& error) {
                std::fprintf(stderr, "The options of mod %s were not saved: %s\n", mod_id.c_str(), error.what());
            }
        }
    }
    pending_mods.clear();
    for (const TakenDocument& taken : documents) {
        const bool written = write_document(taken.path, taken.document);
        if (writer_hooks.on_written) {
            writer_hooks.on_written(taken.path, written);
        }
    }

    if (save_mods_json) {
        save_mods_json = false;
        std::unordered_set<std::string> enabled;
        std::string latest;
        std::vector<std::string> order;
        std::filesystem::path path;
        {
            std::lock_guard lock(mod_mutex);
            enabled = enabled_mods;
            latest = latest_game_mode_id;
            order.reserve(opened_mods_order.size());
            for (const std::size_t mod_index : opened_mods_order) {
                order.push_back(opened_mods[mod_index].manifest.mod_id);
            }
            path = mods_config_path;
        }
        const bool written = save_mods_config(path, latest, enabled, order);
        if (writer_hooks.on_written) {
            writer_hooks.on_written(path, written);
        }
    }
}

void ModContext::dirty_mod_configuration_thread_process() {
    std::unordered_set<std::string> pending_mods;
    bool save_mods_json = false;
    // Adds one request to the batch; false for a request that ends the thread.
    auto take = [&](ModConfigQueueEntry& entry) {
        if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&entry)) {
            pending_mods.insert(std::move(save_mod->mod_id));
        } else if (std::holds_alternative<ModConfigQueueSave>(entry) ||
                   std::holds_alternative<ModConfigSetLatestGamemode>(entry)) {
            save_mods_json = true;
        }
        return !std::holds_alternative<ModConfigQueueEnd>(entry) &&
               !std::holds_alternative<ModConfigQueueFinish>(entry);
    };
    ModConfigQueueEntry entry;
    for (;;) {
        mod_config_queue.wait_dequeue(entry);
        if (!take(entry)) {
            return;
        }
        bool finish = false;
        while (writer_hooks.wait_in_batch(mod_config_queue, entry)) {
            if (std::holds_alternative<ModConfigQueueEnd>(entry)) {
                return;  // the batch is dropped
            }
            if (!take(entry)) {
                finish = true;  // the program is ending: write what was gathered
                break;
            }
        }
        write_pending_batch(pending_mods, save_mods_json);
        if (finish) {
            return;
        }
    }
}

}  // namespace relux::mods
