#pragma once
// The file dialog on GTK 3: a native file chooser, modal to the studio window.

#include <gtk/gtk.h>

#include <functional>

#include "platform/dialog.hpp"

namespace kavlo::platform::linux_shell {

using DialogDone = std::function<void(DialogChoice)>;

/// Shows the chooser and returns at once; `done` runs on the main thread with the chosen path or nothing.
void open_file_dialog(GtkWindow* parent, const OpenDialogOptions& options, DialogDone done);

#ifdef KAVLO_TEST_BUILD
/// Test builds only: the next dialog is answered with `choice` (nothing = cancelled) instead of waiting for a
/// person; everything else about the dialog runs as shipped.
void preset_dialog_answer(DialogChoice choice);
#endif

}  // namespace kavlo::platform::linux_shell
