/*
 * Builds the always-on-top panel from which the user drives a tape machine, and turns its clicks,
 * menu choices and keys into calls on the ControlCommands it is given. The constructor builds the
 * menus and four blocks of widgets once; after that, changing the size only shows or hides blocks.
 * Handlers pass the action to the control object first and then read its panel state back for the
 * title, key captions, lamps and timecode entry, so that object stays the one source of truth.
 * Other parts of the program learn of events through signals, such as visibilityChanged when the
 * panel is shown or hidden. An application-wide event filter picks out the M and Escape keys.
 */
#include "gui/machine_control_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/control/control_commands.h"
#include "engine/control/panel_hints.h"
#include "engine/protocol/typed_input.h"
#include "gui/checked_field.h"
#include "gui/panel_button.h"

namespace kt1 {

namespace {

constexpr int kSpareButtons = 6;
// Width of the lower block's grid; its buttons fill it row by row in the order they are placed.
constexpr int kLowerColumns = 8;
const QColor kLampFill(0, 255, 0);
const QColor kLampFrame(255, 0, 0);

// The compact rows' buttons, by control name, in their places.
constexpr const char* kCompactRows[2][5] = {
    {"EE", "rhs", "Replay", "editon", "editoff"},
    {"Rwd", "RvsPlay", "Stop", "Play", "Fwd"},
};

// Finds a table entry by exact, case-sensitive name and returns a pointer into kFixedButtons, or
// null when there is none. The compact block dereferences the result unchecked, so each name in
// kCompactRows, and "Locate1", must be present in that table.
const FixedButton* fixedButton(const char* name) {
    for (const FixedButton& b : kFixedButtons) {
        if (qstrcmp(b.name, name) == 0) return &b;
    }
    return nullptr;
}

// Tells the lower block which fixed buttons already have a place in the compact block, so that
// none appears twice. "Locate1" is tested apart because it sits beside the timecode entry and not
// in kCompactRows.
bool inCompactRows(const char* name) {
    if (qstrcmp(name, "Locate1") == 0) return true;
    for (const auto& row : kCompactRows) {
        for (const char* n : row) {
            if (qstrcmp(n, name) == 0) return true;
        }
    }
    return false;
}

// Adds one menu item with its starting state. setChecked emits toggled but not triggered, and the
// menu handlers listen to triggered, so setting the starting mark sends no command.
QAction* item(QMenu* menu, const char* name, const char* caption, bool checkable,
              bool checked = false) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    a->setChecked(checked);
    return a;
}

}  // namespace

// The order matters: buildMenus must run before buildLowerBlock, which hands the jog menu's
// actions to its buttons, and every block must exist before setSize and refresh, which use the
// blocks, keys and lamps without null checks.
TControl::TControl(ControlCommands& control, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), control_(control) {
    setObjectName(QStringLiteral("Control"));
    setWindowTitle(QStringLiteral("Machine Control"));
    // Tool tips appear even while another window of the program is active, which is usual for a
    // panel that floats over the main window.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(2);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Keeps the menu bar inside the panel on platforms that would otherwise move it to a shared
    // system menu bar.
    bar->setNativeMenuBar(false);
    root->setMenuBar(bar);
    buildMenus(bar);

    auto* upper = new QGridLayout;
    upper->setSpacing(4);
    upper->addWidget(buildCompactBlock(), 0, 0, Qt::AlignTop | Qt::AlignLeft);
    keysBlock_ = buildKeysBlock();
    armBlock_ = buildArmBlock();
    upper->addWidget(keysBlock_, 1, 0, Qt::AlignTop);
    upper->addWidget(armBlock_, 0, 1, 2, 1, Qt::AlignTop);
    root->addLayout(upper);
    lowerBlock_ = buildLowerBlock();
    root->addWidget(lowerBlock_);
    // The window takes exactly the size of what its current size shows.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // Installed on the application because key events go to the focused child, not to this window.
    // The filter therefore sees the events of every object in the program and has to sort out its
    // own.
    qApp->installEventFilter(this);
    setSize(Size::Compact);
    refresh();
}

