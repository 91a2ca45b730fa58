#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "engine/capture/capture_ring.h"
#include "engine/capture/pcapng.h"
#include "links/link_source.h"
#include "sim/rng.h"
#include "sim/sim_link.h"
#include "sim/sim_options.h"

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace kt1::sim {

// The simulated analyser interface: runs the link in real time (or, with --fast, as fast as
// simulated time computes) and copies every byte that crosses it to the hosts over TCP, UDP
// and a pseudo-terminal; what the hosts send back becomes commands on the link. An outside
// controller on the machine port drives the machine as on its own 9-pin port.
class SimApp : public QObject {
    Q_OBJECT
  public:
    explicit SimApp(const SimOptions& options, QObject* parent = nullptr);
    ~SimApp() override;

    // Opens the host links and prints where they are. Returns an empty text or the error.
    std::string start();
    // Ends the run as SIGINT and SIGTERM do: what crossed is delivered, then the summary.
    static void requestStop();

  private:
    // A port on a terminal (a new pseudo-terminal, or a serial device) with what waits to go
    // out on it.
    struct Terminal {
        std::unique_ptr<LinkSource> port;
        std::string path;  // what a program opens: /dev/pts/N, or the device
        QSocketNotifier* notifier = nullptr;
        std::vector<uint8_t> backlog;
    };

    void pump();
    void runPaced();
    void runFast();
    int64_t endUs() const;
    bool advance(int64_t toUs);
    void flush();
    void sendTap();
    // What crossed since the last take joins the batch for the network hosts; the
    // pseudo-terminal gets it at once.
    void takeCrossed();
    // The batch to the network hosts and the recording.
    void deliver(const std::vector<uint8_t>& bytes);
    void recordCapture(const std::vector<uint8_t>& bytes);
    void recordRaw(const std::vector<uint8_t>& bytes);
    // A write of the recording failed: says why, keeps the run's end, and exits non-zero.
    void recordFailed(int error);
    void send(Terminal& t, const uint8_t* bytes, size_t n);
    bool hostsBackedUp() const;
    void syncClock();
    std::string openTerminal(std::unique_ptr<Terminal>& t, const std::string& device);
    void acceptClients();
    void readTcp(QTcpSocket* client, int source);
    void readUdp();
    void readTerminal(Terminal& t);
    void finish();
    bool clientPresent() const;
    bool watchStopSignals();

    SimOptions options_;
    SimLink link_;
    Rng batches_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool started_ = false;
    // When --wait-client first saw a host on a terminal (it then waits kTerminalSettleMs).
    QElapsedTimer clientSeen_;
    bool finishing_ = false;
    int wakeRead_ = -1;
    int64_t nextFlushUs_ = 0;
    QElapsedTimer stalled_;  // how long hosts have held up a --fast run
    std::vector<uint8_t> crossed_;
    std::vector<uint8_t> machineOut_;
    int record_ = -1;  // a raw recording
    int exitCode_ = 0;
    // A recording named *.pcapng keeps each read with its simulated time: the run's start on
    // the wall clock plus simulated microseconds, so --fast gives the times of a paced run.
    CaptureRing capture_;
    std::vector<int64_t> crossedTimes_;
    int64_t startEpochUs_ = 0;

    QTcpServer* server_ = nullptr;
    std::vector<QTcpSocket*> clients_;
    int nextSource_ = 2;
    QUdpSocket* udp_ = nullptr;
    QHostAddress udpPeer_;
    long long udpStrangers_ = 0;         // datagrams dropped: not from udpPeer_ and its port
    std::unique_ptr<Terminal> pty_;      // the analyser's copy of the link
    std::unique_ptr<Terminal> machine_;  // the machine's own port
    // Two receivers on the wire pairs: the controller's transmit and the machine's.
    std::unique_ptr<Terminal> tap_[2];
    std::vector<uint8_t> tapOut_[2];
    SimLink::TapRuns tapRuns_;
};

}  // namespace kt1::sim
