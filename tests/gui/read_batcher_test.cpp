// The desktop's reads on their way to the analyser: one pass per loop turn, every read with
// its own stamp (a frame is timed by the read its first byte came in), nothing lost or
// reordered when a read arrives while a pass is running.

#include "gui/read_batcher.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/link/dispatch.h"
#include "gui/desktop_host.h"

namespace kt1::test {
namespace {

// The desktop's host on a clock of the test's.
struct ClockHost : DesktopHost {
    int64_t now = 10 * 3600 * 1000;  // 10:00:00.000
    int64_t wallClockMs() const override { return now; }
    // Its time of day only: whole milliseconds, as the trace lines show them.
    ReadStamp readStamp() const override { return ReadStamp{readStampMicros(), kNoStamp, now}; }
};

// The stamp and bytes of every frame line, in the order the analyser traced them.
class Lines : public FrameListener {
  public:
    bool wantsTexts() const override { return true; }
    std::vector<std::string> lines;
    std::function<void()> onFrame;
    void frameTraced(const Frame& frame, const char (&seconds)[6]) override {
        std::string made;
        appendStampedFrameLine(frame, seconds, made);
        const std::string_view line = made;
        const std::string_view head = line.substr(0, line.find("   ", 12));
        lines.emplace_back(head.substr(0, head.find_last_not_of(' ') + 1));
        if (onFrame) onFrame();
    }
};

const uint8_t kPlayStop[] = {0x20, 0x01, 0x21, 0x20, 0x00, 0x20};
const uint8_t kRewind[] = {0x20, 0x20, 0x40};

class ReadBatcherTest : public QObject {
    Q_OBJECT
  private slots:
    void readsOfOneTurnAreFedInOnePassWithTheirOwnStamps() {
        ClockHost host;
        Analyser analyser(host);
        Lines seen;
        analyser.addListener(seen);
        ReadBatcher reads(host);
        std::vector<bool> moreInPass;
        const int sink =
            reads.addSink([&](int, const uint8_t* b, size_t n, const ReadStamp& stamp, bool more) {
                moreInPass.push_back(more);
                analyser.receive(b, n, stamp);
            });
        QSignalSpy fed(&reads, &ReadBatcher::fed);

        reads.add(sink, 0, kPlayStop, 4);  // Play and the first byte of Stop
        host.now += 7;
        reads.add(sink, 0, kPlayStop + 4, 2);
        host.now += 30;  // when the pass runs: no frame takes this time
        QVERIFY(seen.lines.empty());
        QCoreApplication::processEvents();

        // Stop's first byte came with the first read.
        const std::vector<std::string> expected = {" 00.000   C: 20 01 21",
                                                   " 00.000   C: 20 00 20"};
        QCOMPARE(seen.lines, expected);
        QCOMPARE(moreInPass, (std::vector<bool>{true, false}));
        QCOMPARE(fed.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(fed.count(), 1);  // nothing new, no pass
    }

    // Two receivers read on threads of their own hand over their reads each in its own time:
    // a pass feeds them in the order they returned, and the sink sees which go together.
    void readsOfAPassGoOnInTheOrderTheyReturned() {
        ClockHost host;
        ReadBatcher reads(host);
        std::vector<std::pair<int, int64_t>> fed;
        std::vector<bool> moreInPass;
        const int tap =
            reads.addSink([&](int side, const uint8_t*, size_t, const ReadStamp& stamp, bool more) {
                fed.emplace_back(side, stamp.steadyMicros);
                moreInPass.push_back(more);
            });
        const int other =
            reads.addSink([&](int, const uint8_t*, size_t, const ReadStamp& stamp, bool more) {
                fed.emplace_back(9, stamp.steadyMicros);
                moreInPass.push_back(more);
            });
        auto at = [](int64_t us) { return ReadStamp{us, kNoStamp, kNoStamp}; };
        reads.add(tap, 0, kPlayStop, 3, at(1000));
        reads.add(tap, 0, kPlayStop + 3, 3, at(7000));
        reads.add(tap, 1, kRewind, 3, at(4000));
        reads.add(other, 0, kRewind, 3, at(8000));
        reads.add(tap, 1, kRewind, 3, at(4000));  // the same moment: taken order kept
        reads.drain();
        const std::vector<std::pair<int, int64_t>> expected = {
            {0, 1000}, {1, 4000}, {1, 4000}, {0, 7000}, {9, 8000}};
        QCOMPARE(fed, expected);
        QCOMPARE(moreInPass, (std::vector<bool>{true, true, true, false, false}));
    }

    void aReadTakenDuringAPassFollowsInOrder() {
        ClockHost host;
        Analyser analyser(host);
        Lines seen;
        analyser.addListener(seen);
        ReadBatcher reads(host);
        const int sink = reads.addSink([&](int, const uint8_t* b, size_t n, const ReadStamp& stamp,
                                           bool) { analyser.receive(b, n, stamp); });
        // A dialog's loop inside the pass takes a read and comes round to the batcher again.
        seen.onFrame = [&] {
            if (seen.lines.size() != 1) return;
            host.now += 3;
            reads.add(sink, 0, kRewind, sizeof kRewind);
            reads.drain();
        };
        reads.add(sink, 0, kPlayStop, sizeof kPlayStop);
        reads.drain();

        // Play's first byte came five characters (1.4 ms) before its read returned.
        const std::vector<std::string> expected = {" 59.999   C: 20 01 21", " 00.000   C: 20 00 20",
                                                   " 00.003   C: 20 20 40"};
        QCOMPARE(seen.lines, expected);
    }
};

}  // namespace
}  // namespace kt1::test

QTEST_MAIN(kt1::test::ReadBatcherTest)
#include "engine/base/read_stamp.h"
#include "read_batcher_test.moc"