// Check marks are taken from the polling engine and the panel once, here; later changes come from
// the user's clicks on the items themselves. The polling modes form an exclusive group, so
// choosing one clears the mark of the one before.
void TControl::buildMenus(QMenuBar* bar) {
    const PollingEngine& poll = control_.polling();
    const MachineControl& panel = control_.panel();

    QMenu* position = bar->addMenu(QStringLiteral("Position "));
    position->setObjectName(QStringLiteral("Position1"));
    auto* modes = new QActionGroup(this);
    struct Mode {
        const char* name;
        const char* caption;
        int value;
    };
    static constexpr Mode kModes[] = {
        {"AllRqOff1", "All Rq Off", kAllRqOff}, {"LTC1", "LTC", kPollLtc},
        {"VITC1", "VITC", kPollVitc},           {"Timer11", "Timer 1", kPollTimer1},
        {"Timer21", "Timer2", kPollTimer2},     {"QXPozStatus1", "QX Poz+Status", kPollQxPozStatus},
    };
    for (const Mode& m : kModes) {
        QAction* a = item(position, m.name, m.caption, true, m.value == poll.PollMode());
        modes->addAction(a);
        const int value = m.value;
        connect(a, &QAction::triggered, this, [this, value] { control_.choosePollMode(value); });
    }

    QMenu* options = bar->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("Options1"));
    struct Request {
        const char* name;
        const char* caption;
        PollingEngine::Request request;
    };
    static constexpr Request kRequests[] = {
        {"RqPosition", "Rq Position", PollingEngine::Request::Position},
        {"RqStatus", "Rq Status", PollingEngine::Request::Status},
        {"RqTrackArm", "Rq Track Arm", PollingEngine::Request::TrackArm},
        {"RqType", "Rq Type", PollingEngine::Request::Type},
    };
    for (const Request& r : kRequests) {
        QAction* a = item(options, r.name, r.caption, true, poll.request(r.request));
        // Copied so that the handler owns its value and does not depend on the loop variable.
        const PollingEngine::Request request = r.request;
        connect(a, &QAction::triggered, this,
                [this, request](bool on) { control_.setPollRequest(request, on); });
    }
    QMenu* trackArm = options->addMenu(QStringLiteral("Track Arm"));
    trackArm->setObjectName(QStringLiteral("TrackArm1"));
    auto* formats = new QActionGroup(this);
    static constexpr const char* kFormats[][2] = {
        {"VA1", "V+A"},
        {"N8Track1", "8 Track"},
        {"N16track1", "16 track"},
        {"N24track1", "24 track"},
        {"N32track1", "32 track"},
        {"N40Track1", "40 Track"},
        {"N48Track1", "48 Track"},
    };
    // The index v is itself the format number passed on. The first four formats are checkable,
    // exclusive and kept in trackArmItems_; the last three are plain items. So v = 3 ("24 track")
    // is stored and emits trackArmTypeChanged, while v = 4 ("32 track") only calls
    // chooseTrackArmFormat(4).
    for (int v = 0; v < 7; ++v) {
        QAction* a = item(trackArm, kFormats[v][0], kFormats[v][1], v < 4, v == 0);
        if (v < 4) {
            formats->addAction(a);
            trackArmItems_[static_cast<size_t>(v)] = a;
        }
        connect(a, &QAction::triggered, this, [this, v] {
            control_.chooseTrackArmFormat(v);
            if (v < 4) emit trackArmTypeChanged();
        });
    }
    QAction* timer200 = item(options, "N200mSec1", "200 mSec", true, panel.timer200());
    connect(timer200, &QAction::triggered, this, [this] {
        control_.toggleTimer200();
        // Read after the toggle, so listeners receive the new interval and not the one just left.
        emit timerIntervalChanged(control_.panel().timerIntervalMs());
    });

    QMenu* drop = bar->addMenu(QStringLiteral("Drop"));
    drop->setObjectName(QStringLiteral("Drop1"));
    QAction* dropFlag = item(drop, "SetDropFlagInLocates1", "Set Drop Flag In Locates", true,
                             panel.dropInLocates());
    connect(dropFlag, &QAction::triggered, this,
            [this](bool on) { control_.setDropInLocates(on); });

    // The jog pop-up menu; its shortcuts act while one of its controls has the focus.
    jogMenu_ = new QMenu(this);
    jogMenu_->setObjectName(QStringLiteral("JogMenu"));
    struct Jog {
        const char* name;
        const char* caption;
        QKeySequence key;
        JogItem item;
    };
    const Jog kJogItems[] = {
        {"Jog1", "Jog", QKeySequence(Qt::CTRL | Qt::Key_J), JogItem::Jog},
        {"Shuttle1", "Shuttle", QKeySequence(Qt::CTRL | Qt::Key_S), JogItem::Shuttle},
        {"Variplay1", "Variplay", QKeySequence(Qt::CTRL | Qt::Key_V), JogItem::Variplay},
        {"ProgPlay1", "Prog Play", QKeySequence(Qt::CTRL | Qt::Key_P), JogItem::ProgPlay},
        {"Forward1", "Forward", QKeySequence(Qt::Key_Right), JogItem::Forward},
        {"Reverse1", "Reverse", QKeySequence(Qt::Key_Left), JogItem::Reverse},
        {"Increase1", "Increase", QKeySequence(Qt::Key_Up), JogItem::Increase},
        {"Decrease1", "Decrease", QKeySequence(Qt::Key_Down), JogItem::Decrease},
    };
    for (const Jog& j : kJogItems) {
        QAction* a = item(jogMenu_, j.name, j.caption, false);
        a->setShortcut(j.key);
        // With this context a shortcut fires only while a widget that holds the action has the
        // focus. buildLowerBlock adds the actions to the jog-related buttons; elsewhere in the
        // panel the arrow keys keep their usual meaning.
        a->setShortcutContext(Qt::WidgetShortcut);
        // kJogItems is a local array that is gone by the time an action fires, so the handler must
        // capture a copy.
        const JogItem it = j.item;
        connect(a, &QAction::triggered, this, [this, it] {
            control_.chooseJogItem(it);
            refresh();
        });
    }
}

