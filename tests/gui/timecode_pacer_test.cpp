// The position display's beat: each timecode shown once, in order, evenly although the polls
// bring them unevenly, soon after it came, and a machine too fast to watch costs no queue.
#include "gui/timecode_pacer.h"

#include <QTest>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace kt1;

namespace {

struct Shown {
    std::vector<int64_t> at;     // when each was shown
    std::vector<int> frame;      // which arrival it was
    std::vector<int64_t> waits;  // from its arrival to its showing
    std::vector<bool> atPlay;    // it followed the one shown before at play
    int64_t lastWake = 0;        // the last time the pacer asked to be woken
};

// The window as kt1 runs it: woken at the pacer's times and by the link's hand-overs every
// 62 ms; at each wake it has every timecode read by then, and shows what the pacer gives it.
Shown play(TimecodePacer& pacer, const std::vector<int64_t>& arrivals) {
    constexpr int64_t kHandOver = 62000;
    Shown shown;
    size_t next = 0;
    int64_t now = 0;
    int64_t handOver = kHandOver;
    const int64_t end = arrivals.back() + 1'000'000;
    while (now < end) {
        while (next < arrivals.size() && arrivals[next] <= now) {
            pacer.arrived(std::to_string(next), arrivals[next]);
            ++next;
        }
        if (const auto s = pacer.take(now)) {
            shown.at.push_back(now);
            shown.frame.push_back(std::stoi(s->text));
            shown.waits.push_back(now - s->arrivedMicros);
            shown.atPlay.push_back(s->followsAtPlay);
        }
        const int64_t wanted = pacer.nextMicros(now);
        if (wanted >= 0) shown.lastWake = wanted;
        if (handOver <= now) handOver += kHandOver;
        now = wanted >= 0 && wanted < handOver ? std::max(wanted, now + 1) : handOver;
    }
    return shown;
}

int64_t percentile(std::vector<int64_t> v, double share) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(share * static_cast<double>(v.size() - 1))];
}

}  // namespace

class TimecodePacerTest : public QObject {
    Q_OBJECT
  private slots:
    void polledTimecodesShowEvenlyEachOnceInOrder() {
        // Frames of a playing machine, each seen with the next of its polls every 5 ms, and
        // read up to 8 ms later again (the interface's batches): 13 ms of spread.
        const struct {
            const char* rate;
            double periodMicros;
        } rates[] = {{"25", 40000.0}, {"29.97", 1001000.0 / 30.0}, {"30", 100000.0 / 3.0}};
        for (const auto& r : rates) {
            std::vector<int64_t> arrivals;
            uint32_t noise = 12345;
            for (int i = 0; i < 400; ++i) {
                noise = noise * 1103515245u + 12345u;
                const auto frame = static_cast<int64_t>(100000 + i * r.periodMicros);
                arrivals.push_back((frame / 5000 + 1) * 5000 + (noise >> 16) % 8000);
            }
            TimecodePacer pacer;
            const Shown s = play(pacer, arrivals);
            QCOMPARE(s.frame.size(), arrivals.size());
            for (size_t i = 0; i < s.frame.size(); ++i) QCOMPARE(s.frame[i], static_cast<int>(i));
            QCOMPARE(pacer.skipped(), uint64_t{0});
            std::vector<int64_t> in, out;
            for (size_t i = 101; i < arrivals.size(); ++i) {  // once the beat is learnt
                in.push_back(arrivals[i] - arrivals[i - 1]);
                out.push_back(s.at[i] - s.at[i - 1]);
            }
            const int64_t jitterIn = percentile(in, 0.95) - percentile(in, 0.05);
            const int64_t jitterOut = percentile(out, 0.95) - percentile(out, 0.05);
            QVERIFY2(jitterIn > 10000, r.rate);
            QVERIFY2(jitterOut < 5000, qPrintable(QStringLiteral("%1 fps: jitter %2 us")
                                                      .arg(QLatin1String(r.rate))
                                                      .arg(jitterOut)));
            QVERIFY2(percentile(s.waits, 0.99) < 20000, r.rate);
        }
    }

