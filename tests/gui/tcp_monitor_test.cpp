#include "gui/tcp_monitor.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

class TcpMonitorTest : public QObject {
    Q_OBJECT
  private slots:
    void keepsTheNewest100Lines() {
        kt1::Terrorf monitor;
        QCOMPARE(monitor.windowTitle(), QStringLiteral("TCP Monitor"));
        QVERIFY(monitor.findChild<QPlainTextEdit*>(QStringLiteral("errorm")));
        QVERIFY(monitor.lines().isEmpty());
        for (int i = 1; i <= 100; ++i) monitor.add2error(QStringLiteral("line %1").arg(i));
        QCOMPARE(monitor.lines().size(), 100);
        QCOMPARE(monitor.lines().first(), QStringLiteral("line 1"));
        monitor.add2error(QStringLiteral("line 101"));
        const QStringList lines = monitor.lines();
        QCOMPARE(lines.size(), 100);
        QCOMPARE(lines.first(), QStringLiteral("line 2"));
        QCOMPARE(lines.last(), QStringLiteral("line 101"));
        monitor.clearLines();
        QVERIFY(monitor.lines().isEmpty());
        monitor.add2error(QStringLiteral("TCP: 20 01 21 "));
        QCOMPARE(monitor.lines(), QStringList{QStringLiteral("TCP: 20 01 21 ")});
    }

    void aLineWiderThanTheWindowWrapsWhole() {
        kt1::Terrorf monitor;
        const QString refusal = QStringLiteral(
            "TCP: connect Error: 10061 Check Port Number (Connection refused) on 127.0.0.1:1");
        const QString dump = QStringLiteral("TCP: ") + QStringLiteral("F0 ").repeated(40);
        monitor.add2error(refusal);
        monitor.add2error(dump);
        monitor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&monitor));
        auto* text = monitor.findChild<QPlainTextEdit*>(QStringLiteral("errorm"));
        QVERIFY(!text->horizontalScrollBar()->isVisible());
        QCOMPARE(text->horizontalScrollBar()->maximum(), 0);
        // Each stays one line for --state and the tests that read it.
        QCOMPARE(monitor.lines(), (QStringList{refusal, dump}));
    }
};

QTEST_MAIN(TcpMonitorTest)
#include "tcp_monitor_test.moc"
