#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/frame_listener.h"
#include "engine/protocol/dialect.h"
#include "gui/read_batcher.h"
#include "gui/start_options.h"
#include "gui/timecode_pacer.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kt1 {

class Analyser;
class SettingsStore;
class ControlCommands;
class DesktopHost;
class GridView;
class Links;
class PollClock;
class ServiceWindows;
class ViewRefresher;
class PictureButton;
class ShapeLamp;
class Terrorf;
class TDriverHelp;
class TimingWindow;
class TSplashScr;
class TTraceDefinef;
class TracePanel;

// The main window: the live tables, the status grid, the track-arm table, the large labels and
// the link controls. It shows what the engine holds and repaints from one refresh timer, never
// per frame; the links and the engine do the work.
class TControl;
class Tdefinekey;
class TMacroF;

class Tkt1f : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kTitleStepMs = 2500;
    // Data that has not moved for this long is shown as stopped.
    static constexpr int kStaleMs = 3000;
    // How long a notice about a link (an adapter's latency timer) stays on the status line.
    static constexpr int kNoticeMs = 30000;
    // The machine's type is asked this long after the panel is shown or a link comes up: a
    // polling tick.
    static constexpr int kTypeCheckMs = 200;
    static constexpr int kDesignedLeft = 100;
    static constexpr int kDesignedTop = 100;
    // Smaller than this the window is of no use; between it and the designed size the client
    // scrolls.
    static constexpr int kMinimumWidth = 480;
    static constexpr int kMinimumHeight = 360;
    // Room left for a window manager's title bar and edges when fitting onto the screen.
    static constexpr QSize kFrameAllowance{8, 36};

    Tkt1f(Analyser& analyser, SettingsStore& settings, ControlCommands& control,
          const ServiceWindows& services, DesktopHost& host, Links& links, PollClock& pollClock,
          ViewRefresher& refresher, Terrorf& monitor, TSplashScr& about,
          const StartOptions& options, const QString& programFolder, const QString& settingsPath,
          QWidget* parent = nullptr);
    ~Tkt1f() override;

    // Handlers, named after their control and event.
    void Button1Click();
    void clearkeyClick();
    void McnIdClick();
    void tracksClick();
    void HelpClick(int tag);
    void Image1Click();
    void OnlineSupport1Click();
    // Who answers support requests (set when this copy was built); "Online Support" is shown
    // only when there is one.
    void setSupportContact(const QString& contact);
    void InstallKT2Driver1Click();
    void Address1Click();
    void TCPPort1Click();
    void Showerrors1Click();
    void Video1Click();
    void KT21Click();
    // "&Cmds": shows the machine-control panel compact with DTR enabling the host's frames, or
    // hides it with DTR back.
    void cmdsClick() { cmdenab(); }
    void cmdenab();
    // View "Macro": the macro keyboard on or off, only while the panel is shown.
    void MacroKClick();
    void AboutClick();
    void AboutOKClick();
    void FormKeyDown(int virtualKey);
    void Trigger1Click();
    void SetTrigger1Click();
    // The trigger dialog, created once with the other windows.
    void setTraceDialog(TTraceDefinef* dialog) { traceDefine_ = dialog; }
    // The controller's windows, created once with the others.
    void setControlWindows(TControl* control, Tdefinekey* defineKey, TMacroF* macro);
    // The "Timing" window of the View menu.
    TimingWindow* timingWindow() const { return timing_; }
    // Where the guide, mcndetail.pdf and the programs beside kt1 are looked for.
    void setDocumentFolders(const QStringList& folders) { documentFolders_ = folders; }

    void ShowTitle(const QString& suffix);
    // Writes the settings; false (after the message) when the file cannot be written.
    bool SaveConfig();
    // The settings were written when the window closed (true until it has closed).
    bool settingsSavedAtClose() const { return savedAtClose_; }
    // Repaints whatever changed in the engine since the last refresh.
    void refreshViews();
    // Tables repainted since start (for the benchmark's repaint rate).
    uint64_t repaints() const { return repaints_; }
    // Distinct timecodes painted on the position display since start, and the intervals between
    // those paints: what a user sees of the machine's frames.
    uint64_t timecodesShown() const { return timecodesShown_; }
    // Between the paints of timecodes that came at play, one after the other.
    const LatencyHistogram& timecodeIntervals() const { return timecodeIntervals_; }
    // Timecodes not shown as they came faster than the frame rate.
    uint64_t timecodesSkippedFast() const { return pacer_.skippedFast(); }
    // Timecodes that wait for their beat now.
    uint64_t timecodesWaiting() const { return pacer_.waiting(); }
    // From the read that brought a timecode to its paint.
    const LatencyHistogram& timecodeLatency() const { return timecodeLatency_; }
    int previousKey() const { return previousKey_; }
    // The size that shows every control without scrolling.
    QSize designedSize() const { return designedSize_; }

  signals:
    // The main window was closed: the program ends.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void layoutControls();
    // The row of buttons under the track-arm table; a new button goes in with addWidget.
    QWidget* buttonRow();
    // Puts every setting in its range, fitting the window onto the screen; one message names
    // what had to be replaced.
    void checkConfig();
    void useconfig();
    void FormShow();
    void syncLinkControls();
    // The status line and the dimmed displays once data stops.
    void showDataState();
    // The lamp beside the port: the TCP link's state, green too while frames arrive.
    void showLamp();
    void setPortCaption(const QString& caption);
    // Whether the chosen link is open (a serial port, a TCP connection, UDP).
    bool linkUp() const;
    // While kt1 may transmit (the machine-control panel is shown), it asks for the machine's
    // type once each time a link comes up, unless "Rq Type" is off.
    void askTypeOnce();
    // A new position came in a read of this time: the pacer gets it.
    void noteTimecode(int64_t arrivedMicros);
    // For the refresher: milliseconds until the next timecode is to be shown, -1 when none waits.
    int timecodeDue();
    // The refresher's tick between refreshes: the timecode due and the other large labels.
    void tickViews();
    void showTimecode();
    // The window is on the screen: what it paints can be seen.
    bool onScreen() const;
    void openBesideProgram(const char* name);
    QAction* addAction(QMenu* menu, const char* name, const char* caption, bool checkable);

    Analyser& a_;
    SettingsStore& settings_;
    ControlCommands& commands_;
    const ServiceWindows& services_;
    DesktopHost& host_;
    Links& links_;
    PollClock& pollClock_;
    ViewRefresher& refresher_;
    Terrorf& monitor_;
    TSplashScr& about_;
    StartOptions options_;
    QString programFolder_;
    QString settingsPath_;
    // Text of the title step: product name and version; empty before the first step.
    QString titleText_;
    // What the last ShowTitle put after it (a link's error), kept over the title step.
    QString titleSuffix_;
    QStringList documentFolders_;
    TDriverHelp* driverHelp_ = nullptr;
    QLabel* dataState_ = nullptr;
    QElapsedTimer sinceLastFrame_;
    QTimer staleCheck_;
    QTimer typeCheck_;
    qint64 lastFrameAt_ = 0;  // ms since the epoch
    QString lostReason_;
    bool stale_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* client_ = nullptr;
    QHBoxLayout* buttonRow_ = nullptr;
    QSize designedSize_;
    QSize wantedSize_;

    QLabel* command_ = nullptr;
    QLabel* Position_ = nullptr;
    QLabel* tally_ = nullptr;
    QLabel* LLastCmd_ = nullptr;
    QLabel* LastTally_ = nullptr;
    QLabel* decodestatus_ = nullptr;
    QLabel* acia_ = nullptr;
    QLabel* aciaerr_ = nullptr;
    QPushButton* McnId_ = nullptr;
    QPushButton* tracks_ = nullptr;
    QPushButton* clearkey_ = nullptr;
    QPushButton* Help_ = nullptr;
    QPushButton* Button1_ = nullptr;
    QPushButton* cmds_ = nullptr;
    TControl* control_ = nullptr;
    TMacroF* macro_ = nullptr;
    TracePanel* tracePanel_ = nullptr;
    TTraceDefinef* traceDefine_ = nullptr;
    QAction* Trigger1_ = nullptr;
    TimingWindow* timing_ = nullptr;
    GridView* grid1_ = nullptr;
    GridView* grid2_ = nullptr;
    GridView* grid3_ = nullptr;
    GridView* statgrid_ = nullptr;
    GridView* edpreset_ = nullptr;
    GridView* noreply_ = nullptr;
    ShapeLamp* connect_ = nullptr;
    PictureButton* Image1_ = nullptr;

    QAction* Ethernet1_ = nullptr;
    QAction* UDP1_ = nullptr;
    QAction* Serial1_ = nullptr;
    QAction* Port1_ = nullptr;
    QAction* Checkpackets1_ = nullptr;
    QAction* Video1_ = nullptr;
    QAction* KT21_ = nullptr;
    std::vector<std::pair<QAction*, Dialect>> dialectActions_;
    void addDialectMenu(QMenu* tools);
    void showDialect();
    QAction* Macro1_ = nullptr;
    QAction* OnlineSupport1_ = nullptr;
    QString supportContact_;

    // A refresh changed what frames show and the window has not started painting it yet.
    bool paintDue_ = false;
    uint64_t tablesRevision_ = ~uint64_t{0};
    uint64_t trackRevision_ = ~uint64_t{0};
    uint64_t framesSeen_ = ~uint64_t{0};
    uint64_t repaints_ = 0;
    TimecodePacer pacer_;
    // Hands each new position to the pacer with the time of its frame's last byte: one read
    // may bring two.
    class PositionWatch : public FrameListener {
      public:
        explicit PositionWatch(Tkt1f& window) : window_(window) {}
        void frameHandled(const FrameEvent& frame) override;

      private:
        Tkt1f& window_;
    };
    PositionWatch positionWatch_{*this};
    // The position changes handed to the pacer so far.
    uint64_t timecodeNoted_ = 0;
    // The label holds a timecode not painted yet, which came in a read of this time.
    bool timecodePaintDue_ = false;
    int64_t timecodeArrived_ = 0;
    bool timecodeAtPlay_ = false;
    QElapsedTimer timecodePaintedAt_;
    uint64_t timecodesShown_ = 0;
    LatencyHistogram timecodeIntervals_;
    LatencyHistogram timecodeLatency_;
    std::string noReplyCount_;
    int previousKey_ = 0;
    bool shown_ = false;
    bool typeAsked_ = false;
    bool closing_ = false;
    bool savedAtClose_ = true;
};

}  // namespace kt1
