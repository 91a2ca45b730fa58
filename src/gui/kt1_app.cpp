#include "gui/kt1_app.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <stdexcept>

#include "engine/app/analyser.h"
#include "engine/app/analyser_commands.h"
#include "engine/app/settings.h"
#include "engine/session/session.h"
#include "gui/about_window.h"
#include "gui/capture_control.h"
#include "gui/capture_menu.h"
#include "gui/data_window.h"
#include "gui/dd35_window.h"
#include "gui/define_key_window.h"
#include "gui/desktop_host.h"
#include "gui/documents.h"
#include "gui/links.h"
#include "gui/machine_control_window.h"
#include "gui/macro_keyboard.h"
#include "gui/main_window.h"
#include "gui/poll_clock.h"
#include "gui/qx_dialog.h"
#include "gui/replay_banner.h"
#include "gui/status_window.h"
#include "gui/tcp_monitor.h"
#include "gui/trace_define_dialog.h"
#include "gui/view_refresher.h"
#include "gui/window_table.h"
#include "gui/xmega_window.h"

namespace kt1 {

Kt1App::Kt1App(const StartOptions& options, std::unique_ptr<DesktopHost> host,
               const QString& executableFolder, const QString& executableName)
    : programFolder_(resolveProgramFolder(executableFolder, options.home)),
      settingsPath_(programFolder_ +
                    QString::fromStdString(settingsFileName(executableName.toStdString()))),
      host_(std::move(host)) {
    session_ = std::make_unique<Session>(*host_);
    commands_ = std::make_unique<AnalyserCommands>(session_->analyser());
    ServiceWindows& services = session_->services();
    monitor_ = std::make_unique<Terrorf>();
    links_ = std::make_unique<Links>(*session_, *host_, *monitor_);
    host_->attachLink(*links_);
    refresher_ = std::make_unique<ViewRefresher>();
    pollClock_ = std::make_unique<PollClock>(*session_, *links_);
    const WindowParts parts{*session_, *commands_, session_->controlCommands(), services,
                            *refresher_};
    dialog_ = std::make_unique<TQXDlg>();
    traceDefine_ = std::make_unique<TTraceDefinef>(session_->analyser(), *commands_);
    about_ = std::make_unique<TSplashScr>();
    session_->setProgramFolder(programFolder_.toStdString());
    main_ = std::make_unique<Tkt1f>(parts, session_->settings(), *host_, *links_, *pollClock_,
                                    *monitor_, *about_, options, programFolder_, settingsPath_);
    main_->setTraceDialog(traceDefine_.get());
    control_ = std::make_unique<TControl>(parts.control);
    defineKey_ = std::make_unique<Tdefinekey>(parts.control);
    // The session's listeners draw at the views' pace (the main window is always shown).
    refresher_->add(main_.get(), [this] { session_->draw(); });
    const QStringList folders = documentFolders(programFolder_, executableFolder);
    main_->setDocumentFolders(folders);
    host_->setDocumentFolders(folders);
    host_->setOwner(dialog_.get(), main_.get());
    services.xmega().setMapPath(options.xmegaMap.toStdString());
    windows_ = createWindows(parts, *main_);
    main_->setControlWindows(control_.get(), defineKey_.get(), &macroKeyboard());

    captures_ = std::make_unique<CaptureControl>(*session_);
    // The views wake for replayed bytes as for bytes read from a link.
    QObject::connect(captures_.get(), &CaptureControl::blocksFed, refresher_.get(),
                     &ViewRefresher::wake);
    captureMenu_ =
        new CaptureMenu(*main_, *captures_, *host_, [this] { return links_->linkName(); });
    main_->statusBar()->insertWidget(
        0, new ReplayBanner(*captures_, main_->findChild<QLabel*>(QStringLiteral("dataState")),
                            main_.get()));
    // Once the window is shown and its link open: a recording names that link.
    QTimer::singleShot(0, captures_.get(), [this, options] {
        QString error;
        if (!options.recordPath.isEmpty() &&
            !captures_->startRecording(options.recordPath, links_->linkName(), error)) {
            host_->showMessage(error.toStdString());
        }
        if (!options.replayPath.isEmpty() &&
            !captures_->startReplay(options.replayPath, options.replaySpeed, error)) {
            host_->showMessage(error.toStdString());
        }
    });
}

Kt1App::~Kt1App() {
    // Windows first: they read the engine until they are gone.
    refresher_->stop();
    pollClock_->stop();
    windows_.clear();  // before the main window, which some of them belong to
    main_.reset();     // takes the Capture menu with it
    defineKey_.reset();
    control_.reset();
    captures_.reset();
    about_.reset();
    traceDefine_.reset();
    dialog_.reset();
    pollClock_.reset();
    refresher_.reset();
    links_.reset();
    monitor_.reset();
}

template <class W>
W& Kt1App::window() {
    for (const std::unique_ptr<Kt1Window>& w : windows_) {
        if (auto* found = dynamic_cast<W*>(w.get())) return *found;
    }
    throw std::logic_error("kt1 has no such window");
}

TMacroF& Kt1App::macroKeyboard() {
    return window<TMacroF>();
}

TStatusf& Kt1App::statusWindow() {
    return window<TStatusf>();
}

Tdataf& Kt1App::dataWindow() {
    return window<Tdataf>();
}

TXmegaf& Kt1App::xmegaWindow() {
    return window<TXmegaf>();
}

TDD35F& Kt1App::dd35Window() {
    return window<TDD35F>();
}

const Analyser& Kt1App::analyser() const {
    return session_->analyser();
}

}  // namespace kt1
