#pragma once
// The two fatal-error hooks every part of the engine uses: a message box that
// is printed on standard error before the host's hook shows it, and a quick
// exit that names the place of failure and skips static destructors.

#include "corevisor/src/callbacks/Callbacks.h"

namespace corevisor::error_handling {

// Prints the text and a new line on standard error, then calls the host's
// message_box when one is registered. Any thread.
void message_box(const char* text);

// Prints "Exiting with exit status '<status>'. Function <function>, at file
// <file>:<line>" on standard error and ends the process with
// std::quick_exit(status). Any thread; never returns.
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status);

}  // namespace corevisor::error_handling
