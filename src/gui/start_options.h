#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kt1 {

// A link given on the command line for this run: HOST[:PORT]; port 0 keeps the configured one.
struct LinkTarget {
    QString host;
    int port = 0;
};

// A control to press or a field to fill by objectName, at a time after start (diagnostics).
struct ScriptStep {
    QString name;
    QString text;  // for a field: the text it takes
    bool enter = false;
    int atMs = 0;
};

// What the command line of kt1 asks for.
struct StartOptions {
    // The number or device path of the serial port, when one is given.
    std::optional<QString> portArgument;
    std::optional<LinkTarget> tcp;
    std::optional<LinkTarget> udp;
    // Two plain serial receivers on the link's wire pairs (controller's, machine's), read
    // instead of an analyser interface.
    QStringList tap;
    QString home;
    QString xmegaMap = QStringLiteral("/atmel/prog/xmega/xmega.map");
    bool help = false;
    bool version = false;
    // Serve the link's metrics for Prometheus at this address (checked); their link label.
    QString metrics;
    QString metricsName;

    // Captures: record every read of the link from the start; replay a capture instead of a
    // live link, `replaySpeed` times its pace (0: as fast as possible).
    QString recordPath;
    QString replayPath;
    double replaySpeed = 1.0;

    // Diagnostics for scripts and the benchmark.
    int quitAfterMs = 0;  // close the window after this long
    QString grabPath;     // save a picture of the window just before closing
    QString statePath;    // write the analyser's state as JSON on exit
    bool stats = false;   // print frames, frames per second, CPU time and repaints on exit
    std::vector<ScriptStep> steps;  // --click and --enter, in the order given
};

extern const char* const kKt1Usage;

// Parses the arguments after the program name; an empty text, or what is wrong.
QString parseStartOptions(const QStringList& args, StartOptions& options);

// The folder for settings, traces and documents, with its trailing "/": --home when given,
// else the executable's folder when it is writable, else the per-user data folder.
QString resolveProgramFolder(const QString& executableFolder, const QString& home);

// A whole number as the user types it: decimal, or hexadecimal after "$"; blanks around it
// are allowed.
std::optional<int> strToInt(const QString& text);
// The message for a text that is not a whole number.
QString notValidInteger(const QString& text);

}  // namespace kt1
