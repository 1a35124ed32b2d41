#pragma once
// Inside the cartridge component: the one way its fatal conditions end the
// process, through the installed error hooks.

namespace relux::detail {

[[noreturn]] void cartridge_fatal(const char* text, const char* function);

}  // namespace relux::detail
