// The machine-control panel, the Define Key window and the macro keyboard on controller mode's
// engine, driven by objectName; a host records every frame the windows send.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine/app/analyser_commands.h"
#include "engine/base/frame.h"
#include "engine/base/hex.h"
#include "engine/control/controller.h"
#include "engine/service/macro_lamps.h"
#include "engine/session/session.h"
#include "gui/define_key_window.h"
#include "gui/machine_control_window.h"
#include "gui/macro_keyboard.h"
#include "gui/qxe_button.h"
#include "gui/view_refresher.h"

using namespace kt1;

namespace {

// With KT1_GRAB_DIR set, the windows' pictures are saved there to be looked at.
void keepPicture(QWidget& window, const char* name) {
    const QString dir = qEnvironmentVariable("KT1_GRAB_DIR");
    if (!dir.isEmpty()) window.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

class RecordingHost : public Host {
  public:
    QStringList sent;
    QStringList messages;
    void send(const uint8_t* bytes, size_t n) override {
        QString text;
        for (size_t i = 0; i < n; ++i) {
            if (i) text += QLatin1Char(' ');
            text += QString::fromStdString(hex2(bytes[i]));
        }
        sent << text;
    }
    void showMessage(const std::string& text) override { messages << QString::fromStdString(text); }
    int64_t wallClockMs() const override { return 0; }
    QStringList take() {
        QStringList out = sent;
        sent.clear();
        return out;
    }
};

class Context : public ControlContext {
  public:
    int armType = 1;
    std::string position = " 01:02:03;04*";
    bool linkChecked() const override { return true; }
    bool serialPortOpen() const override { return true; }
    bool awaitingReply() const override { return false; }
    int replyWait() const override { return 0; }
    void replyWaitTick() override {}
    int trackArmType() const override { return armType; }
    void setTrackArmType(int value) override { armType = value; }
    const std::string& positionText() const override { return position; }
    bool dropFrame() const override { return true; }
    void statusRequested() override {}
};

// Controller mode and its three windows, the key file in a folder of its own.
struct Rig {
    QTemporaryDir home;
    RecordingHost host;
    Context context;
    FrameModes modes;
    TransmitBuffer tx{host, context};
    Controller control{tx, context, host, modes};
    MacroLamps lamps;
    TControl panel{control};
    Tdefinekey define{control};
    // The keyboard acts on this rig's controller; the session only completes its parts.
    Session session{host};
    AnalyserCommands commands{session.analyser()};
    ViewRefresher refresher;
    TMacroF macro{{session, commands, control, session.services(), refresher}, lamps};

    Rig() {
        control.keys().setPath((home.path() + QStringLiteral("/keydef")).toStdString());
        QObject::connect(&panel, &TControl::editKey, &define, &Tdefinekey::editKey);
        QObject::connect(&define, &Tdefinekey::saved, &panel, &TControl::refresh);
    }
    template <typename T = QWidget>
    T* find(QWidget& window, const char* name) {
        T* w = window.findChild<T*>(QString::fromLatin1(name));
        if (!w) qWarning("no control %s", name);
        return w;
    }
    QPushButton* button(const char* name) { return find<QPushButton>(panel, name); }
    QAction* action(const char* name) { return find<QAction>(panel, name); }
    void showPanel() {
        panel.showCompact();
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
    }
};

}  // namespace

class ControlWindowsTest : public QObject {
    Q_OBJECT
  private slots:
    void moreTogglesCompactAndMediumRightButtonGivesFull() {
        Rig rig;
        rig.showPanel();
        QCOMPARE(rig.panel.windowTitle(), QStringLiteral("Machine Control"));
        QVERIFY(rig.control.machineControlShown());
        QPushButton* more = rig.button("More");
        QCOMPARE(more->text(), QStringLiteral("&More"));
        QVERIFY(!rig.button("SelectA")->isVisible());
        QVERIFY(!rig.button("Trk1")->isVisible());
        QVERIFY(!rig.button("SetIn")->isVisible());
        const QSize compact = rig.panel.size();

        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(rig.panel.panelSize(), TControl::Size::Medium);
        QCOMPARE(more->text(), QStringLiteral("&Less"));
        QVERIFY(rig.button("SelectA")->isVisible());
        QVERIFY(rig.button("Trk16")->isVisible());
        QVERIFY(rig.find<QCheckBox>(rig.panel, "cmdx2")->isVisible());
        QVERIFY(!rig.button("SetIn")->isVisible());
        const QSize medium = rig.panel.size();
        QVERIFY(medium.width() > compact.width());

        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(rig.panel.panelSize(), TControl::Size::Compact);
        QCOMPARE(more->text(), QStringLiteral("&More"));
        QCOMPARE(rig.panel.size(), compact);

        rig.control.panel().jogMenu(JogItem::Increase);
        QTest::mousePress(more, Qt::RightButton);
        QTest::mouseRelease(more, Qt::RightButton);
        QCOMPARE(rig.panel.panelSize(), TControl::Size::Full);
        QCOMPARE(more->text(), QStringLiteral("&Less"));
        QVERIFY(rig.button("PTRP")->isVisible());
        QVERIFY(rig.button("Spare6")->isVisible());
        QCOMPARE(rig.button("Spare6")->text(), QString());
        QCOMPARE(rig.control.panel().JogSpeed(), 0);
        QVERIFY(rig.control.panel().JogForward());
        const QSize full = rig.panel.size();
        keepPicture(rig.panel, "panel_full");
        QVERIFY(full.height() > medium.height());
        QVERIFY(full.width() <= 1366 && full.height() <= 700);

        // "&Cmds" shows it compact again.
        rig.panel.hide();
        QVERIFY(!rig.control.machineControlShown());
        rig.showPanel();
        QCOMPARE(rig.panel.panelSize(), TControl::Size::Compact);
        QCOMPARE(more->text(), QStringLiteral("&More"));
        keepPicture(rig.panel, "panel_compact");
    }

