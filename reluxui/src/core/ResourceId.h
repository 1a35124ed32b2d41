#pragma once
// The handle of an element or style inside one UI context: a slot map key
// (20-bit index, 10-bit generation) with bit 30 set for elements.

#include <cstdint>

namespace reluxui {

class Style;
class Element;

struct ResourceId {
    static constexpr uint32_t kElementTag = 0x40000000;
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    uint32_t slot_map_key = kNone;

    // The resource in the calling thread's open context; the context errors
    // (fatal) when none is open or the id is not live there.
    Style* operator*() const;
    // The element resource in the open context; null when the id names a style.
    Element* as_element() const;

    bool is_element_id() const { return (slot_map_key & 0xC0000000) == kElementTag; }
    bool operator==(const ResourceId&) const = default;
};

constexpr ResourceId kNoResource{ResourceId::kNone};

}  // namespace reluxui
