// The corpus digest the engine expects of its game module: the same digest the
// module's build writes into its record, computed here over the same game
// sources and lists (see game/frame/ModuleDigests.cmake).

#include "engine/module/GameModule.h"

#include "ModuleDigests.h"

namespace phc::module {

uint64_t expected_corpus_digest() { return PHC_MODULE_CORPUS_DIGEST; }

}  // namespace phc::module