    void buttonsSendTheirFramesWithTheEntry() {
        Rig rig;
        rig.showPanel();
        auto* entry = rig.find<QLineEdit>(rig.panel, "Loc1");
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, QStringLiteral("01020304"));
        QCOMPARE(entry->text(), QStringLiteral("01:02:03:04"));
        rig.host.take();
        QTest::mouseClick(rig.button("Locate1"), Qt::LeftButton);
        QTest::mouseClick(rig.button("Play"), Qt::LeftButton);
        QTest::mouseClick(rig.button("RvsPlay"), Qt::LeftButton);
        QCOMPARE(rig.host.take(), (QStringList{"24 31 04 03 02 01 5F", "20 01 21", "21 22 40 83"}));

        // A timecode that is not one is marked in the entry and nothing goes out.
        const QStringList wrong[] = {{QStringLiteral("25996099"), QStringLiteral("25 hours")},
                                     {QStringLiteral("012"), QStringLiteral("incomplete")}};
        for (const QStringList& typed : wrong) {
            entry->setFocus();
            entry->selectAll();
            QTest::keyClicks(entry, typed[0]);
            QTest::mouseClick(rig.button("Locate1"), Qt::LeftButton);
            QVERIFY2(rig.host.take().isEmpty(), qPrintable(typed[0]));
            QVERIFY2(entry->toolTip().contains(typed[1]), qPrintable(entry->toolTip()));
        }
        entry->selectAll();
        QTest::keyClicks(entry, QStringLiteral("01020304"));
        QVERIFY(entry->toolTip().isEmpty());

        QTest::mouseClick(rig.button("Mark"), Qt::LeftButton);
        QCOMPARE(entry->text(), QStringLiteral("01:02:03:04"));
        rig.context.position = " 10:00:00:00";
        QTest::mouseClick(rig.button("Mark"), Qt::LeftButton);
        QCOMPARE(entry->text(), QStringLiteral("10:00:00:00"));
        QVERIFY(rig.host.take().isEmpty());

        rig.action("SetDropFlagInLocates1")->trigger();
        rig.panel.MoreRightClick();
        QTest::mouseClick(rig.button("SetIn"), Qt::LeftButton);
        QTest::mouseClick(rig.button("pt04"), Qt::LeftButton);
        QTest::mouseClick(rig.button("PTRP"), Qt::LeftButton);  // no action
        QCOMPARE(rig.host.take(), (QStringList{"44 14 40 00 00 10 A8", "C5 4A 04 40 00 00 10 63"}));
        // Buttons without an action are not offered; every other names what it sends.
        QVERIFY(!rig.button("PTRP")->isEnabled());
        QVERIFY(!rig.button("Spare1")->isEnabled());
        QCOMPARE(rig.button("Clog")->toolTip(), QStringLiteral("Disable Anti-Clog Timer (20 54)"));
        for (QPushButton* b : rig.panel.findChildren<QPushButton*>()) {
            QVERIFY2(!b->isEnabled() || !b->toolTip().isEmpty(), qPrintable(b->objectName()));
        }
    }

