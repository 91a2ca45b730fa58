#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <string>

namespace kt1::e2e {

// Qt's process and socket classes want an application object; one serves every test.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "e2e_sim_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// One of our programs, run for a test: its output is collected as it comes, and a program
// still running at the end of the test is ended.
class Program {
  public:
    Program(const char* path, const QStringList& args) {
        ensureApplication();
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QString::fromUtf8(path), args);
        process_.waitForStarted(5000);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Waits until a line of standard output (or error) matches; returns its first group, or
    // an empty text when the time runs out.
    std::string waitFor(const QString& pattern, bool fromStderr, int timeoutMs) {
        const QRegularExpression re(pattern);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            collect();
            const auto m = re.match(QString::fromLatin1(fromStderr ? err_ : out_));
            if (m.hasMatch()) return m.captured(1).toStdString();
            if (clock.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning) return {};
            process_.waitForReadyRead(20);
        }
    }

    // Waits for the program to end; its exit status, or -1 when it had to be killed.
    int finish(int timeoutMs) {
        if (!process_.waitForFinished(timeoutMs) && process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
            collect();
            return -1;
        }
        collect();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // Asks the program to end, as `kill` does (SIGTERM).
    void terminate() { process_.terminate(); }
    // Sends a signal, SIGINT for Ctrl+C.
    void signal(int sig) { ::kill(static_cast<pid_t>(process_.processId()), sig); }

    qint64 pid() const { return process_.processId(); }
    const QByteArray& out() const { return out_; }
    const QByteArray& err() const { return err_; }

  private:
    void collect() {
        out_ += process_.readAllStandardOutput();
        err_ += process_.readAllStandardError();
    }

    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

// kt1dump's decode of a file, with the wall clock fixed so runs compare.
inline QByteArray decodeFile(const QString& path) {
    Program dump(KT1DUMP_PATH, {"--json", "--state", "--time", "00:00:00.000", path});
    dump.finish(20000);
    return dump.out();
}

// A frame's JSON object without what depends on when and in which order it was read: its
// times, its reply time and verdict, its number and the number it answers. The decoding
// stays: the frame, its table and name, its direction and decoded values.
inline QByteArray frameWithoutTimes(const QByteArray& line) {
    QJsonObject o = QJsonDocument::fromJson(line).object();
    for (const char* key :
         {"number", "first_us", "last_us", "time", "reply_ms", "uncertainty_ms", "late", "answers"})
        o.remove(QLatin1String(key));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace kt1::e2e
