#pragma once
// The port's volume setting as the audio output reads it: the master gain, a
// factor from 0 to 1 that the settings page writes on the main thread and the
// host audio output reads on guest threads. The settings page and the
// accessibility options themselves are not built yet; until they are, the gain
// stays at 1 unless something sets it.

namespace phc::ux {

// The current master gain (1.0 at start). Any thread; never torn.
float master_gain();
// Stores a new gain; values are kept as given (readers clamp below 0). Any thread.
void set_master_gain(float gain);

}  // namespace phc::ux