// Lays out five columns: the timecode entry takes the first two of the top row, followed by
// Locate1, Mark and More, and the two rows of kCompactRows go below. This block stays visible in
// every size.
QWidget* TControl::buildCompactBlock() {
    auto* block = new QWidget(this);
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);

    Loc1_ = new QLineEdit(block);
    Loc1_->setObjectName(QStringLiteral("Loc1"));
    Loc1_->setInputMask(QStringLiteral("99:99:99:99"));
    Loc1_->setAccessibleName(QStringLiteral("Timecode"));
    // Set before textChanged is connected, so filling in the stored value does not write it back
    // to the control.
    Loc1_->setText(QString::fromLatin1(control_.panel().Loc1()));
    Loc1_->setFixedWidth(Loc1_->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00")) +
                         12);
    connect(Loc1_, &QLineEdit::textChanged, this, [this] {
        // displayText keeps the blanks of the input mask where text would drop them: a half-erased
        // entry stays "01:2 :03:04" instead of closing up to "01:2:03:04", so each digit keeps its
        // position. The check then reads the entry back from the panel, the same value a button
        // press will use.
        control_.setLocateEntry(Loc1_->displayText().toLatin1().toStdString());
        showFieldProblem(Loc1_, parseTimecode(control_.panel().Loc1()).error);
    });
    grid->addWidget(Loc1_, 0, 0, 1, 2);

    auto fixed = [this, block](const char* name) {
        return fixedButtonOf(*fixedButton(name), block);
    };
    grid->addWidget(fixed("Locate1"), 0, 2);
    auto* mark = new PanelButton(QStringLiteral("Mark"), QStringLiteral("Mark"), block);
    mark->setToolTip(QStringLiteral("Copies the position shown in the main window into the entry"));
    connect(mark, &QPushButton::clicked, this, [this] {
        control_.markPosition();
        // If this changes the text, textChanged fires as well, so a marked position passes through
        // the same check as a typed one.
        Loc1_->setText(QString::fromLatin1(control_.panel().Loc1()));
    });
    grid->addWidget(mark, 0, 3);
    More_ = new PanelButton(QStringLiteral("&More"), QStringLiteral("More"), block);
    More_->setToolTip(QStringLiteral("More or fewer buttons (right button: every button)"));
    connect(More_, &QPushButton::clicked, this, &TControl::MoreClick);
    // Only the right button is handled here; the left one arrives through clicked, and acting on
    // it twice would change the size twice.
    connect(More_, &PanelButton::mouseDown, this, [this](bool right) {
        if (right) MoreRightClick();
    });
    grid->addWidget(More_, 0, 4);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 5; ++c) grid->addWidget(fixed(kCompactRows[r][c]), r + 1, c);
    }
    return block;
}

