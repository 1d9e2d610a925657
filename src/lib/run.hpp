#pragma once
// The program's entry: opens the studio window and runs it until it is closed.

namespace kavlo {

/// Registers the file dialog, installs the command registry, builds the application context on a thread of
/// its own, opens the studio window and runs the event loop. Returns when the window has been closed. Ends
/// the process with status 101 and one line on standard error when the context cannot be built, and with the
/// fatal message "error while running Kavlo desktop application" when the shell cannot run.
void run();

}  // namespace kavlo
