#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "gui/data_window.h"
#include "gui/dd35_window.h"
#include "gui/main_window.h"
#include "gui/qxe_button.h"
#include "gui/status_window.h"
#include "gui/xmega_window.h"
#include "kt1_fixture.h"

namespace kt1 {

class ServiceWindowsTest : public QObject {
    Q_OBJECT
  private slots:
    void statusWindowOpensWithEitherLabelSetAndShowsLamps();
    void dataWindowSlotEnabling();
    void xmegaMapReload();
    void dd35ClipListClicks();
    void viewMenuOpensEachWindowOfItsTable();
};

void ServiceWindowsTest::statusWindowOpensWithEitherLabelSetAndShowsLamps() {
    test::Kt1 kt1;
    kt1.create();
    TStatusf& w = kt1.app->statusWindow();
    kt1.action("ZMpoztallyS9status1")->trigger();
    QVERIFY(w.isVisible());
    QCOMPARE(w.findChild<QLabel*>("s17Label")->text(), QStringLiteral("nlockplayb"));
    QVERIFY(!w.findChild<QWidget*>("Mcn")->isVisible());
    QTest::mouseClick(w.findChild<TQxeButton*>("GQQX"), Qt::LeftButton);
    QVERIFY(w.isVisible());
    QCOMPARE(w.findChild<QLabel*>("s17Label")->text(), QStringLiteral("DIRBIT"));
    QVERIFY(w.findChild<QWidget*>("Mcn")->isVisible());

    kt1.feed(QByteArray::fromHex("1CB5001020010100050000FE12AB") +
             QByteArray(1, static_cast<char>(0x1C + 0xB5 + 0x10 + 0x20 + 0x01 + 0x01 + 0x05 + 0xFE +
                                             0x12 + 0xAB)));
    w.refresh();
    QCOMPARE(w.findChild<QLabel*>("Position")->text(), QStringLiteral("01:20:10:00"));
    QVERIFY(w.findChild<TQxeButton*>("s22")->lit());
    QVERIFY(w.findChild<TQxeButton*>("s20")->lit());
    QVERIFY(!w.findChild<TQxeButton*>("s21")->lit());
    QCOMPARE(w.findChild<QLabel*>("stat210")->text(), QStringLiteral("No Tape"));
    kt1.action("QXPozTallyStatus1")->trigger();
    QVERIFY(!w.isVisible());
}

void ServiceWindowsTest::dataWindowSlotEnabling() {
    test::Kt1 kt1;
    kt1.create();
    Tdataf& w = kt1.app->dataWindow();
    kt1.action("Data1")->trigger();
    QVERIFY(w.isVisible());
    auto* addr1 = w.findChild<QLineEdit*>("addr1");
    QVERIFY(!addr1->isEnabled());
    w.findChild<QCheckBox*>("progdata1")->click();
    QVERIFY(addr1->isEnabled());
    QTest::keyClicks(addr1, "1A2B");
    QCOMPARE(kt1.app->session().services().data().address(1), std::optional<uint32_t>(0x1A2B));
    // A click on the slot's frame (its border, not a control in it): no address at all.
    auto* frame1 = w.findChild<QWidget*>("Data1");
    QTest::mouseClick(frame1, Qt::LeftButton, {}, QPoint(2, frame1->height() - 3));
    QCOMPARE(addr1->text(), QString());
    QCOMPARE(kt1.app->session().services().data().address(1), std::optional<uint32_t>());
    // Not an address: marked, and the slot asks for none rather than for address 0.
    QTest::keyClicks(addr1, "ZZ");
    QCOMPARE(kt1.app->session().services().data().address(1), std::optional<uint32_t>());
    QVERIFY(addr1->toolTip().contains(QStringLiteral("not hexadecimal")));
    addr1->clear();
    QTest::keyClicks(addr1, "1A2B");
    QVERIFY(addr1->toolTip().isEmpty());
    QVERIFY(!w.findChild<QLineEdit*>("DATA0")->isVisible());
    w.findChild<QCheckBox*>("Progdata0")->click();
    QVERIFY(w.findChild<QLineEdit*>("DATA0")->isVisible());
    QTest::mouseClick(w.findChild<TQxeButton*>("datarun"), Qt::LeftButton);
    QVERIFY(kt1.app->session().services().data().datarun());
    kt1.action("Data1")->trigger();
    QVERIFY(!kt1.analyser().modes().dataPolling());
}

void ServiceWindowsTest::xmegaMapReload() {
    test::Kt1 kt1;
    const QString map = kt1.home.path() + QStringLiteral("/xmega.map");
    {
        QFile f(map);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("DSEG s9rmba 00002700\nDSEG vmcnrmb 00002650\n");
    }
    StartOptions options;
    options.xmegaMap = map;
    kt1.create(options);
    TXmegaf& w = kt1.app->xmegaWindow();
    kt1.action("XMega1")->trigger();
    QTest::mouseClick(w.findChild<QPushButton*>("Button15"), Qt::LeftButton);
    QCOMPARE(w.findChild<QLineEdit*>("s9rmbaaddr")->text(), QStringLiteral("$2700"));
    QCOMPARE(w.findChild<QLineEdit*>("vmcn")->text(), QStringLiteral("$2650"));
    QTest::mouseClick(w.findChild<QPushButton*>("iface0"), Qt::LeftButton);
    QCOMPARE(w.windowTitle(), QStringLiteral("Xmega $2708"));
    QFile::remove(map);
    QTest::mouseClick(w.findChild<QPushButton*>("Button15"), Qt::LeftButton);
    QCOMPARE(kt1.host->messages.size(), 1);
    QVERIFY(kt1.host->messages[0].startsWith(map));
    QCOMPARE(w.findChild<QLineEdit*>("s9rmbaaddr")->text(), QStringLiteral("$2700"));
}

void ServiceWindowsTest::dd35ClipListClicks() {
    test::Kt1 kt1;
    kt1.create();
    TDD35F& w = kt1.app->dd35Window();
    const QByteArray clip = QByteArray::fromHex("7782") + QByteArray("001A 01");
    char sum = 0;
    for (char c : clip) sum = static_cast<char>(sum + c);
    kt1.feed(clip + QByteArray(1, sum));
    QCOMPARE(kt1.app->session().services().dd35().pblist().size(), size_t{0});
    kt1.action("dd351")->trigger();
    QVERIFY(kt1.analyser().modes().dd35Clips());
    kt1.feed(clip + QByteArray(1, sum));
    w.refresh();
    auto* list = w.findChild<QListWidget*>("pblist");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("001A 01"));
    QTest::mouseClick(w.findChild<QPushButton*>("nextclip"), Qt::LeftButton);
    QCOMPARE(kt1.app->session().services().dd35().selected(), 0);
    QTest::mouseClick(w.findChild<QPushButton*>("MakeClip"), Qt::LeftButton);
    QCOMPARE(w.findChild<QLineEdit*>("RecClip")->text(), QStringLiteral("114"));

