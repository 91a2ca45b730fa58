// Time from a press of the machine-control panel's "&>" to the last byte of its frame on the
// serial port: kt1 as a whole (window, engine, serial link) on a pseudo-terminal, offscreen,
// with the polling timer stopped so that only the pressed frame crosses.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "gui/desktop_host.h"
#include "gui/kt1_app.h"
#include "gui/machine_control_window.h"
#include "gui/main_window.h"

namespace {

using namespace kt1;

void pressToLastByte(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QTemporaryDir home;
    StartOptions options;
    options.portArgument = QString::fromLatin1(name);
    options.home = home.path();
    Kt1App app(options, std::make_unique<DesktopHost>(), home.path(), QStringLiteral("kt1"));
    app.mainWindow().show();
    app.mainWindow().cmdenab();
    app.mainWindow().findChild<QAction*>(QStringLiteral("Video1"))->trigger();
    auto* play = app.machineControl().findChild<QPushButton*>(QStringLiteral("Play"));
    char buffer[64];
    QTest::qWait(100);
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
    for (auto _ : state) {
        QTest::mouseClick(play, Qt::LeftButton);
        ssize_t got = 0;
        while (got < 3) {
            QCoreApplication::processEvents();
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) got += n;
        }
    }
    ::close(master);
    ::close(slave);
}
BENCHMARK(pressToLastByte)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
