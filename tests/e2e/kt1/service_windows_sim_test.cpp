// The four service windows of kt1 (offscreen) on kt1sim's pseudo-terminal: live reports,
// memory the simulator maps, its XMega symbol map and its clip recorder.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

#include "gui/data_window.h"
#include "gui/dd35_window.h"
#include "gui/machine_control_window.h"
#include "gui/qxe_button.h"
#include "gui/status_window.h"
#include "gui/xmega_window.h"
#include "kt1_fixture.h"

namespace kt1 {
namespace {

constexpr int kWaitMs = 10000;

// kt1sim as the interface and its machine on a pseudo-terminal, with no controller of its
// own: every command on the link is kt1's.
struct Simulator {
    QProcess process;
    QString pty;

    explicit Simulator(const QStringList& extra = {}) {
        process.start(
            QStringLiteral(KT1SIM_PATH),
            QStringList{"--pty", "--no-controller", "--wait-client", "--seconds", "60"} + extra);
        const QRegularExpression line(QStringLiteral("pseudo-terminal (\\S+)"));
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (pty.isEmpty() && clock.elapsed() < 5000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            const auto m = line.match(QString::fromLatin1(out));
            if (m.hasMatch()) pty = m.captured(1);
        }
    }
    ~Simulator() {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The data bytes of the long-message table's row of this reply (group 1), blank-separated.
QString longReplyData(const Analyser& a, const char* cmd2) {
    const Grid& g = a.tables().grid2();
    for (int row = 1; row < g.rows(); ++row) {
        if (g.cell(row, 1) != "1" || g.cell(row, 3) != cmd2) continue;
        QStringList bytes;
        for (int col = 4; col < g.cols() && !g.cell(row, col).empty(); ++col)
            bytes << QString::fromStdString(g.cell(row, col));
        return bytes.join(' ');
    }
    return {};
}

// Saves a picture of a window when KT1_SERVICE_GRABS names a folder, for a look at its layout.
void grabForLook(QWidget& w, const char* name) {
    const QString dir = qEnvironmentVariable("KT1_SERVICE_GRABS");
    if (dir.isEmpty()) return;
    w.grab().save(QDir(dir).filePath(QStringLiteral("svc2-%1.png").arg(QLatin1String(name))));
}

void fitsTheScreen(QWidget& w) {
    const QSize s = w.frameGeometry().size().expandedTo(w.sizeHint());
    QVERIFY2(s.width() <= 1366 && s.height() <= 768, qPrintable(w.objectName()));
}

}  // namespace

class ServiceWindowsSimTest : public QObject {
    Q_OBJECT
  private slots:
    void statusWindowFollowsTheMachine();
    void dataAndXmegaWindowsReadTheSimulatorsMemory();
    void dd35WindowListsTheRecordersClipsAndOpensOne();
};

void ServiceWindowsSimTest::statusWindowFollowsTheMachine() {
    Simulator sim;
    QVERIFY(!sim.pty.isEmpty());
    test::Kt1 kt1;
    kt1.start(sim.pty);
    TStatusf& w = kt1.app->statusWindow();
    kt1.action("QXPozTallyStatus1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* position = w.findChild<QLabel*>("Position");
    auto* tally = w.findChild<QLabel*>("Tally2");
    auto lit = [&w](const char* lamp) { return w.findChild<TQxeButton*>(lamp)->lit(); };

    // "On": the report of the stopped machine at 01:00:00:00, this machine the master.
    QTest::mouseClick(w.findChild<TQxeButton*>("SON"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tally->text(), QStringLiteral("stop"), kWaitMs);
    QCOMPARE(position->text(), QStringLiteral("01:00:00:00"));
    QVERIFY(lit("s32"));   // MASTBIT
    QVERIFY(!lit("s25"));  // GOBIT
    QCOMPARE(w.findChild<QLabel*>("stat210")->text(), QStringLiteral("Normal"));
    QCOMPARE(w.findChild<QLabel*>("se")->text(), QStringLiteral("0"));
    QVERIFY(w.findChild<QLabel*>("id")->text() != QStringLiteral("ID"));

    // The window's own Play: the position runs and the moving lamps light.
    QTest::mouseClick(w.findChild<QPushButton*>("Play"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tally->text(), QStringLiteral("play"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(position->text() >= QStringLiteral("01:00:00:10"), kWaitMs);
    const QString running = position->text();
    QTRY_VERIFY_WITH_TIMEOUT(position->text() > running, kWaitMs);
    QVERIFY(lit("s25"));
    QVERIFY(lit("s23"));  // NSTPBIT
    grabForLook(w, "status");
    fitsTheScreen(w);

    QTest::mouseClick(w.findChild<QPushButton*>("Stop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tally->text(), QStringLiteral("stop"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!lit("s25") && !lit("s23"), kWaitMs);

    // Machine C is not served by this interface.
    w.findChild<QRadioButton*>("McnC")->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QLabel*>("stat210")->text(), QStringLiteral("No Coms"),
                              kWaitMs);
    QVERIFY(!lit("s32"));
}

void ServiceWindowsSimTest::dataAndXmegaWindowsReadTheSimulatorsMemory() {
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("xmega.map"));
    Simulator sim({"--xmega-map", map});
    QVERIFY(!sim.pty.isEmpty());
    test::Kt1 kt1;
    StartOptions options;
    options.xmegaMap = map;
    kt1.start(sim.pty, options);

    // Data window: slot 0 reads 2000, is written with 5A and reads it back; slot 1 reads the
    // first byte of the EEPROM's image in memory ("K"), slot 3 the EEPROM's sixth ("S").
    Tdataf& d = kt1.app->dataWindow();
    kt1.action("Data1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    auto slot = [&d](const char* check, const char* addr, const char* address) {
        d.findChild<QCheckBox*>(check)->click();
        QTest::keyClicks(d.findChild<QLineEdit*>(addr), address);
    };
    slot("Progdata0", "addr0", "2000");
    slot("progdata1", "addr1", "3000");
    slot("progdata3", "addr3", "0005");
    d.findChild<QCheckBox*>("eeprom")->click();
    QTest::mouseClick(d.findChild<TQxeButton*>("eframe"), Qt::LeftButton);
    QTest::mouseClick(d.findChild<TQxeButton*>("datarun"), Qt::LeftButton);
    auto caption = [&d](const char* check) { return d.findChild<QCheckBox*>(check)->text(); };
    QTRY_COMPARE_WITH_TIMEOUT(caption("progdata1"), QStringLiteral("4B"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(caption("progdata3"), QStringLiteral("53"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(caption("Progdata0"), QStringLiteral("00"), kWaitMs);
    auto* data0 = d.findChild<QLineEdit*>("DATA0");
    data0->selectAll();
    QTest::keyClicks(data0, "5A");
    QTest::mouseClick(d.findChild<QPushButton*>("datawrite"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(caption("Progdata0"), QStringLiteral("5A"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.findChild<QLabel*>("Label2")->text(), QStringLiteral("5A, 00, "),
                              kWaitMs);
    QCOMPARE(caption("progdata2"), QStringLiteral("Progdata2"));  // never enabled
    grabForLook(d, "data");
    fitsTheScreen(d);
    kt1.action("Data1")->trigger();

    // XMega window: the simulator's map, a variable of the machine block and a symbol found by
    // name, read with 02 BB; the interface's answers land in the long-message table.
    TXmegaf& x = kt1.app->xmegaWindow();
    kt1.action("XMega1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&x));
    QTest::mouseClick(x.findChild<QPushButton*>("Button15"), Qt::LeftButton);
    QCOMPARE(x.findChild<QLineEdit*>("s9rmbaaddr")->text(), QStringLiteral("$26DA"));
    QCOMPARE(x.findChild<QLineEdit*>("vmcn")->text(), QStringLiteral("$264D"));
    QTest::mouseClick(x.findChild<QPushButton*>("iface0"), Qt::LeftButton);  // "8 s9frm"
    QCOMPARE(x.windowTitle(), QStringLiteral("Xmega $26E2"));
    // 25 frames a second, at 26DA + 8.
    QTRY_VERIFY_WITH_TIMEOUT(longReplyData(kt1.analyser(), "BB").startsWith("26 E2 19"), kWaitMs);
    QTest::keyClicks(x.findChild<QLineEdit*>("Edit1"), "allst");
    QCOMPARE(x.findChild<QLineEdit*>("absaddr")->text(), QStringLiteral("251E allstat"));
    QTest::mouseClick(x.findChild<QPushButton*>("absolute0"), Qt::LeftButton);
    QCOMPARE(x.windowTitle(), QStringLiteral("Xmega $251E"));
    QTRY_VERIFY_WITH_TIMEOUT(longReplyData(kt1.analyser(), "BB").startsWith("25 1E"), kWaitMs);
    grabForLook(x, "xmega");
    fitsTheScreen(x);
    QVERIFY(kt1.host->messages.isEmpty());
}

void ServiceWindowsSimTest::dd35WindowListsTheRecordersClipsAndOpensOne() {
    Simulator sim;
    QVERIFY(!sim.pty.isEmpty());
    test::Kt1 kt1;
    kt1.start(sim.pty);
    // The clip window's turns are part of the general polling: the panel is shown, and the
    // tick at 40 ms keeps the walk short.
    QTest::mouseClick(kt1.control<QPushButton>("cmds"), Qt::LeftButton);
    QAction* timer200 = kt1.app->machineControl().findChild<QAction*>("N200mSec1");
    timer200->trigger();  // checked
    timer200->trigger();  // unchecked: 40 ms
    QCOMPARE(kt1.app->pollClock().timer().interval(), 40);
    TDD35F& w = kt1.app->dd35Window();
    kt1.action("dd351")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = w.findChild<QListWidget*>("pblist");
    auto* curclip = w.findChild<QLabel*>("curclip");
    auto items = [list] {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    };

    // The recorder's three clips, its current clip and its network.
    QTRY_COMPARE_WITH_TIMEOUT(items(), (QStringList{"101A 01", "102B 01", "110C 01"}), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(curclip->text(), QStringLiteral("101A 01"), kWaitMs);
    QCOMPARE(w.findChild<QLabel*>("net")->text(), QStringLiteral("01"));

    // A clip made here comes back through the added list and becomes the current one. (Made
    // before the full list's end, it would come twice: once from each list.)
    QTRY_VERIFY_WITH_TIMEOUT(kt1.app->session().services().dd35().listState() >= 2, kWaitMs);
    w.findChild<QRadioButton*>("reccamC")->click();
    QTest::mouseClick(w.findChild<QPushButton*>("MakeClip"), Qt::LeftButton);
    QCOMPARE(w.findChild<QLineEdit*>("RecClip")->text(), QStringLiteral("114"));
    QTRY_COMPARE_WITH_TIMEOUT(curclip->text(), QStringLiteral("113C 01"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(items(), (QStringList{"101A 01", "102B 01", "110C 01", "113C 01"}),
                              kWaitMs);

    // A click on an entry opens it; "Clip >>" opens the next.
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTRY_COMPARE_WITH_TIMEOUT(curclip->text(), QStringLiteral("102B 01"), kWaitMs);
    QTest::mouseClick(w.findChild<QPushButton*>("nextclip"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(curclip->text(), QStringLiteral("110C 01"), kWaitMs);
    QCOMPARE(list->currentRow(), 2);
    grabForLook(w, "dd35");
    fitsTheScreen(w);
}

}  // namespace kt1

QTEST_MAIN(kt1::ServiceWindowsSimTest)
#include "engine/app/analyser.h"
#include "engine/tables/grid.h"
#include "service_windows_sim_test.moc"
