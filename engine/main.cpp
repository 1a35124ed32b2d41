// Entry of PowderhopCrewEngine: the program shell does everything, checking the
// ROM and the module against this build's supported ROM digest.
#include "engine/shell/Shell.h"

int main(int argc, char** argv) { return phc::shell::run_program(argc, argv, phc::shell::build_identity()); }
