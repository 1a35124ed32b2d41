#pragma once
// The base style sheet every document gets without naming it, the custom
// element table ("relux-color"), and the colour parser that also knows the
// theme colour names and reads rgba() alpha as a fraction.

#include "rml/Rml.h"

#include <filesystem>
#include <string>
#include <unordered_map>

namespace reluxui {

// The base sheet text, built on the first call from the Body preset and the
// primary font, and kept for the life of the process.
const std::string& get_base_rcss();
// The base sheet text for a font family (what get_base_rcss builds).
std::string build_base_rcss(const std::string& font_family);

// Parses the base sheet, merges the program sheet after it and makes every
// document loaded or created afterwards carry both. A program sheet that
// cannot be read shows a message box naming it and gives false; documents
// then carry the base rules alone.
bool init_styling(const std::filesystem::path& program_sheet);

void register_custom_elements();
Rml::ElementInstancer* get_custom_element_instancer(std::string tag);
// An element of a custom tag, no attributes; null for a tag not in the table.
Rml::ElementPtr create_custom_element(Rml::Element* parent, std::string tag);

// Makes every colour property parse with PropertyParserColorHack, the theme
// colours taken as they are now.
void apply_color_hack();

class PropertyParserColorHack : public Rml::PropertyParser {
public:
    PropertyParserColorHack();
    ~PropertyParserColorHack() override = default;
    bool ParseValue(Rml::Property& property, const std::string& value,
                    const Rml::ParameterMap& parameters) const override;

    static std::unordered_map<std::string, Rml::Colourb> html_colours;
};

class InitializeBaseRcssPlugin : public Rml::Plugin {
public:
    int GetEventClasses() override;
    void OnDocumentLoad(Rml::ElementDocument* document) override;
};

}  // namespace reluxui