// A left click sends user key k and the right button asks, through editKey, for it to be edited.
// Captions are read here for the first time and kept current by refresh.
QWidget* TControl::buildKeysBlock() {
    auto* block = new QWidget(this);
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    static constexpr const char* kNames[] = {"SelectA", "SelectB", "SelectC", "SelectD"};
    for (int k = 0; k < 4; ++k) {
        auto* key = new PanelButton(QString::fromLatin1(control_.keys().caption(k)),
                                    QString::fromLatin1(kNames[k]), block);
        key->setToolTip(QStringLiteral("Right Click to Modify Command"));
        connect(key, &QPushButton::clicked, this, [this, k] { control_.sendUserKey(k); });
        connect(key, &PanelButton::mouseDown, this, [this, k](bool right) {
            if (right) emit editKey(k);
        });
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        keys_[static_cast<size_t>(k)] = key;
        row->addWidget(key);
    }
    return block;
}

QWidget* TControl::buildArmBlock() {
    auto* block = new QWidget(this);
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(0);
    // Three rows of buttons, each under its row of lamps: A1..A4, V, A; 1..8; 9..16.
    int index = 0;
    // One index runs on through all three groups, so kArmButtons must be sorted by group: an entry
    // out of order would end the inner loop early and leave later buttons without a lamp. Group g
    // puts its lamps in grid row 2g and its buttons in row 2g + 1, so tracks 1 to 8 (group 1) use
    // rows 2 and 3.
    for (int group = 0; group < 3; ++group) {
        int col = 0;
        while (index < static_cast<int>(kArmButtons.size()) &&
               kArmButtons[static_cast<size_t>(index)].group == group) {
            const ArmButton& b = kArmButtons[static_cast<size_t>(index++)];
            // Builds the name a screen reader speaks, without the access-key mark. In the first
            // group "V" gives "V armed" and "A" gives "Assemble armed"; in the others "1" gives
            // "Track 1 armed".
            QString spoken = QString::fromLatin1(b.caption).remove(QLatin1Char('&'));
            spoken = (group == 0 ? QStringLiteral("%1 armed") : QStringLiteral("Track %1 armed"))
                         .arg(spoken == QLatin1String("A") ? QStringLiteral("Assemble") : spoken);
            TQxeButton* lamp = barLamp(QString::fromLatin1(b.lamp), spoken, kLampFill, kLampFrame,
                                       3, QSize(18, 8), block);
            // Lamps are stored in table order, which settally relies on to match each lamp to its
            // button.
            armLamps_.push_back(lamp);
            grid->addWidget(lamp, group * 2, col, Qt::AlignHCenter | Qt::AlignBottom);
            auto* button =
                new PanelButton(QString::fromLatin1(b.caption), QString::fromLatin1(b.name), block);
            button->setToolTip(QString::fromStdString(armButtonHint(b)));
            // The button can be reached with Tab, but a mouse click leaves the focus where it was.
            button->setFocusPolicy(Qt::TabFocus);
            // b refers to the table entry itself and not to a loop copy, so the captured reference
            // is still good after the loop ends. The lamps are redrawn last, once the control
            // holds the new arming.
            connect(button, &QPushButton::clicked, this, [this, &b] {
                control_.armTrack(b.group, b.bit);
                emit trackArmTypeChanged();
                settally();
            });
            grid->addWidget(button, group * 2 + 1, col++);
        }
    }
    cmdx2_ = new QCheckBox(QStringLiteral("cmdx2"), block);
    cmdx2_->setObjectName(QStringLiteral("cmdx2"));
    connect(cmdx2_, &QCheckBox::toggled, this, [this](bool on) { control_.setCmdx2(on); });
    // Uses the two columns left free beside the first group, which has six buttons where the track
    // groups have eight.
    grid->addWidget(cmdx2_, 1, 6, 1, 2);
    return block;
}

