// What screen readers and AT-SPI automation see of kt1: every control with a role, a name and,
// for buttons, a press action that does what a click does; the grids as tables of the
// engine's texts; the dialog answered from the keyboard.
#include "gui/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "engine/app/analyser.h"
#include "engine/app/analyser_commands.h"
#include "gui/about_window.h"
#include "gui/app_info.h"
#include "gui/port_chooser.h"
#include "gui/qx_dialog.h"
#include "gui/qxe_button.h"
#include "gui/trace_define_dialog.h"
#include "kt1_fixture.h"

using namespace kt1;
using namespace kt1::test;

namespace {

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

void press(QObject* object) {
    QAccessibleInterface* iface = accessible(object);
    QVERIFY(iface && iface->actionInterface());
    // A stock check box offers "Toggle" where a button offers "Press"; both are its click.
    const QStringList actions = iface->actionInterface()->actionNames();
    iface->actionInterface()->doAction(actions.contains(QAccessibleActionInterface::pressAction())
                                           ? QAccessibleActionInterface::pressAction()
                                           : QAccessibleActionInterface::toggleAction());
}

// What a lit button reports, in order, while it is pressed one way or another.
QStringList recordPress(TQxeButton& button, const std::function<void()>& how) {
    QStringList seen;
    auto c1 = QObject::connect(&button, &TQxeButton::OnClick, [&] { seen << "click"; });
    auto c2 = QObject::connect(&button, &TQxeButton::OnRightClick, [&] { seen << "right"; });
    auto c3 = QObject::connect(&button, &TQxeButton::OnUpdTimer,
                               [&](TQxeButton*, bool down) { seen << (down ? "down" : "up"); });
    how();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    return seen;
}

bool isFiller(QAccessible::Role role) {
    return role == QAccessible::Client || role == QAccessible::Whitespace ||
           role == QAccessible::NoRole;
}

// Roles that only hold other controls; they need no name of their own.
bool isContainer(QAccessible::Role role) {
    return isFiller(role) || role == QAccessible::Grouping || role == QAccessible::Pane ||
           role == QAccessible::LayeredPane || role == QAccessible::PropertyPage ||
           role == QAccessible::MenuBar || role == QAccessible::PopupMenu;
}

bool isCell(QAccessible::Role role) {
    return role == QAccessible::Cell || role == QAccessible::ColumnHeader ||
           role == QAccessible::RowHeader;
}

// The signal a click of this control emits, to compare a press action with.
const char* clickSignal(const QObject* object) {
    const QMetaObject* meta = object->metaObject();
    // A stock check box's accessible action toggles it, as a click does.
    if (object->inherits("QCheckBox")) return SIGNAL(toggled(bool));
    if (meta->indexOfSignal("OnClick()") >= 0) return SIGNAL(OnClick());
    if (meta->indexOfSignal("clicked()") >= 0) return SIGNAL(clicked());
    if (meta->indexOfSignal("clicked(bool)") >= 0) return SIGNAL(clicked(bool));
    return nullptr;
}

// Walks what a client sees of a window. Whatever is not a container or a table cell is a
// control: it needs a role of its own and a name. Buttons are collected for their press
// action. The scroll-bar holders of Qt's own scroll areas are left alone, and their viewports are
// looked through to the content.
struct Walk {
    QStringList problems;
    QList<QObject*> buttons;
    QList<QAccessibleInterface*> tables;

