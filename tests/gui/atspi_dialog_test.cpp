// kt1 answered through the accessibility bus alone, as a screen reader user or a deployment
// test would: a real X server (Xvfb), a private D-Bus session bus, a private AT-SPI bus with its
// registry, and an AT-SPI client (atspi_answer_dialog.py) that replaces the server address in
// the "Server Address" entry and presses "OK". The test starts each of those processes itself
// and ends each by its pid; nothing of the desktop the test runs in is used.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/app/settings.h"
#include "gui/desktop_host.h"
#include "gui/kt1_app.h"
#include "gui/main_window.h"
#include "gui/qx_dialog.h"
#include "kt1_fixture.h"
#include "spawned_process.h"

extern char** environ;

using namespace kt1;
using kt1::test::Clock;
using kt1::test::firstExisting;
using kt1::test::Helper;

namespace {

// The session bus: no service is activated on it, so only the programs we start own names.
const char* const kSessionBusConfig =
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=%s</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// The desktop the test makes for itself: an X server, a session bus, and the accessibility bus
// launcher, which runs the accessibility bus; that bus starts the registry when the application
// first registers.
class PrivateDesktop {
  public:
    // Empty when all is up, else what failed.
    std::string start() {
        char pattern[] = "/tmp/kt1-atspi-XXXXXX";
        if (!::mkdtemp(pattern)) return "cannot make a temporary folder";
        dir_ = pattern;
        log_ = dir_ + "/helpers.log";

        const std::string xvfb = firstExisting({"/usr/bin/Xvfb"});
        const std::string dbus = firstExisting({"/usr/bin/dbus-daemon"});
        dbusSend_ = firstExisting({"/usr/bin/dbus-send"});
        const std::string launcher = firstExisting({"/usr/libexec/at-spi-bus-launcher",
                                                    "/usr/lib/at-spi2-core/at-spi-bus-launcher",
                                                    "/usr/lib/at-spi-bus-launcher"});
        if (xvfb.empty() || dbus.empty() || dbusSend_.empty() || launcher.empty())
            return "Xvfb, dbus-daemon, dbus-send or at-spi-bus-launcher is missing "
                   "(scripts/setup.sh installs them)";

        if (!x_.start({xvfb, "-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"},
                      log_))
            return "cannot start Xvfb";
        const std::string display = x_.readLine(15000);
        if (display.empty()) return "Xvfb gave no display number";
        ::setenv("DISPLAY", (":" + display).c_str(), 1);

        const std::string config = dir_ + "/session.conf";
        if (FILE* f = std::fopen(config.c_str(), "w")) {
            std::fprintf(f, kSessionBusConfig, dir_.c_str());
            std::fclose(f);
        }
        if (!session_.start({dbus, "--config-file=" + config, "--nofork", "--print-address=1"},
                            log_))
            return "cannot start the session bus";
        sessionAddress_ = session_.readLine(10000);
        if (sessionAddress_.empty()) return "the session bus gave no address";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress_.c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");

        if (!launcher_.start({launcher, "--launch-immediately", "--a11y=1"}, log_))
            return "cannot start at-spi-bus-launcher";
        // Qt looks for the accessibility bus as it starts, so it must be there before.
        const auto until = Clock::now() + std::chrono::seconds(15);
        while ((a11yAddress_ = call(sessionAddress_, "org.a11y.Bus", "/org/a11y/bus",
                                    "org.a11y.Bus.GetAddress", {}))
                   .find("unix:") == std::string::npos) {
            if (Clock::now() > until) return "the accessibility bus did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        a11yAddress_ = unquoted(a11yAddress_);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return {};
    }

    void stop() {
        // The registry was started by the accessibility bus on our behalf: ask that bus for
        // its pid and end it, then the launcher (which ends its bus), the session bus, X.
        if (!a11yAddress_.empty()) {
            const std::string reply =
                call(a11yAddress_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.GetConnectionUnixProcessID",
                     {"string:org.a11y.atspi.Registry"});
            const auto at = reply.find("uint32 ");
            if (at != std::string::npos) {
                const pid_t registry = static_cast<pid_t>(std::atol(reply.c_str() + at + 7));
                if (registry > 1) ::kill(registry, SIGTERM);
            }
            a11yAddress_.clear();
        }
        launcher_.stop();
        session_.stop();
        x_.stop();
        if (!dir_.empty()) QDir(QString::fromStdString(dir_)).removeRecursively();
        dir_.clear();
    }

    ~PrivateDesktop() { stop(); }

    std::string log() const {
        QFile f(QString::fromStdString(log_));
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(4000).toStdString() : std::string();
    }

  private:
    // A method call with dbus-send; the reply's value line, or empty.
    std::string call(const std::string& bus, const std::string& dest, const std::string& path,
                     const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> argv{dbusSend_,        "--bus=" + bus, "--print-reply",
                                      "--dest=" + dest, path,           method};
        argv.insert(argv.end(), args.begin(), args.end());
        Helper send;
        if (!send.start(argv, log_)) return {};
        send.readLine(2000);  // "method return ..."
        return send.readLine(2000);
    }

    static std::string unquoted(const std::string& line) {
        const auto first = line.find('"');
        const auto last = line.rfind('"');
        return first == std::string::npos || last <= first
                   ? line
                   : line.substr(first + 1, last - first - 1);
    }

    std::string dir_;
    std::string log_;
    std::string dbusSend_;
    std::string sessionAddress_;
    std::string a11yAddress_;
    Helper x_;
    Helper session_;
    Helper launcher_;
};

PrivateDesktop* desktop = nullptr;
std::string desktopError;

QByteArray readAll(const QString& path) {
    return test::readFile(path);
}

}  // namespace

class AtspiDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY2(desktopError.empty(), desktopError.c_str()); }

    void serverAddressAnsweredThroughAtspiAlone() {
        QTemporaryDir home;
        test::Pty pty;
        Settings defaults;
        defaults.defaultconfig(100, 100);
        defaults.setTcpPort(test::freeUdpPort());
        std::string error;
        const QString settingsPath = home.filePath(QStringLiteral("kt1.ini"));
        QVERIFY(SaveConfig(defaults, settingsPath.toStdString(), error));

        StartOptions options;
        options.home = home.path();
        options.portArgument = pty.path;
        // The real desktop host: the dialog is the real modal one.
        Kt1App app(options, std::make_unique<DesktopHost>(), home.path(), QStringLiteral("kt1"));
        app.mainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.mainWindow()));
        qInfo("platform %s, accessibility %s", qPrintable(QGuiApplication::platformName()),
              QAccessible::isActive() ? "active" : "inactive");
        const std::string before = app.session().settings().record().serverAddress();

        const QString address = QStringLiteral("10.20.30.40");
        QProcess client;
        client.setProgram(QStringLiteral(KT1_SYSTEM_PYTHON));
        client.setArguments({QStringLiteral(ATSPI_CLIENT), QStringLiteral("--pid"),
                             QString::number(QCoreApplication::applicationPid()),
                             QStringLiteral("--address"), address, QStringLiteral("--seconds"),
                             QStringLiteral("40")});
        client.start();
        QVERIFY2(client.waitForStarted(5000), qPrintable(client.errorString()));
        // The client drives the program from outside; the program runs its own events meanwhile
        // (the dialog's modal loop included).
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 50000);
        const QByteArray out = client.readAllStandardOutput() + client.readAllStandardError();
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
                 (out + "\n" + QByteArray::fromStdString(desktop->log())).constData());
        qInfo("%s", out.trimmed().constData());

        QCOMPARE(QString::fromStdString(app.session().settings().record().serverAddress()),
                 address);
        QVERIFY(before != address.toStdString());
        QVERIFY(!app.dialog().isVisible());
        // Closing the main window saves it: length byte, then the characters, at offset 24.
        app.mainWindow().close();
        const QByteArray saved = readAll(settingsPath);
        QCOMPARE(saved.size(), 52);
        QCOMPARE(int(uint8_t(saved[24])), int(address.size()));
        QCOMPARE(saved.mid(25, address.size()), address.toLatin1());
    }
};

int main(int argc, char** argv) {
    // Everything Qt reads at start (display, buses, accessibility) is set before it starts.
    PrivateDesktop privateDesktop;
    desktop = &privateDesktop;
    desktopError = privateDesktop.start();
    int status = 1;
    {
        if (!desktopError.empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication application(argc, argv);
        AtspiDialogTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    privateDesktop.stop();
    return status;
}

#include "atspi_dialog_test.moc"
