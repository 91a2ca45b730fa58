#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;

namespace kt1 {

class CaptureControl;
class DesktopHost;
class ShapeLamp;

// The "Capture" menu of the main window and the recording lamp beside the menus:
// "Record" (checked while recording, the lamp red), "Record in a ring" (the same, cut into
// numbered files of a size or an age, the oldest removed), "Open capture" (replay a file at its
// own pace), "Pause"/"Resume" and "Stop replay". Files and the ring's limits are chosen through
// `chooseFile` and `chooseRing`, which tests replace so that no dialog blocks them.
class CaptureMenu : public QObject {
    Q_OBJECT
  public:
    // `linkName` tells which link a new recording is of (serial device, TCP or UDP peer).
    CaptureMenu(QMainWindow& window, CaptureControl& control, DesktopHost& host,
                std::function<QString()> linkName);

    // save: a file to record into; else a capture to open. Empty when cancelled.
    std::function<QString(bool save)> chooseFile;
    // The ring's limits as "files=N,size=MB,duration=S" (any of them); empty when cancelled.
    std::function<QString()> chooseRing;

    QAction* recordAction() const { return record_; }
    QAction* ringAction() const { return ring_; }
    QAction* openAction() const { return open_; }
    QAction* pauseAction() const { return pause_; }
    QAction* stopAction() const { return stop_; }
    ShapeLamp* lamp() const { return lamp_; }

    void Record1Click();
    void RecordRing1Click();
    void OpenCapture1Click();
    void PauseReplay1Click();

  private:
    void update();

    QMainWindow& window_;
    CaptureControl& control_;
    DesktopHost& host_;
    std::function<QString()> linkName_;
    QAction* record_ = nullptr;
    QAction* ring_ = nullptr;
    QAction* open_ = nullptr;
    QAction* pause_ = nullptr;
    QAction* stop_ = nullptr;
    ShapeLamp* lamp_ = nullptr;
    bool ringOn_ = false;  // the recording is a ring's
};

}  // namespace kt1
