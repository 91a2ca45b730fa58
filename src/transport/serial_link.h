#pragma once

#include <QObject>
#include <QSerialPort>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/base/read_stamp.h"
#include "serial/adapter_latency.h"
#include "transport/byte_receiver.h"
#include "transport/modem_watch.h"
#include "transport/port_reader.h"

namespace kt1 {

// The analyser interface on a serial port: 38400 baud, 8 data bits, odd parity, 1 stop bit,
// no flow control, RTS on, DTR off at opening. Everything the port delivers goes to the
// receiver, however much arrives at once.
//
// The port is read on a thread of its own (PortReader), through a descriptor of its own, so
// each read is stamped when it returns even while this thread is busy: a command and its
// reply never share a stamp because the window was slow. Everything else (opening, writing,
// the modem lines, closing) stays with the port object on this thread, which opens the
// device for writing only and so never reads it.
class SerialLink : public QObject, public ModemLines {
    Q_OBJECT
  public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    void setReceiver(StampedReceiver receiver) { receiver_ = std::move(receiver); }

    // Closes any open port, then opens this device. On failure errorString() says why.
    bool open(const QString& devicePath);
    void close();
    // Drops what the device received before now (it has no read time of its own).
    void discardWaitingInput();
    bool isOpen() const { return port_.isOpen(); }
    // The port's name loses "/dev/": a recording names the device as opened, which tells
    // its replay how closely the reads were stamped.
    QString devicePath() const {
        if (!port_.isOpen()) return {};
        const QString name = port_.portName();
        return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    }
    QString errorString() const { return error_; }
    // The port's error code of the last failed open, as QSerialPort::SerialPortError.
    int openError() const { return openError_; }

    // Writes the bytes without waiting; nothing is reported back.
    void send(const uint8_t* bytes, size_t n);
    // True while the open port marks bytes with parity or framing errors (FF 00 X, a real FF
    // as FF FF): the receiver must decode the markings.
    bool parityMarked() const { return parityMarked_; }
    // False on a line that holds no parity (a pseudo-terminal).
    bool parityKept() const { return parityKept_; }
    // Asks for the marking at the next opening (off by default: the receiver gets raw bytes).
    void setParityMarking(bool on) { wantParityMarks_ = on; }
    // The open port's adapter latency timer (lowered to 1 ms when we may) and so how precise
    // its read stamps are.
    const AdapterLatency& latency() const { return latency_; }
    StampPrecision stampPrecision() const { return latency_.precision(); }
    // Reads are handed over at once (0) or at most once per this many milliseconds.
    void setHandOverInterval(int ms) { reader_.setHandOverInterval(ms); }
    // Hands on now what has been read, without waiting for the hand-over: for a view that
    // looks at the link on a beat of its own.
    void deliverWaiting() { deliver(); }
    // Where the adapters' latency timers are found (tests give a fake folder).
    void setSysfsRoot(std::string root) { sysfsRoot_ = std::move(root); }

    // A port without modem lines (a pseudo-terminal) ignores it.
    void setDtr(bool on);
    bool dtr() const { return dtr_; }

    // The watch of the open port; a fresh, disarmed one each time a port is opened. Null
    // while no port is open.
    ModemWatch* modemWatch() const { return watch_.get(); }

    bool readLines(bool& dsr, bool& cts) override;
    // The lines the watch reads: the port's own when null. A pseudo-terminal has none, so
    // tests give it fake ones.
    void useModemLines(ModemLines* lines) { lines_ = lines; }

  signals:
    // The port broke while open (an adapter was unplugged); it has been closed.
    void lost(const QString& reason);

  private:
    // Opens the descriptor the reader reads and starts it; false with error_ set.
    bool startReading();
    // Hands what the reader took on to the receiver.
    void deliver();
    // The reader stopped on a device that has gone (0: it hung up, else the error).
    void readerGone(uint64_t opening, int error);
    void lose(const QString& reason);
    void portError(QSerialPort::SerialPortError error);
    bool setModemBit(int bit, bool on);
    // The other end has gone: the device reports a hang-up or an error on poll.
    bool hungUp();
    bool opened_ = false;
    // Counts openings, so that word of a reader of an earlier opening is not taken for this one.
    uint64_t opening_ = 0;

    QSerialPort port_;
    int readFd_ = -1;
    PortReader reader_;
    PortReader::Reads taken_;
    // Reads that returned up to this steady time are dropped (discardWaitingInput).
    int64_t discardUpTo_ = kNoStamp;
    StampedReceiver receiver_;
    std::unique_ptr<ModemWatch> watch_;
    ModemLines* lines_ = nullptr;
    QString error_;
    int openError_ = 0;
    bool dtr_ = false;
    bool parityMarked_ = false;
    bool parityKept_ = false;
    bool wantParityMarks_ = false;
    AdapterLatency latency_;
    std::string sysfsRoot_ = "/sys";
};

}  // namespace kt1