// Collects in jogTargets the buttons that will share the jog menu and its shortcuts while it
// places everything. The menu must already exist when this runs.
QWidget* TControl::buildLowerBlock() {
    auto* block = new QWidget(this);
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    int cell = 0;
    // Turns a running count into grid coordinates: with eight columns, cell 9 lands in row 1,
    // column 1. The order of the calls to place is thus the order on screen.
    auto place = [grid, &cell](QWidget* w) {
        grid->addWidget(w, cell / kLowerColumns, cell % kLowerColumns);
        ++cell;
    };
    auto send = [this, block](const FixedButton& b) { return fixedButtonOf(b, block); };
    std::vector<QWidget*> jogTargets;
    for (const FixedButton& b : kFixedButtons) {
        if (inCompactRows(b.name)) continue;
        PanelButton* button = send(b);
        for (const char* n : {"Local", "Remote", "AMON", "AMOFF", "Crash"}) {
            if (qstrcmp(n, b.name) == 0) jogTargets.push_back(button);
        }
        place(button);
    }
    place(send(kPtLocatePlay));
    // "PT-RP" and the spare buttons have no action: shown, but not offered.
    auto* ptrp = new PanelButton(QStringLiteral("PT-RP"), QStringLiteral("PTRP"), block);
    ptrp->setEnabled(false);
    place(ptrp);

    static constexpr const char* kJogButtons[][2] = {
        {"Jog", "Jog"}, {"Shuttle", "Shuttle"}, {"Vari", "Vari"}, {"ProgP", "ProgP"}};
    for (int mode = 0; mode < 4; ++mode) {
        auto* button = new PanelButton(QString::fromLatin1(kJogButtons[mode][0]),
                                       QString::fromLatin1(kJogButtons[mode][1]), block);
        button->setToolTip(QString::fromStdString(jogButtonHint(mode)));
        connect(button, &QPushButton::clicked, this, [this, mode] {
            control_.pressJogButton(mode);
            refresh();
        });
        // A character outside Latin-1 becomes 0 here before it reaches typeJogKey.
        connect(button, &PanelButton::typed, this, [this](QChar c) {
            control_.typeJogKey(c.toLatin1());
            refresh();
        });
        jogTargets.push_back(button);
        place(button);
    }
    auto* seq = new PanelButton(QStringLiteral("Seq"), QStringLiteral("Seq"), block);
    seq->setToolTip(QStringLiteral(
        "Sends user keys A, B, C and D in turn, one a tick (right button: all at once)"));
    // Uses mouseDown, not clicked, because the handler needs to know which button was pressed. The
    // ramp buttons below do the same.
    connect(seq, &PanelButton::mouseDown, this,
            [this](bool right) { control_.pressSequence(right); });
    place(seq);
    for (const RampButton& r : kRampButtons) {
        auto* button =
            new PanelButton(QString::fromLatin1(r.caption), QString::fromLatin1(r.name), block);
        button->setToolTip(QString::fromStdString(rampButtonHint(r)));
        connect(button, &PanelButton::mouseDown, this,
                [this, &r](bool right) { control_.pressRamp(r.start, r.step, right); });
        place(button);
    }
    for (int i = 1; i <= kSpareButtons; ++i) {
        auto* spare = new PanelButton(QString(), QStringLiteral("Spare%1").arg(i), block);
        spare->setAccessibleName(QStringLiteral("Spare %1").arg(i));
        spare->setEnabled(false);
        place(spare);
    }

    for (QWidget* w : jogTargets) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { jogMenu_->popup(w->mapToGlobal(at)); });
        // Showing the menu does not make its shortcuts work on a button; the button has to hold
        // the actions too, because of their widget-only context. All targets share the same action
        // objects.
        w->addActions(jogMenu_->actions());
    }
    return block;
}

// Makes one button for a table entry, for both the compact and the lower block. The click handler
// keeps a reference to b, so callers must pass an entry that outlives the button, never a
// temporary.
PanelButton* TControl::fixedButtonOf(const FixedButton& b, QWidget* block) {
    auto* button =
        new PanelButton(QString::fromLatin1(b.caption), QString::fromLatin1(b.name), block);
    button->setToolTip(QString::fromStdString(fixedButtonHint(b)));
    connect(button, &QPushButton::clicked, this, [this, &b] {
        // A timecode that is not one stays in the entry, marked, and nothing is sent.
        if (b.tcAt && !showFieldProblem(Loc1_, parseTimecode(control_.panel().Loc1()).error)) {
            tellFieldProblem(Loc1_);
            return;
        }
        control_.pressButton(b);
    });
    return button;
}

// --- sizes ---------------------------------------------------------------------------------

void TControl::setSize(Size size) {
    size_ = size;
    // Each size includes the one before: Compact shows only the compact block, Medium adds the
    // user keys and the arm buttons, and Full adds the lower block as well.
    keysBlock_->setVisible(size != Size::Compact);
    armBlock_->setVisible(size != Size::Compact);
    lowerBlock_->setVisible(size == Size::Full);
    adjustSize();
}

