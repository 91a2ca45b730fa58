#include "gui/kt1_app.h"

#include "engine/app/analyser.h"
#include "engine/app/settings.h"
#include "gui/about_window.h"
#include "gui/desktop_host.h"
#include "gui/documents.h"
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
    const QStringList folders = documentFolders(programFolder_, executableFolder);
    main_->setDocumentFolders(folders);
    host_->setDocumentFolders(folders);
    host_->setOwner(dialog_.get(), main_.get());
}

Kt1App::~Kt1App() {
    // Windows first: they read the engine until they are gone.
    main_.reset();
    about_.reset();
    traceDefine_.reset();
    dialog_.reset();
    links_.reset();
    monitor_.reset();
}

}  // namespace kt1
