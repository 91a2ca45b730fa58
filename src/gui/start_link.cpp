#include "gui/start_link.h"

#include <optional>

#include "engine/app/analyser.h"
#include "engine/app/settings_store.h"
#include "gui/desktop_host.h"
#include "gui/links.h"

namespace kt1 {

StartLink::Shown StartLink::open(bool firstShow) {
    Shown shown;
    if (!options_.replayPath.isEmpty()) {
        shown.title = true;
        return shown;
    }
    if (options_.tcp || options_.udp) {
        // A network run: that link is selected and the serial port stays closed.
        if (firstShow) {
            if (options_.tcp) links_.Ethernet1Click();
            if (options_.udp) links_.UDP1Click();
        }
        shown.title = true;
        return shown;
    }
    if (!options_.tap.isEmpty()) {
        // A tap run: two plain receivers instead of the interface; the serial port stays closed.
        if (firstShow) {
            QString error;
            if (!links_.openTap(options_.tap[0], options_.tap[1], error))
                host_.showMessage(error.toStdString());
        }
        shown.title = true;
        return shown;
    }
    if (links_.serial().isOpen()) return shown;
    std::optional<int> inUse;
    if (options_.portArgument && firstShow) {
        const QString& arg = *options_.portArgument;
        if (arg.startsWith(QLatin1Char('/'))) {
            inUse = links_.openSerialDevice(arg);
        } else if (bool ok = false; arg.trimmed().toInt(&ok, 10), ok) {
            inUse = links_.OpenSerialPort(arg.trimmed().toInt());
        } else {
            host_.showMessage(notValidInteger(arg).toStdString());
            return shown;
        }
    } else {
        inUse = links_.OpenSerialPort(settings_.record().serialPort());
    }
    if (!inUse) return shown;
    shown.portCaption = links_.portCaption();
    links_.applyDtr(analyser_.shownWindows().machineControl());
    shown.title = true;
    return shown;
}

}  // namespace kt1
