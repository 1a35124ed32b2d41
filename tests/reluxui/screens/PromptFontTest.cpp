// The button-prompt font the binding buttons and the menu hints draw with:
// every label a binding can have is made of code points the built font has a
// glyph for, so no key, button or stick direction shows as a blank box.

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/PeerTools.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using reluxinput::InputField;
using reluxinput::InputType;

// The code points of a UTF-8 text (the labels are well formed).
std::vector<char32_t> code_points(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + size_t(k) < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        out.push_back(code);
        i += size_t(length);
    }
    return out;
}

TEST(PromptFont, EveryBindingLabelHasItsGlyphsInTheBuiltFont) {
    const std::filesystem::path font = PHC_TEST_PROMPT_FONT;
    if (!std::filesystem::exists(font))
        PHC_PEER_MISSING("the prompt font was not built (no Python with fontTools): " << font);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, font.c_str(), 0, &face), 0);
    EXPECT_STREQ(face->family_name, "promptfont");

    std::vector<InputField> fields;
    for (int32_t scancode = 0; scancode < 512; ++scancode)
        fields.push_back({InputType::Keyboard, scancode});
    for (int32_t button = 0; button <= 20; ++button)
        fields.push_back({InputType::ControllerDigital, button});
    for (int32_t axis = 1; axis <= 6; ++axis) {
        fields.push_back({InputType::ControllerAnalog, axis});
        fields.push_back({InputType::ControllerAnalog, -axis});
    }
    int labelled = 0;
    for (const InputField& field : fields) {
        const std::string label = field.to_string();
        if (label.empty() || label == "UNKNOWN")
            continue;  // an empty slot, or the question icon
        ++labelled;
        for (char32_t code : code_points(label))
            EXPECT_NE(FT_Get_Char_Index(face, FT_ULong(code)), 0u)
                << "type " << int(field.input_type) << " id " << field.input_id << ": U+" << std::hex << uint32_t(code);
    }
    EXPECT_GT(labelled, 100) << "the label table is there";
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace
