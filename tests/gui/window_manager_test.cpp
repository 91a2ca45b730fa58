// kt1 under a real window manager, as a user on a 1366 x 768 laptop meets it: an X server
// (Xvfb) with openbox, both started by the test and ended by their pids. The window manager
// adds a real frame and keeps its own stacking order, which no offscreen test can show.
// Without Xvfb, openbox or xprop the tests are skipped.
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "engine/app/settings.h"
#include "gui/desktop_host.h"
#include "gui/kt1_app.h"
#include "gui/machine_control_window.h"
#include "gui/main_window.h"
#include "gui/tcp_monitor.h"
#include "gui/timing_window.h"
#include "kt1_fixture.h"
#include "spawned_process.h"

using namespace kt1;
using kt1::test::Clock;
using kt1::test::firstExisting;
using kt1::test::Helper;

namespace {

std::string xprop;

// The X server and the window manager; empty when both run, else why not.
class Desktop {
  public:
    std::string start() {
        const std::string xvfb = firstExisting({"/usr/bin/Xvfb"});
        const std::string openbox = firstExisting({"/usr/bin/openbox"});
        xprop = firstExisting({"/usr/bin/xprop"});
        if (xvfb.empty() || openbox.empty() || xprop.empty())
            return "Xvfb, openbox or xprop is missing (scripts/setup.sh installs them)";
        char pattern[] = "/tmp/kt1-wm-XXXXXX";
        if (!::mkdtemp(pattern)) return "cannot make a temporary folder";
        dir_ = pattern;
        const std::string log = dir_ + "/helpers.log";
        if (!x_.start({xvfb, "-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"},
                      log))
            return "cannot start Xvfb";
        const std::string display = x_.readLine(15000);
        if (display.empty()) return "Xvfb gave no display number";
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        // openbox reads no configuration of the user running the test.
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        if (!wm_.start({openbox, "--sm-disable"}, log)) return "cannot start openbox";
        // The window manager is up once it has named itself on the root window.
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (rootProperty("_NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos) {
            if (Clock::now() > until) return "openbox did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return {};
    }

    void stop() {
        wm_.stop();
        x_.stop();
        if (!dir_.empty()) QDir(QString::fromStdString(dir_)).removeRecursively();
        dir_.clear();
    }
    ~Desktop() { stop(); }

    static std::string rootProperty(const char* name) {
        Helper p;
        if (!p.start({xprop, "-root", name}, "/dev/null")) return {};
        return p.readLine(3000);
    }

  private:
    std::string dir_;
    Helper x_;
    Helper wm_;
};

std::string desktopError;

// The program's top-level windows from bottom to top, as the window manager stacks them.
QList<WId> stacking() {
    const QString line = QString::fromStdString(Desktop::rootProperty("_NET_CLIENT_LIST_STACKING"));
    QList<WId> ids;
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    if (hash < 0) return ids;
    for (const QString& id : line.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << id.trimmed().toULong(nullptr, 16);
    return ids;
}

bool framed(const QWidget& w) {
    return w.frameGeometry() != w.geometry();
}

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        if (!desktopError.empty()) QSKIP(desktopError.c_str());
    }

    void mainWindowWithItsFrameFitsTheScreenAtFirstStart() {
        test::Kt1 kt1;
        QFile::remove(kt1.settingsPath());  // the first start: no settings yet
        kt1.startOnPty();
        Tkt1f& w = kt1.window();
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), 5000);
        const QRect screen = w.screen()->availableGeometry();
        QCOMPARE(w.screen()->geometry().size(), QSize(1366, 768));
        // The window takes the size that shows everything, frame and all on the screen.
        QTRY_COMPARE_WITH_TIMEOUT(w.size(), w.designedSize(), 3000);
        QTRY_VERIFY2(screen.contains(w.frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                    .arg(w.frameGeometry().x())
                                    .arg(w.frameGeometry().y())
                                    .arg(w.frameGeometry().width())
                                    .arg(w.frameGeometry().height())));
        auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("clientScroll"));
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        // Nothing is cut off, the right column least of all.
        for (const char* name : {"McnId", "grid3", "edpreset", "Button1", "connect", "Image1",
                                 "tracePanel", "statgrid", "grid1"}) {
            QWidget* c = w.findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(c, name);
            const QRect shown(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown), name);
        }
    }

    void viewItemRaisesAWindowTheMainWindowCovers() {
        test::Kt1 kt1;
        kt1.startOnPty();
        Tkt1f& w = kt1.window();
        QWidget* timing = w.timingWindow();
        QAction* item = kt1.action("Timing1");
        item->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(timing));
        QVERIFY(w.frameGeometry().intersects(timing->frameGeometry()));
        // The user brings the main window forward (a click raises and activates it; the
        // activation is delivered here, as a window manager does on a click): it now covers the
        // Timing window.
        w.raise();
        QTRY_VERIFY_WITH_TIMEOUT(
            stacking().indexOf(w.winId()) > stacking().indexOf(timing->winId()), 5000);
        QEvent activated(QEvent::WindowActivate);
        QApplication::sendEvent(&w, &activated);
        item->trigger();  // raised, not hidden
        QVERIFY(timing->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(
            stacking().indexOf(timing->winId()) > stacking().indexOf(w.winId()), 5000);
        item->trigger();  // in front: hidden
        QVERIFY(!timing->isVisible());
    }

    void aWindowOpenedAfterThePanelStandsAboveIt() {
        test::Kt1 kt1;
        kt1.startOnPty();
        Tkt1f& w = kt1.window();
        w.cmdenab();
        TControl& control = kt1.app->machineControl();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(control.winId()), 5000);
        // The panel stays on top; the user opens Timing and Monitor after it, where it stands.
        QWidget* timing = w.timingWindow();
        kt1.action("Timing1")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(timing));
        timing->move(control.frameGeometry().topLeft());
        QTRY_VERIFY_WITH_TIMEOUT(
            stacking().indexOf(timing->winId()) > stacking().indexOf(control.winId()), 5000);
        kt1.action("Showerrors1")->trigger();
        QWidget& monitor = kt1.app->monitor();
        QVERIFY(QTest::qWaitForWindowExposed(&monitor));
        QTRY_VERIFY_WITH_TIMEOUT(
            stacking().indexOf(monitor.winId()) > stacking().indexOf(control.winId()), 5000);
        w.close();
    }

    void messageShownWhileMachineControlIsOpenIsTheTopWindow() {
        QTemporaryDir home;
        test::Pty pty;
        Settings defaults = test::Kt1::defaults();
        std::string error;
        QVERIFY(
            SaveConfig(defaults, home.filePath(QStringLiteral("kt1.ini")).toStdString(), error));
        StartOptions options;
        options.home = home.path();
        options.portArgument = pty.path;
        // The real desktop host: its message box is the real modal one.
        Kt1App app(options, std::make_unique<DesktopHost>(), home.path(), QStringLiteral("kt1"));
        Tkt1f& w = app.mainWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.cmdenab();
        TControl& control = app.machineControl();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        // The panel stays on top right where the message box will stand.
        control.move(w.frameGeometry().center() - control.rect().center());
        QTRY_VERIFY(stacking().contains(control.winId()));

        QList<WId> order;
        WId box = 0;
        QTimer::singleShot(0, this, [&] {
            // Whatever is found, the box is closed at the end, so the test never hangs on it.
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!shown) return;
            box = shown->winId();
            // The window manager stacks asynchronously: wait until it lists the box.
            const auto until = Clock::now() + std::chrono::seconds(5);
            while (!stacking().contains(box) && Clock::now() < until) QTest::qWait(50);
            QTest::qWait(200);
            order = stacking();
            shown->accept();
        });
        app.host().showMessage("A question the user must read");
        QVERIFY(box != 0);
        QVERIFY2(!order.isEmpty() && order.last() == box,
                 qPrintable(QStringLiteral("box %1, panel %2, top %3")
                                .arg(box, 0, 16)
                                .arg(control.winId(), 0, 16)
                                .arg(order.isEmpty() ? 0 : order.last(), 0, 16)));
        QVERIFY(order.indexOf(control.winId()) < order.indexOf(box));
        w.close();
    }
};

int main(int argc, char** argv) {
    // The display is set before Qt starts.
    Desktop desktop;
    desktopError = desktop.start();
    int status = 1;
    {
        if (!desktopError.empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication application(argc, argv);
        WindowManagerTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    desktop.stop();
    return status;
}

#include "window_manager_test.moc"
