#include "gui/tcp_monitor.h"

#include <QPlainTextEdit>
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
};

QTEST_MAIN(TcpMonitorTest)
#include "tcp_monitor_test.moc"
