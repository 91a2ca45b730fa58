#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/base/link_type.h"
#include "engine/session/line_intake.h"
#include "engine/session/session.h"
#include "gui/host_link.h"
#include "gui/read_batcher.h"
#include "gui/view_refresher.h"
#include "transport/serial_link.h"
#include "transport/tcp_link.h"
#include "transport/udp_link.h"

namespace kt1 {

class Analyser;
class DesktopHost;
class Terrorf;

// The connection indicator: grey for serial, red while TCP connects or after it was lost,
// lime while TCP is connected.
enum class LinkIndicator { Grey, Red, Lime };

// The three links of the analyser interface and the Connection menu's logic over them. Every
// open link feeds the analyser whatever is selected; the selection only decides where frames
// from the host go. Link events and errors become lines of the TCP monitor.
class Links : public QObject, public HostLink {
    Q_OBJECT
  public:
    Links(Session& session, DesktopHost& host, Terrorf& monitor, QObject* parent = nullptr);
    ~Links() override;

    SerialLink& serial() { return serial_; }
    TcpLink& tcp() { return tcp_; }
    UdpLink& udp() { return udp_; }
    // What the links read reaches the analyser through here, once per event-loop turn.
    ReadBatcher& reads() { return reads_; }

    // --- serial ----------------------------------------------------------------------------
    // Opens the numbered port; when that fails the user chooses one. The number in use, or
    // nothing when no port could be opened (the reason has been shown).
    std::optional<int> OpenSerialPort(int number);
    // A device path given for this run: used now, the saved port number stays as it was.
    std::optional<int> openSerialDevice(const QString& devicePath);
    int portNumber() const { return portNumber_; }
    // What the "Com?" button and the "Port" item show for the open port.
    QString portCaption() const;
    // The port number the settings keep: unchanged by a run on a device path.
    int savedPortNumber(int configured) const { return runDevice_ ? configured : portNumber_; }
    // DTR is on when exactly one holds: the machine-control window is shown, KT-2 is set.
    void applyDtr(bool machineWindowShown);
    // "Video": the CTS line paces polling while it is on.
    void setVideo(bool on);
    bool video() const { return video_; }

    // --- tap -------------------------------------------------------------------------------
    // Opens two plain receivers, the controller's side then the machine's, whose frames are
    // merged into the analyser. Nothing is sent on them. False with the reason on failure.
    bool openTap(const QString& controllerSide, const QString& machineSide, QString& error);
    bool tapOpen() const { return tapPorts_[0].isOpen() && tapPorts_[1].isOpen(); }

    // --- selection -------------------------------------------------------------------------
    // The link a frame from the host goes out on: the checked Connection item (Serial, Tcp or
    // Udp), or None.
    LinkType selected() const { return selected_; }
    LinkIndicator indicator() const { return indicator_; }
    bool portItemEnabled() const { return portItemEnabled_; }
    void Serial1Click();
    void Ethernet1Click();
    void UDP1Click();
    bool checkPackets() const { return checkPackets_; }
    void Checkpackets1Click();

    // The server address changed: only its datagrams are taken from now on. The UDP socket is
    // open only while "Ethernet UDP" is the chosen link.
    void serverAddressChanged();

    // A lost or refused TCP link is tried again after 1, 2, 4 ... 30 seconds for as long as
    // "Ethernet TCP" stays the chosen link.
    static constexpr int kFirstRetrySeconds = 1;
    static constexpr int kLongestRetrySeconds = 30;
    static int nextRetrySeconds(int previous);
    bool retrying() const { return retry_.isActive(); }
    int retryDelaySeconds() const { return retrySeconds_; }
    // True while the serial port that was opened has gone away (unplugged, hung up).
    bool serialLost() const { return serialLost_; }
    // What the chooser says about the port that could not be opened; empty when none failed.
    QString portProblem() const override { return portProblem_; }

    // Sends one finished frame on the selected link; nothing when none is selected.
    void send(const uint8_t* bytes, size_t n) override;
    bool linkChosen() const override { return selected_ != LinkType::None; }
    void setSerialDtr(bool on) override { serial_.setDtr(on); }
    bool serialPortOpen() const override { return serial_.isOpen(); }

    // While the program only watches the link (a serial port, TCP), its reader hands the reads
    // over together, at most once per refresh of the views: the window wakes 16 times a second
    // instead of at every read, and every read keeps the stamp it was taken with. While the
    // program drives the link (the machine-control window is shown, or a frame went out within
    // the last second) each read is handed over at once, for the polling and the acknowledge
    // rule that answer it.
    static constexpr int kWatchHandOverMs = ViewRefresher::kSoonMs;
    static constexpr int kDrivingMs = 1000;
    bool handsOverAtOnce() const { return atOnce_; }
    // Feeds on now what the serial port and TCP readers hold (a tap's receivers hand over at
    // once anyway): the position display takes the link's reads on its own beat.
    void takeWaitingReads();
    // Looks again at whether the program drives the link.
    void reviewHandOver();

    // The link a recording is of: the serial device, or the TCP or UDP peer.
    QString linkName() const;

  signals:
    // Selection, indicator, port item or port caption changed.
    void changed();
    // The window title is to show this suffix after the product title.
    void showTitle(const QString& suffix);
    // A falling CTS edge in Video mode: one polling tick.
    void pollTick();
    // A link that was delivering stopped: a serial port went away or a TCP peer closed.
    void linkLost(const QString& why);
    // Something the user should know about a link that works (an adapter's latency timer).
    void notice(const QString& text);

  private:
    bool openNumber(int number);
    // Opens the port, or lets the user choose one when that fails (twice at most).
    std::optional<int> openOrChoose(int number);
    void connectTcp();
    void scheduleRetry();
    void stopRetrying();
    QString tcpTarget() const;
    void portOpened();
    // Says once what an adapter's latency timer that stays above 1 ms does to reply times.
    void warnOfLatency(const SerialLink& port);
    void modemStatus();
    void receiveDumped(LinkType link, const char* prefix, const uint8_t* bytes, size_t n,
                       const ReadStamp& stamp);
    void setIndicator(LinkIndicator indicator);
    void setHandOverAtOnce(bool atOnce);
    void select(LinkType choice, bool checked);
    QString serverAddress() const;
    quint16 configuredPort() const;

    Session& session_;
    const Analyser& analyser_;
    DesktopHost& host_;
    Terrorf& monitor_;
    ReadBatcher reads_;
    int networkSink_ = 0;
    SerialLink serial_;
    std::array<SerialLink, 2> tapPorts_;
    TcpLink tcp_;
    UdpLink udp_;
    LinkType selected_ = LinkType::Serial;
    LinkIndicator indicator_ = LinkIndicator::Grey;
    int portNumber_ = 0;
    QString devicePath_;
    bool runDevice_ = false;
    bool portItemEnabled_ = true;
    bool checkPackets_ = false;
    bool video_ = false;
    bool serialLost_ = false;
    QString portProblem_;
    std::set<std::string> latencyWarned_;
    std::set<std::string> parityWarned_;
    // The user chose TCP and no other link since: a lost connection is tried again.
    bool tcpWanted_ = false;
    QTimer retry_;
    int retrySeconds_ = 0;
    int tries_ = 0;
    bool atOnce_ = true;
    QElapsedTimer lastSent_;
};

}  // namespace kt1
