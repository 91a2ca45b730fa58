#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace kt1 {

// The rectangle moved (and, when larger, shrunk) so that it lies inside `area`.
QRect fitInside(const QRect& wanted, const QRect& area);

// Shows a tool window with its frame's top-left corner at `preferred`, or as near to it as
// keeps the whole window on the screen that holds `preferred`.
void showFullyVisible(QWidget* window, const QPoint& preferred);

}  // namespace kt1
