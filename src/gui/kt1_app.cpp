#include "gui/kt1_app.h"

#include <QTimer>

#include "engine/app/analyser.h"
#include "engine/app/settings.h"
#include "gui/about_window.h"
#include "gui/capture_control.h"
#include "gui/capture_menu.h"
#include "gui/desktop_host.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/qx_dialog.h"
#include "gui/tcp_monitor.h"
#include "gui/trace_define_dialog.h"

namespace kt1 {

Kt1App::Kt1App(const StartOptions& options, std::unique_ptr<DesktopHost> host,
               const QString& executableFolder, const QString& executableName)
    : programFolder_(resolveProgramFolder(executableFolder, options.home)),
      settingsPath_(programFolder_ +
                    QString::fromStdString(settingsFileName(executableName.toStdString()))),
      host_(std::move(host)) {
    analyser_ = std::make_unique<Analyser>(*host_);
    monitor_ = std::make_unique<Terrorf>();
    links_ = std::make_unique<Links>(*analyser_, *host_, *monitor_);
    host_->setLinks(links_.get());
    dialog_ = std::make_unique<TQXDlg>();
    traceDefine_ = std::make_unique<TTraceDefinef>(*analyser_);
    about_ = std::make_unique<TSplashScr>();
    main_ = std::make_unique<Tkt1f>(*analyser_, *host_, *links_, *monitor_, *about_, options,
                                    programFolder_, settingsPath_);
    main_->setTraceDialog(traceDefine_.get());
    host_->setOwner(dialog_.get(), main_.get());

    captures_ = std::make_unique<CaptureControl>(
        [this](const uint8_t* bytes, size_t n) { analyser_->receive(bytes, n); });
    links_->setTap([this](const uint8_t* bytes, size_t n) { captures_->record(bytes, n); });
    host_->setClockOverride([this] { return captures_->clockMs(); });
    captureMenu_ =
        new CaptureMenu(*main_, *captures_, *host_, [this] { return links_->linkName(); });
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
    host_->setClockOverride({});
    links_->setTap({});
    main_.reset();  // takes the Capture menu with it
    captures_.reset();
    about_.reset();
    traceDefine_.reset();
    dialog_.reset();
    links_.reset();
    monitor_.reset();
}

}  // namespace kt1
