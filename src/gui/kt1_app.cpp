#include "gui/kt1_app.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include "engine/app/analyser.h"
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
#include "gui/view_item.h"
#include "gui/view_refresher.h"
#include "gui/xmega_window.h"

namespace kt1 {

Kt1App::Kt1App(const StartOptions& options, std::unique_ptr<DesktopHost> host,
               const QString& executableFolder, const QString& executableName)
    : programFolder_(resolveProgramFolder(executableFolder, options.home)),
      settingsPath_(programFolder_ +
                    QString::fromStdString(settingsFileName(executableName.toStdString()))),
      host_(std::move(host)) {
    session_ = std::make_unique<Session>(*host_);
    Analyser& analyser = session_->analyser();
    ServiceWindows& services = session_->services();
    monitor_ = std::make_unique<Terrorf>();
    links_ = std::make_unique<Links>(*session_, *host_, *monitor_);
    host_->attachLink(*links_);
    refresher_ = std::make_unique<ViewRefresher>();
    pollClock_ = std::make_unique<PollClock>(*session_, *links_);
    dialog_ = std::make_unique<TQXDlg>();
    traceDefine_ = std::make_unique<TTraceDefinef>(analyser);
    about_ = std::make_unique<TSplashScr>();
    session_->setProgramFolder(programFolder_.toStdString());
    main_ = std::make_unique<Tkt1f>(analyser, session_->settings(), session_->controlCommands(),
                                    services, *host_, *links_, *pollClock_, *refresher_, *monitor_,
                                    *about_, options, programFolder_, settingsPath_);
    main_->setTraceDialog(traceDefine_.get());
    control_ = std::make_unique<TControl>(session_->controlCommands());
    defineKey_ = std::make_unique<Tdefinekey>(session_->controlCommands());
    macro_ = std::make_unique<TMacroF>(session_->controlCommands(), services.macroLamps());
    refresher_->add(macro_.get(), [this] { macro_->refresh(); });
    // The session's listeners draw at the views' pace (the main window is always shown).
    refresher_->add(main_.get(), [this] { session_->draw(); });
    main_->setControlWindows(control_.get(), defineKey_.get(), macro_.get());
    const QStringList folders = documentFolders(programFolder_, executableFolder);
    main_->setDocumentFolders(folders);
    host_->setDocumentFolders(folders);
    host_->setOwner(dialog_.get(), main_.get());
    services.xmega().setMapPath(options.xmegaMap.toStdString());
    status_ = std::make_unique<TStatusf>(services, analyser, *refresher_);
    data_ = std::make_unique<Tdataf>(services, analyser, *refresher_);
    xmega_ = std::make_unique<TXmegaf>(services, analyser);
    dd35_ = std::make_unique<TDD35F>(services, analyser, session_->controlCommands(), *refresher_);
    addServiceWindowItems();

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

void Kt1App::addServiceWindowItems() {
    QMenu* view = main_->menuBar()->findChild<QMenu*>(QStringLiteral("View1"));
    if (!view) return;
    auto add = [view](const char* name, const char* caption, auto handler) {
        QAction* item = view->addAction(QString::fromLatin1(caption));
        item->setObjectName(QString::fromLatin1(name));
        QObject::connect(item, &QAction::triggered, view, handler);
    };
    auto toggle = [this](QWidget* w) { viewItemChosen(w, main_.get()); };
    add("Data1", "Data", [this, toggle] { toggle(data_.get()); });
    add("QXPozTallyStatus1", "GQ Poz+ Tally+Status", [this] { status_->openFromMenu(0); });
    add("ZMpoztallyS9status1", "ZM Poz=Tally+Status", [this] { status_->openFromMenu(1); });
    add("XMega1", "XMega", [this, toggle] { toggle(xmega_.get()); });
    add("dd351", "dd35", [this, toggle] { toggle(dd35_.get()); });
}

Kt1App::~Kt1App() {
    // Windows first: they read the engine until they are gone.
    refresher_->stop();
    pollClock_->stop();
    main_.reset();  // takes the Capture menu with it
    dd35_.reset();
    xmega_.reset();
    data_.reset();
    status_.reset();
    macro_.reset();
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

Analyser& Kt1App::analyser() {
    return session_->analyser();
}

}  // namespace kt1