    void trackArmButtonsLightTheirLamps() {
        Rig rig;
        rig.showPanel();
        QTest::mouseClick(rig.button("More"), Qt::LeftButton);
        rig.host.take();
        QSignalSpy changed(&rig.panel, &TControl::trackArmTypeChanged);
        QTest::mouseClick(rig.button("Trk1"), Qt::LeftButton);
        QTest::mouseClick(rig.button("Trk9"), Qt::LeftButton);
        QCOMPARE(rig.host.take(), (QStringList{"42 30 40 01 B3", "43 30 40 01 01 B5"}));
        QCOMPARE(rig.context.armType, 2);
        QCOMPARE(changed.count(), 2);
        QVERIFY(rig.find(rig.panel, "Trk1Led")->isVisible());
        QVERIFY(rig.find(rig.panel, "Trk9Led")->isVisible());
        QVERIFY(!rig.find(rig.panel, "Trk2Led")->isVisible());
        QVERIFY(!rig.find(rig.panel, "VLed")->isVisible());
        keepPicture(rig.panel, "panel_medium");
    }

    void menusMarkTheirChoices() {
        Rig rig;
        rig.showPanel();
        QVERIFY(rig.action("LTC1")->isChecked());
        rig.action("VITC1")->trigger();
        QCOMPARE(rig.control.polling().PollMode(), 2);
        QVERIFY(rig.action("VITC1")->isChecked());
        QVERIFY(!rig.action("LTC1")->isChecked());
        rig.action("QXPozStatus1")->trigger();
        QCOMPARE(rig.control.polling().PollMode(), 3);

        for (const char* name : {"RqPosition", "RqStatus", "RqTrackArm", "RqType"})
            QVERIFY2(rig.action(name)->isChecked(), name);
        rig.action("RqStatus")->trigger();
        QVERIFY(!rig.control.polling().RqStatus());
        QVERIFY(!rig.action("RqStatus")->isChecked());

        QVERIFY(rig.action("VA1")->isChecked());
        rig.action("N16track1")->trigger();
        QCOMPARE(rig.context.armType, 2);
        QVERIFY(rig.action("N16track1")->isChecked());
        rig.action("N48Track1")->trigger();  // listed, does nothing
        QCOMPARE(rig.context.armType, 2);
        QVERIFY(rig.action("N16track1")->isChecked());

        QSignalSpy interval(&rig.panel, &TControl::timerIntervalChanged);
        QVERIFY(!rig.action("N200mSec1")->isChecked());
        rig.action("N200mSec1")->trigger();
        rig.action("N200mSec1")->trigger();
        QCOMPARE(interval.count(), 2);
        QCOMPARE(interval.at(0).at(0).toInt(), 200);
        QCOMPARE(interval.at(1).at(0).toInt(), 40);
        QVERIFY(!rig.action("N200mSec1")->isChecked());
        QCOMPARE(rig.find<QMenu>(rig.panel, "Position1")->title(), QStringLiteral("Position "));
    }

