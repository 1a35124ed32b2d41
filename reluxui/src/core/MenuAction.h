#pragma once
// The six menu actions that keys and controller buttons turn into.

#include <cstdint>

namespace reluxui {

enum class MenuAction : uint32_t {
    None = 0,
    Accept = 1,    // "Accept (Menu)"
    Apply = 2,     // "Apply (Menu)"
    Back = 3,      // "Back (Menu)"
    Toggle = 4,    // "Toggle Menu"
    TabLeft = 5,   // "Tab Left (Menu)"
    TabRight = 6,  // "Tab Right (Menu)"
};

}  // namespace reluxui
