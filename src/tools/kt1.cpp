// kt1: the desktop analyser. Shows the live tables, names, status, position and track arming of
// the traffic an analyser interface copies from a 9-pin link, over serial, TCP or UDP.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QProxyStyle>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/app/analyser.h"
#include "engine/app/json_writer.h"
#include "engine/files/own_file.h"
#include "engine/protocol/timecode.h"
#include "engine/session/session.h"
#include "engine/session/state_json.h"
#include "gui/app_info.h"
#include "gui/capture_control.h"
#include "gui/desktop_host.h"
#include "gui/kt1_app.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/tcp_monitor.h"
#include "metrics/link_metrics.h"

namespace {

using namespace kt1;

// Hints show almost at once, as an engineer hovering over a cell expects.
class QuickHintStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 50;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames per second over the time frames were arriving, sampled once a second so that the
// sampler's own wake-ups hardly count in the CPU share it measures.
class Throughput {
  public:
    explicit Throughput(const Analyser& analyser) : analyser_(analyser) {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
        timer_.start(1000);
    }
    void sample() {
        const uint64_t frames = analyser_.framesHandled();
        if (frames == lastFrames_) return;
        if (firstMs_ < 0) {
            firstMs_ = clock_.elapsed();
            firstFrames_ = lastFrames_;
            firstCpu_ = cpuSeconds();
        }
        lastFrames_ = frames;
        lastMs_ = clock_.elapsed();
        lastCpu_ = cpuSeconds();
    }
    double busySeconds() const {
        return firstMs_ < 0 ? 0 : static_cast<double>(lastMs_ - firstMs_) / 1000.0;
    }
    // Share of one core used while frames were arriving.
    double busyCpuPercent() const {
        return busySeconds() > 0 ? 100.0 * (lastCpu_ - firstCpu_) / busySeconds() : 0;
    }
    double framesPerSecond() const {
        if (firstMs_ < 0 || lastMs_ <= firstMs_) return 0;
        return static_cast<double>(lastFrames_ - firstFrames_) * 1000.0 /
               static_cast<double>(lastMs_ - firstMs_);
    }
    double seconds() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

  private:
    const Analyser& analyser_;
    QElapsedTimer clock_;
    QTimer timer_;
    uint64_t firstFrames_ = 0;
    uint64_t lastFrames_ = 0;
    qint64 firstMs_ = -1;
    qint64 lastMs_ = 0;
    double firstCpu_ = 0;
    double lastCpu_ = 0;
};

// Installed under a prefix: PREFIX/bin/kt1 beside PREFIX/share/applications/kt1.desktop.
bool isInstalled(const QString& executableFolder) {
    return QFileInfo::exists(executableFolder +
                             QStringLiteral("/../share/applications/kt1.desktop"));
}

void closeModalWindows() {
    for (int i = 0; i < 10; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

// Writes bytes to a file the user named, opened without waiting (a FIFO nobody reads
// is refused) and flushed before the verdict: a full disk shows only when the buffer goes out;
// empty, or the reason.
QString writeUserFile(const QString& path, const QByteArray& bytes) {
    std::FILE* file = openUserFile(path.toLocal8Bit().toStdString(), FileAccess::Replace);
    if (!file) return QString::fromStdString(fileErrorReason(errno));
    const size_t n = static_cast<size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, n, file) == n && std::fflush(file) == 0;
    const int reason = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return QString::fromStdString(fileErrorReason(written ? errno : reason));
    return {};
}

bool writeState(Kt1App& app, const QString& path, QString& error) {
    std::string json = "{\"state\":" + stateJson(app.session()) + ",\"title\":";
    appendJsonString(json, app.mainWindow().windowTitle().toLatin1().toStdString());
    json += ",\"monitor\":[";
    const QStringList lines = app.monitor().lines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i) json += ',';
        appendJsonString(json, lines[i].toLatin1().toStdString());
    }
    json += "],\"frames\":" + std::to_string(app.analyser().framesHandled()) + "}\n";
    error = writeUserFile(path, QByteArray::fromStdString(json));
    return error.isEmpty();
}

// SIGINT, SIGTERM and SIGHUP (a terminal or SSH session closing) end kt1 as closing its window
// does: the settings and --state are written. The handler only writes to a pipe that the window
// thread watches.
int gSignalPipe[2] = {-1, -1};

void onEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

bool watchEndSignals(const std::function<void()>& end) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [end] {
        char drain[16];
        while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
        }
        end();
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    return true;
}

// Presses a control or fills a field by its objectName, in whichever window holds it.
void runStep(const ScriptStep& step) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QObject* target =
            window->objectName() == step.name ? window : window->findChild<QObject*>(step.name);
        if (!target) continue;
        if (step.enter) {
            if (auto* field = qobject_cast<QLineEdit*>(target)) {
                field->setText(step.text);
                return;
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            button->click();
            return;
        } else if (auto* action = qobject_cast<QAction*>(target)) {
            action->trigger();
            return;
        }
    }
    std::fprintf(stderr, "kt1: no %s named %s\n", step.enter ? "field" : "button or menu item",
                 qPrintable(step.name));
}

