#include "gui/start_options.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <string>

#include "engine/app/settings.h"
#include "links/host_port.h"
#include "metrics/link_metrics.h"

namespace kt1 {

const char* const kKt1Usage =
    "usage: kt1 [NUMBER | DEVICE-PATH] [--tcp HOST[:PORT]] [--udp HOST[:PORT]]\n"
    "           [--tap DEV1,DEV2] [--home DIR] [--xmega-map FILE] [--record FILE]\n"
    "       kt1 --replay FILE [--speed X] [--home DIR]\n"
    "       (and the diagnostic options below)\n"
    "The desktop analyser of the 9-pin machine-control protocol.\n"
    "  NUMBER         serial port: 1-16 /dev/ttyUSB0-15, 17-32 /dev/ttyACM0-15,\n"
    "                 33-50 /dev/ttyS0-17 (default: the saved port)\n"
    "  DEVICE-PATH    a serial device for this run (a pseudo-terminal, /dev/serial/by-id/...)\n"
    "  --tcp HOST[:PORT]  connect to the interface over TCP at start (serial stays closed)\n"
    "  --udp HOST[:PORT]  take the interface's UDP datagrams at start (serial stays closed)\n"
    "  --tap DEV1,DEV2    two plain serial receivers on the link's wire pairs: the\n"
    "                 controller's transmit, then the machine's (see docs/tap.md)\n"
    "  --home DIR     folder of the settings, traces and documents\n"
    "  --xmega-map FILE  the interface's XMega symbol map\n"
    "                 (default /atmel/prog/xmega/xmega.map)\n"
    "  --record FILE  record every read of the link to FILE (pcapng) from the start\n"
    "  --replay FILE  replay a capture (pcapng or raw) instead of a live link\n"
    "  --speed X      replay X times faster than recorded (0: as fast as possible)\n"
    "  --metrics [ADDR:]PORT  serve the link's figures for Prometheus at /metrics on ADDR\n"
    "                 (127.0.0.1) while kt1 runs (docs/monitoring.md)\n"
    "  --name NAME    the metrics' link label (default: the link given, or kt1)\n"
    "  --help, --version  print the options, or the version, and exit\n"
    "Diagnostics:\n"
    "  --quit-after SECONDS  close the window after this long\n"
    "  --grab FILE.png       save a picture of the window before it closes\n"
    "  --state FILE.json     write the tables and displays on exit\n"
    "  --stats               print frames, frames per second, CPU time and repaints on exit\n"
    "  --click NAME[@SECONDS]        press the button or menu item of that name, at start or\n"
    "                                SECONDS after it\n"
    "  --enter NAME=TEXT[@SECONDS]   type TEXT into the field of that name\n";

namespace {

// Numbers on the command line are decimal digits and nothing else: no sign, blank, base prefix,
// exponent or "inf", which the library's conversions would take ("0x10", " 5", "1e3").
bool decimalDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= u'0' && c.unicode() <= u'9';
    });
}

// Digits with an optional fraction: "2", "0.5".
std::optional<double> decimalNumber(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QStringView t(text);
    if (dot < 0 ? !decimalDigits(t) : !decimalDigits(t.left(dot)) || !decimalDigits(t.mid(dot + 1)))
        return std::nullopt;
    return text.toDouble();
}

// "OPTION needs WHAT", and the text given when there was one.
QString needs(const QString& option, const char* what, bool given, const QString& text) {
    QString message = option + QStringLiteral(" needs ") + QLatin1String(what);
    if (given) message += QStringLiteral(", not '") + text + QLatin1Char('\'');
    return message;
}

bool parseTarget(const QString& text, LinkTarget& target) {
    const std::optional<HostPort> given = parseHostPort(text.toStdString(), BareText::Host);
    if (!given) return false;
    target.host = QString::fromStdString(given->host);
    target.port = given->hasPort() ? given->port : 0;
    return true;
}

// NAME[@SECONDS] or NAME=TEXT[@SECONDS].
bool parseStep(const QString& text, bool enter, ScriptStep& step) {
    QString body = text;
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    step.atMs = 0;
    if (at >= 0) {
        const std::optional<double> seconds = decimalNumber(text.mid(at + 1));
        if (!seconds || *seconds > 1e6) return false;
        step.atMs = static_cast<int>(*seconds * 1000);
        body = text.left(at);
    }
    step.enter = enter;
    if (enter) {
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        if (eq <= 0) return false;
        step.name = body.left(eq);
        step.text = body.mid(eq + 1);
    } else {
        step.name = body;
    }
    return !step.name.isEmpty();
}

}  // namespace