    void jogButtonsKeysAndMenuShortcuts() {
        Rig rig;
        rig.showPanel();
        QVERIFY(QTest::qWaitForWindowActive(&rig.panel));
        rig.panel.MoreRightClick();
        rig.host.take();
        QPushButton* jog = rig.button("Jog");
        QTest::mouseClick(jog, Qt::LeftButton);  // forward: the right button on "&More" reset it
        QCOMPARE(rig.host.take(), QStringList{"21 11 00 32"});
        QCOMPARE(rig.panel.windowTitle(), QStringLiteral("Machine Control 0"));

        jog->setFocus();
        QTest::keyClick(jog, Qt::Key_S, Qt::ControlModifier);  // Shuttle
        QTest::keyClick(jog, Qt::Key_Up);
        QTest::keyClick(jog, Qt::Key_Left);
        QTest::keyClick(jog, Qt::Key_S, Qt::ControlModifier);  // already the mode
        QTest::keyClick(jog, Qt::Key_Comma);
        QTest::keyClick(jog, Qt::Key_Period);
        QCOMPARE(rig.host.take(), (QStringList{"21 13 40 74", "21 13 41 75", "21 23 41 85",
                                               "21 23 41 85", "21 13 41 75"}));
        QCOMPARE(rig.panel.windowTitle(), QStringLiteral("Machine Control 65"));

        QPushButton* local = rig.button("Local");
        local->setFocus();
        QTest::keyClick(local, Qt::Key_P, Qt::ControlModifier);  // Prog Play
        QTest::keyClick(local, Qt::Key_Down);                    // 255: programmed play minus
        QCOMPARE(rig.host.take(), (QStringList{"21 38 00 59", "21 39 00 5A"}));

        // Elsewhere the shortcuts do nothing.
        rig.button("Stop")->setFocus();
        QTest::keyClick(rig.button("Stop"), Qt::Key_J, Qt::ControlModifier);
        QVERIFY(rig.host.take().isEmpty());
        auto* menu = rig.find<QMenu>(rig.panel, "JogMenu");
        QCOMPARE(menu->actions().size(), 8);
        // A context-menu request on a jog control pops the menu up and sends nothing.
        QPushButton* crash = rig.button("Crash");
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(2, 2),
                                  crash->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(crash, &request);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        QVERIFY(rig.host.take().isEmpty());
    }

    void escHidesAndMAsksForTheType() {
        Rig rig;
        rig.showPanel();
        QVERIFY(QTest::qWaitForWindowActive(&rig.panel));
        rig.host.take();
        QPushButton* stop = rig.button("Stop");
        stop->setFocus();
        QTest::keyClick(stop, Qt::Key_M);
        QTest::keyClick(stop, Qt::Key_M, Qt::ShiftModifier);
        QCOMPARE(rig.host.take(), (QStringList{"00 11 11", "00 11 11"}));
        QTest::keyClick(stop, Qt::Key_M, Qt::AltModifier);  // also "&More"
        QCOMPARE(rig.host.take(), (QStringList{"00 11 11"}));
        QTRY_COMPARE(rig.panel.panelSize(), TControl::Size::Medium);  // an access key clicks late

        QSignalSpy closedByBox(&rig.panel, &TControl::closedByBox);
        QTest::keyClick(stop, Qt::Key_Escape);
        QVERIFY(!rig.panel.isVisible());
        QVERIFY(!rig.control.machineControlShown());
        QCOMPARE(closedByBox.count(), 0);  // Esc leaves DTR alone

        rig.showPanel();
        rig.panel.close();
        QVERIFY(!rig.panel.isVisible());
        QCOMPARE(closedByBox.count(), 1);
    }

