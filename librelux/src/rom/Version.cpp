// The version record's text form: "major.minor.patch" and an optional suffix.
#include "librelux/src/rom/Rom.h"

namespace relux {
namespace {

// Digits only, at least one, at most 65535; false otherwise.
bool parse_part(const std::string& text, size_t begin, size_t end, int32_t& value) {
    // Writes `value` only on success. Leading zeros are accepted, so "007" gives 7.
    if (begin >= end) {
        return false;
    }
    int32_t result = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
        // Testing after every digit keeps the sum small: at most 65535 * 10 + 9 = 655359, so no
        // length of input can overflow.
        if (result > 65535) {
            return false;
        }
    }
    value = result;
    return true;
}

}  // namespace

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

bool Version::from_string(const std::string& text, Version& out) {
    if (text.empty()) {
        return false;
    }
    const size_t first = text.find('.');
    if (first == std::string::npos || first + 1 >= text.size()) {
        return false;
    }
    const size_t second = text.find('.', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    int32_t major_value = 0;
    int32_t minor_value = 0;
    int32_t patch_value = 0;
    // An empty part, as in ".1.2" or "1..2", gives begin == end and is refused by parse_part.
    if (!parse_part(text, 0, first, major_value) || !parse_part(text, first + 1, second, minor_value)) {
        return false;
    }
    size_t patch_end = second + 1;
    while (patch_end < text.size() && text[patch_end] >= '0' && text[patch_end] <= '9') {
        ++patch_end;
    }
    if (!parse_part(text, second + 1, patch_end, patch_value)) {
        return false;
    }
    std::string suffix_value;
    if (patch_end < text.size()) {
        if (text[patch_end] != '-' && text[patch_end] != '+') {
            return false;
        }
        suffix_value = text.substr(patch_end);
    }
    // The only write to `out`, reached after every part has parsed, so a failure leaves it
    // untouched.
    out = Version(major_value, minor_value, patch_value, std::move(suffix_value));
    return true;
}

}  // namespace relux
