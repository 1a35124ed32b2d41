// Weak stand-ins for the first-run setup and the builder, so the program links
// and keeps the start-up contract until that component provides the real ones.
#include "engine/shell/FirstRunSeam.h"

namespace phc::first_run {

__attribute__((weak)) int run(const Host&) { return 1; }

__attribute__((weak)) std::vector<std::string> builder_command(const std::filesystem::path&,
                                                               const std::filesystem::path&,
                                                               const std::filesystem::path&, bool) {
    return {};
}

__attribute__((weak)) int run_builder(const std::vector<std::string>&, const std::filesystem::path&,
                                      const std::function<void(const std::string&)>&, std::string& error) {
    error = "the module builder is not part of this program";
    return -1;
}

}  // namespace phc::first_run
