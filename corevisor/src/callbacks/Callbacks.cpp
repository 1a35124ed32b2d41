// The stored callback records.
#include "corevisor/src/callbacks/Callbacks.h"

namespace corevisor {

namespace {
// Keeps one record of host hooks per device. A setter copies the caller's struct over the stored
// one, and the getter returns a reference to that copy, not a snapshot. A set replaces the whole
// record, so a hook left null in the new one is gone.
rsp::callbacks_t rsp_callbacks;
renderer::callbacks_t renderer_callbacks;
// While its hooks are null, buffers are dropped and 100 queued bytes are assumed.
audio_callbacks_t audio_callbacks;
input::callbacks_t input_callbacks;
events::callbacks_t event_callbacks;
error_handling::callbacks_t error_callbacks;
}  // namespace

void rsp::set_callbacks(const callbacks_t& callbacks) { rsp_callbacks = callbacks; }
const rsp::callbacks_t& rsp::get_callbacks() { return rsp_callbacks; }

void renderer::set_callbacks(const callbacks_t& callbacks) { renderer_callbacks = callbacks; }
const renderer::callbacks_t& renderer::get_callbacks() { return renderer_callbacks; }

void set_audio_callbacks(const audio_callbacks_t& callbacks) { audio_callbacks = callbacks; }
const audio_callbacks_t& get_audio_callbacks() { return audio_callbacks; }

void input::set_callbacks(const callbacks_t& callbacks) { input_callbacks = callbacks; }
const input::callbacks_t& input::get_callbacks() { return input_callbacks; }

void events::set_callbacks(const callbacks_t& callbacks) { event_callbacks = callbacks; }
const events::callbacks_t& events::get_callbacks() { return event_callbacks; }

void error_handling::set_callbacks(const callbacks_t& callbacks) { error_callbacks = callbacks; }
// With no hook set, message_box still prints its text on standard error.
const error_handling::callbacks_t& error_handling::get_callbacks() { return error_callbacks; }

}  // namespace corevisor
