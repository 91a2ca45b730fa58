// kt1 as a process meets a pseudo-terminal whose other end goes away: the port is closed and
// kt1 goes back to idling instead of spinning on the dead device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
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
    while (!holds(kt1.processId(), QString::fromLatin1(name)) && clock.elapsed() < 8000)
        QThread::msleep(50);
    ASSERT_TRUE(holds(kt1.processId(), QString::fromLatin1(name)));
    const char play[] = {0x20, 0x01, 0x21};
    ASSERT_EQ(::write(master, play, 3), 3);
    QThread::msleep(500);
    ::close(master);  // the other end goes away while kt1 reads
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

}  // namespace
