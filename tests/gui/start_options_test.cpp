// kt1's command line: the numbers it takes.

#include "gui/start_options.h"

#include <QTest>

namespace kt1 {
namespace {

class StartOptionsTest : public QObject {
    Q_OBJECT

  private slots:
    void numbersAreDecimalDigitsWithoutBlanksAndNeverEmpty_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");  // part of the message; empty when the line is good
        const auto row = [](const char* name, const QStringList& args, const char* error) {
            QTest::newRow(name) << args << QString::fromUtf8(error);
        };
        row("port", {"--tcp", "host:4000"}, "");
        row("highest port", {"--udp", "host:65535"}, "");
        row("no port", {"--tcp", "host"}, "");
        row("port in hex", {"--tcp", "host:0x10"},
            "--tcp needs HOST[:PORT], PORT 1 to 65535 in decimal digits, not 'host:0x10'");
        row("port after a blank", {"--tcp", "host: 4000"}, "not 'host: 4000'");
        row("port before a blank", {"--udp", "host:4000 "}, "--udp needs");
        row("port with a sign", {"--tcp", "host:+4000"}, "--tcp needs");
        row("empty port", {"--tcp", "host:"}, "--tcp needs");
        row("port too high", {"--tcp", "host:65536"}, "--tcp needs");
        row("port past an int", {"--tcp", "host:99999999999"}, "--tcp needs");
        row("no target", {"--tcp"}, "--tcp needs HOST[:PORT], PORT 1 to 65535 in decimal digits");
        row("next option for a target", {"--tcp", "--quit-after", "2"},
            "--tcp needs HOST[:PORT], PORT 1 to 65535 in decimal digits");
        row("next option for a file", {"--state", "--stats"}, "--state needs a file name");
        row("sixteen-character host", {"--tcp", "interface-12.lan:4000"}, "");
        row("host the settings would cut", {"--udp", "no-such-host.invalid:5000"},
            "--udp: \"no-such-host.invalid\" is longer than 16 characters; give its address "
            "instead");
        row("seconds", {"--quit-after", "2.5"}, "");
        row("seconds in hex", {"--quit-after", "0x10"},
            "--quit-after needs seconds above 0 in decimal (2, 0.5), not '0x10'");
        row("seconds after a blank", {"--quit-after", " 5"}, "not ' 5'");
        row("seconds before a blank", {"--quit-after", "5 "}, "--quit-after needs");
        row("empty seconds", {"--quit-after", ""}, "not ''");
        row("seconds with an exponent", {"--quit-after", "1e3"}, "--quit-after needs");
        row("infinite seconds", {"--quit-after", "inf"}, "--quit-after needs");
        row("seconds with a sign", {"--quit-after", "+5"}, "--quit-after needs");
        row("seconds without a whole part", {"--quit-after", ".5"}, "--quit-after needs");
        row("no seconds", {"--quit-after", "0"}, "--quit-after needs");
        row("speed 0", {"--replay", "f", "--speed", "0"}, "");
        row("speed a quarter", {"--replay", "f", "--speed", "0.25"}, "");
        row("speed not a number", {"--replay", "f", "--speed", "nan"}, "--speed needs a factor");
        row("speed after a blank", {"--replay", "f", "--speed", " 2"}, "not ' 2'");
        row("speed with an exponent", {"--replay", "f", "--speed", "2e0"}, "--speed needs");
        row("click later", {"--click", "Button1@1.5"}, "");
        row("click after a blank", {"--click", "Button1@ 1"},
            "--click needs NAME[@SECONDS], SECONDS in decimal");
        row("enter at hex seconds", {"--enter", "Edit1=ab@0x2"},
            "--enter needs NAME=TEXT[@SECONDS]");
        row("enter at empty seconds", {"--enter", "Edit1=ab@"}, "--enter needs");
    }

    void numbersAreDecimalDigitsWithoutBlanksAndNeverEmpty() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        StartOptions o;
        const QString got = parseStartOptions(args, o);
        QVERIFY2(error.isEmpty() ? got.isEmpty() : got.contains(error), qPrintable(got));
    }

    void numbersGivenAreTakenAsWritten() {
        StartOptions o;
        QVERIFY(
            parseStartOptions({"--tcp", "h:4001", "--quit-after", "2.5", "--click", "B@0.25"}, o)
                .isEmpty());
        QCOMPARE(o.tcp->port, 4001);
        QCOMPARE(o.quitAfterMs, 2500);
        QCOMPARE(o.steps.at(0).atMs, 250);
    }
};

}  // namespace
}  // namespace kt1

QTEST_MAIN(kt1::StartOptionsTest)
#include "start_options_test.moc"