    void visit(QAccessibleInterface* iface, const QString& path) {
        const QAccessible::State state = iface->state();
        if (state.invisible) return;
        const QAccessible::Role role = iface->role();
        const QString name = iface->text(QAccessible::Name);
        QObject* object = iface->object();
        const int children = iface->childCount();
        if (object && object->objectName() == QLatin1String("qt_scrollarea_viewport")) {
            // Nothing of its own, but a scroll area's content lives inside it.
            for (int i = 0; i < children; ++i)
                if (QAccessibleInterface* child = iface->child(i)) visit(child, path);
            return;
        }
        if (object && object->objectName().startsWith(QLatin1String("qt_scrollarea_"))) return;
        const QString here =
            path + QLatin1Char('/') +
            (object && !object->objectName().isEmpty() ? object->objectName() : name);
        if (children == 0 && isFiller(role)) problems << here + QStringLiteral(": a bare filler");
        if (!isContainer(role) && !isCell(role) && name.trimmed().isEmpty())
            problems << here + QStringLiteral(": no name");
        const bool button =
            role == QAccessible::Button || (role == QAccessible::CheckBox && !state.readOnly);
        if (button && object) {
            const QStringList actions =
                iface->actionInterface() ? iface->actionInterface()->actionNames() : QStringList();
            const bool canPress = actions.contains(QAccessibleActionInterface::pressAction()) ||
                                  (role == QAccessible::CheckBox &&
                                   actions.contains(QAccessibleActionInterface::toggleAction()));
            if (!canPress) problems << here + QStringLiteral(": a button without a press action");
            buttons << object;
        }
        if (role == QAccessible::Table) {
            if (!iface->tableInterface())
                problems << here + QStringLiteral(": a table without the table interface");
            tables << iface;
            return;  // its cells are data, checked against the engine separately
        }
        for (int i = 0; i < children; ++i)
            if (QAccessibleInterface* child = iface->child(i)) visit(child, here);
    }
};

GridView* standaloneGrid(std::vector<std::string>& cells, int rows, int cols) {
    auto* grid = new GridView(
        rows, cols,
        [&cells, cols](int r, int c) { return std::string_view(cells[size_t(r * cols + c)]); }, 1,
        1);
    grid->setObjectName(QStringLiteral("sample"));
    grid->setToolTip(QStringLiteral("Sample table"));
    return grid;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
  private slots:
    void litButtonIsAPushButtonNamedByItsCaption() {
        TQxeButton button(QStringLiteral("&Stop"));
        button.setToolTip(QStringLiteral("Sends Stop"));
        QAccessibleInterface* iface = accessible(&button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Stop"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Sends Stop"));
        QVERIFY(iface->state().focusable);
        QVERIFY(iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        // Read when asked: a new caption is the new name.
        button.setCaption(QStringLiteral("Stop/Run"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Stop/Run"));
        // Without a caption the documented name stands in.
        TQxeButton lamp;
        lamp.setObjectName(QStringLiteral("s27"));
        QCOMPARE(accessible(&lamp)->text(QAccessible::Name), QStringLiteral("s27"));
    }

    void pressActionDoesWhatALeftClickDoes() {
        QWidget window;
        auto* button = new TQxeButton(QStringLiteral("OK"), &window);
        window.show();
        const QStringList clicked =
            recordPress(*button, [&] { QTest::mouseClick(button, Qt::LeftButton); });
        QCOMPARE(clicked, (QStringList{"down", "click", "up"}));
        QCOMPARE(recordPress(*button, [&] { press(button); }), clicked);
        QCOMPARE(recordPress(*button, [&] { QTest::keyClick(button, Qt::Key_Space); }), clicked);
        // Disabled, nothing answers, whichever way.
        button->setEnabled(false);
        QVERIFY(recordPress(*button, [&] { QTest::mouseClick(button, Qt::LeftButton); }).isEmpty());
        QVERIFY(recordPress(*button, [&] { press(button); }).isEmpty());
    }

    void spaceHeldWhileTheFocusLeavesDoesNotClick() {
        QWidget window;
        auto* first = new TQxeButton(QStringLiteral("On"), &window);
        auto* second = new TQxeButton(QStringLiteral("GQ"), &window);
        second->move(0, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        // Tab reaches the next lit button.
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        const QStringList seen = recordPress(*second, [&] {
            QTest::keyPress(second, Qt::Key_Space);
            first->setFocus();
            QTest::keyRelease(second, Qt::Key_Space);
        });
        QCOMPARE(seen, (QStringList{"down", "up"}));
    }

    void togglesAndLampsReportTheirLitState() {
        TQxeButton on(QStringLiteral("On"));
        exposeControl(&on, ControlKind::Toggle);
        QAccessibleInterface* toggle = accessible(&on);
        QCOMPARE(toggle->role(), QAccessible::CheckBox);
        QVERIFY(toggle->state().checkable);
        QVERIFY(!toggle->state().checked);
        on.setLit(true);
        QVERIFY(toggle->state().checked);
        QVERIFY(toggle->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        QSignalSpy clicks(&on, &TQxeButton::OnClick);
        toggle->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(clicks.count(), 1);

        // A status lamp: read-only, lit as its light level says, no action.
        TQxeButton s10(QStringLiteral("0"));
        exposeControl(&s10, ControlKind::Lamp);
        QAccessibleInterface* lamp = accessible(&s10);
        QVERIFY(lamp->state().readOnly);
        QVERIFY(!lamp->state().checked);
        s10.setLitState(2);
        QVERIFY(lamp->state().checked);
        QVERIFY(!lamp->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));

        // A painted widget with no Lit property: a function, or else being shown, says lit.
        bool connected = false;
        QWidget shape;
        exposeControl(&shape, ControlKind::Lamp, QStringLiteral("TCP connected"),
                      [&] { return connected; });
        QCOMPARE(accessible(&shape)->text(QAccessible::Name), QStringLiteral("TCP connected"));
        QVERIFY(!accessible(&shape)->state().checked);
        connected = true;
        QVERIFY(accessible(&shape)->state().checked);
        QWidget parent;
        auto* bar = new QWidget(&parent);
        bar->setObjectName(QStringLiteral("ledta"));
        exposeControl(bar, ControlKind::Lamp);
        parent.show();
        QCOMPARE(accessible(bar)->text(QAccessible::Name), QStringLiteral("ledta"));
        QVERIFY(accessible(bar)->state().checked);
        bar->hide();
        QVERIFY(!accessible(bar)->state().checked);
    }

    void gridIsATableOfTheTextsItReadsWhenAsked() {
        // A header row and a header column around two rows of two cells.
        std::vector<std::string> cells{"",   "Count", "Name",       //
                                       "R1", "12",    "Rq Status",  //
                                       "R2", "",      "Play"};
        std::unique_ptr<GridView> grid(standaloneGrid(cells, 3, 3));
        grid->show();
        QAccessibleInterface* iface = accessible(grid.get());
        QCOMPARE(iface->role(), QAccessible::Table);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("sample"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Sample table"));
        QAccessibleTableInterface* table = iface->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("Rq Status"));
        QCOMPARE(table->columnDescription(0), QStringLiteral("Count"));
        QCOMPARE(table->rowDescription(1), QStringLiteral("R2"));
        QVERIFY(!table->cellAt(2, 0));
        QVERIFY(!table->cellAt(0, 2));

        QAccessibleInterface* count = table->cellAt(0, 0);
        QCOMPARE(count->role(), QAccessible::Cell);
        QAccessibleTableCellInterface* cell = count->tableCellInterface();
        QVERIFY(cell);
        QCOMPARE(cell->rowIndex(), 0);
        QCOMPARE(cell->columnIndex(), 0);
        QCOMPARE(cell->columnHeaderCells().size(), 1);
        QCOMPARE(cell->columnHeaderCells()[0]->text(QAccessible::Name), QStringLiteral("Count"));
        QCOMPARE(cell->columnHeaderCells()[0]->role(), QAccessible::ColumnHeader);
        QCOMPARE(cell->rowHeaderCells()[0]->text(QAccessible::Name), QStringLiteral("R1"));
        QCOMPARE(cell->rowHeaderCells()[0]->role(), QAccessible::RowHeader);
        QCOMPARE(cell->table(), iface);

        // The engine changes and nothing was refreshed: the table already says so.
        cells[4] = "13";
        QCOMPARE(count->text(QAccessible::Name), QStringLiteral("13"));
        QCOMPARE(grid->cellText(1, 1), "12");

        // All cells, headers included, are children; a point finds its cell.
        QCOMPARE(iface->childCount(), 9);
        QCOMPARE(iface->indexOfChild(count), 4);
        QCOMPARE(iface->child(4), count);
        QCOMPARE(iface->childAt(count->rect().center().x(), count->rect().center().y()), count);
        QCOMPARE(count->parent(), iface);
    }

    void dialogAnswersEnterAndEscapeWhereverTheFocusIs_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("query, Enter") << false << int(Qt::Key_Return) << int(TQXDlg::MR_Ok);
        QTest::newRow("query, keypad Enter") << false << int(Qt::Key_Enter) << int(TQXDlg::MR_Ok);
        QTest::newRow("query, Escape") << false << int(Qt::Key_Escape) << int(TQXDlg::MR_Cancel);
        QTest::newRow("entry, Enter") << true << int(Qt::Key_Return) << int(TQXDlg::MR_Ok);
        QTest::newRow("entry, Escape") << true << int(Qt::Key_Escape) << int(TQXDlg::MR_Cancel);
    }

    void dialogAnswersEnterAndEscapeWhereverTheFocusIs() {
        QFETCH(bool, edit);
        QFETCH(int, key);
        QFETCH(int, result);
        TQXDlg dlg;
        if (edit)
            dlg.prepareEditString(nullptr, 0, "Address", "Edit Address", "127.0.0.1");
        else
            dlg.prepareQuery(nullptr, 0, "OnLine Support", "Go on?");
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.open();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The focus on no control of the page: the key still answers, once.
        dlg.setFocus();
        QTest::keyClick(&dlg, Qt::Key(key));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dlg.result(), result);
    }

    void theOtherDialogsAnswerEnterAndEscape() {
        const auto keyTo = [](QWidget* window, Qt::Key key) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == window ? focus : window, key);
        };
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            TSplashScr about;
            QSignalSpy ok(&about, &TSplashScr::okClicked);
            about.show();
            QVERIFY(QTest::qWaitForWindowActive(&about));
            keyTo(&about, key);
            QCOMPARE(ok.count(), 1);

            test::FakeHost host;
            Analyser analyser(host);
            AnalyserCommands commands(analyser);
            TTraceDefinef trace(analyser, commands);
            trace.show();
            QVERIFY(QTest::qWaitForWindowActive(&trace));
            keyTo(&trace, key);
            QVERIFY(!trace.isVisible());

            PortChooser chooser({{3, QStringLiteral("/dev/ttyUSB2")}});
            chooser.show();
            QVERIFY(QTest::qWaitForWindowActive(&chooser));
            keyTo(&chooser, key);
            QVERIFY(!chooser.isVisible());
            QCOMPARE(chooser.result(),
                     key == Qt::Key_Return ? int(QDialog::Accepted) : int(QDialog::Rejected));
        }
    }

    void spaceOnAFocusedDialogButtonPressesIt() {
        TQXDlg dlg;
        dlg.prepareQuery(nullptr, 0, "OnLine Support", "Go on?");
        dlg.open();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QWidget* ok = QApplication::focusWidget();
        QCOMPARE(ok->objectName(), QStringLiteral("QRY_OK"));
        // Back-tab to "Cancel", then Space.
        QTest::keyClick(ok, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("QRY_Cancel"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(dlg.result(), int(TQXDlg::MR_Cancel));
        QVERIFY(!dlg.isVisible());
    }

    void everyWindowOfKt1IsReachable() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.feed(QByteArray("\x20\x01\x21\x20\x01\x21\x10\x01\x11", 9));
        // Both trace lamps lit, so that they are checked too.
        kt1.control<QPushButton>("Traceall")->click();
        kt1.control<QPushButton>("Trace")->click();
        kt1.window().refreshViews();

        // Every window kt1 made, shown (the dialog once as each of its two uses).
        QList<QWidget*> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            // Menus, tool tips and the lists that combo boxes pop up are Qt's own.
            if (!qobject_cast<QMenu*>(w) && w->objectName() != QLatin1String("qtooltip_label") &&
                !w->inherits("QComboBoxPrivateContainer"))
                windows << w;
        QVERIFY(windows.size() >= 5);
        Walk walk;
        TQXDlg& dlg = kt1.app->dialog();
        for (QWidget* w : windows) {
            if (w == &dlg) continue;
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            walk.visit(accessible(w), w->windowTitle());
        }
        dlg.prepareEditString(&kt1.window(), 0, "Address", "Edit Address", "127.0.0.1");
        dlg.show();
        walk.visit(accessible(&dlg), QStringLiteral("entry"));
        dlg.prepareQuery(&kt1.window(), 0, "OnLine Support", "Go on?");
        walk.visit(accessible(&dlg), QStringLiteral("query"));
        // The port chooser is made when it is needed.
        PortChooser chooser({{3, QStringLiteral("/dev/ttyUSB2")}}, &kt1.window());
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        walk.visit(accessible(&chooser), chooser.windowTitle());
        QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join('\n')));

        // The six grids answer with the engine's texts; the seventh table, the Timing window's
        // reply times, is a stock one.
        QList<QAccessibleInterface*> grids;
        for (QAccessibleInterface* iface : walk.tables)
            if (qobject_cast<GridView*>(iface->object())) grids << iface;
        QCOMPARE(grids.size(), 6);
        QCOMPARE(walk.tables.size(), 7);
        for (QAccessibleInterface* iface : grids) {
            auto* view = qobject_cast<GridView*>(iface->object());
            QAccessibleTableInterface* table = iface->tableInterface();
            QCOMPARE(table->rowCount(), view->rowCount() - view->headerRows());
            QCOMPARE(table->columnCount(), view->columnCount() - view->headerCols());
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c) {
                    const std::string_view text =
                        view->liveText(r + view->headerRows(), c + view->headerCols());
                    QCOMPARE(table->cellAt(r, c)->text(QAccessible::Name),
                             QString::fromLatin1(text.data(), qsizetype(text.size())));
                }
        }
        // Play seen twice: its row says so, under the table's own headers.
        const Grid& shortCommands = kt1.analyser().tables().grid1();
        QAccessibleTableInterface* grid1 = accessible(kt1.control("grid1"))->tableInterface();
        int playRow = -1;
        for (int r = 0; r < grid1->rowCount() && playRow < 0; ++r)
            if (grid1->cellAt(r, 8)->text(QAccessible::Name).startsWith(QLatin1String("Play")))
                playRow = r;
        QVERIFY(playRow >= 0);
        QCOMPARE(grid1->cellAt(playRow, 0)->text(QAccessible::Name),
                 QString::fromStdString(shortCommands.cell(playRow + 1, 0)));
        QCOMPARE(grid1->columnDescription(0),
                 QString::fromStdString(shortCommands.cell(0, 0)).trimmed());

        // Every button's press action does what its click does.
        QVERIFY(walk.buttons.size() >= 10);
        for (QObject* button : walk.buttons) {
            const char* signal = clickSignal(button);
            QVERIFY2(signal, qPrintable(button->objectName()));
            QSignalSpy clicked(button, signal);
            press(button);
            // Stock push buttons animate the press and click a moment later.
            QTRY_VERIFY2(clicked.count() == 1, qPrintable(button->objectName()));
        }
        // The "KT-1" picture, for one, opened the user guide.
        QVERIFY(!kt1.host->opened.filter(QStringLiteral("KT2.PDF")).isEmpty() ||
                !kt1.host->messages.filter(QStringLiteral("KT2.PDF  Not Found")).isEmpty());
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
#include "engine/tables/grid.h"
