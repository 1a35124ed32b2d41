#pragma once
// The savestate toast drawn with the UI toolkit: one UI context of its own,
// separate from the menus, that captures neither input nor the mouse. An
// anchor at left 32 and bottom 32 dp holds the box (padding 16, the theme's
// border width and large radius, WhiteA20 or Danger border, ModalOverlay
// background) with the text in the large label style.
//
// The surface draws only while the UI is up (between the renderer kit's init
// and deinit hooks): before that, and after the UI went down, every call does
// nothing and the toast keeps only its timing; the context is built again when
// the UI comes back. Main thread.

#include <memory>

#include "engine/savestate/Toast.h"

namespace phc::savestate::toast {

std::unique_ptr<Surface> make_ui_surface();

}  // namespace phc::savestate::toast
