#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <memory>

#include "engine/app/analyser.h"
#include "engine/app/settings.h"
#include "engine/control/controller.h"
#include "engine/health/line_health.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/session/session.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/grid.h"
#include "engine/tables/track_arm.h"
#include "engine/trace/trace_ring.h"
#include "engine/trace/trigger.h"
#include "gui/desktop_host.h"
#include "gui/grid_view.h"
#include "gui/kt1_app.h"
#include "gui/main_window.h"
#include "gui/poll_clock.h"

namespace kt1::test {

// Answers every modal question at once and records what the program asked for, so that no
// test blocks on a dialog, opens a document or starts a program.
class FakeHost : public DesktopHost {
  public:
    QStringList messages;
    QStringList opened;
    QStringList started;
    QStringList queries;
    QStringList edits;
    QStringList modals;
    bool queryAnswer = true;
    std::optional<QString> editAnswer;
    int portChoice = 0;
    int choosersShown = 0;

    void showMessage(const std::string& text) override { messages << QString::fromStdString(text); }
    void openDocument(const std::string& path) override { opened << QString::fromStdString(path); }
    void openInEditor(const std::string& path) override { opened << QString::fromStdString(path); }
    void startProgram(const std::string& path, const std::string& folder) override {
        started << QString::fromStdString(path) + QStringLiteral(" in ") +
                       QString::fromStdString(folder);
    }
    bool query(const QString& caption, const QString& text) override {
        queries << caption + QStringLiteral("|") + text;
        return queryAnswer;
    }
    QString editString(const QString& caption, const QString& prompt,
                       const QString& preset) override {
        edits << caption + QStringLiteral("|") + prompt + QStringLiteral("|") + preset;
        return editAnswer.value_or(preset);
    }
    // The test sets the dialog's fields beforehand; closing it is immediate.
    void runModal(QDialog& dialog) override { modals << dialog.windowTitle(); }
    // A number, or (0) the device path below; a cancelled choice when both are unset.
    SerialPortChoice choosePort(const QList<SerialPortChoice>& ports) override {
        ++choosersShown;
        offered = ports;
        return {portChoice, portChoice ? serialDevicePath(portChoice) : portPath};
    }
    QString portPath;
    QList<SerialPortChoice> offered;
};

// A pseudo-terminal that plays the analyser interface's serial port.
struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLatin1(name);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    void write(const QByteArray& bytes) const {
        [[maybe_unused]] const ssize_t n = ::write(master, bytes.data(), bytes.size());
    }
    QByteArray read() const {
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }
};

// A whole file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

// kt1 in a folder of its own, with a settings file whose port is free, so that tests can run
// side by side.
struct Kt1 {
    QTemporaryDir home;
    Pty pty;
    FakeHost* host = nullptr;
    std::unique_ptr<Kt1App> app;

    QString settingsPath() const { return home.path() + QStringLiteral("/kt1.ini"); }

    void writeSettings(const Settings& s) const {
        std::string error;
        SaveConfig(s, settingsPath().toStdString(), error);
    }
    static Settings defaults() {
        Settings s;
        s.defaultconfig(100, 100);
        s.setTcpPort(freeUdpPort());
        return s;
    }

    // Starts kt1 without showing its window.
    void create(StartOptions options = {}) {
        if (!QFile::exists(settingsPath())) writeSettings(defaults());
        options.home = home.path();
        auto fake = std::make_unique<FakeHost>();
        host = fake.get();
        app =
            std::make_unique<Kt1App>(options, std::move(fake), home.path(), QStringLiteral("kt1"));
    }
    // Starts kt1 on a serial port (usually a pseudo-terminal) and shows its window.
    void start(const QString& port, StartOptions options = {}) {
        options.portArgument = port;
        create(options);
        show();
    }
    // Starts kt1 on its own pseudo-terminal and shows its window.
    void startOnPty(StartOptions options = {}) { start(pty.path, options); }
    void show() {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
    }

    Tkt1f& window() { return app->mainWindow(); }
    Analyser& analyser() { return app->analyser(); }
    Session& session() { return app->session(); }
    QAction* action(const char* name) {
        return window().findChild<QAction*>(QString::fromLatin1(name));
    }
    template <typename T = QWidget>
    T* control(const char* name) {
        return window().findChild<T*>(QString::fromLatin1(name));
    }
    QString cell(const char* grid, int row, int col) {
        const std::string& text = control<GridView>(grid)->cellText(row, col);
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    void feed(const QByteArray& bytes) {
        analyser().receive(reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<size_t>(bytes.size()));
        window().refreshViews();
    }
};

}  // namespace kt1::test
