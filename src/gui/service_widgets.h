#pragma once

#include <QString>

class QWidget;

namespace kt1 {

class TQxeButton;

// A lit button of the service windows that toggles: lime when lit, a screen reader hears it as
// a toggle with its state.
TQxeButton* serviceToggle(const QString& name, const QString& caption, QWidget* parent);

}  // namespace kt1
