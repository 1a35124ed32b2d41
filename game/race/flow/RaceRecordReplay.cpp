// The course replays kept in port 0's save image: a time trial's history packed
// to a payload (frame count, character, board, three bytes a frame), coded as
// literal and copy tokens, and stored in the course's slot of the replay area,
// which every save repacks in slot order; and the loader that decodes a slot
// into the stored record a ghost plays.

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceReplay.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

namespace {

namespace history = race_input_history;

constexpr uint32_t kLengthShift = 10;
constexpr uint32_t kDistanceMask = 0x3FF;
constexpr uint32_t kLongestMatch = 63;
constexpr uint32_t kFarthestDistance = 1023;
constexpr uint32_t kAreaBytes = 2 * kRaceReplayAreaHalfwords;
constexpr uint8_t kButtonByteMask = 0xBF;  // the Z trigger is never stored

uint32_t directory() { return controllerPakSaveImage(0) + controller_pak_save::replayDirectory; }
uint32_t area() { return controllerPakSaveImage(0) + controller_pak_save::replayData; }
uint32_t slotEntry(uint32_t slot) { return directory() + replay_directory_entry::size * slot; }
Cell<uint16_t> slotLength(uint32_t slot) { return slotEntry(slot) + replay_directory_entry::length; }
Cell<uint16_t> slotOffset(uint32_t slot) { return slotEntry(slot) + replay_directory_entry::start; }
int16_t courseId(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }

uint32_t minimumShare(int32_t course) {
    const std::optional<uint32_t> slot = raceReplaySlotOfCourse(course);
    return slot ? kRaceReplayMinimumShares[*slot] : kRaceReplayNoSlotShare;
}

// The halfwords `count` from halfword `first` of the area, or nothing when they
// do not lie inside it.
std::optional<std::vector<uint16_t>> areaHalfwords(const uint8_t* rdram, uint32_t first, uint32_t count) {
    if (uint64_t{first} + count > kRaceReplayAreaHalfwords) {
        return std::nullopt;
    }
    std::vector<uint16_t> out(count);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = load_u16(rdram, area() + 2 * (first + i));
    }
    return out;
}

// The stored record of slot 7 when its block is long enough to be filled.
std::optional<ReplayBlock> storedRecord(const uint8_t* rdram) {
    const std::optional<ReplayBlock> block = replayAssetBlock(rdram, replay_asset_slot::storedRecord);
    if (!block || !block->holds(0, history::used)) {
        return std::nullopt;
    }
    return block;
}

}  // namespace

std::optional<uint32_t> raceReplaySlotOfCourse(int32_t course) {
    for (uint32_t slot = 0; slot < kRaceReplaySlotCount; ++slot) {
        if (kRaceReplaySlotCourses[slot] == course) {
            return slot;
        }
    }
    return std::nullopt;
}

// Every distance is tried and only a strictly longer match replaces the best;
// a full-length match cannot be beaten, so the search stops there with the
// same tokens.
std::optional<std::vector<uint16_t>> compressRaceReplayPayload(std::span<const uint8_t> payload,
                                                               std::vector<uint16_t>* written) {
    std::vector<uint16_t> stream;
    stream.reserve(kRaceReplayMaxStream);
    stream.push_back(static_cast<uint16_t>(payload.size()));
    if (payload.empty()) {
        return stream;  // no bytes to code: the header alone
    }
    size_t at = 0;
    while (true) {
        const size_t longest = std::min<size_t>(kLongestMatch, payload.size() - at);
        size_t best = 0;
        size_t bestDistance = 0;
        const size_t farthest = std::min<size_t>(kFarthestDistance, at);
        for (size_t d = 1; d <= farthest && best < longest; ++d) {
            size_t n = 0;
            while (n < longest && payload[at + n] == payload[at + n - d]) {
                ++n;
            }
            if (n > best) {
                best = n;
                bestDistance = d;
            }
        }
        if (best >= 1) {
            stream.push_back(static_cast<uint16_t>((best << kLengthShift) | bestDistance));
            at += best;
        } else {
            stream.push_back(payload[at]);
            at += 1;
        }
        if (at >= payload.size()) {
            return stream;
        }
        if (stream.size() >= kRaceReplayMaxStream) {
            if (written != nullptr) {
                *written = std::move(stream);
            }
            return std::nullopt;
        }
    }
}

