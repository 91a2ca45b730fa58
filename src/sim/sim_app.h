#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/pseudo_terminal.h"
#include "sim/rng.h"
#include "sim/sim_link.h"
#include "sim/sim_options.h"

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace kt1::sim {

// The simulated analyser interface: runs the link in real time and copies every byte that
// crosses it to the hosts over TCP, UDP and a pseudo-terminal; what the hosts send back
// becomes commands on the link.
class SimApp : public QObject {
    Q_OBJECT
  public:
    explicit SimApp(const SimOptions& options, QObject* parent = nullptr);
    ~SimApp() override;

    // Opens the host links and prints where they are. Returns an empty text or the error.
    std::string start();
    // Ends the run at the next turn of the event loop, as --seconds does.
    static void requestStop();

  private:
    void pump();
    void deliver(const std::vector<uint8_t>& bytes);
    void acceptClients();
    void readTcp(QTcpSocket* client, int source);
    void readUdp();
    void readPty();
    void finish();
    bool clientPresent() const;
    bool watchStopSignals();

    SimOptions options_;
    SimLink link_;
    Rng batches_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool started_ = false;
    bool finishing_ = false;
    int wakeRead_ = -1;
    int64_t nextFlushUs_ = 0;
    std::vector<uint8_t> crossed_;
    std::ofstream record_;

    QTcpServer* server_ = nullptr;
    std::vector<QTcpSocket*> clients_;
    int nextSource_ = 2;
    QUdpSocket* udp_ = nullptr;
    QHostAddress udpPeer_;
    std::unique_ptr<PseudoTerminal> pty_;
    QSocketNotifier* ptyNotifier_ = nullptr;
    std::vector<uint8_t> ptyBacklog_;
};

}  // namespace kt1::sim
