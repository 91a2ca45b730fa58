// The trace buttons, their red bars, the trigger dialog and menu items, and the trace
// shortcuts, driven by objectName with a host that records what it was asked to open.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/trace_define_dialog.h"
#include "kt1_fixture.h"

using namespace kt1;
using namespace kt1::test;

namespace {

const QByteArray kPlay("\x20\x01\x21", 3);
const QByteArray kAck("\x10\x01\x11", 3);

QStringList fileLines(const QString& path) {
    QStringList lines = QString::fromLatin1(readFile(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void ctrl(QWidget* w, Qt::Key key) {
    QTest::keyPress(w, Qt::Key_Control);
    QTest::keyClick(w, key, Qt::ControlModifier);
}

}  // namespace

class TraceControlsTest : public QObject {
    Q_OBJECT
  private slots:
    void buttonsCarryCaptionsAndHints() {
        Kt1 kt1;
        kt1.startOnPty();
        const struct {
            const char* name;
            const char* caption;
            const char* hint;
        } buttons[] = {
            {"Traceall", "trace&All", "Trace All to temp/traceall.txt"},
            {"Trace", "&Tracec", "Trace Commands and Status Change to temp/tracecmd.txt"},
            {"Editall", "&Edit", "Edit TraceAll File"},
            {"editcmd", "&Edit", "Edit TraceCmd File"},
            {"Protocol", "&Protocol", ""},
        };
        for (const auto& b : buttons) {
            auto* button = kt1.control<QPushButton>(b.name);
            QVERIFY2(button, b.name);
            QCOMPARE(button->text(), QString::fromLatin1(b.caption));
            QCOMPARE(button->toolTip(), QString::fromLatin1(b.hint));
        }
        QVERIFY(!kt1.control("ledta")->isVisible());
        QVERIFY(!kt1.control("ledt")->isVisible());
    }

    void traceButtonsSwitchTheBarsWriteTheFilesAndOpenThem() {
        Kt1 kt1;
        kt1.startOnPty();
        const QString temp = kt1.home.path() + QStringLiteral("/temp/");
        QTest::mouseClick(kt1.control("Traceall"), Qt::LeftButton);
        QVERIFY(kt1.control("ledta")->isVisible());
        kt1.feed(kPlay + kAck);
        QTest::mouseClick(kt1.control("Trace"), Qt::LeftButton);  // straight to the command trace
        QVERIFY(!kt1.control("ledta")->isVisible());
        QVERIFY(kt1.control("ledt")->isVisible());
        QVERIFY(!QFile::exists(temp + QStringLiteral("traceall.txt")));
        kt1.feed(kPlay);
        QTest::mouseClick(kt1.control("Trace"), Qt::LeftButton);
        QVERIFY(!kt1.control("ledt")->isVisible());
        QCOMPARE(kt1.host->opened, QStringList{temp + QStringLiteral("tracecmd.txt")});
        const QStringList lines = fileLines(temp + QStringLiteral("tracecmd.txt"));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains(QStringLiteral(" 01:00:00:00* Play")));

        QTest::mouseClick(kt1.control("Editall"), Qt::LeftButton);
        QTest::mouseClick(kt1.control("Protocol"), Qt::LeftButton);
        QCOMPARE(kt1.host->opened.mid(1),
                 (QStringList{temp + QStringLiteral("traceall.txt"),
                              kt1.home.path() + QStringLiteral("/s9prot.txt")}));
    }

    void eighthMissingReplyTurnsTheBarOff() {
        Kt1 kt1;
        kt1.startOnPty();
        QTest::mouseClick(kt1.control("Traceall"), Qt::LeftButton);
        for (int i = 0; i < 9; ++i) kt1.feed(kPlay);
        QVERIFY(!kt1.control("ledta")->isVisible());
        QCOMPARE(kt1.host->opened.size(), 1);
    }

    void shortcutsSwitchTracesEditAndOpenTheProtocol() {
        Kt1 kt1;
        kt1.startOnPty();
        QWidget* w = &kt1.window();
        ctrl(w, Qt::Key_E);  // nothing chosen yet: opens nothing
        QVERIFY(kt1.host->opened.isEmpty());
        ctrl(w, Qt::Key_A);
        QVERIFY(kt1.analyser().traceAllOn());
        QTest::keyPress(w, Qt::Key_Alt);
        QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);  // once, not twice
        QVERIFY(!kt1.analyser().traceAllOn());
        QCOMPARE(kt1.host->opened.size(), 1);
        ctrl(w, Qt::Key_T);
        QVERIFY(kt1.analyser().commandTraceOn());
        QVERIFY(kt1.control("ledt")->isVisible());
        ctrl(w, Qt::Key_T);
        QVERIFY(!kt1.analyser().commandTraceOn());
        ctrl(w, Qt::Key_E);
        QVERIFY(kt1.host->opened.last().endsWith(QStringLiteral("temp/tracecmd.txt")));
        ctrl(w, Qt::Key_P);
        QVERIFY(kt1.host->opened.last().endsWith(QStringLiteral("/s9prot.txt")));
        QTest::keyClick(w, Qt::Key_A);  // no Ctrl just before
        QVERIFY(!kt1.analyser().traceAllOn());
    }

    void triggerDialogAndMenuItems() {
        Kt1 kt1;
        kt1.startOnPty();
        TTraceDefinef& dialog = kt1.app->traceDefine();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Define Trace Parameters"));
        auto* cmd1 = dialog.findChild<QLineEdit*>(QStringLiteral("cmd1"));
        auto* cmd2 = dialog.findChild<QLineEdit*>(QStringLiteral("cmd2"));
        auto* length = dialog.findChild<QLineEdit*>(QStringLiteral("tracelength"));
        QVERIFY(cmd1 && cmd2 && length && dialog.findChild<QLineEdit*>(QStringLiteral("pretrace")));
        QCOMPARE(cmd1->text(), QStringLiteral("00"));
        cmd1->clear();
        QTest::keyClicks(cmd1, QStringLiteral("7f"));
        cmd2->setText(QStringLiteral("20"));
        length->setText(QStringLiteral("002"));
        QTest::keyClicks(length, QStringLiteral("x"));  // the mask admits digits only
        QCOMPARE(length->text(), QStringLiteral("002"));

        QAction* trigger = kt1.action("Trigger1");
        kt1.action("SetTrigger1")->trigger();
        QCOMPARE(kt1.host->modals, QStringList{QStringLiteral("Define Trace Parameters")});
        QVERIFY(trigger->isChecked());
        const Trigger& t = kt1.analyser().trigger();
        QCOMPARE(int(t.triggerCmd1()), 0x7F);
        QCOMPARE(int(t.triggerCmd2()), 0x20);
        QCOMPARE(t.triggerLength(), 2);

        trigger->trigger();  // armed: only the check mark goes
        QVERIFY(!trigger->isChecked());
        length->setText(QStringLiteral("000"));
        kt1.action("SetTrigger1")->trigger();
        QVERIFY(!trigger->isChecked());  // a length of 0 loads the values but stays disarmed
        length->setText(QStringLiteral("005"));
        dialog.storeFields();
        trigger->trigger();  // takes the fields without showing the dialog
        QVERIFY(trigger->isChecked());
        QCOMPARE(kt1.host->modals.size(), 2);
        QCOMPARE(t.triggerLength(), 5);

        // Only hexadecimal digits go in, and a byte not yet whole is never loaded.
        cmd2->clear();
        QTest::keyClicks(cmd2, QStringLiteral("zz4"));
        QCOMPARE(cmd2->text(), QStringLiteral("4"));
        QVERIFY(cmd2->toolTip().contains(QStringLiteral("\"4\"")));
        dialog.storeFields();
        QCOMPARE(QString::fromStdString(t.cmd2()), QStringLiteral("20"));
        dialog.reject();  // cancelled: the fields show what the trigger holds again
        QCOMPARE(cmd2->text(), QStringLiteral("20"));
        QVERIFY(cmd2->toolTip().isEmpty());
    }
};

QTEST_MAIN(TraceControlsTest)
#include "engine/trace/trigger.h"
#include "trace_controls_test.moc"
