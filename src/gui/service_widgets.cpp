#include "gui/service_widgets.h"

#include "gui/accessibility.h"
#include "gui/qxe_button.h"

namespace kt1 {

TQxeButton* serviceToggle(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new TQxeButton(caption, parent);
    b->setObjectName(name);
    b->Colors().setColor(TQXColors::Fill_Lit, QColor(0, 255, 0));
    exposeControl(b, ControlKind::Toggle);
    return b;
}

}  // namespace kt1
