// kt1 as a process meets what a user's machine gives it: a pseudo-terminal whose other end goes
// away (the port is closed and kt1 goes back to idling instead of spinning on the dead device),
// and a real X server with a settings file of garbage and no serial adapter (the messages come
// up while the window is being shown, and a scripted run still ends).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace {

// User and system CPU time of a process so far, in clock ticks.
long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

// Whether the process holds the device open.
bool holds(qint64 pid, const QString& device) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == device) return true;
    return false;
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "e2e_kt1_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

TEST(E2eKt1RealWorld, HungUpPseudoTerminalLeavesKt1Idle) {
    ensureApplication();
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    // kt1 must not inherit our end, or it would keep the terminal alive itself.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    QTemporaryDir dir;
    const QString state = dir.filePath("kt1.json");
    QProcess kt1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    kt1.setProcessEnvironment(env);
    kt1.start(KT1_PATH, {QString::fromLatin1(name), "--home", dir.path(), "--quit-after", "12",
                         "--state", state});
    ASSERT_TRUE(kt1.waitForStarted(5000));
    // kt1 is ready once it holds the device.
    QElapsedTimer clock;
    clock.start();
    while (!holds(kt1.processId(), QString::fromLatin1(name)) && clock.elapsed() < 20000)
        QThread::msleep(50);
    ASSERT_TRUE(holds(kt1.processId(), QString::fromLatin1(name)));
    const char play[] = {0x20, 0x01, 0x21};
    ASSERT_EQ(::write(master, play, 3), 3);
    // The other end goes away once kt1 has read the Play: nothing waits in the terminal.
    const int look = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int waiting = 3;
    for (clock.restart(); look >= 0 && waiting > 0 && clock.elapsed() < 20000;
         QThread::msleep(10)) {
        if (::ioctl(look, FIONREAD, &waiting) != 0) break;
    }
    if (look >= 0) ::close(look);
    ::close(master);
    QThread::msleep(500);
    const long before = cpuTicks(kt1.processId());
    QThread::msleep(3000);
    const long after = cpuTicks(kt1.processId());
    ASSERT_GE(before, 0);
    // Near zero over three seconds: a spinning read would use about 300 ticks.
    EXPECT_LT(after - before, 30) << "kt1 used " << (after - before) << " ticks in 3 s";
    ASSERT_TRUE(kt1.waitForFinished(20000));
    QFile f(state);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject out = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(out.value("frames").toInt(), 1);
    const QJsonArray monitor = out.value("monitor").toArray();
    bool lost = false;
    for (const QJsonValue line : monitor) lost |= line.toString().contains("hung up");
    EXPECT_TRUE(lost) << QJsonDocument(monitor).toJson().toStdString();
}

TEST(E2eKt1RealWorld, GarbageSettingsOnARealXServerStillEndOnTime) {
    ensureApplication();
    if (!QFile::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    QProcess x;
    x.start("/usr/bin/Xvfb",
            {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(x.waitForStarted(5000));
    QByteArray display;
    QElapsedTimer clock;
    clock.start();
    while (!display.contains('\n') && clock.elapsed() < 10000) {
        x.waitForReadyRead(200);
        display += x.readAllStandardOutput();
    }
    ASSERT_TRUE(display.contains('\n')) << "Xvfb gave no display number";

    QTemporaryDir dir;
    const QString ini = dir.filePath("kt1.ini");
    QByteArray garbage(52, '\0');
    for (char& c : garbage) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(display.trimmed()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Twice: the repaired file, then the file kt1 saved, each with the serial port missing.
    for (int run = 0; run < 2; ++run) {
        QProcess kt1;
        kt1.setProcessEnvironment(env);
        kt1.start(KT1_PATH, {"/dev/kt1-no-such-port", "--home", dir.path(), "--quit-after", "2"});
        ASSERT_TRUE(kt1.waitForStarted(5000));
        const bool ended = kt1.waitForFinished(20000);
        if (!ended) kt1.kill(), kt1.waitForFinished(5000);
        ASSERT_TRUE(ended) << "run " << run << " did not end";
        EXPECT_EQ(kt1.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kt1.exitCode(), 0);
    }
    QFile saved(ini);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_NE(saved.readAll(), garbage);
    x.terminate();
    x.waitForFinished(5000);
}

}  // namespace
