#include "gui/macro_keyboard.h"

#include <QCloseEvent>
#include <QGridLayout>

#include "engine/control/control_commands.h"
#include "engine/control/macro_keys.h"
#include "engine/service/macro_lamps.h"
#include "gui/panel_button.h"

namespace kt1 {

namespace {

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
constexpr QSize kLampSize(40, 8);

}  // namespace

TMacroF::TMacroF(const WindowParts& parts, const MacroLamps& lamps, QWidget* parent)
    : Kt1Window(parts, Qt::Tool | Qt::WindowStaysOnTopHint, parent),
      control_(parts.control),
      lamps_(lamps) {
    setObjectName(QStringLiteral("MacroF"));
    setWindowTitle(QStringLiteral("Macro Keyboard"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    // Record keys in the upper row, "A" to "Chase" below, each under its lamp.
    for (size_t i = 0; i < kMacroKeys.size(); ++i) {
        const MacroKey& k = kMacroKeys[i];
        const bool record = k.number >= 8;
        const int col = k.number % 8;
        const int row = record ? 0 : 2;
        const bool bank = k.number == 5 || k.number == 6;
        const QString name = QString::fromLatin1(k.lamp);
        const QString spoken = QString::fromLatin1(k.caption) + QStringLiteral(" lamp");
        TQxeButton* led = record ? barLamp(name, spoken, kLime, kRed, 3, kLampSize, this)
                          : bank ? barLamp(name, spoken, kRed, kRed, 1, kLampSize, this)
                                 : barLamp(name, spoken, kLime, kGreen, 1, kLampSize, this);
        leds_[k.number] = led;
        grid->addWidget(led, row, col, Qt::AlignHCenter | Qt::AlignBottom);
        auto* key =
            new PanelButton(QString::fromLatin1(k.caption), QString::fromLatin1(k.name), this);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        const uint8_t number = k.number;
        connect(key, &QPushButton::clicked, this, [this, number] { control_.macroKey(number); });
        grid->addWidget(key, row + 1, col);
    }
    refresh();
    refreshWhileSeen();
}

void TMacroF::refresh() {
    for (int n = 1; n <= 8; ++n) {
        leds_[static_cast<size_t>(n - 1)]->setVisible(lamps_.macroLed(n));
        leds_[static_cast<size_t>(n + 7)]->setVisible(lamps_.recLed(n));
    }
}

void TMacroF::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    control_.setMacroShown(true);
    refresh();
}

void TMacroF::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) control_.setMacroShown(false);
}

void TMacroF::closeEvent(QCloseEvent* event) {
    event->accept();  // hidden, never destroyed
}

}  // namespace kt1
