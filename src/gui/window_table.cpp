#include "gui/window_table.h"

#include <QAction>
#include <QMenu>

#include "engine/service/service_windows.h"
#include "gui/data_window.h"
#include "gui/dd35_window.h"
#include "gui/macro_keyboard.h"
#include "gui/main_window.h"
#include "gui/status_window.h"
#include "gui/timing_window.h"
#include "gui/view_item.h"
#include "gui/xmega_window.h"

namespace kt1 {

namespace {

// A window of its own, hidden until chosen.
template <class W>
std::unique_ptr<Kt1Window> own(const WindowParts& parts, Tkt1f&) {
    return std::make_unique<W>(parts);
}

// A window that belongs to the main window: it goes with it.
template <class W>
std::unique_ptr<Kt1Window> ofMain(const WindowParts& parts, Tkt1f& main) {
    return std::make_unique<W>(parts, &main);
}

// Shown when hidden, raised when covered, hidden when in view.
void toggle(Kt1Window& window, Tkt1f& main) {
    viewItemChosen(&window, &main);
}

template <int Tag>
void openStatus(Kt1Window& window, Tkt1f&) {
    static_cast<TStatusf&>(window).openFromMenu(Tag);
}

std::unique_ptr<Kt1Window> macroKeyboard(const WindowParts& parts, Tkt1f&) {
    return std::make_unique<TMacroF>(parts, parts.services.macroLamps());
}

void chooseMacro(Kt1Window&, Tkt1f& main) {
    main.MacroKClick();
}

}  // namespace

const std::vector<WindowRow>& windowTable() {
    static const std::vector<WindowRow> rows{
        {macroKeyboard, {{"Macro1", "Macro", chooseMacro}}},
        {ofMain<TimingWindow>, {{"Timing1", "Timing", toggle}}},
        {own<Tdataf>, {{"Data1", "Data", toggle}}},
        {own<TStatusf>,
         {{"QXPozTallyStatus1", "GQ Poz+ Tally+Status", openStatus<0>},
          {"ZMpoztallyS9status1", "ZM Poz=Tally+Status", openStatus<1>}}},
        {own<TXmegaf>, {{"XMega1", "XMega", toggle}}},
        {own<TDD35F>, {{"dd351", "dd35", toggle}}},
    };
    return rows;
}

std::vector<std::unique_ptr<Kt1Window>> createWindows(const WindowParts& parts, Tkt1f& main) {
    std::vector<std::unique_ptr<Kt1Window>> windows;
    QMenu* view = main.viewMenu();
    for (const WindowRow& row : windowTable()) {
        std::unique_ptr<Kt1Window> window = row.create(parts, main);
        for (const ViewMenuItem& item : row.items) {
            QAction* action = view->addAction(QString::fromLatin1(item.caption));
            action->setObjectName(QString::fromLatin1(item.name));
            Kt1Window* w = window.get();
            auto chosen = item.chosen;
            QObject::connect(action, &QAction::triggered, w,
                             [w, chosen, &main] { chosen(*w, main); });
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

}  // namespace kt1
