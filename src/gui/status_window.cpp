#include "gui/status_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "engine/session/session.h"
#include "gui/accessibility.h"
#include "gui/qxe_button.h"
#include "gui/service_widgets.h"
#include "gui/view_item.h"

namespace kt1 {
namespace {

QLabel* field(const char* name, const char* text, const char* style, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setStyleSheet(QString::fromLatin1(style));
    return l;
}

}  // namespace

TStatusf::TStatusf(const WindowParts& parts, QWidget* parent)
    : Kt1Window(parts, Qt::Tool | Qt::WindowStaysOnTopHint, parent), s_(parts.services) {
    setObjectName(QStringLiteral("Statusf"));
    setWindowTitle(QStringLiteral("QX Position + Tally + Status "));
    auto* top = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    position_ =
        field("Position", " 01:00:00:00*",
              "color: yellow; background: black; font-weight: bold; font-size: 16pt;", this);
    tally2_ = field("Tally2", "Tally", "background: yellow;", this);
    se_ = field("se", "SyncErr", "background: lime;", this);
    id_ = field("id", "ID", "background: lime;", this);
    head->addWidget(position_);
    head->addWidget(tally2_);
    head->addWidget(se_);
    head->addWidget(id_);
    top->addLayout(head);

    auto* groups = new QHBoxLayout;
    static const char* const kGroupNames[] = {"S9Status", "S9Stat2", "S9Stat3", "S9Stat4"};
    for (int byte = 1; byte <= 4; ++byte) {
        auto* box = new QGroupBox(QString::fromLatin1(kGroupNames[byte - 1]), this);
        box->setObjectName(QString::fromLatin1(kGroupNames[byte - 1]));
        auto* grid = new QGridLayout(box);
        grid->setVerticalSpacing(1);
        for (int bit = 7; bit >= 0; --bit) {
            const QString name = QStringLiteral("s%1%2").arg(byte).arg(bit);
            auto* lamp = new TQxeButton(QString::number(bit), box);
            lamp->setObjectName(name);
            lamp->Colors().setColor(TQXColors::Fill_Lit, QColor(0, 255, 0));
            lamp->setFixedSize(18, 16);
            lamp->setTabStop(false);
            QFont f = lamp->font();
            f.setPointSize(7);
            lamp->setFont(f);
            auto* label = new QLabel(box);
            label->setObjectName(name + QStringLiteral("Label"));
            const size_t b = static_cast<size_t>(byte - 1), k = static_cast<size_t>(bit);
            lamps_[b][k] = lamp;
            labels_[b][k] = label;
            exposeControl(lamp, ControlKind::Lamp, name);
            grid->addWidget(lamp, 7 - bit, 0);
            grid->addWidget(label, 7 - bit, 1);
        }
        if (byte == 2) {
            // Beside lamps 1 and 0, in place of their labels.
            stat210_ = field("stat210", "Bits 1 & 2", "", box);
            grid->addWidget(stat210_, 6, 1, 2, 1);
        }
        groups->addWidget(box);
    }
    top->addLayout(groups);

    auto* controls = new QHBoxLayout;
    gqqx_ = serviceToggle(QStringLiteral("GQQX"), QStringLiteral("GQ"), this);
    son_ = serviceToggle(QStringLiteral("SON"), QStringLiteral("On"), this);
    connect(gqqx_, &TQxeButton::OnClick, this, [this] {
        s_.status().toggleGqqx();
        refresh();
    });
    connect(son_, &TQxeButton::OnClick, this, [this] {
        s_.status().toggleReportPolling();
        refresh();
    });
    controls->addWidget(gqqx_);
    controls->addWidget(son_);

    mcn_ = new QGroupBox(QStringLiteral("Mcn"), this);
    mcn_->setObjectName(QStringLiteral("Mcn"));
    auto* mcnRow = new QHBoxLayout(mcn_);
    mcnItems_ = new QButtonGroup(this);
    for (int i = 0; i < StatusWindow::kMcnItems; ++i) {
        const std::string_view n = StatusWindow::kMcnNames[i];
        auto* r =
            new QRadioButton(QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size())), mcn_);
        r->setObjectName(QStringLiteral("Mcn") + r->text());
        mcnItems_->addButton(r, i);
        mcnRow->addWidget(r);
    }
    mcnItems_->button(s_.status().mcn())->setChecked(true);
    connect(mcnItems_, &QButtonGroup::idClicked, this, [this](int id) { s_.status().setMcn(id); });
    controls->addWidget(mcn_);

    auto* stop = new QPushButton(QStringLiteral("&Stop"), this);
    stop->setObjectName(QStringLiteral("Stop"));
    connect(stop, &QPushButton::clicked, this, [this] { s_.status().sendStop(s_.output()); });
    auto* play = new QPushButton(QStringLiteral("&>"), this);
    play->setObjectName(QStringLiteral("Play"));
    connect(play, &QPushButton::clicked, this, [this] { s_.status().sendPlay(s_.output()); });
    auto* hide = new QPushButton(QStringLiteral("Hide"), this);
    hide->setObjectName(QStringLiteral("Button1"));
    connect(hide, &QPushButton::clicked, this, &QWidget::hide);
    controls->addWidget(stop);
    controls->addWidget(play);
    controls->addWidget(hide);
    top->addLayout(controls);

    refreshWhileSeen(true);
    modeWhileShown(FrameModes::Mode::StatusPolling);
    refresh();
}

void TStatusf::openFromMenu(int tag) {
    s_.status().setGqqx(tag == 0);
    if (isVisible()) {
        hide();
    } else {
        // Over the window whose View menu opened it.
        showOnScreen(this, QApplication::activeWindow());
    }
}

void TStatusf::applyLabelSet(bool gqSet) {
    for (int byte = 1; byte <= 4; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const std::string_view t = StatusWindow::bitLabel(gqSet, byte, bit);
            labels_[static_cast<size_t>(byte - 1)][static_cast<size_t>(bit)]->setText(
                QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())));
        }
    }
    mcn_->setVisible(s_.status().mcnShown());
    shownLabelSet_ = gqSet;
}

void TStatusf::refresh() {
    const StatusWindow& w = s_.status();
    if (shownRevision_ == w.revision()) return;
    shownRevision_ = w.revision();
    if (shownLabelSet_ != w.gqqx()) applyLabelSet(w.gqqx());
    auto text = [](std::string_view s) {
        return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    };
    position_->setText(text(w.position()));
    tally2_->setText(text(w.tally2()));
    se_->setText(text(w.se()));
    id_->setText(text(w.id()));
    stat210_->setText(text(w.stat210()));
    for (int byte = 1; byte <= 4; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            lamps_[static_cast<size_t>(byte - 1)][static_cast<size_t>(bit)]->setLit(
                w.lamp(byte, bit));
        }
    }
    gqqx_->setLit(w.gqqx());
    son_->setLit(w.son());
}

}  // namespace kt1