    void defineKeyRoundTripThroughTheFile() {
        Rig rig;
        rig.showPanel();
        rig.panel.MoreClick();
        QFile file(rig.home.path() + QStringLiteral("/keydef"));
        QCOMPARE(file.size(), 220);  // created when the panel opened
        QCOMPARE(rig.button("SelectB")->text(), QStringLiteral("B"));
        QCOMPARE(rig.button("SelectA")->toolTip(), QStringLiteral("Right Click to Modify Command"));

        QTest::mousePress(rig.button("SelectB"), Qt::RightButton);
        QTest::mouseRelease(rig.button("SelectB"), Qt::RightButton);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.define));
        QCOMPARE(rig.define.windowTitle(), QStringLiteral("Define Key"));
        QCOMPARE(rig.control.editor().currentKey(), 1);
        auto field = [&rig](const char* name) { return rig.find<QLineEdit>(rig.define, name); };
        QCOMPARE(field("cmd1")->text(), QStringLiteral("00"));
        QVERIFY(!field("data0")->isVisibleTo(&rig.define));

        field("Caption")->setText(QStringLiteral("Stop\u20ACandmore"));
        field("description")->setText(QStringLiteral("transport stop"));
        field("cmd1")->setFocus();
        field("cmd1")->setText(QStringLiteral("2f"));
        field("cmd2")->setFocus();  // leaving cmd1 shows the fields CMD-1 asks for
        QVERIFY(field("data14")->isVisibleTo(&rig.define));
        field("cmd1")->setText(QStringLiteral("21"));
        field("cmd2")->setText(QStringLiteral("00"));
        field("data0")->setText(QStringLiteral("zz"));
        field("data11")->setText(QStringLiteral("1g"));  // hidden: never sent, kept as before
        // A shown byte that is not hexadecimal keeps the window open, marked, and saves nothing.
        QTest::mouseClick(rig.find<QPushButton>(rig.define, "Exit"), Qt::LeftButton);
        QVERIFY(rig.define.isVisible());
        QVERIFY(field("data0")->toolTip().contains(QStringLiteral("\"zz\"")));
        QCOMPARE(rig.button("SelectB")->text(), QStringLiteral("B"));
        field("data0")->setText(QStringLiteral("2"));
        QTest::mouseClick(rig.find<QPushButton>(rig.define, "Exit"), Qt::LeftButton);
        QVERIFY(rig.define.isVisible());
        field("data0")->setText(QStringLiteral("00"));
        QVERIFY(field("data0")->toolTip().isEmpty());
        QTest::mouseClick(rig.find<QPushButton>(rig.define, "Exit"), Qt::LeftButton);
        QVERIFY(!rig.define.isVisible());

        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), 220);
        const QByteArray record = bytes.mid(55, 55);
        QCOMPARE(record.left(6), QByteArray("\x05Stop?", 6));  // outside Latin-1: "?"
        QCOMPARE(record.mid(37, 3), QByteArray("\x21\x00\x00", 3));
        QCOMPARE(static_cast<uint8_t>(record.at(50)), uint8_t{0x20});
        QCOMPARE(rig.button("SelectB")->text(), QStringLiteral("Stop?"));
        rig.host.take();
        QTest::mouseClick(rig.button("SelectB"), Qt::LeftButton);
        QCOMPARE(rig.host.take(), QStringList{"21 00 00 21"});

        // Opening it again shows what the file holds.
        rig.define.editKey(1);
        QCOMPARE(field("data11")->text(), QStringLiteral("20"));
        QCOMPARE(field("description")->text(), QStringLiteral("transport stop"));
        QVERIFY(field("data0")->isVisibleTo(&rig.define));
        QVERIFY(!field("data1")->isVisibleTo(&rig.define));
        keepPicture(rig.define, "define_key");
        rig.define.close();

        rig.find<QCheckBox>(rig.panel, "cmdx2")->setChecked(true);
        QTest::mouseClick(rig.button("SelectA"), Qt::LeftButton);
        QCOMPARE(rig.host.take(), (QStringList{"00 00 00", "21 00 00 21", "21 00 00 21"}));
    }

    void macroKeysAndLamps() {
        Rig rig;
        rig.macro.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.macro));
        QCOMPARE(rig.macro.windowTitle(), QStringLiteral("Macro Keyboard"));
        QVERIFY(rig.control.macroShown());
        QTest::mouseClick(rig.find<QPushButton>(rig.macro, "Macro8"), Qt::LeftButton);
        QTest::mouseClick(rig.find<QPushButton>(rig.macro, "Rec8"), Qt::LeftButton);
        QCOMPARE(rig.host.take(), (QStringList{"C1 58 07 20", "C1 58 0F 28"}));
        QCOMPARE(rig.find<QPushButton>(rig.macro, "Rec2")->text(), QStringLiteral("Rec 2"));
        QCOMPARE(rig.find<QPushButton>(rig.macro, "Macro5")->text(), QStringLiteral("E/Macro"));
        // The record keys stand above the others.
        QVERIFY(rig.find(rig.macro, "Rec1")->y() < rig.find(rig.macro, "Macro1")->y());

        rig.macro.hide();
        rig.lamps.showTally(Frame::make(0xD2, 0x59, {0x21, 0x80}));  // while hidden
        rig.macro.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.macro));
        QStringList lit;
        for (const MacroKey& k : kMacroKeys) {
            if (rig.find(rig.macro, k.lamp)->isVisible()) lit << QString::fromLatin1(k.lamp);
        }
        QCOMPARE(lit, (QStringList{"Macro1Led", "Macro6Led", "Rec8Led"}));
        auto* bank = rig.find<TQxeButton>(rig.macro, "Macro6Led");
        QCOMPARE(bank->Colors().color(TQXColors::Fill_Lit), QColor(255, 0, 0));
        auto* rec = rig.find<TQxeButton>(rig.macro, "Rec8Led");
        QCOMPARE(rec->ringWidth(), 3);
        keepPicture(rig.macro, "macro");

        // Hiding the panel hides the keyboard's polling too.
        rig.showPanel();
        rig.panel.hide();
        QVERIFY(!rig.control.macroShown());
    }
};

QTEST_MAIN(ControlWindowsTest)
#include "control_windows_test.moc"
