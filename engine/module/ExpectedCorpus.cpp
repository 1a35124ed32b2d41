// The corpus digest the engine expects of its game module: the same digest the
// module's build writes into its record, computed here over the same game
// sources and lists (see game/frame/module_digests.py).

#include "engine/module/GameModule.h"

#include "ModuleDigests.h"

namespace phc::module {

uint64_t expected_corpus_digest() { return PHC_MODULE_CORPUS_DIGEST; }

const char* expected_corpus_sha256() { return PHC_MODULE_CORPUS_SHA256; }

}  // namespace phc::module
