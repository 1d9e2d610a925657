#pragma once
// The desktop shell: one window whose web view shows the embedded front end, the page's bridge to the
// commands and the file dialog. Neutral: no toolkit type appears here, so each OS brings its own
// implementation.

#include <functional>
#include <memory>
#include <string>

#include "command.hpp"
#include "embedded_assets.hpp"

namespace kavlo::platform {

/// The studio window as the shell creates it. Sizes are logical pixels of the content area.
struct WindowSettings {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

/// Everything the shell needs to open the studio window, built before the toolkit starts.
struct ShellContext {
    std::string identifier;    ///< reverse-DNS application identifier
    std::string program_name;  ///< the program's short name (toolkit program name, data folder)
    WindowSettings window;
    std::string content_security_policy;  ///< sent with every response of the front-end origin
    AssetTable front_end;                 ///< served from kavlo://app/
};

/// Receives one command call of the page on the main thread and answers it exactly once, from any thread.
using CommandCall = std::function<void(const std::string& name, Json args, Responder respond)>;

/// The shell application: register its facilities, then run it with a context.
class Shell {
  public:
    Shell();
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    /// Makes the file dialog's "open" operation reachable from the page; every other dialog operation is
    /// refused.
    void register_dialog();

    /// Installs the handler of the page's command calls. Without one every call is refused.
    void set_command_handler(CommandCall handler);

    /// Starts the toolkit, opens the studio window and runs the event loop until the window is closed.
    /// Fails when the toolkit cannot start (no display).
    [[nodiscard]] Result<void> run(const ShellContext& context);

    struct Impl;  ///< each OS's implementation defines it

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kavlo::platform
