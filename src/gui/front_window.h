#pragma once

class QWidget;

namespace kt1 {

// The window a question belongs to: the active window of the program when there is one (the
// one the user is looking at, perhaps a window that stays on top), else `fallback`.
QWidget* frontWindow(QWidget* fallback);

// Called on a dialog or message box about to be shown: while a window of the program that
// stays on top is shown, the dialog stays on top as well, so that no window hides the question
// the user must answer; otherwise it is an ordinary window again.
void liftAboveStayOnTop(QWidget* dialog);

// Called on a window the user opens or brings forward: an ordinary window opened after one that
// stays on top goes above it (it stays on top itself while such a window is shown), as the
// user who opened it last expects. Windows that stay on top by design keep it.
void liftOpenedWindow(QWidget* window);
// Whether the window stays on top of its own kind, not for having been lifted.
bool staysOnTopByDesign(const QWidget* window);

}  // namespace kt1
