#pragma once

#include <memory>
#include <vector>

namespace kt1 {

class Kt1Window;
class Tkt1f;
struct WindowParts;

// One item of the View menu: its objectName, its caption and what choosing it does to its
// window.
struct ViewMenuItem {
    const char* name;
    const char* caption;
    void (*chosen)(Kt1Window& window, Tkt1f& main);
};

// One window of the View menu: how it is made (from the parts every window gets, and the main
// window, which some belong to) and its items, in the menu's order.
struct WindowRow {
    std::unique_ptr<Kt1Window> (*create)(const WindowParts& parts, Tkt1f& main);
    std::vector<ViewMenuItem> items;
};

// Every window of the View menu, in the menu's order: a new window is one row here.
const std::vector<WindowRow>& windowTable();

// Makes every window of the table, each created once for the whole run, and adds its items to
// the main window's View menu.
std::vector<std::unique_ptr<Kt1Window>> createWindows(const WindowParts& parts, Tkt1f& main);

}  // namespace kt1