    void twoTimecodesInOneReadAreBothShown() {
        // The window thread was busy: a frame's reply and the next come in one read.
        std::vector<int64_t> arrivals;
        for (int i = 0; i < 200; ++i) arrivals.push_back(100000 + i * 40000);
        arrivals[100] = arrivals[101];
        TimecodePacer pacer;
        const Shown s = play(pacer, arrivals);
        QCOMPARE(s.frame.size(), arrivals.size());
        QVERIFY(std::is_sorted(s.frame.begin(), s.frame.end()));
        QCOMPARE(pacer.skipped(), uint64_t{0});
    }

    void batchesAndStallsOfALoadedLinkLoseNoTimecode() {
        // Every 100 ms a read brings the last frames at once, their bytes 8 ms apart.
        std::vector<int64_t> arrivals;
        for (int i = 0; i < 200; ++i) {
            const int64_t read = 100000 + (i / 3 + 1) * 120000;
            arrivals.push_back(read - (2 - i % 3) * 8000);
        }
        TimecodePacer pacer;
        const Shown s = play(pacer, arrivals);
        QCOMPARE(s.frame.size(), arrivals.size());
        QCOMPARE(pacer.skipped(), uint64_t{0});
        QVERIFY(std::is_sorted(s.frame.begin(), s.frame.end()));
    }

    void aMachineFasterThanTheEyeSkipsRatherThanQueues() {
        // A shuttling machine: a new timecode with every poll, 200 a second.
        std::vector<int64_t> arrivals;
        for (int i = 0; i < 400; ++i) arrivals.push_back(100000 + i * 5000);
        TimecodePacer pacer;
        const Shown s = play(pacer, arrivals);
        QVERIFY(s.frame.size() < arrivals.size() / 3);
        QCOMPARE(s.frame.size() + pacer.skipped(), arrivals.size());
        QCOMPARE(pacer.skippedFast(), pacer.skipped());
        QVERIFY(std::is_sorted(s.frame.begin(), s.frame.end()));
        // Only the first few, before the run shows a shuttle, wait longer than the gap.
        QVERIFY2(percentile(s.waits, 0.95) <= TimecodePacer::kGapMicros,
                 qPrintable(QString::number(percentile(s.waits, 0.95))));
        QVERIFY2(percentile(s.waits, 1.0) <= 2 * TimecodePacer::kGapMicros,
                 qPrintable(QString::number(percentile(s.waits, 1.0))));
    }

    void aWindBetweenPlaysIsToldApartFromPlay() {
        // Play, a stop of 2 s, a wind bringing a timecode with every poll, and play again.
        std::vector<int64_t> arrivals;
        for (int i = 0; i < 100; ++i) arrivals.push_back(100000 + i * 40000);
        for (int i = 0; i < 200; ++i) arrivals.push_back(6'100'000 + i * 5000);
        const size_t playAgain = arrivals.size();
        for (int i = 0; i < 100; ++i) arrivals.push_back(7'140'000 + i * 40000);
        TimecodePacer pacer;
        const Shown s = play(pacer, arrivals);
        QVERIFY(pacer.skipped() > 100);
        QCOMPARE(pacer.skippedFast(), pacer.skipped());
        QCOMPARE(s.frame.size() + pacer.skippedFast(), arrivals.size());
        // Every timecode of play is shown, and only the intervals of play count as such: the
        // stop and the wind would make an even display look uneven.
        std::vector<int64_t> playIntervals;
        for (size_t i = 1; i < s.frame.size(); ++i) {
            const auto f = static_cast<size_t>(s.frame[i]);
            const bool ofPlay = f < 100 || f >= playAgain;
            QVERIFY2(s.atPlay[i] == (ofPlay && f != 0), qPrintable(QString::number(f)));
            if (s.atPlay[i]) playIntervals.push_back(s.at[i] - s.at[i - 1]);
        }
        QCOMPARE(playIntervals.size(), size_t{99 + 100});
        QVERIFY(percentile(playIntervals, 0.95) - percentile(playIntervals, 0.05) < 5000);
    }

