// The minimal bodies of screen functions whose own code has not landed, each
// replaced by its own code when that lands: none at present.
