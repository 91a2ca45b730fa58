#include "gui/desktop_host.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "gui/app_info.h"
#include "gui/documents.h"
#include "gui/front_window.h"
#include "gui/port_chooser.h"
#include "gui/qx_dialog.h"

namespace kt1 {

void DesktopHost::send(const uint8_t* bytes, size_t n) {
    if (link_) link_->send(bytes, n);
}

bool DesktopHost::linkChecked() const {
    return link_ && link_->linkChosen();
}

void DesktopHost::setDtr(bool on) {
    if (link_) link_->setSerialDtr(on);
}

bool DesktopHost::serialPortOpen() const {
    return link_ && link_->serialPortOpen();
}

void DesktopHost::openLocalFile(const QString& wanted) {
    QString path = wanted;
    if (!QFileInfo(path).isFile()) {
        // The documents kt1 ships may lie in the installed copy rather than the program folder.
        const QString found = findDocument(documentFolders_, QFileInfo(wanted).fileName());
        if (found.isEmpty()) {
            showMessage((wanted + QStringLiteral("  Not Found")).toLocal8Bit().toStdString());
            return;
        }
        path = found;
    }
    QString kind;
    if (desktopOpens(path, kind) && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    const QString install = kind == QLatin1String("application/pdf")
                                ? QStringLiteral(
                                      "Install a PDF viewer (for example: sudo apt-get "
                                      "install evince)")
                                : QStringLiteral("Install an application for this kind of file");
    showMessage((QStringLiteral("No application on this desktop opens ") + path +
                 QStringLiteral(" (") + kind + QStringLiteral("). ") + install +
                 QStringLiteral(", or open the file by hand."))
                    .toLocal8Bit()
                    .toStdString());
}

void DesktopHost::openInEditor(const std::string& path) {
    openLocalFile(QString::fromLocal8Bit(path));
}

void DesktopHost::openDocument(const std::string& pathOrUrl) {
    const QString target = QString::fromLocal8Bit(pathOrUrl);
    if (!target.contains(QStringLiteral("://"))) {
        openLocalFile(target);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(target)))
        showMessage(("No web browser on this desktop opens " + target).toLocal8Bit().toStdString());
}

void DesktopHost::startProgram(const std::string& path, const std::string& workingFolder) {
    QProcess::startDetached(QString::fromLocal8Bit(path), {},
                            QString::fromLocal8Bit(workingFolder));
}

void DesktopHost::showMessage(const std::string& text) {
    // Messages report something that went wrong: the warning icon, and a box wide enough for
    // its whole title.
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kApplicationTitle),
                    QString::fromLocal8Bit(text), QMessageBox::Ok, frontWindow(owner_));
    box.setObjectName(QStringLiteral("message"));
    liftAboveStayOnTop(&box);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

bool DesktopHost::ask(const std::string& question) {
    return query(QString::fromLatin1(kApplicationTitle), QString::fromLocal8Bit(question));
}

int64_t DesktopHost::wallClockMs() const {
    return clock_.msSinceMidnight();
}

bool DesktopHost::query(const QString& caption, const QString& text) {
    if (!dialog_) return false;
    liftAboveStayOnTop(dialog_);
    return dialog_->QueryBox(frontWindow(owner_), TQXDlg::DT_DEFAULT, caption, text) ==
           TQXDlg::MR_Ok;
}

QString DesktopHost::editString(const QString& caption, const QString& prompt,
                                const QString& preset) {
    if (!dialog_) return preset;
    liftAboveStayOnTop(dialog_);
    return dialog_->EditString(frontWindow(owner_), TQXDlg::DT_DEFAULT, caption, prompt, preset);
}

void DesktopHost::runModal(QDialog& dialog) {
    liftAboveStayOnTop(&dialog);
    dialog.exec();
}

SerialPortChoice DesktopHost::choosePort(const QList<SerialPortChoice>& ports) {
    PortChooser chooser(ports, link_ ? link_->portProblem() : QString(), frontWindow(owner_));
    liftAboveStayOnTop(&chooser);
    return chooser.exec() == QDialog::Accepted ? chooser.chosen() : SerialPortChoice{};
}

}  // namespace kt1
