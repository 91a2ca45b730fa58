// What the live grids cost on the desktop: a refresh with nothing and with one cell changed,
// with and without an assistive technology listening, and a client reading a whole table
// through the accessibility interface (the texts come from the engine when asked).
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/grid_view.h"

namespace {

using kt1::GridView;

constexpr int kRows = 200;  // about the short-command table
constexpr int kCols = 9;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "grid_view_gui_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
}

struct Table {
    std::vector<std::string> cells;
    GridView view;
    Table()
        : cells(static_cast<size_t>(kRows * kCols), std::string("00")),
          view(
              kRows, kCols, [this](int r, int c) { return std::string_view(cell(r, c)); }, 1, 0) {
        view.resize(600, 400);
        view.show();
    }
    std::string& cell(int r, int c) { return cells[static_cast<size_t>(r * kCols + c)]; }
};

void refreshes(benchmark::State& state, bool change, bool listening) {
    ensureApplication();
    Table table;
    QAccessible::setActive(listening);
    int n = 0;
    for (auto _ : state) {
        if (change) table.cell(5, 3) = (++n & 1) ? "12" : "34";
        benchmark::DoNotOptimize(table.view.refresh());
    }
    QAccessible::setActive(false);
}

void BM_GridRefreshNothingChanged(benchmark::State& state) {
    refreshes(state, false, false);
}
void BM_GridRefreshOneCellChanged(benchmark::State& state) {
    refreshes(state, true, false);
}
void BM_GridRefreshOneCellChangedWhileListened(benchmark::State& state) {
    refreshes(state, true, true);
}

void BM_AccessibleTableReadWhole(benchmark::State& state) {
    ensureApplication();
    Table table;
    QAccessibleTableInterface* iface =
        QAccessible::queryAccessibleInterface(&table.view)->tableInterface();
    for (auto _ : state) {
        qsizetype chars = 0;
        for (int r = 0; r < iface->rowCount(); ++r)
            for (int c = 0; c < iface->columnCount(); ++c)
                chars += iface->cellAt(r, c)->text(QAccessible::Name).size();
        benchmark::DoNotOptimize(chars);
    }
    state.counters["cells"] = double((kRows - 1) * kCols);
}

}  // namespace

BENCHMARK(BM_GridRefreshNothingChanged);
BENCHMARK(BM_GridRefreshOneCellChanged);
BENCHMARK(BM_GridRefreshOneCellChangedWhileListened);
BENCHMARK(BM_AccessibleTableReadWhole)->Unit(benchmark::kMicrosecond);
