#include "gui/dd35_window.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

#include "engine/app/window_commands.h"
#include "engine/session/session.h"

namespace kt1 {
namespace {}  // namespace

TDD35F::TDD35F(const WindowParts& parts, QWidget* parent)
    : Kt1Window(parts, Qt::Tool | Qt::WindowStaysOnTopHint, parent),
      s_(parts.services),
      control_(parts.control) {
    setObjectName(QStringLiteral("DD35F"));
    setWindowTitle(QStringLiteral("DD35"));
    auto* top = new QHBoxLayout(this);
    auto button = [this](QWidget* owner, const char* name, const char* caption,
                         void (Dd35Window::*click)(ServiceOutput&) const) {
        auto* b = new QPushButton(QString::fromLatin1(caption), owner);
        b->setObjectName(QString::fromLatin1(name));
        if (click) {
            connect(b, &QPushButton::clicked, this,
                    [this, click] { (s_.dd35().*click)(s_.output()); });
        }
        return b;
    };

    auto* left = new QVBoxLayout;
    auto* current = new QGroupBox(QStringLiteral("Current Clip"), this);
    auto* cl = new QHBoxLayout(current);
    curclip_ = new QLabel(QStringLiteral("curclip"), current);
    curclip_->setObjectName(QStringLiteral("curclip"));
    curclip_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    net_ = new QLabel(QStringLiteral("00"), current);
    net_->setObjectName(QStringLiteral("net"));
    cl->addWidget(curclip_);
    cl->addWidget(net_);
    left->addWidget(current);

    auto* record = new QGroupBox(QStringLiteral("Record Clip"), this);
    auto* rg = new QGridLayout(record);
    rg->addWidget(button(record, "GotoLive", "Goto Live", &Dd35Window::gotoLive), 0, 0);
    recClip_ = new QLineEdit(QStringLiteral("113"), record);
    recClip_->setObjectName(QStringLiteral("RecClip"));
    connect(recClip_, &QLineEdit::textEdited, this,
            [this](const QString& t) { s_.dd35().setRecClip(t.toStdString()); });
    rg->addWidget(recClip_, 0, 1);
    auto* setIn = button(record, "SetIn", "Set In", nullptr);
    auto* setOut = button(record, "SetOut", "Set Out", nullptr);
    connect(setIn, &QPushButton::clicked, this, [this] { control_.dd35SetPoint(true); });
    connect(setOut, &QPushButton::clicked, this, [this] { control_.dd35SetPoint(false); });
    rg->addWidget(setIn, 1, 0);
    rg->addWidget(setOut, 1, 1);
    rg->addWidget(button(record, "MarkIn", "M.In", &Dd35Window::markIn), 2, 0);
    rg->addWidget(button(record, "MarkOut", "M.Out", &Dd35Window::markOut), 2, 1);
    auto* cams = new QGroupBox(QStringLiteral("Camera"), record);
    cams->setObjectName(QStringLiteral("reccam"));
    auto* camRow = new QHBoxLayout(cams);
    reccam_ = new QButtonGroup(this);
    for (int i = 0; i < Dd35Window::kCameras; ++i) {
        auto* r = new QRadioButton(QString(QChar('A' + i)), cams);
        r->setObjectName(QStringLiteral("reccam") + QChar('A' + i));
        reccam_->addButton(r, i);
        camRow->addWidget(r);
    }
    reccam_->button(0)->setChecked(true);
    connect(reccam_, &QButtonGroup::idClicked, this, [this](int id) { s_.dd35().setCamera(id); });
    rg->addWidget(cams, 3, 0, 1, 2);
    auto* make = button(record, "MakeClip", "Make Clip", nullptr);
    connect(make, &QPushButton::clicked, this, [this] {
        s_.dd35().makeClip(s_.output());
        recClip_->setText(QString::fromStdString(s_.dd35().recClip()));
    });
    rg->addWidget(make, 4, 0, 1, 2);
    rg->setColumnStretch(0, 1);
    rg->setColumnStretch(1, 1);
    left->addWidget(record);
    left->addStretch(1);
    top->addLayout(left);

    auto* playback = new QGroupBox(QStringLiteral("Playback Clip"), this);
    auto* pg = new QGridLayout(playback);
    pblist_ = new QListWidget(playback);
    pblist_->setAccessibleName(QStringLiteral("Clips"));
    pblist_->setObjectName(QStringLiteral("pblist"));
    pblist_->setMinimumHeight(120);
    // The entry chosen by the keyboard acts as a clicked one: it is selected and opened, so that
    // "Open File", "<< Clip" and "Clip >>" act on the entry the user sees highlighted.
    auto open = [this](int row) {
        s_.dd35().select(row);
        s_.dd35().openClip(s_.output());
    };
    connect(pblist_, &QListWidget::currentRowChanged, this, [this, open](int row) {
        if (row < 0) return;  // the engine's own changes are made with signals blocked
        open(row);
        openedByMove_ = true;
    });
    connect(pblist_, &QListWidget::itemClicked, this, [this, open](QListWidgetItem* item) {
        if (!std::exchange(openedByMove_, false)) open(pblist_->row(item));
    });
    pg->addWidget(pblist_, 0, 0, 1, 2);
    auto* build = button(playback, "buildlist", "buildlist", nullptr);
    connect(build, &QPushButton::clicked, this, [this] {
        s_.dd35().restartList();
        refresh();
    });
    pg->addWidget(build, 1, 0);
    pg->addWidget(button(playback, "OpenFile", "Open File", &Dd35Window::openClip), 1, 1);
    pg->addWidget(button(playback, "Rqfirst", "Rq 1st", &Dd35Window::requestFirst), 2, 0);
    pg->addWidget(button(playback, "RQNext", "Rq Next", &Dd35Window::requestNext), 2, 1);
    pg->addWidget(button(playback, "FirstDel", "1st Del", &Dd35Window::firstDelete), 3, 0);
    pg->addWidget(button(playback, "NextDel", "Next Del", &Dd35Window::nextDelete), 3, 1);
    pg->addWidget(button(playback, "FirstAdd", "1st Add", &Dd35Window::firstAdd), 4, 0);
    pg->addWidget(button(playback, "NextAdd", "Next Add", &Dd35Window::nextAdd), 4, 1);
    auto* prev = button(playback, "PrevClip", "<< Clip", nullptr);
    auto* next = button(playback, "nextclip", "Clip >>", nullptr);
    connect(prev, &QPushButton::clicked, this, [this] {
        s_.dd35().previousClip(s_.output());
        refresh();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        s_.dd35().nextClip(s_.output());
        refresh();
    });
    pg->addWidget(prev, 5, 0);
    pg->addWidget(next, 5, 1);
    top->addWidget(playback);

    refreshWhileSeen(true);
    modeWhileShown(FrameModes::Mode::Dd35Clips);
    refresh();
}

void TDD35F::refresh() {
    const Dd35Window& w = s_.dd35();
    if (w.revision() == shownRevision_) return;
    shownRevision_ = w.revision();
    curclip_->setText(QString::fromLatin1(w.curclip().data(), qsizetype(w.curclip().size())));
    net_->setText(QString::fromLatin1(w.net().data(), qsizetype(w.net().size())));
    // The entries are updated in place, so that a list scrolled by the user stays where it is.
    const QSignalBlocker quiet(pblist_);
    const std::vector<std::string>& ids = w.pblist();
    const int n = static_cast<int>(ids.size());
    while (pblist_->count() > n) delete pblist_->takeItem(pblist_->count() - 1);
    for (int i = 0; i < n; ++i) {
        const std::string& id = ids[static_cast<size_t>(i)];
        const QString text = QString::fromLatin1(id.data(), qsizetype(id.size()));
        if (i == pblist_->count()) {
            pblist_->addItem(text);
        } else if (pblist_->item(i)->text() != text) {
            pblist_->item(i)->setText(text);
        }
    }
    pblist_->setCurrentRow(w.selected());
}

}  // namespace kt1
