#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "gui/start_options.h"

namespace kt1 {

class Analyser;
class AnalyserCommands;
class Kt1Window;
class PollClock;
class Session;
class ViewRefresher;
class CaptureControl;
class CaptureMenu;
class DesktopHost;
class Links;
class Terrorf;
class TQXDlg;
class TSplashScr;
class TTraceDefinef;
class TControl;
class Tdefinekey;
class TMacroF;
class Tkt1f;
class TStatusf;
class Tdataf;
class TXmegaf;
class TDD35F;

// The desktop program put together: the engine, its host, the links and every window, each
// created once for the whole run. Only the main window is shown.
class Kt1App {
  public:
    // executableName decides the settings file's name ("kt1" uses kt1.ini).
    Kt1App(const StartOptions& options, std::unique_ptr<DesktopHost> host,
           const QString& executableFolder, const QString& executableName);
    ~Kt1App();

    Session& session() { return *session_; }
    const Analyser& analyser() const;
    PollClock& pollClock() { return *pollClock_; }
    ViewRefresher& refresher() { return *refresher_; }
    DesktopHost& host() { return *host_; }
    Links& links() { return *links_; }
    Terrorf& monitor() { return *monitor_; }
    TQXDlg& dialog() { return *dialog_; }
    TSplashScr& about() { return *about_; }
    TTraceDefinef& traceDefine() { return *traceDefine_; }
    Tkt1f& mainWindow() { return *main_; }
    TControl& machineControl() { return *control_; }
    Tdefinekey& defineKey() { return *defineKey_; }
    TMacroF& macroKeyboard();
    TStatusf& statusWindow();
    Tdataf& dataWindow();
    TXmegaf& xmegaWindow();
    TDD35F& dd35Window();
    CaptureControl& captures() { return *captures_; }
    CaptureMenu& captureMenu() { return *captureMenu_; }
    const QString& programFolder() const { return programFolder_; }
    const QString& settingsPath() const { return settingsPath_; }

  private:
    // The window of the View menu's table of this type.
    template <class W>
    W& window();

    QString programFolder_;
    QString settingsPath_;
    std::unique_ptr<DesktopHost> host_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<AnalyserCommands> commands_;
    std::unique_ptr<Terrorf> monitor_;
    std::unique_ptr<Links> links_;
    std::unique_ptr<ViewRefresher> refresher_;
    std::unique_ptr<PollClock> pollClock_;
    std::unique_ptr<TQXDlg> dialog_;
    std::unique_ptr<TTraceDefinef> traceDefine_;
    std::unique_ptr<TSplashScr> about_;
    std::unique_ptr<Tkt1f> main_;
    std::unique_ptr<TControl> control_;
    std::unique_ptr<Tdefinekey> defineKey_;
    // The View menu's windows, in its order.
    std::vector<std::unique_ptr<Kt1Window>> windows_;
    std::unique_ptr<CaptureControl> captures_;
    CaptureMenu* captureMenu_ = nullptr;  // owned by the main window
};

}  // namespace kt1
