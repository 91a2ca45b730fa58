#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "engine/base/host.h"
#include "engine/protocol/wall_clock.h"
#include "gui/host_link.h"
#include "transport/serial_ports.h"

class QDialog;
class QWidget;

namespace kt1 {

class TQXDlg;

// The platform for the engine on the desktop: frames go to the selected link, documents and
// programs open with the desktop's default applications, questions use our dialog. The modal
// operations are virtual so that tests answer them without blocking.
class DesktopHost : public Host {
  public:
    // The links the engine's frames and DTR go to; until then frames go nowhere.
    void attachLink(HostLink& link) { link_ = &link; }
    // Where a document missing from the program folder (s9prot.txt) is looked for next.
    void setDocumentFolders(const QStringList& folders) { documentFolders_ = folders; }
    // The dialog and the window that questions and messages are centred on.
    void setOwner(TQXDlg* dialog, QWidget* owner) {
        dialog_ = dialog;
        owner_ = owner;
    }

    void send(const uint8_t* bytes, size_t n) override;
    bool linkChecked() const override;
    void setDtr(bool on) override;
    bool serialPortOpen() const override;
    void openInEditor(const std::string& path) override;
    void openDocument(const std::string& pathOrUrl) override;
    void startProgram(const std::string& path, const std::string& workingFolder) override;
    void showMessage(const std::string& text) override;
    bool ask(const std::string& question) override;
    int64_t wallClockMs() const override;

    // QueryBox: true for "OK".
    virtual bool query(const QString& caption, const QString& text);
    // EditString: the text typed on "OK", else the preset.
    virtual QString editString(const QString& caption, const QString& prompt,
                               const QString& preset);
    // Shows a dialog modally until it is closed.
    virtual void runModal(QDialog& dialog);
    // The "Select Port" chooser; the chosen device, an empty path on "Cancel".
    virtual SerialPortChoice choosePort(const QList<SerialPortChoice>& ports);

  protected:
    QWidget* owner() const { return owner_; }

  private:
    // Opens a local file with the desktop's application for it; a message when the file is
    // missing or nothing on this desktop opens it.
    void openLocalFile(const QString& path);

    QStringList documentFolders_;
    HostLink* link_ = nullptr;
    TQXDlg* dialog_ = nullptr;
    QWidget* owner_ = nullptr;
    LocalClock clock_;
};

}  // namespace kt1
