/*
 * Turns an in-memory snapshot into one JSON object that a program sharing none of this code can
 * read. Scalars are copied as numbers, byte buffers pass through hex, and lists become arrays in
 * the snapshot's own order. The digests in s.hashes are not written. The fields are listed by
 * hand, so one added to the snapshot stays out of the JSON, with no compile error, until it is
 * added here too.
 */
#pragma once
// A snapshot written out field by field as JSON (byte strings in hex), the input
// of the independent canonical-form model canonical_model.py.

#include <bit>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/savestate/Snapshot.h"

namespace phc::test {
using namespace phc::savestate;

// Two lower-case digits per byte, high half first and with no separators, so the bytes 0x05 0x3C
// give "053c" and an empty buffer gives an empty string.
inline std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // The byte is unsigned, so the shift leaves 0 to 15, always inside the digit table: 0x3C
        // gives 3, then 12, which is 'c'.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Objects are read by key, but the short inner arrays (slots, inbox, overlays) are read by
// position, so changing the order of their elements changes the format.
inline nlohmann::json to_json(const InMemorySnapshot& s) {
    using nlohmann::json;
    json j;
    j["magic"] = s.magic;
    j["schema"] = s.schema;
    j["corpus_digest"] = s.corpus_digest;
    j["function_count"] = s.function_count;
    j["hle_count"] = s.hle_count;
    // The bits only travel along as a number: every section below is written whatever they say, so
    // a reader must consult them to know which domains the snapshot holds.
    j["domain_bits"] = s.domain_bits;
    // Starting from json::array() keeps an empty list as []; a default-constructed json would come
    // out as null. The other lists here do the same.
    json slots = json::array();
    for (const auto& slot : s.memory.slots)
        slots.push_back({slot.offset, slot.size});
    j["memory"] = {{"extent", s.memory.extent},
                   {"page_size", s.memory.page_size},
                   {"pages", s.memory.pages},
                   {"data", hex(s.memory.data)},
                   {"slots", slots}};
    j["lifetime_counter"] = s.lifetime_counter;
    json threads = json::array();
    for (const ThreadState& t : s.threads) {
        // Made anew for each thread, so frames of one thread never run into the next and a thread
        // without frames gets [].
        json frames = json::array();
        for (const FrameState& f : t.frames) {
            frames.push_back({{"function", f.function},
                              {"resume", f.resume},
                              {"save0", f.save0},
                              {"save1", f.save1},
                              {"save2", f.save2},
                              {"save3", f.save3},
                              {"save4", f.save4},
                              {"scratch", f.scratch}});
        }
        threads.push_back({{"thread", t.thread},
                           {"lifetime", t.lifetime},
                           {"entry", t.entry},
                           {"argument", t.argument},
                           {"run_state", t.run_state},
                           {"pending_op", t.pending_op},
                           {"started", t.started},
                           {"gpr", t.gpr},
                           {"fpr", t.fpr},
                           {"hi", t.hi},
                           {"lo", t.lo},
                           {"status", t.status},
                           {"fp_mode", t.fp_mode},
                           {"rounding_mode", t.rounding_mode},
                           {"frames", frames},
                           {"hle_id", t.hle_id},
                           {"hle_phase", t.hle_phase},
                           {"hle_args", t.hle_args},
                           {"hle_result", t.hle_result},
                           {"tail", t.tail}});
    }
    j["threads"] = threads;
    j["running_queue_head"] = s.running_queue_head;
    // Each entry is [queue, message, jam, retry_when_full], with the two flags as 1 or 0 instead
    // of true or false.
    json inbox = json::array();
    for (const auto& m : s.inbox)
        inbox.push_back({m.queue, m.message, m.jam ? 1 : 0, m.retry_when_full ? 1 : 0});
    j["inbox"] = inbox;
    j["time"] = {{"elapsed", s.time.elapsed}, {"set_time_offset", s.time.set_time_offset}, {"timers", s.time.timers}};
    const ViEventState& v = s.vi;
    j["vi"] = {{"current_index", v.current_index},
               {"field_index", v.field_index},
               {"mode_ref_0", v.mode_ref_0},
               {"framebuffer_0", v.framebuffer_0},
               {"retrace_queue_0", v.retrace_queue_0},
               {"retrace_message_0", v.retrace_message_0},
               {"flags_0", v.flags_0},
               {"control_0", v.control_0},
               {"retrace_count_0", v.retrace_count_0},
               {"mode_ref_1", v.mode_ref_1},
               {"framebuffer_1", v.framebuffer_1},
               {"retrace_queue_1", v.retrace_queue_1},
               {"retrace_message_1", v.retrace_message_1},
               {"flags_1", v.flags_1},
               {"control_1", v.control_1},
               {"retrace_count_1", v.retrace_count_1},
               {"vi_regs", v.vi_regs},
               {"renderer_regs", v.renderer_regs},
               {"total_vis", v.total_vis},
               {"retrace_countdown", v.retrace_countdown},
               {"dummy_toggle", v.dummy_toggle},
               {"sp_queue", v.sp_queue},
               {"sp_message", v.sp_message},
               {"dp_queue", v.dp_queue},
               {"dp_message", v.dp_message},
               {"ai_queue", v.ai_queue},
               {"ai_message", v.ai_message},
               {"si_queue", v.si_queue},
               {"si_message", v.si_message}};
    // Samples go out as their 32-bit patterns, since decimal text could lose the sign of zero or a
    // NaN, which JSON cannot express. For example, 1.0f is written as 1065353216 (0x3F800000).
    json history = json::array();
    for (float f : s.audio.history)
        history.push_back(std::bit_cast<uint32_t>(f));
    j["audio"] = {{"frequency", s.audio.frequency},   {"host", s.audio.host},
                  {"input_rate", s.audio.input_rate}, {"output_rate", s.audio.output_rate},
                  {"channels", s.audio.channels},     {"history_bits", history},
                  {"backlog", hex(s.audio.backlog)}};
    j["input"] = s.input;
    json overlays = json::array();
    for (const auto& o : s.overlays)
        overlays.push_back({o.section, o.address});
    j["overlays"] = overlays;
    j["overlay_sections"] = s.overlay_sections;
    j["rsp_dmem"] = hex(s.rsp_dmem);
    j["renderer_blob"] = hex(s.renderer_blob);
    return j;
}

}  // namespace phc::test