    void aTransportSlowingFromAWindToPlayIsShownAsItComes() {
        // Play, a stop, a wind bringing a timecode with every poll (3 to 7 ms apart), the
        // transport slowing down through every speed to below play (the steps growing to 85 ms)
        // and play again: what comes at the frame rate or slower is each shown, soon.
        std::vector<int64_t> arrivals;
        for (int i = 0; i < 100; ++i) arrivals.push_back(100000 + i * 40000);
        int64_t at = 6'100'000;
        for (int i = 0; i < 150; ++i) arrivals.push_back(at += i % 2 ? 3000 : 7000);
        for (double step = 5000; step < 85000; step *= 1.08)
            arrivals.push_back(at += static_cast<int64_t>(step));
        for (int i = 0; i < 100; ++i) arrivals.push_back(at += 40000);
        TimecodePacer pacer;
        Shown s = play(pacer, arrivals);
        QVERIFY(std::is_sorted(s.frame.begin(), s.frame.end()));
        QCOMPARE(std::adjacent_find(s.frame.begin(), s.frame.end()), s.frame.end());
        QCOMPARE(s.frame.size() + pacer.skipped(), arrivals.size());
        QCOMPARE(pacer.skippedFast(), pacer.skipped());
        for (size_t i = 1; i < arrivals.size(); ++i) {
            if (arrivals[i] - arrivals[i - 1] < 40000) continue;
            QVERIFY2(
                std::find(s.frame.begin(), s.frame.end(), static_cast<int>(i)) != s.frame.end(),
                qPrintable(QString::number(i)));
        }
        // Each within a frame period, but for the first after the stop, which waits for the
        // link's hand-over.
        QCOMPARE(s.frame[100], 100);
        s.waits.erase(s.waits.begin() + 100);
        QVERIFY2(percentile(s.waits, 1.0) < 40000,
                 qPrintable(QString::number(percentile(s.waits, 1.0))));
    }

    void aFloodIsSkippedAsFastThoughItsStampsLookLikePlay() {
        // More than line rate: each read's bytes are timed back from it at line rate, so the
        // timecodes' stamps step a frame or so apart, but thousands are handed over at once.
        TimecodePacer pacer;
        int64_t now = 10'000'000;
        size_t taken = 0;
        bool anyAtPlay = false;
        for (int i = 0; i < 4000; ++i) {
            pacer.arrived(std::to_string(i), now - 2'000'000 + i * 25208, now);
            now += 20;
            if (i % 500 == 499) {
                for (now += 40000; const auto s = pacer.take(now); now += 1) {
                    ++taken;
                    anyAtPlay = anyAtPlay || s->followsAtPlay;
                }
            }
        }
        QCOMPARE(taken + pacer.skipped(), size_t{4000});
        QCOMPARE(pacer.skippedFast(), pacer.skipped());
        QVERIFY(!anyAtPlay);
    }

    void aStoppedMachineIsNotLookedForForever() {
        std::vector<int64_t> arrivals;
        for (int i = 0; i < 50; ++i) arrivals.push_back(100000 + i * 40000);
        TimecodePacer pacer;
        const Shown s = play(pacer, arrivals);
        QCOMPARE(s.frame.size(), arrivals.size());
        QVERIFY2(s.lastWake < arrivals.back() + 3 * 40000,
                 qPrintable(QString::number(s.lastWake - arrivals.back())));
    }
};

QTEST_APPLESS_MAIN(TimecodePacerTest)
#include "timecode_pacer_test.moc"