// Saves the window's picture as the name's suffix says (PNG unless another is named); empty, or
// the reason it could not be written.
QString saveGrab(const QPixmap& picture, const QString& path) {
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    const QByteArray format = suffix.isEmpty() ? QByteArray("PNG") : suffix;
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    if (!picture.save(&encoded, format.constData()))
        return QStringLiteral("no picture format is called ") + QString::fromLatin1(format);
    return writeUserFile(path, encoded.data());
}

// The metrics' link label: --name, else the link given for the run.
std::string metricsLinkName(const StartOptions& o) {
    if (!o.metricsName.isEmpty()) return o.metricsName.toStdString();
    const auto target = [](const char* kind, const LinkTarget& t) {
        return std::string(kind) + t.host.toStdString() + ":" + std::to_string(t.port);
    };
    if (o.tcp) return target("tcp ", *o.tcp);
    if (o.udp) return target("udp ", *o.udp);
    if (!o.tap.isEmpty()) return "tap " + o.tap.join(QStringLiteral(" and ")).toStdString();
    if (o.portArgument) return o.portArgument->toStdString();
    return "kt1";
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    StartOptions options;
    const QString error = parseStartOptions(args, options);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kt1: %s\n%s", qPrintable(error), kKt1Usage);
        return 2;
    }
    if (options.help) {
        std::fputs(kKt1Usage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kt1 %s\n", kFileVersion);
        return 0;
    }
    // The recording starts first and would truncate the capture before it is read.
    if (!options.recordPath.isEmpty() && !options.replayPath.isEmpty()) {
        const QString clash = CaptureControl::captureClash(options.recordPath, options.replayPath);
        if (!clash.isEmpty()) {
            std::fprintf(stderr, "kt1: %s\n", qPrintable(clash));
            return 2;
        }
    }
    if (!displayAvailable()) {
        std::fputs(
            "kt1: no display to show the window on (DISPLAY is not set); "
            "run it in a desktop session or under xvfb-run\n",
            stderr);
        return 1;
    }

    // A busy link repaints the same few small cells many times a second. With the X server's
    // shared-memory images, Qt waits for the server (a round trip) before each repaint that
    // overlaps the last one; plain image requests cost kt1 about a tenth less on a busy link.
    // Someone who sets the variable himself keeps his choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("kt1"));
    QApplication::setStyle(new QuickHintStyle);

    const QFileInfo executable(QCoreApplication::applicationFilePath());
    if (options.home.isEmpty() && isInstalled(executable.absolutePath())) {
        // An installed program's folder is shared and not ours to write, whoever runs it.
        options.home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/kt1");
    }
    // A message shown while the window is being made (a repaired settings file, a serial
    // port that cannot be opened) waits in a loop of its own: after --quit-after, every
    // dialog is closed as it comes, so a scripted run always ends.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer dialogCloser;
    if (options.quitAfterMs > 0) {
        dialogCloser.setInterval(options.quitAfterMs);
        QObject::connect(&dialogCloser, &QTimer::timeout, [&dialogCloser] {
            closeModalWindows();
            dialogCloser.setInterval(100);
        });
        dialogCloser.start();
    }
    Kt1App app(options, std::make_unique<DesktopHost>(), executable.absolutePath(),
               executable.fileName());
    // Served while the window is open; it stops before the session goes.
    std::unique_ptr<MetricsServer> metrics;
    if (!options.metrics.isEmpty()) {
        std::string why;
        metrics = MetricsServer::serve(app.session(), options.metrics.toStdString(),
                                       metricsLinkName(options), "kt1", why);
        if (!metrics) {
            std::fprintf(stderr, "kt1: %s\n", why.c_str());
            return 2;
        }
    }
    // Reads publish the figures as they come; when the link goes quiet this does.
    QTimer metricsQuiet;
    if (metrics) {
        QObject::connect(&metricsQuiet, &QTimer::timeout, [&metrics] { metrics->quiet(); });
        metricsQuiet.start(static_cast<int>(LinkMetrics::kPublishMicros / 1000));
    }
    std::optional<Throughput> throughput;
    if (options.stats) {
        throughput.emplace(app.analyser());
        app.links().reads().setMeasuring(true);
    }
    QString grabError;
    // A signal closes the window as the user would; a message it raises (settings that cannot
    // be written) is closed as it comes, so that the end never waits for a click.
    QTimer signalCloser;
    signalCloser.setInterval(100);
    QObject::connect(&signalCloser, &QTimer::timeout, [] { closeModalWindows(); });
    watchEndSignals([&app, &signalCloser] {
        signalCloser.start();
        closeModalWindows();
        app.mainWindow().close();
    });
    // The window can close before the main loop runs (a start-up message's own loop), when
    // quitting does nothing: then the main loop is not entered at all.
    bool windowClosed = false;
    QObject::connect(
        &app.mainWindow(), &Tkt1f::closed, &application,
        [&windowClosed] {
            windowClosed = true;
            QApplication::quit();
        },
        Qt::QueuedConnection);
    if (options.quitAfterMs > 0) {
        const qint64 left = std::max<qint64>(0, options.quitAfterMs - sinceStart.elapsed());
        QTimer::singleShot(std::chrono::milliseconds(left), &app.mainWindow(), [&] {
            // A dialog still open (a port chooser, a message) would hold the run.
            closeModalWindows();
            if (!options.grabPath.isEmpty()) {
                app.mainWindow().refreshViews();
                grabError = saveGrab(app.mainWindow().grab(), options.grabPath);
            }
            app.mainWindow().close();
        });
    }
    app.mainWindow().show();
    for (const ScriptStep& step : options.steps)
        QTimer::singleShot(step.atMs, &app.mainWindow(), [step] { runStep(step); });
    const int status = windowClosed ? 0 : application.exec();
    // Bytes read in the loop's last turn.
    app.links().reads().drain();

    int exitStatus = status;
    if (!app.mainWindow().settingsSavedAtClose()) {
        std::fprintf(stderr, "kt1: %s\n", app.session().settings().error().c_str());
        exitStatus = 1;
    }
    if (!grabError.isEmpty()) {
        std::fprintf(stderr, "kt1: cannot write %s: %s\n", qPrintable(options.grabPath),
                     qPrintable(grabError));
        exitStatus = 1;
    }
    if (QString why; !options.statePath.isEmpty() && !writeState(app, options.statePath, why)) {
        std::fprintf(stderr, "kt1: cannot write %s: %s\n", qPrintable(options.statePath),
                     qPrintable(why));
        return 1;
    }
    if (options.stats) {
        const double seconds = throughput->seconds();
        std::printf(
            "kt1: %.2f s, %llu frames; busy %.2f s: %.0f frames/s, CPU %.2f%% of a core; "
            "whole run CPU %.3f s; %llu table repaints (%.1f/s)\n",
            seconds, static_cast<unsigned long long>(app.analyser().framesHandled()),
            throughput->busySeconds(), throughput->framesPerSecond(), throughput->busyCpuPercent(),
            cpuSeconds(), static_cast<unsigned long long>(app.mainWindow().repaints()),
            static_cast<double>(app.mainWindow().repaints()) / seconds);
        std::printf("kt1: %llu frames sent from the host\n",
                    static_cast<unsigned long long>(app.session().framesSent()));
        // Where positions come, what a user watches is the position display: the latency is
        // that of the reads that brought a new timecode, to its paint.
        const bool positions = app.mainWindow().timecodeLatency().count() > 0;
        const LatencyHistogram& latency =
            positions ? app.mainWindow().timecodeLatency() : app.links().reads().latency();
        // No read, no latency: a zero would read as an instant screen.
        if (latency.count() > 0) {
            std::printf("kt1: byte-to-screen latency over %llu reads: p50 %.1f ms, p99 %.1f ms\n",
                        static_cast<unsigned long long>(latency.count()), latency.percentileMs(0.5),
                        latency.percentileMs(0.99));
        } else {
            std::printf("kt1: byte-to-screen latency over 0 reads: p50 -, p99 - (nothing read)\n");
        }
        // Received counts the timecodes that came at the frame rate or slower: those a wind or
        // shuttle brought faster are told apart, since no display shows them all. Those still
        // waiting for their beat as kt1 ends have not had their turn.
        const LatencyHistogram& intervals = app.mainWindow().timecodeIntervals();
        const uint64_t fast = app.mainWindow().timecodesSkippedFast();
        // Without an interval of play (a flood, a wind) there is no evenness to state, and a
        // zero would read as a perfect one; below 20 intervals the 5th and 95th percentiles are
        // the same few.
        constexpr uint64_t kJitterIntervals = 20;
        const auto count = static_cast<unsigned long long>(intervals.count());
        char repaint[96];
        if (count >= kJitterIntervals) {
            std::snprintf(repaint, sizeof repaint, "p50 %.1f ms, jitter %.1f ms",
                          intervals.percentileMs(0.5),
                          intervals.percentileMs(0.95) - intervals.percentileMs(0.05));
        } else if (count > 0) {
            std::snprintf(repaint, sizeof repaint,
                          "p50 %.1f ms, jitter - (%llu interval%s of play)",
                          intervals.percentileMs(0.5), count, count == 1 ? "" : "s");
        } else {
            std::snprintf(repaint, sizeof repaint, "p50 -, jitter - (no intervals of play)");
        }
        std::printf("kt1: timecodes shown %llu of %llu received, repaint interval %s\n",
                    static_cast<unsigned long long>(app.mainWindow().timecodesShown()),
                    static_cast<unsigned long long>(app.analyser().position().changes() - fast -
                                                    app.mainWindow().timecodesWaiting()),
                    repaint);
        std::printf("kt1: timecodes skipped as they came faster than the frame rate: %llu\n",
                    static_cast<unsigned long long>(fast));
    }
    return exitStatus;
}
