#pragma once

#include <QString>

#include "gui/start_options.h"

namespace kt1 {

class Analyser;
class DesktopHost;
class Links;
class SettingsStore;

// Which link opens when the main window is shown: a replay opens none (the capture takes the
// link's place), --tcp and --udp select that link, --tap opens two plain receivers, and
// otherwise the serial port of the first argument or the settings (or one the user chooses).
// Only the first showing acts on the command line; a later one tries the serial port again
// when none is open.
class StartLink {
  public:
    StartLink(Links& links, const Analyser& analyser, const SettingsStore& settings,
              DesktopHost& host, const StartOptions& options)
        : links_(links), analyser_(analyser), settings_(settings), host_(host), options_(options) {}

    // What the window has to show afterwards.
    struct Shown {
        bool title = false;   // the title, without a link's error
        QString portCaption;  // the port button's caption, when a port was opened
    };
    Shown open(bool firstShow);

  private:
    Links& links_;
    const Analyser& analyser_;
    const SettingsStore& settings_;
    DesktopHost& host_;
    const StartOptions& options_;
};

}  // namespace kt1
