#pragma once
// Internal to the screens: running a piece of work with one UI context open
// on the calling thread, whatever the thread had open before.

#include "reluxui/src/core/UiContext.h"

#include <utility>

namespace reluxui::screens_detail {

// Runs `work` with `context` open on the calling thread. A thread that has
// this context open already just runs it; a thread with another context open
// has that one closed around the work and reopened afterwards (a thread holds
// one context at a time), also when the work throws.
template <typename Work>
void in_context(ContextId context, Work&& work) {
    struct Reopen {
        ContextId previous;
        ContextId opened;
        ~Reopen() {
            if (opened == previous)
                return;
            opened.close();
            if (!(previous == ContextId::null()))
                previous.open();
        }
    };
    // Asking for the open context is fatal when there is none; closing it
    // tells which one it was.
    ContextId previous = try_close_current_context();
    context.open();
    Reopen reopen{previous, context};
    std::forward<Work>(work)();
}

}  // namespace reluxui::screens_detail
