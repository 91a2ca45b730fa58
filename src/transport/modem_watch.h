#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace kt1 {

// The interface's modem input lines as a port reports them. The serial port implements it;
// tests use a fake, since a pseudo-terminal has no modem lines.
class ModemLines {
  public:
    virtual ~ModemLines() = default;
    // Current levels of DSR and CTS; false when the port cannot tell.
    virtual bool readLines(bool& dsr, bool& cts) = 0;
};

// Line masks of ModemWatch::arm.
enum ModemLineMask : uint8_t { kDsrMask = 0x01, kCtsMask = 0x02 };

// Watches DSR and CTS. Each line has a level and a changed flag that looking at the line clears.
// While armed, a change of a line in the mask raises one modemStatus(). The lines are sampled
// every couple of milliseconds, and only while armed, so an idle watch costs nothing.
class ModemWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSampleIntervalMs = 2;

    explicit ModemWatch(ModemLines& lines, QObject* parent = nullptr);

    // Replaces the mask; changes made before arming raise no event but still set the flags.
    void arm(uint8_t mask);
    void disarm();
    bool armed() const { return armed_; }
    uint8_t mask() const { return mask_; }

    // Looking at a line, level or flag, clears its changed flag.
    bool dsr();
    bool cts();
    bool dsrChanged();
    bool ctsChanged();

    // Samples the lines now; called by the watch's own timer.
    void sample();

  signals:
    void modemStatus();

  private:
    struct Line {
        bool level = false;
        bool changed = false;
    };
    bool take(Line& line, bool level);
    bool look(Line& line, bool flag);

    ModemLines& lines_;
    QTimer timer_;
    Line dsr_;
    Line cts_;
    uint8_t mask_ = 0;
    bool armed_ = false;
};

}  // namespace kt1