std::optional<std::vector<uint8_t>> decodeRaceReplayStream(std::span<const uint16_t> stream) {
    if (stream.empty()) {
        return std::nullopt;
    }
    const uint32_t length = stream[0];
    if (length < 4 || (length - 4) % 3 != 0 || length > kRaceReplayMaxPayload) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(length);
    size_t next = 1;
    while (out.size() < length) {
        if (next >= stream.size()) {
            return std::nullopt;  // the slot ends before the payload does
        }
        const uint32_t token = stream[next++];
        if (token < (1u << kLengthShift)) {
            out.push_back(static_cast<uint8_t>(token));
            continue;
        }
        const uint32_t count = token >> kLengthShift;
        const uint32_t distance = token & kDistanceMask;
        if (distance == 0 || distance > out.size() || out.size() + count > length) {
            return std::nullopt;
        }
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(out[out.size() - distance]);
        }
    }
    // The header's frame count must agree with the payload's length.
    if (4u + 3u * ((uint32_t{out[0]} << 8) | out[1]) != length) {
        return std::nullopt;
    }
    return out;
}

int32_t compressRaceRecordReplayData(uint8_t* rdram, uint32_t source, uint32_t length, uint32_t destination) {
    std::vector<uint8_t> payload(length);
    read_bytes(rdram, source, payload.data(), length);
    std::vector<uint16_t> unfinished;
    const std::optional<std::vector<uint16_t>> stream = compressRaceReplayPayload(payload, &unfinished);
    const std::vector<uint16_t>& out = stream ? *stream : unfinished;
    for (size_t i = 0; i < out.size(); ++i) {
        store_u16(rdram, destination + 2 * static_cast<uint32_t>(i), out[i]);
    }
    return stream ? static_cast<int32_t>(stream->size()) : -1;
}

int32_t saveRaceRecordReplayData(uint8_t* rdram) {
    const std::optional<ReplayBlock> block = replayAssetBlock(rdram, replay_asset_slot::history);
    if (!block || !block->holds(0, history::used)) {
        return 1;
    }
    const uint32_t h = block->base;
    const int32_t frames = load(rdram, h + history::frameCount);
    if (frames < 0 || frames > static_cast<int32_t>(kRaceReplayMaxFrames)) {
        return 1;
    }
    // The payload.
    const auto n = static_cast<uint32_t>(frames);
    namespace payload = race_replay_payload;
    namespace frame = race_replay_payload_frame;
    store(rdram, raceReplayPackBuffer + payload::frameCount, static_cast<uint16_t>(n));
    store(rdram, raceReplayPackBuffer + payload::characterId, load(rdram, h + history::characterId));
    store(rdram, raceReplayPackBuffer + payload::boardId, load(rdram, h + history::boardId));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = raceReplayPackBuffer + payload::frames + payload::kFrameSize * i;
        store(rdram, at + frame::stickX, load_as<uint8_t>(rdram, h + history::stickXStream.at(i)));
        store(rdram, at + frame::stickY, load_as<uint8_t>(rdram, h + history::stickYStream.at(i)));
        store(rdram, at + frame::buttons, load(rdram, h + history::buttonStream.at(i)) & kButtonByteMask);
    }
    const int32_t m = compressRaceRecordReplayData(rdram, raceReplayPackBuffer,
                                                   payload::frames + payload::kFrameSize * n, raceReplayTokenBuffer);
    if (m < 0) {
        return 1;
    }
    // The room: every other slot counts its length or its minimum share,
    // whichever is more; the course's new stream the same way.
    const int16_t course = courseId(rdram);
    uint32_t sum = 0;
    for (uint32_t slot = 0; slot < kRaceReplaySlotCount; ++slot) {
        if (kRaceReplaySlotCourses[slot] != course) {
            sum += std::max<uint32_t>(load(rdram, slotLength(slot)), kRaceReplayMinimumShares[slot]);
        }
    }
    sum += std::max(static_cast<uint32_t>(m), minimumShare(course));
    if (sum > kRaceReplayAreaHalfwords) {
        return 1;
    }
    // The area's copy; without a block nothing changes.
    const RelocatableHeapHandle scratch = allocRelocatableHeapBlock(rdram, kAreaBytes);
    if (scratch < 0) {
        return 1;
    }
    setAssetHandle(rdram, replay_asset_slot::saveScratch, scratch);
    const uint32_t copy = getRelocatableHeapBlockBase(rdram, scratch);
    copy_guest(rdram, copy, area(), kAreaBytes);
    // Every slot in slot order from halfword 0: the course's new stream, the
    // others from the copy; an empty slot keeps its offset. A stored slot whose
    // stream reaches past the area cannot be read whole and is emptied.
    uint32_t w = 0;
    for (uint32_t slot = 0; slot < kRaceReplaySlotCount; ++slot) {
        if (kRaceReplaySlotCourses[slot] == course) {
            store(rdram, slotOffset(slot), static_cast<uint16_t>(w));
            store(rdram, slotLength(slot), static_cast<uint16_t>(m));
            copy_guest(rdram, area() + 2 * w, raceReplayTokenBuffer, 2 * static_cast<uint32_t>(m));
            w += static_cast<uint32_t>(m);
            continue;
        }
        const uint32_t length = load(rdram, slotLength(slot));
        if (length == 0) {
            continue;
        }
        const uint32_t from = load(rdram, slotOffset(slot));
        if (from + length > kRaceReplayAreaHalfwords) {
            store(rdram, slotLength(slot), 0);
            continue;
        }
        copy_guest(rdram, area() + 2 * w, copy + 2 * from, 2 * length);
        store(rdram, slotOffset(slot), static_cast<uint16_t>(w));
        w += length;
    }
    freeRelocatableHeapBlock(rdram, scratch);
    setAssetHandle(rdram, replay_asset_slot::saveScratch, kNoRelocatableHeapBlock);
    return 0;
}

