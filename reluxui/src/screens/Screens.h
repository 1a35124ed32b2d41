#pragma once
// The frontend screens, one include for their users: the shared prompt, the
// settings page frame, the option rows and options menu, the settings
// modal's tab registry, the ids and choice lists of the settings pages and
// the standard tabs, with the UI hooks they answer.

#include "reluxui/src/core/UiState.h"
#include "reluxui/src/screens/AssignPlayersModal.h"
#include "reluxui/src/screens/ConfigOptionElements.h"
#include "reluxui/src/screens/ConfigOptionsMenu.h"
#include "reluxui/src/screens/ConfigPage.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/ControlsPage.h"
#include "reluxui/src/screens/FrontendOptions.h"
#include "reluxui/src/screens/GameModeMenu.h"
#include "reluxui/src/screens/InputRows.h"
#include "reluxui/src/screens/Launcher.h"
#include "reluxui/src/screens/ModDetailsPanel.h"
#include "reluxui/src/screens/ModEntries.h"
#include "reluxui/src/screens/ModInstaller.h"
#include "reluxui/src/screens/ModMenu.h"
#include "reluxui/src/screens/ModMenuHooks.h"
#include "reluxui/src/screens/PlayerCard.h"
#include "reluxui/src/screens/Prompt.h"
#include "reluxui/src/screens/SettingsTabs.h"

namespace reluxui {

// Fills the members of the UI's frontend hooks that these screens answer:
// building the prompt and the settings modal at the UI's start, the settings
// context (none until the modal is built), opening the settings (nothing
// until then), the General page's debug and background-input settings
// (off until the page exists) and the launcher (built, its context and its
// update). The other members are left as they are.
void add_screen_hooks(FrontendHooks& hooks);
// Fills the members of the input code's UI hooks that these screens answer:
// the quit prompt, the player-assignment dialog (open, close, is open; each
// takes the UI lock) and the controls page's rebuild request.
void add_screen_input_hooks(reluxinput::UiHooks& hooks);

}  // namespace reluxui
