// Entry of PowderhopCrewEngine: parses the command line. The runtime start-up
// lands here as the engine grows; until then the program answers --help and
// --version and otherwise prints its usage.

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: PowderhopCrewEngine [options] [path-to-your-USA-ROM]\n"
    "Without a path, select your own ROM in the file dialog.\n"
    "\n"
    "Options:\n"
    "  --help                 Show help options\n"
    "  --version              Show version info\n"
    "  --frontend-preview     Open ROM-free frontend for visual review\n"
    "  --module <path>        Explicit path to PowderhopCrewGame dynamic module\n"
    "  --rom <path>           Explicit path to Powderhop Crew (USA) ROM\n"
    "  --build-module <rom>   Build and install game module from specified ROM and exit\n"
    "  --validate-module <mod> Validate specified module ABI and print metadata\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Powderhop Crew Reluxed %s\ncommit %s\n", PHC_VERSION_TEXT, PHC_COMMIT_TEXT);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s\n", kUsage);
            return 0;
        }
    }
    std::printf("%s\n", kUsage);
    return 0;
}
