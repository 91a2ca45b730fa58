#pragma once

// Assistive technology (screen readers, AT-SPI automation) for controls that paint themselves.
//
// Stock Qt widgets (QPushButton, QLabel, QLineEdit, menus, check boxes) describe themselves to
// screen readers and to AT-SPI automation. A widget that paints itself does not: it shows up as
// an empty filler with no name and no role. One call makes it a control like the others:
//
//     exposeControl(lamp, ControlKind::Lamp);                 // lit state from its Lit property
//     exposeControl(picture, ControlKind::Button, "KT-1");    // a picture that acts on a click
//     exposeControl(led, ControlKind::Lamp, "Rec 1 lamp",     // lit state from a function
//                   [this] { return tally_ & 1; });
//
// Kinds:
//   Button  a push button. Its accessible "Press" action is a left click (press and release
//           delivered to the widget), so whatever a click does, the action does.
//   Toggle  a button that switches a state: a check box, checked while lit. "Press" and
//           "Toggle" are a left click.
//   Lamp    a read-only check box, checked while lit; no action.
//   Chart   a picture of figures (a histogram), read-only; its description says what it
//           shows; no action.
//
// Name, in this order: the name given, the widget's accessibleName, its "Caption" or "text"
// property ("&" access-key marks dropped), its objectName (the documented name).
// Description: the widget's accessibleDescription, else its tool tip (the hint).
// Lit: the function given, else the widget's "Lit" property (TQxeButton), else whether the
// widget is shown (a lamp that is hidden while off).
// Everything is read when a client asks, so later changes of caption, hint or state need no
// further call; calling again replaces the kind, name and lit function. Call it right after
// making the widget: Qt keeps the first description it hands out for a widget.
//
// A stock widget that shows no text of its own (a list, a picture in a QLabel, a plain text
// area) needs no call here, only a name: widget->setAccessibleName("Serial ports").
//
// TQxeButton exposes itself as a Button and GridView as a table; an owner calls exposeControl
// on a lit button only to make it a Toggle or a Lamp.

#include <QString>
#include <functional>

class QWidget;

namespace kt1 {

enum class ControlKind { Button, Toggle, Lamp, Chart };

void exposeControl(QWidget* control, ControlKind kind, const QString& name = {},
                   std::function<bool()> lit = {});

class GridView;
// Called by GridView itself: the grid becomes a table whose cells read the engine's texts when
// a client asks, with its header rows and columns as header cells.
void exposeGrid(GridView* grid);

}  // namespace kt1