    // The keyboard moves the selection as a click does: the highlighted entry is the one that
    // "Open File" and the clip buttons act on.
    const QByteArray second = QByteArray::fromHex("7782") + QByteArray("001B 01");
    char secondSum = 0;
    for (char c : second) secondSum = static_cast<char>(secondSum + c);
    kt1.feed(second + QByteArray(1, secondSum));
    w.refresh();
    QCOMPARE(list->count(), 2);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(kt1.app->session().services().dd35().selected(), 1);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(kt1.app->session().services().dd35().selected(), 0);
}

void ServiceWindowsTest::viewMenuOpensEachWindowOfItsTable() {
    test::Kt1 kt1;
    kt1.create();
    // In the menu's order: each item and the window it shows or hides.
    const struct {
        const char* name;
        const char* caption;
        const char* window;
    } items[] = {{"Macro1", "Macro", "MacroF"},
                 {"Timing1", "Timing", "timing"},
                 {"Data1", "Data", "dataf"},
                 {"QXPozTallyStatus1", "GQ Poz+ Tally+Status", "Statusf"},
                 {"ZMpoztallyS9status1", "ZM Poz=Tally+Status", "Statusf"},
                 {"XMega1", "XMega", "Xmega"},
                 {"dd351", "dd35", "DD35F"}};
    const QList<QAction*> actions = kt1.app->mainWindow().viewMenu()->actions();
    QCOMPARE(actions.size(), static_cast<qsizetype>(std::size(items)));
    kt1.app->mainWindow().cmdsClick();  // the macro keyboard opens only beside the panel
    for (size_t i = 0; i < std::size(items); ++i) {
        QCOMPARE(actions[i]->objectName(), QString::fromLatin1(items[i].name));
        QCOMPARE(actions[i]->text(), QString::fromLatin1(items[i].caption));
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(items[i].window)) window = w;
        }
        QVERIFY2(window, items[i].window);
        const bool wasShown = window->isVisible();
        actions[i]->trigger();
        QVERIFY2(window->isVisible() != wasShown, items[i].name);
    }
    // The status window was opened and closed again by its two items; the others are shown.
    const FrameModes& modes = kt1.analyser().modes();
    QVERIFY(modes.macroTally() && modes.dataPolling() && modes.dd35Clips());
    QVERIFY(!modes.statusPolling());
}

}  // namespace kt1

QTEST_MAIN(kt1::ServiceWindowsTest)
#include "engine/app/analyser.h"
#include "service_windows_test.moc"