void loadCurrentRaceRecordReplayData(uint8_t* rdram) {
    const std::optional<ReplayBlock> record = storedRecord(rdram);
    if (!record) {
        return;
    }
    const uint32_t r = record->base;
    const int16_t course = courseId(rdram);
    const std::optional<uint32_t> slot = raceReplaySlotOfCourse(course);
    std::optional<std::vector<uint8_t>> payload;
    if (slot) {
        const uint32_t length = load(rdram, slotLength(*slot));
        if (length != 0) {
            if (const auto stream = areaHalfwords(rdram, load(rdram, slotOffset(*slot)), length)) {
                payload = decodeRaceReplayStream(*stream);
            }
        }
    }
    if (!payload) {
        store(rdram, r + history::active, 0);
        return;
    }
    write_bytes(rdram, raceReplayPackBuffer, payload->data(), static_cast<uint32_t>(payload->size()));
    const uint32_t n = (uint32_t{(*payload)[0]} << 8) | (*payload)[1];
    store(rdram, r + history::frameCursor, 0);
    store(rdram, r + history::frameCount, n);
    store(rdram, r + history::active, 1);
    store(rdram, r + history::courseId, static_cast<uint8_t>(course));
    store(rdram, r + history::characterId, (*payload)[2]);
    store(rdram, r + history::boardId, (*payload)[3]);
    store(rdram, r + history::boardVariant, 0);
    for (uint32_t i = 0; i < n; ++i) {
        store(rdram, r + history::stickXStream.at(i), (*payload)[4 + 3 * i]);
        store(rdram, r + history::stickYStream.at(i), (*payload)[5 + 3 * i]);
        store(rdram, r + history::buttonStream.at(i), (*payload)[6 + 3 * i]);
    }
    // Playback follows the cursor past the record's frames: from frame n on,
    // the ghost gets neutral input rather than what the block held before.
    const uint32_t rest = static_cast<uint32_t>(kRaceInputHistoryFrames) - n;
    fill_bytes(rdram, r + history::stickXStream + n, 0, rest);
    fill_bytes(rdram, r + history::stickYStream + n, 0, rest);
    fill_bytes(rdram, r + history::buttonStream + n, 0, rest);
}

PHC_PLAIN_FUNCTION(compressRaceRecordReplayData)
PHC_PLAIN_FUNCTION(saveRaceRecordReplayData)
PHC_PLAIN_FUNCTION(loadCurrentRaceRecordReplayData)

}  // namespace game
