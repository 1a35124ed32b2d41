#pragma once
// The identity values of the module record. The two digests are fixed when the
// module is built: the build writes them into ModuleDigests.h (see
// game/frame/module_digests.py); a build without that header carries zeros.

#include <cstdint>

#if __has_include("ModuleDigests.h")
#include "ModuleDigests.h"
#endif

#ifndef PHC_MODULE_ROM_HASH
#define PHC_MODULE_ROM_HASH 0
#endif
#ifndef PHC_MODULE_CORPUS_DIGEST
#define PHC_MODULE_CORPUS_DIGEST 0
#endif

namespace game {

inline constexpr const char* kGameId = "powderhopcrew.n64.us";
inline constexpr const char* kRomInternalName = "POWDERHOP CREW";
// XXH3-64 of the big-endian ROM image the module was built from; 0 when the
// build was given no ROM (such a module fails the engine's validation).
inline constexpr uint64_t kModuleRomHash = PHC_MODULE_ROM_HASH;
// The first eight bytes, big-endian, of the SHA-256 of the module's game sources.
inline constexpr uint64_t kModuleCorpusDigest = PHC_MODULE_CORPUS_DIGEST;

}  // namespace game
