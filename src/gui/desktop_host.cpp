#include "gui/desktop_host.h"

#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "gui/app_info.h"
#include "gui/links.h"
#include "gui/port_chooser.h"
#include "gui/qx_dialog.h"

namespace kt1 {

void DesktopHost::send(const uint8_t* bytes, size_t n) {
    if (links_) links_->send(bytes, n);
}

bool DesktopHost::linkChecked() const {
    return links_ && links_->selected() != LinkChoice::None;
}

void DesktopHost::setDtr(bool on) {
    if (links_) links_->serial().setDtr(on);
}

bool DesktopHost::serialPortOpen() const {
    return links_ && links_->serial().isOpen();
}

void DesktopHost::openInEditor(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path)));
}

void DesktopHost::openDocument(const std::string& pathOrUrl) {
    const QString target = QString::fromLocal8Bit(pathOrUrl);
    const QUrl url =
        target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
    QDesktopServices::openUrl(url);
}

void DesktopHost::startProgram(const std::string& path, const std::string& workingFolder) {
    QProcess::startDetached(QString::fromLocal8Bit(path), {},
                            QString::fromLocal8Bit(workingFolder));
}

void DesktopHost::showMessage(const std::string& text) {
    QMessageBox::information(owner_, QString::fromLatin1(kApplicationTitle),
                             QString::fromLocal8Bit(text));
}

bool DesktopHost::ask(const std::string& question) {
    return query(QString::fromLatin1(kApplicationTitle), QString::fromLocal8Bit(question));
}

int64_t DesktopHost::wallClockMs() const {
    if (clockOverride_) {
        if (const std::optional<int64_t> ms = clockOverride_()) return *ms;
    }
    return clock_.msSinceMidnight();
}

bool DesktopHost::query(const QString& caption, const QString& text) {
    if (!dialog_) return false;
    return dialog_->QueryBox(owner_, TQXDlg::DT_DEFAULT, caption, text) == TQXDlg::MR_Ok;
}

QString DesktopHost::editString(const QString& caption, const QString& prompt,
                                const QString& preset) {
    if (!dialog_) return preset;
    return dialog_->EditString(owner_, TQXDlg::DT_DEFAULT, caption, prompt, preset);
}

void DesktopHost::runModal(QDialog& dialog) {
    dialog.exec();
}

int DesktopHost::choosePort(const QList<SerialPortChoice>& ports) {
    PortChooser chooser(ports, owner_);
    return chooser.exec() == QDialog::Accepted ? chooser.chosen() : 0;
}

}  // namespace kt1
