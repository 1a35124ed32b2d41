// Anchor of the game module library; the module frame and the game's code come
// from the game component libraries linked into it.