QString parseStartOptions(const QStringList& args, StartOptions& o) {
    bool speedGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option never takes the next option as its value: `--tcp --quit-after 2` lacks the
        // host.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size() || args[i + 1].startsWith(QLatin1String("--"))) return false;
            out = args[++i];
            return true;
        };
        QString v;
        bool given = false;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--tcp") || a == QLatin1String("--udp")) {
            LinkTarget t;
            if (!(given = value(v)) || !parseTarget(v, t))
                return needs(a, "HOST[:PORT], PORT 1 to 65535 in decimal digits", given, v);
            // The settings keep 16 characters: a longer name would be cut into another one.
            if (t.host.size() > static_cast<qsizetype>(Settings::kAddressMax)) {
                return a + QStringLiteral(": \"") + t.host + QStringLiteral("\" is longer than ") +
                       QString::number(Settings::kAddressMax) +
                       QStringLiteral(" characters; give its address instead");
            }
            (a == QLatin1String("--tcp") ? o.tcp : o.udp) = t;
        } else if (a == QLatin1String("--tap")) {
            const QStringList devices = value(v) ? v.split(QLatin1Char(',')) : QStringList();
            if (devices.size() != 2 || devices[0].isEmpty() || devices[1].isEmpty())
                return QStringLiteral("--tap needs DEV1,DEV2");
            o.tap = devices;
        } else if (a == QLatin1String("--home")) {
            if (!value(v) || v.isEmpty()) return QStringLiteral("--home needs a folder");
            o.home = v;
        } else if (a == QLatin1String("--metrics")) {
            std::string listen;
            const std::string wrong =
                value(v) ? parseMetricsAddress(v.toStdString(), listen) : "--metrics needs a port";
            if (!wrong.empty()) return QString::fromStdString(wrong);
            o.metrics = QString::fromStdString(listen);
        } else if (a == QLatin1String("--name")) {
            if (!value(v) || v.isEmpty()) return QStringLiteral("--name needs a name");
            o.metricsName = v;
        } else if (a == QLatin1String("--xmega-map")) {
            if (!value(v) || v.isEmpty()) return QStringLiteral("--xmega-map needs a file");
            o.xmegaMap = v;
        } else if (a == QLatin1String("--record") || a == QLatin1String("--replay")) {
            if (!value(v) || v.isEmpty()) return a + QStringLiteral(" needs a file name");
            (a == QLatin1String("--record") ? o.recordPath : o.replayPath) = v;
        } else if (a == QLatin1String("--speed")) {
            const std::optional<double> speed =
                (given = value(v)) ? decimalNumber(v) : std::nullopt;
            if (!speed || *speed > 1e6) {
                return needs(a, "a factor in decimal (2, 0.5): 0 (as fast as possible) or above",
                             given, v);
            }
            o.replaySpeed = *speed;
            speedGiven = true;
        } else if (a == QLatin1String("--quit-after")) {
            const std::optional<double> seconds =
                (given = value(v)) ? decimalNumber(v) : std::nullopt;
            if (!seconds || *seconds <= 0 || *seconds > 1e6)
                return needs(a, "seconds above 0 in decimal (2, 0.5)", given, v);
            o.quitAfterMs = static_cast<int>(*seconds * 1000);
        } else if (a == QLatin1String("--grab") || a == QLatin1String("--state")) {
            if (!value(v) || v.isEmpty()) return a + QStringLiteral(" needs a file name");
            (a == QLatin1String("--grab") ? o.grabPath : o.statePath) = v;
        } else if (a == QLatin1String("--stats")) {
            o.stats = true;
        } else if (a == QLatin1String("--click") || a == QLatin1String("--enter")) {
            const bool enter = a == QLatin1String("--enter");
            ScriptStep step;
            if (!(given = value(v)) || !parseStep(v, enter, step))
                return needs(a,
                             enter ? "NAME=TEXT[@SECONDS], SECONDS in decimal (2, 0.5)"
                                   : "NAME[@SECONDS], SECONDS in decimal (2, 0.5)",
                             given, v);
            o.steps.push_back(step);
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option ") + a;
        } else if (!o.portArgument) {
            o.portArgument = a;
        } else {
            return QStringLiteral("only one serial port can be given: ") + a;
        }
    }
    if (speedGiven && o.replayPath.isEmpty()) return QStringLiteral("--speed needs --replay FILE");
    if (!o.replayPath.isEmpty() && (o.tcp || o.udp || o.portArgument)) {
        return QStringLiteral("--replay takes the place of a live link: no port, --tcp or --udp");
    }
    return {};
}

QString resolveProgramFolder(const QString& executableFolder, const QString& home) {
    QString folder;
    if (!home.isEmpty()) {
        folder = QDir(home).absolutePath();
    } else if (QFileInfo(executableFolder).isWritable()) {
        folder = executableFolder;
    } else {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/kt1");
    }
    QDir().mkpath(folder);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

std::optional<int> strToInt(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    int value = 0;
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toInt(&ok, 16);
    else
        value = t.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

QString notValidInteger(const QString& text) {
    return QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value");
}

}  // namespace kt1