// Brings the panel back to its smallest size even if it is already open; it is shown and raised
// only when it was hidden. The caption of More_ is set here because setSize does not touch it.
void TControl::showCompact() {
    More_->setText(QStringLiteral("&More"));
    setSize(Size::Compact);
    if (!isVisible()) {
        show();
        raise();
    }
}

// A left click switches between Compact and Medium. From Full it also goes to Compact, so the full
// panel is reached only with the right button.
void TControl::MoreClick() {
    if (size_ != Size::Compact) {
        setSize(Size::Compact);
        More_->setText(QStringLiteral("&More"));
    } else {
        More_->setText(QStringLiteral("&Less"));
        setSize(Size::Medium);
        settally();
    }
}

// Goes to Full from any size, and also resets the jog state, which a left click does not do.
void TControl::MoreRightClick() {
    More_->setText(QStringLiteral("&Less"));
    setSize(Size::Full);
    settally();
    control_.resetJog();
}

// --- views ---------------------------------------------------------------------------------

void TControl::settally() {
    // Walks the lamps and kArmButtons side by side, so armLamps_ must hold one lamp for each table
    // entry, in the same order.
    size_t i = 0;
    for (const ArmButton& b : kArmButtons) armLamps_[i++]->setVisible(control_.panel().lampOn(b));
}

// Brings the title, user key captions and lamps in line with the control object. The timecode
// entry is not touched, so a refresh cannot disturb what the user is typing.
void TControl::refresh() {
    setWindowTitle(QString::fromLatin1(control_.panel().caption()));
    for (int k = 0; k < 4; ++k) {
        const QString caption = QString::fromLatin1(control_.keys().caption(k));
        if (keys_[static_cast<size_t>(k)]->text() != caption)
            keys_[static_cast<size_t>(k)]->setText(caption);
    }
    settally();
}

void TControl::loadKeys() {
    control_.reloadUserKeys();
    refresh();
}

// --- events --------------------------------------------------------------------------------

void TControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They are not an opening of the panel, so they must not reload the keys or announce
    // a change of visibility.
    if (event->spontaneous()) return;
    control_.setMachineControlShown(true);
    // Centres the panel only the first time, so later openings keep the place the user gave it.
    // With a 1920 by 1040 area at the origin and a 300 by 100 panel, the centres (959, 519) and
    // (149, 49) give a position of (810, 470).
    if (!property("placed").toBool()) {
        setProperty("placed", true);
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // The keys are read when the panel opens as well as on activation, so a panel shown
    // without the focus still sends what the file holds.
    loadKeys();
    emit visibilityChanged(true);
}

// The counterpart of showEvent: closing and Escape both end here, so the control and the listeners
// are told however the panel was hidden.
void TControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    control_.setMachineControlShown(false);
    emit visibilityChanged(false);
}

// Emitted only on a close, and before the panel is hidden, so closedByBox arrives ahead of
// visibilityChanged(false). Escape calls hide directly and does not emit it.
void TControl::closeEvent(QCloseEvent* event) {
    event->accept();  // hidden, never destroyed
    emit closedByBox();
}

void TControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This change is reported when the window gains activation and when it loses it; only the gain
    // reloads the keys.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) loadKeys();
}

// Watches without consuming: it returns false in every case, so the key still reaches the control
// it was meant for.
bool TControl::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Drops objects that are not widgets and widgets of other windows. An open menu is a window of
    // its own, so keys pressed in it are ignored too.
    if (!widget || widget->window() != this) return false;
    // Once per key: at the focused control (or the window when none has the focus), not again
    // as the event climbs to its parents.
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != this) target = this;
    if (widget != target) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Alt+M is taken by "&More"'s access key before a key press is delivered, so it is seen
    // at its shortcut check; every other M at its key press.
    const bool alt = key->modifiers() & Qt::AltModifier;
    // The comparison lets exactly one of the two events through. Plain M: the shortcut check gives
    // false != false and is skipped, the key press gives true != false and acts. Alt+M: the
    // shortcut check gives false != true and acts, and a key press, should one arrive, gives true
    // != true and is skipped.
    if (key->key() == Qt::Key_M && (type == QEvent::KeyPress) != alt) control_.requestDeviceType();
    if (key->key() == Qt::Key_Escape && type == QEvent::KeyPress) hide();
    return false;
}

}  // namespace kt1
