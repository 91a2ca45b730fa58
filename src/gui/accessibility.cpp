#include "gui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "gui/grid_view.h"

namespace kt1 {

namespace {

// What exposeControl recorded for a widget. A child object, so that it goes with the widget.
class ControlTraits : public QObject {
  public:
    static constexpr const char* kObjectName = "kt1_accessible_traits";
    explicit ControlTraits(QWidget* control) : QObject(control) {
        setObjectName(QString::fromLatin1(kObjectName));
    }
    ControlKind kind = ControlKind::Button;
    QString name;
    std::function<bool()> lit;
};

const ControlTraits* traitsOf(const QWidget* control) {
    return dynamic_cast<const ControlTraits*>(control->findChild<QObject*>(
        QString::fromLatin1(ControlTraits::kObjectName), Qt::FindDirectChildrenOnly));
}

// "&" marks the access key and "&&" stands for one "&".
QString withoutAccessMarks(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString nameOf(const QWidget* control, const ControlTraits* traits) {
    if (traits && !traits->name.isEmpty()) return traits->name;
    if (!control->accessibleName().isEmpty()) return control->accessibleName();
    for (const char* property : {"Caption", "text"}) {
        const QString caption = withoutAccessMarks(control->property(property).toString());
        if (!caption.trimmed().isEmpty()) return caption;
    }
    return control->objectName();
}

QString descriptionOf(const QWidget* control) {
    return control->accessibleDescription().isEmpty() ? control->toolTip()
                                                      : control->accessibleDescription();
}

bool litOf(const QWidget* control, const ControlTraits* traits) {
    if (traits && traits->lit) return traits->lit();
    const QVariant lit = control->property("Lit");
    return lit.isValid() ? lit.toBool() : control->isVisible();
}

// A left click as the mouse gives it: press and release in the middle of the control.
void leftClick(QWidget* control) {
    const QPointer<QWidget> guard(control);
    const QPointF local(control->width() / 2.0, control->height() / 2.0);
    const QPointF global = control->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(control, &press);
    if (!guard) return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(control, &release);
}

class ControlAccessible : public QAccessibleWidget {
  public:
    explicit ControlAccessible(QWidget* control) : QAccessibleWidget(control) {}

    QAccessible::Role role() const override {
        switch (kind()) {
            case ControlKind::Button:
                return QAccessible::Button;
            case ControlKind::Chart:
                return QAccessible::Chart;
            default:
                return QAccessible::CheckBox;
        }
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return nameOf(widget(), traits());
            case QAccessible::Description:
                return descriptionOf(widget());
            default:
                return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (kind() == ControlKind::Toggle || kind() == ControlKind::Lamp) {
            s.checkable = true;
            s.checked = litOf(widget(), traits());
        }
        if (kind() == ControlKind::Lamp || kind() == ControlKind::Chart) s.readOnly = true;
        // A lit button held down.
        if (widget()->property("Timedout").toBool()) s.pressed = true;
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (kind() == ControlKind::Toggle) names << toggleAction();
        if (clickable()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        const bool clicks = (action == pressAction() && clickable()) ||
                            (action == toggleAction() && kind() == ControlKind::Toggle);
        if (!clicks) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // A disabled control ignores the mouse; so does its action.
        if (widget()->isEnabled()) leftClick(widget());
    }

  private:
    const ControlTraits* traits() const { return traitsOf(widget()); }
    ControlKind kind() const {
        const ControlTraits* t = traits();
        return t ? t->kind : ControlKind::Button;
    }
    bool clickable() const {
        return kind() == ControlKind::Button || kind() == ControlKind::Toggle;
    }
};

class GridAccessible;

// One cell of a grid. It holds only its place: the text is the engine's, read when asked.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    GridCellAccessible(GridView* view, int row, int col) : view_(view), row_(row), col_(col) {}

    GridView* view() const { return view_; }
    int row() const { return row_; }
    int col() const { return col_; }

    bool isValid() const override {
        return view_ && row_ < view_->rowCount() && col_ < view_->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
        return latin1(view_->liveText(row_, col_));
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect cell = view_->cellRect(row_, col_);
        return {view_->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }

    QAccessible::Role role() const override {
        if (isValid() && row_ < view_->headerRows()) return QAccessible::ColumnHeader;
        if (isValid() && col_ < view_->headerCols()) return QAccessible::RowHeader;
        return QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        if (!isValid() || !view_->isVisible())
            s.invisible = true;
        else if (!view_->viewport()->rect().intersects(view_->cellRect(row_, col_)))
            s.offscreen = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override { return isValid() ? col_ - view_->headerCols() : -1; }
    int rowIndex() const override { return isValid() ? row_ - view_->headerRows() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    GridAccessible* grid() const;

    QPointer<GridView> view_;
    int row_;
    int col_;
};

// A grid as a table: the header rows and columns are header cells, the rest its rows and
// columns. Cell interfaces are made when a client first asks for them and kept, so a client
// that walks the table costs one small object per cell once, and a refresh costs nothing.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit GridAccessible(GridView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~GridAccessible() override {
        for (const QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
    }

    GridView* view() const { return static_cast<GridView*>(widget()); }

    // A cell by its place in the whole grid, headers included; null outside it.
    QAccessibleInterface* gridCell(int row, int col) const {
        const GridView* v = view();
        if (row < 0 || col < 0 || row >= v->rowCount() || col >= v->columnCount()) return nullptr;
        const int index = row * v->columnCount() + col;
        if (const auto it = cells_.constFind(index); it != cells_.cend()) {
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*it)) return cell;
        }
        auto* cell = new GridCellAccessible(view(), row, col);
        cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return nameOf(widget(), nullptr);
            case QAccessible::Description:
                return descriptionOf(widget());
            default:
                return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override { return view()->rowCount() * view()->columnCount(); }
    QAccessibleInterface* child(int index) const override {
        const int cols = view()->columnCount();
        return index < 0 || cols == 0 ? nullptr : gridCell(index / cols, index % cols);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* cell = dynamic_cast<const GridCellAccessible*>(child);
        if (!cell || cell->view() != view()) return -1;
        return cell->row() * view()->columnCount() + cell->col();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view()->viewport()->rect().contains(at)) return nullptr;
        for (int r = 0; r < view()->rowCount(); ++r)
            for (int c = 0; c < view()->columnCount(); ++c)
                if (view()->cellRect(r, c).contains(at)) return gridCell(r, c);
        return nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The table proper: rows and columns below and right of the headers.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0) return nullptr;
        return gridCell(row + view()->headerRows(), column + view()->headerCols());
    }
    int rowCount() const override { return view()->rowCount() - view()->headerRows(); }
    int columnCount() const override { return view()->columnCount() - view()->headerCols(); }
    QString columnDescription(int column) const override {
        QStringList parts;
        for (int r = 0; r < view()->headerRows(); ++r)
            parts << latin1(view()->liveText(r, column + view()->headerCols())).trimmed();
        return parts.join(QLatin1Char(' ')).trimmed();
    }
    QString rowDescription(int row) const override {
        QStringList parts;
        for (int c = 0; c < view()->headerCols(); ++c)
            parts << latin1(view()->liveText(row + view()->headerRows(), c)).trimmed();
        return parts.join(QLatin1Char(' ')).trimmed();
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

  private:
    mutable QHash<int, QAccessible::Id> cells_;
};

GridAccessible* GridCellAccessible::grid() const {
    return view_
               ? dynamic_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(view_.data()))
               : nullptr;
}

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const {
    QList<QAccessibleInterface*> headers;
    if (GridAccessible* g = grid(); g && row_ >= view_->headerRows())
        for (int r = 0; r < view_->headerRows(); ++r) headers << g->gridCell(r, col_);
    return headers;
}

QList<QAccessibleInterface*> GridCellAccessible::rowHeaderCells() const {
    QList<QAccessibleInterface*> headers;
    if (GridAccessible* g = grid(); g && col_ >= view_->headerCols())
        for (int c = 0; c < view_->headerCols(); ++c) headers << g->gridCell(row_, c);
    return headers;
}

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* grid = qobject_cast<GridView*>(widget)) return new GridAccessible(grid);
    if (traitsOf(widget)) return new ControlAccessible(widget);
    return nullptr;
}

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void exposeControl(QWidget* control, ControlKind kind, const QString& name,
                   std::function<bool()> lit) {
    installFactory();
    auto* traits = const_cast<ControlTraits*>(traitsOf(control));
    if (!traits) traits = new ControlTraits(control);
    traits->kind = kind;
    traits->name = name;
    traits->lit = std::move(lit);
}

void exposeGrid(GridView*) {
    installFactory();
}

}  // namespace kt1
