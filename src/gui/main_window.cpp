#include "gui/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "engine/app/analyser.h"
#include "engine/app/settings_check.h"
#include "engine/app/settings_store.h"
#include "engine/control/control_commands.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/protocol/typed_input.h"
#include "engine/session/session.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/grid.h"
#include "engine/tables/track_arm.h"
#include "engine/trace/trigger.h"
#include "gui/about_window.h"
#include "gui/accessibility.h"
#include "gui/app_info.h"
#include "gui/define_key_window.h"
#include "gui/desktop_host.h"
#include "gui/display_label.h"
#include "gui/documents.h"
#include "gui/driver_help.h"
#include "gui/front_window.h"
#include "gui/grid_view.h"
#include "gui/indicators.h"
#include "gui/links.h"
#include "gui/machine_control_window.h"
#include "gui/macro_keyboard.h"
#include "gui/poll_clock.h"
#include "gui/screen_fit.h"
#include "gui/start_link.h"
#include "gui/tcp_monitor.h"
#include "gui/timing_window.h"
#include "gui/trace_define_dialog.h"
#include "gui/trace_panel.h"
#include "gui/view_item.h"
#include "gui/view_refresher.h"
#include "transport/serial_ports.h"

namespace kt1 {

namespace {

constexpr int kMargin = 8;
// A timecode due later than this is one of a clock gone wrong: it is shown by then.
constexpr int64_t kLatestDueMs = 1000;
// How often a window not yet on the screen looks whether it is.
constexpr int kUnexposedMs = 10;
constexpr int kLargeLabelHeight = 40;
constexpr int kButtonHeight = 26;
constexpr int kVkControl = 17;
constexpr int kVkAlt = 18;

// Cell widths in characters: count, group, data count, CMD-2, data bytes, name.
const std::vector<int> kShortTableChars{2, 1, 1, 2, 2, 2, 2, 2, 17};
std::vector<int> longTableChars() {
    std::vector<int> chars{2, 1, 1, 2};
    chars.insert(chars.end(), 15, 2);
    chars.push_back(17);
    return chars;
}

GridView::CellReader gridReader(const Grid& grid) {
    return [&grid](int r, int c) { return std::string_view(grid.cell(r, c)); };
}

GridView* tableView(const Grid& grid, const char* name, const char* hint, QWidget* parent,
                    const std::vector<int>& chars, int headerRows, int headerCols) {
    auto* view = new GridView(grid.visibleRows(), grid.visibleCols(), gridReader(grid), headerRows,
                              headerCols, parent);
    view->setObjectName(QString::fromLatin1(name));
    if (hint) view->setToolTip(QString::fromLatin1(hint));
    view->setColumnChars(chars);
    return view;
}

QLabel* label(const char* name, const char* caption, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel* largeLabel(const char* name, const char* caption, QWidget* parent, const QColor& bg,
                   const QColor& fg, bool fixedPitch, qreal points) {
    // These change with nearly every refresh of a busy link.
    QLabel* l = new DisplayLabel(QString::fromLatin1(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : l->font();
    f.setPointSizeF(points);
    f.setBold(true);
    l->setFont(f);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, bg);
    pal.setColor(QPalette::WindowText, fg);
    l->setPalette(pal);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    l->setIndent(6);
    return l;
}

QPushButton* button(const char* name, const char* caption, const char* hint, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    if (hint) b->setToolTip(QString::fromLatin1(hint));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

void setLabelText(QLabel* l, const std::string& text) {
    const QString t = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (l->text() != t) l->setText(t);
}

// Until data names them, the labels hold their design-time captions ("command", "tally",
// "McnId"); shown as such they read like data, so they say that nothing has come yet.
std::string orBeforeData(const std::string& text, const char* initial, const char* instead) {
    return text == initial ? std::string(instead) : text;
}

// "&Cmds" lit while the host's commands and requests are on, like a lamp; a screen reader
// hears the state in its description.
void showLit(QPushButton* b, bool on) {
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button,
                 on ? QColor(80, 220, 80) : QApplication::palette().button().color());
    b->setPalette(pal);
    b->setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
}

// The virtual key code a key press stands for: Ctrl 17, Alt 18, letters their capitals.
int virtualKey(const QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Control) return kVkControl;
    if (key == Qt::Key_Alt || key == Qt::Key_AltGr) return kVkAlt;
    return key;
}

}  // namespace

Tkt1f::Tkt1f(Analyser& analyser, SettingsStore& settings, ControlCommands& control,
             const ServiceWindows& services, DesktopHost& host, Links& links, PollClock& pollClock,
             ViewRefresher& refresher, Terrorf& monitor, TSplashScr& about,
             const StartOptions& options, const QString& programFolder, const QString& settingsPath,
             QWidget* parent)
    : QMainWindow(parent),
      a_(analyser),
      settings_(settings),
      commands_(control),
      services_(services),
      host_(host),
      links_(links),
      pollClock_(pollClock),
      refresher_(refresher),
      monitor_(monitor),
      about_(about),
      options_(options),
      programFolder_(programFolder),
      settingsPath_(settingsPath) {
    setObjectName(QStringLiteral("kt1f"));
    setWindowTitle(QStringLiteral("KT-1"));
    buildControls();
    buildMenus();
    layoutControls();

    // FormCreate.
    connect(&about_, &TSplashScr::okClicked, this, &Tkt1f::AboutOKClick);
    if (acia_->isVisible() || aciaerr_->isVisible()) {
        acia_->show();
        aciaerr_->show();
    }
    settings_.load(settingsPath_.toStdString(), kDesignedTop, kDesignedLeft);
    // The size to show once the real frame is known; the check below allows for a guessed one.
    wantedSize_ = settings_.record().width() > 0 && settings_.record().height() > 0
                      ? QSize(settings_.record().width(), settings_.record().height())
                      : designedSize_;
    checkConfig();
    if (options_.tcp || options_.udp) {
        // Used for this run; the saved address and port stay as they were.
        const LinkTarget& target = options_.tcp ? *options_.tcp : *options_.udp;
        settings_.setRunLink(target.host.toStdString(), target.port);
    }
    useconfig();
    a_.clear();
    links_.serverAddressChanged();

    // A panel shown for a moment only, or a link that drops at once, asks nothing.
    typeCheck_.setSingleShot(true);
    typeCheck_.setInterval(kTypeCheckMs);
    connect(&typeCheck_, &QTimer::timeout, this, &Tkt1f::askTypeOnce);
    connect(&links_, &Links::changed, this, &Tkt1f::syncLinkControls);
    connect(&links_, &Links::showTitle, this, &Tkt1f::ShowTitle);
    connect(&links_, &Links::linkLost, this, [this](const QString& why) {
        lostReason_ = why;
        showDataState();
    });
    connect(&links_, &Links::notice, this,
            [this](const QString& text) { statusBar()->showMessage(text, kNoticeMs); });
    syncLinkControls();

    qApp->installEventFilter(this);
    statgrid_->viewport()->installEventFilter(this);
    staleCheck_.setSingleShot(true);
    staleCheck_.setInterval(kStaleMs + 1);
    connect(&staleCheck_, &QTimer::timeout, this, &Tkt1f::showDataState);
    refresher_.add(this, [this] { refreshViews(); });
    refresher_.setPace(
        this, [this] { return timecodeDue(); }, [this] { tickViews(); });
    a_.addListener(positionWatch_);
    connect(&links_.reads(), &ReadBatcher::fed, &refresher_, &ViewRefresher::wake);
    QTimer::singleShot(kTitleStepMs, this, &Tkt1f::AboutOKClick);
    refreshViews();
}

Tkt1f::~Tkt1f() {
    qApp->removeEventFilter(this);
    a_.removeListener(positionWatch_);
}

void Tkt1f::buildControls() {
    // The client scrolls when the window is smaller than what it shows.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("clientScroll"));
    scroll_->setAccessibleName(QStringLiteral("Analyser"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    client_ = new QWidget;
    client_->setObjectName(QStringLiteral("client"));
    client_->setAccessibleName(QStringLiteral("Tables and displays"));
    scroll_->setWidget(client_);
    setCentralWidget(scroll_);
    QWidget* central = client_;

    LLastCmd_ = label("LLastCmd", "Last Command", central);
    LastTally_ = label("LastTally", "Last Tally", central);
    command_ =
        largeLabel("command", "command", central, QColor(255, 236, 64), Qt::black, false, 15);
    Position_ =
        largeLabel("Position", " 01:00:00:00*", central, Qt::black, QColor(255, 230, 0), true, 20);
    Position_->setIndent(2);
    tally_ =
        largeLabel("tally", "tally", central, QColor(232, 240, 255), QColor(16, 40, 96), false, 14);
    McnId_ = button("McnId", "McnId", nullptr, central);
    QFont mcnFont = McnId_->font();
    mcnFont.setBold(true);
    McnId_->setFont(mcnFont);

    const CommandTables& t = a_.tables();
    grid1_ = tableView(t.grid1(), "grid1", "Short Comands", central, kShortTableChars, 1, 0);
    grid2_ = tableView(t.grid2(), "grid2", "Long Commands or Long Status Replies", central,
                       longTableChars(), 1, 0);
    grid3_ = tableView(t.grid3(), "grid3", "Short Status Replies", central, kShortTableChars, 1, 0);

    decodestatus_ = label("decodestatus", "Decoded Status", central);
    statgrid_ = new GridView(
        kStatusGridRows, kStatusGridColumns,
        [this](int r, int c) { return a_.status().cell(c, r); }, 0, 0, central);
    statgrid_->setObjectName(QStringLiteral("statgrid"));
    statgrid_->setToolTip(QStringLiteral("Hold a mouse button down to see what each cell means"));
    statgrid_->setColumnChars(std::vector<int>(kStatusGridColumns, 16));
    statgrid_->setHighlightFilled(true);

    tracks_ = button("tracks", "Track Arm Analog", nullptr, central);
    edpreset_ = tableView(a_.trackArm().grid(), "edpreset", "Track Arming commands and status",
                          central, {6, 9, 9, 9, 9}, 1, 1);
    noreply_ = new GridView(
        1, 2,
        [this](int, int c) {
            return c == 0 ? std::string_view(a_.tables().noReplyCaption())
                          : std::string_view(noReplyCount_);
        },
        0, 1, central);
    noreply_->setObjectName(QStringLiteral("noreply"));
    noreply_->setColumnChars({9, 3});

    tracePanel_ = new TracePanel(a_, central);
    clearkey_ = button("clearkey", "c&Lear", "Reset All  Tables", central);
    // Alt then L is the window's reset, which keeps the receive ring; the button's access key
    // would empty the ring as well.
    clearkey_->setShortcut(QKeySequence());
    Help_ = button("Help", "&Help", nullptr, central);
    Button1_ = button("Button1", "Com?", nullptr, central);
    cmds_ = button("cmds", "&Cmds", "Enable Commands and Status Requests", central);
    // Alt then C is the window's own shortcut for the same toggle; the access key would
    // toggle twice.
    cmds_->setShortcut(QKeySequence());
    connect_ = new ShapeLamp(central);
    connect_->setObjectName(QStringLiteral("connect"));
    exposeControl(connect_, ControlKind::Lamp, QStringLiteral("TCP connected or receiving"),
                  [this] { return connect_->color() == QColor(0, 255, 0); });
    connect_->setToolTip(
        QStringLiteral("Green: connected over TCP, or frames arriving; red: TCP connection lost"));
    Image1_ = new PictureButton(central);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setToolTip(QStringLiteral("Click to open the user guide"));
    Image1_->setPixmap(logoPixmap(84, 36));
    exposeControl(Image1_, ControlKind::Button, QStringLiteral("KT-1"));
    // Whether data is arriving: the time of the last frame once it stops, and why.
    dataState_ = new QLabel(this);
    dataState_->setObjectName(QStringLiteral("dataState"));
    dataState_->setAccessibleName(QStringLiteral("Data state"));
    // Never empty, so the designed size counts the status line's height.
    dataState_->setText(QStringLiteral("Waiting for the first frame"));
    statusBar()->setAccessibleName(QStringLiteral("Status"));
    statusBar()->addWidget(dataState_, 1);
    statusBar()->setSizeGripEnabled(false);
    acia_ = label("acia", "ACIA", central);
    aciaerr_ = label("aciaerr", "0", central);
    acia_->hide();
    aciaerr_->hide();

    connect(McnId_, &QPushButton::clicked, this, &Tkt1f::McnIdClick);
    connect(tracks_, &QPushButton::clicked, this, &Tkt1f::tracksClick);
    connect(clearkey_, &QPushButton::clicked, this, &Tkt1f::clearkeyClick);
    connect(Help_, &QPushButton::clicked, this, [this] { HelpClick(0); });
    connect(Button1_, &QPushButton::clicked, this, &Tkt1f::Button1Click);
    connect(cmds_, &QPushButton::clicked, this, &Tkt1f::cmdsClick);
    connect(Image1_, &PictureButton::clicked, this, &Tkt1f::Image1Click);
}

QAction* Tkt1f::addAction(QMenu* menu, const char* name, const char* caption, bool checkable) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    return action;
}

void Tkt1f::buildMenus() {
    QMenu* connection = menuBar()->addMenu(QStringLiteral("Connection"));
    connection->setObjectName(QStringLiteral("Connection1"));
    Ethernet1_ = addAction(connection, "Ethernet1", "Ethernet TCP", true);
    UDP1_ = addAction(connection, "UDP1", "Ethernet UDP", true);
    Serial1_ = addAction(connection, "Serial1", "Serial", true);
    // Radio items; which one is checked is the links' choice, set in syncLinkControls.
    auto* linkGroup = new QActionGroup(this);
    linkGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {Ethernet1_, UDP1_, Serial1_}) linkGroup->addAction(a);
    Port1_ = addAction(connection, "Port1", "Port", false);
    connect(Ethernet1_, &QAction::triggered, this, [this] { links_.Ethernet1Click(); });
    connect(UDP1_, &QAction::triggered, this, [this] { links_.UDP1Click(); });
    connect(Serial1_, &QAction::triggered, this, [this] { links_.Serial1Click(); });
    connect(Port1_, &QAction::triggered, this, &Tkt1f::Button1Click);

    QMenu* ethernet = menuBar()->addMenu(QStringLiteral("Ethernet"));
    ethernet->setObjectName(QStringLiteral("Ethernet2"));
    connect(addAction(ethernet, "Showerrors1", "Monitor", false), &QAction::triggered, this,
            &Tkt1f::Showerrors1Click);
    connect(addAction(ethernet, "ClearErrors1", "Clear Monitor", false), &QAction::triggered,
            &monitor_, &Terrorf::clearLines);
    connect(addAction(ethernet, "Address1", "Server Address", false), &QAction::triggered, this,
            &Tkt1f::Address1Click);
    connect(addAction(ethernet, "TCPPort1", "TCP Port No.", false), &QAction::triggered, this,
            &Tkt1f::TCPPort1Click);
    Checkpackets1_ = addAction(ethernet, "Checkpackets1", "Check Rx Packets", true);
    connect(Checkpackets1_, &QAction::triggered, this, [this] { links_.Checkpackets1Click(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("View1"));
    Macro1_ = addAction(view, "Macro1", "Macro", false);
    connect(Macro1_, &QAction::triggered, this, &Tkt1f::MacroKClick);
    // Timing shows its window when hidden, raises it when covered and hides it when in view.
    timing_ = new TimingWindow(a_, this);
    refresher_.add(timing_, [this] { timing_->refresh(); });
    connect(addAction(view, "Timing1", "Timing", false), &QAction::triggered, this,
            [this] { viewItemChosen(timing_, this); });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    Trigger1_ = addAction(tools, "Trigger1", "Trigger", true);
    connect(Trigger1_, &QAction::triggered, this, &Tkt1f::Trigger1Click);
    connect(addAction(tools, "SetTrigger1", "Set Trigger", false), &QAction::triggered, this,
            &Tkt1f::SetTrigger1Click);
    Video1_ = addAction(tools, "Video1", "Video", true);
    KT21_ = addAction(tools, "KT21", "KT-2", true);
    connect(Video1_, &QAction::triggered, this, &Tkt1f::Video1Click);
    connect(KT21_, &QAction::triggered, this, &Tkt1f::KT21Click);
    addDialectMenu(tools);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    connect(addAction(help, "Protocol1", "Protocol", false), &QAction::triggered, tracePanel_,
            &TracePanel::ProtocolClick);
    connect(addAction(help, "About1", "About", false), &QAction::triggered, this,
            &Tkt1f::AboutClick);
    QMenu* documents = help->addMenu(QStringLiteral("Help"));
    documents->setObjectName(QStringLiteral("Help2"));
    connect(addAction(documents, "English1", "English", false), &QAction::triggered, this,
            [this] { HelpClick(1); });
    connect(addAction(documents, "French1", "French", false), &QAction::triggered, this,
            [this] { HelpClick(2); });
    OnlineSupport1_ = addAction(help, "OnlineSupport1", "Online Support", false);
    connect(OnlineSupport1_, &QAction::triggered, this, &Tkt1f::OnlineSupport1Click);
    setSupportContact(QString::fromUtf8(kSupportContact));
    connect(addAction(help, "InstallKT2Driver1", "Install KT-2 Driver", false), &QAction::triggered,
            this, &Tkt1f::InstallKT2Driver1Click);
}

QWidget* Tkt1f::buttonRow() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("buttonRow"));
    row->setAccessibleName(QStringLiteral("Buttons"));
    buttonRow_ = new QHBoxLayout(row);
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(kMargin);
    for (QPushButton* b : {clearkey_, Help_, Button1_}) {
        b->setMinimumHeight(kButtonHeight);
        buttonRow_->addWidget(b, 1);
    }
    buttonRow_->addWidget(connect_, 0, Qt::AlignVCenter);
    return row;
}

void Tkt1f::layoutControls() {
    // Three columns under a row of large labels: the short commands, which take whatever height
    // the window gives; long messages and the status grid; short replies, track arming and the
    // buttons. The whole client scrolls when the window is smaller than its content.
    const int w2 = std::max(grid2_->fullSize().width(), statgrid_->fullSize().width());
    const int w3 = std::max({grid3_->fullSize().width(), edpreset_->fullSize().width(), 250});
    // Tables of one column end on one line: their name columns take up the slack.
    grid2_->fillWidth(w2);
    statgrid_->fillWidth(w2);
    grid3_->fillWidth(w3);
    edpreset_->fillWidth(w3);
    for (GridView* g : {grid2_, grid3_, statgrid_, edpreset_, noreply_})
        g->setFixedSize(g->fullSize());
    grid1_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    for (QLabel* l : {command_, Position_, tally_}) l->setFixedHeight(kLargeLabelHeight);
    McnId_->setFixedHeight(kLargeLabelHeight);
    Position_->setFixedWidth(
        Position_->fontMetrics().horizontalAdvance(QStringLiteral(" 00:00:00:00* ")) + 12);
    tracks_->setMinimumHeight(kButtonHeight);

    auto* grid = new QGridLayout(client_);
    grid->setContentsMargins(kMargin, kMargin, kMargin, 5);
    grid->setHorizontalSpacing(kMargin);
    grid->setVerticalSpacing(2);
    grid->addWidget(LLastCmd_, 0, 0);
    grid->addWidget(command_, 1, 0);
    grid->addWidget(grid1_, 2, 0, 2, 1);

    auto* top = new QGridLayout;
    top->setSpacing(2);
    top->setHorizontalSpacing(kMargin);
    top->addWidget(LastTally_, 0, 1);
    top->addWidget(Position_, 1, 0);
    top->addWidget(tally_, 1, 1);
    grid->addLayout(top, 0, 1, 2, 1);
    grid->addWidget(McnId_, 1, 2);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(3);
    middle->addSpacing(kMargin - 2);
    middle->addWidget(grid2_);
    middle->addSpacing(kMargin);
    middle->addWidget(decodestatus_);
    middle->addWidget(statgrid_);
    middle->addStretch(1);
    grid->addLayout(middle, 2, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    right->addSpacing(kMargin - 2);
    right->addWidget(grid3_);
    right->addSpacing(kMargin - 3);
    right->addWidget(tracks_);
    right->addWidget(edpreset_);
    right->addSpacing(kMargin - 3);
    right->addWidget(noreply_);
    right->addSpacing(kMargin - 3);
    right->addWidget(buttonRow());
    // "&Cmds" and the hidden ACIA counter on the left, the web picture on the right.
    auto* lower = new QHBoxLayout;
    lower->setSpacing(kMargin);
    cmds_->setMinimumHeight(kButtonHeight);
    lower->addWidget(cmds_, 0, Qt::AlignTop);
    lower->addWidget(acia_, 0, Qt::AlignTop);
    lower->addWidget(aciaerr_, 0, Qt::AlignTop);
    lower->addStretch(1);
    lower->addWidget(Image1_, 0, Qt::AlignRight | Qt::AlignTop);
    right->addSpacing(kMargin - 3);
    right->addLayout(lower);
    right->addSpacing(kMargin - 3);
    right->addWidget(tracePanel_, 0, Qt::AlignLeft);
    right->addStretch(1);
    grid->addLayout(right, 2, 2);
    grid->setRowStretch(2, 1);
    // Extra width is margin on the right; the columns keep the width of their tables.
    grid->setColumnStretch(3, 1);
    grid->setColumnMinimumWidth(2, w3);
    Image1_->setFixedSize(84, 36);

    // The designed size shows everything; smaller windows scroll.
    client_->adjustSize();
    const QSize content = client_->sizeHint();
    const QSize designed(content.width() + 2 * scroll_->frameWidth(),
                         content.height() + 2 * scroll_->frameWidth() +
                             menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    designedSize_ = designed;
    resize(designed);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

void Tkt1f::checkConfig() {
    const Settings& s = settings_.record();
    const QScreen* screen = QGuiApplication::screenAt(QPoint(s.left(), s.top()));
    if (!screen) screen = QGuiApplication::primaryScreen();
    SettingsLimits limits;
    if (screen) {
        // Window managers add a title bar and edges outside the client size we keep.
        const QRect area = screen->availableGeometry();
        limits.screenLeft = area.left();
        limits.screenTop = area.top();
        limits.screenWidth = area.width() - kFrameAllowance.width();
        limits.screenHeight = area.height() - kFrameAllowance.height();
    }
    limits.designedLeft = kDesignedLeft;
    limits.designedTop = kDesignedTop;
    limits.designedWidth = designedSize_.width();
    limits.designedHeight = designedSize_.height();
    limits.minimumWidth = kMinimumWidth;
    limits.minimumHeight = kMinimumHeight;
    limits.highestSerialPort = kHighestSerialPort;
    const SettingsCheck checked = checkSettings(s, limits);
    const Settings& c = checked.settings;
    settings_.setWindowGeometry(c.top(), c.left(), c.width(), c.height());
    settings_.setSerialPort(c.serialPort());
    settings_.setServerAddress(c.serverAddress());
    settings_.setTcpPort(c.tcpPort());
    settings_.setKt2(c.kt2());
    if (checked.repaired.empty()) return;
    std::string text = "The settings file " + settingsPath_.toStdString() +
                       " held values that cannot be used. They were replaced, and the "
                       "replacements are saved on exit:";
    for (const std::string& r : checked.repaired) text += "\n  " + r;
    host_.showMessage(text);
}

void Tkt1f::useconfig() {
    // The saved place and size, already fitted onto the screen.
    const Settings& s = settings_.record();
    move(s.left(), s.top());
    resize(s.width() > 0 ? s.width() : width(), s.height() > 0 ? s.height() : height());
    KT21_->setChecked(s.kt2());
    showDialect();
}

// The link's command set: the tape machine's unless the user picks a video server's.
void Tkt1f::addDialectMenu(QMenu* tools) {
    QMenu* menu = tools->addMenu(QStringLiteral("&Dialect"));
    menu->setObjectName(QStringLiteral("Dialect1"));
    auto* group = new QActionGroup(menu);
    struct Item {
        const char* objectName;
        const char* caption;
        Dialect dialect;
    };
    for (const Item& item : {Item{"DialectSony1", "Tape machine (sony)", Dialect::Sony},
                             Item{"DialectOdetics1", "Clip server (odetics)", Dialect::Odetics},
                             Item{"DialectAmp1", "AMP server (amp)", Dialect::Amp}}) {
        QAction* action = addAction(menu, item.objectName, item.caption, true);
        group->addAction(action);
        dialectActions_.push_back({action, item.dialect});
        const Dialect d = item.dialect;
        connect(action, &QAction::triggered, this, [this, d] {
            settings_.setDialect(d);
            SaveConfig();
            showDialect();
        });
    }
}

void Tkt1f::showDialect() {
    const Dialect d = a_.dialect();
    for (const auto& [action, dialect] : dialectActions_) action->setChecked(dialect == d);
    ShowTitle(titleSuffix_);
}

// --- views ---------------------------------------------------------------------------------

void Tkt1f::refreshViews() {
    bool repainted = false;
    const CommandTables& t = a_.tables();
    if (t.revision() != tablesRevision_) {
        tablesRevision_ = t.revision();
        noReplyCount_ = std::to_string(t.noReplyCount());
        repainted |= grid1_->refresh();
        repainted |= grid2_->refresh();
        repainted |= grid3_->refresh();
        repainted |= noreply_->refresh();
        setLabelText(command_, orBeforeData(t.commandLabel(), "command", "No command yet"));
    }
    const TrackArm& arm = a_.trackArm();
    if (arm.revision() != trackRevision_) {
        trackRevision_ = arm.revision();
        repainted |= edpreset_->refresh();
        const QString caption = QString::fromLatin1(arm.caption());
        if (tracks_->text() != caption) tracks_->setText(caption);
    }
    if (a_.framesHandled() != framesSeen_) {
        framesSeen_ = a_.framesHandled();
        paintDue_ = true;
        if (framesSeen_ > 0) {
            sinceLastFrame_.start();
            // The time is put into words only when the data goes stale.
            lastFrameAt_ = QDateTime::currentMSecsSinceEpoch();
            // Frames read just before a port went away reach the tables after the loss was
            // told: they do not make a lost port look as if it were receiving.
            if (!links_.serialLost() || links_.selected() != LinkType::Serial) lostReason_.clear();
            // Frames stop without a read to say so: look again once they would be stale.
            staleCheck_.start();
        }
        repainted |= statgrid_->refresh();
        setLabelText(tally_, orBeforeData(a_.tallyLabel(), "tally", "No tally yet"));
        const QString mcnId =
            QString::fromLatin1(orBeforeData(a_.mcnId(), "McnId", "Machine type not yet seen"));
        if (McnId_->text() != mcnId) McnId_->setText(mcnId);
    }
    showTimecode();
    // The ACIA pair shows itself at the first line error.
    if (a_.aciaErrors() > 0 && !a_.shownWindows().acia()) {
        acia_->show();
        aciaerr_->show();
        a_.setShown(ShownWindows::View::Acia, true);
    }
    if (acia_->isVisible()) aciaerr_->setText(QString::number(a_.aciaErrors()));
    // Trace All stops by itself at the eighth missing reply in a row.
    tracePanel_->refresh();
    if (Trigger1_->isChecked() != a_.trigger().armed) Trigger1_->setChecked(a_.trigger().armed);
    showDataState();
    if (repainted) ++repaints_;
}

void Tkt1f::PositionWatch::frameHandled(const FrameEvent& frame) {
    window_.noteTimecode(frame.last.timed() ? frame.last.steadyMicros : readStampMicros());
}

void Tkt1f::noteTimecode(int64_t arrivedMicros) {
    const PositionDisplay& position = a_.position();
    if (position.changes() == timecodeNoted_) return;
    timecodeNoted_ = position.changes();
    // A replayed capture's stamps are of its own time: its timecodes count as come now.
    const int64_t now = readStampMicros();
    pacer_.arrived(position.label(), std::min(arrivedMicros, now), now);
}

int Tkt1f::timecodeDue() {
    // Positions that came without a read of a link (a replayed capture) are noted now.
    const int64_t now = readStampMicros();
    noteTimecode(now);
    const int64_t due = pacer_.nextMicros(now);
    if (due < 0) return -1;
    // Not on the screen yet (a window manager still maps it): a timecode painted now would
    // never be seen, so the waiting ones wait, looked at now and then.
    if (!onScreen()) return kUnexposedMs;
    return static_cast<int>(std::clamp<int64_t>((due - now + 999) / 1000, 0, kLatestDueMs));
}

bool Tkt1f::onScreen() const {
    return windowHandle() && windowHandle()->isExposed();
}

void Tkt1f::showTimecode() {
    if (!onScreen()) return;
    const std::optional<TimecodePacer::Shown> next = pacer_.take(readStampMicros());
    if (!next) return;
    const QString text = QString::fromLatin1(next->text.data(), qsizetype(next->text.size()));
    if (Position_->text() == text) {
        ++timecodesShown_;  // already there (the label's first text)
        return;
    }
    Position_->setText(text);
    timecodePaintDue_ = true;
    timecodeArrived_ = next->arrivedMicros;
    timecodeAtPlay_ = next->followsAtPlay;
    // On the screen now: a paint left to the event loop could come after the next timecode
    // on a busy machine, and this one would never be seen.
    Position_->repaint();
}

void Tkt1f::tickViews() {
    links_.takeWaitingReads();
    showTimecode();
    const CommandTables& t = a_.tables();
    setLabelText(command_, orBeforeData(t.commandLabel(), "command", "No command yet"));
    setLabelText(tally_, orBeforeData(a_.tallyLabel(), "tally", "No tally yet"));
}

void Tkt1f::showDataState() {
    const bool everReceived = sinceLastFrame_.isValid();
    const bool stale =
        (everReceived && sinceLastFrame_.elapsed() > kStaleMs) || !lostReason_.isEmpty();
    QString text;
    if (stale) {
        text = everReceived
                   ? QStringLiteral("No data since ") + QDateTime::fromMSecsSinceEpoch(lastFrameAt_)
                                                            .toString(QStringLiteral("HH:mm:ss"))
                   : QStringLiteral("No data");
        if (!lostReason_.isEmpty()) text += QStringLiteral(" - ") + lostReason_;
    } else if (everReceived) {
        text = QStringLiteral("Receiving");
    } else if (links_.selected() == LinkType::Serial && !links_.serial().isOpen() &&
               !links_.tapOpen() && options_.replayPath.isEmpty()) {
        text = QStringLiteral("No serial port is open: choose one with Com?");
    } else {
        text = QStringLiteral("Waiting for the first frame on ") + links_.linkName();
    }
    // A service window that polls takes the turn of the position and status requests: the
    // position shown is then the last one, not the machine's.
    const QString turn = QString::fromLatin1(services_.pollingTurnTakenBy());
    if (!turn.isEmpty())
        text += QStringLiteral(" - position and status not polled while the ") + turn +
                QStringLiteral(" polls");
    if (dataState_->text() != text) dataState_->setText(text);
    const bool staleChanged = stale != stale_;
    stale_ = stale;
    showLamp();
    const bool dimPosition = stale || !turn.isEmpty();
    if (Position_->property("dimmed").toBool() != dimPosition) {
        Position_->setProperty("dimmed", dimPosition);
        QPalette pal = Position_->palette();
        pal.setColor(QPalette::WindowText,
                     dimPosition ? QColor(128, 128, 128) : QColor(255, 230, 0));
        Position_->setPalette(pal);
        Position_->setToolTip(dimPosition ? text : QString());
    }
    if (!staleChanged) return;
    // Stopped data stays readable but dimmed, so nobody takes it for the machine's state now.
    for (QLabel* l : {command_, tally_}) {
        QPalette pal = l->palette();
        const QColor normal = l == command_ ? QColor(Qt::black) : QColor(16, 40, 96);
        pal.setColor(QPalette::WindowText, stale ? QColor(128, 128, 128) : normal);
        l->setPalette(pal);
    }
}

void Tkt1f::showLamp() {
    static const QColor kIndicatorColours[] = {Qt::gray, Qt::red, QColor(0, 255, 0)};
    // Grey means no TCP connection is made; while frames arrive on another link it is green.
    LinkIndicator shown = links_.indicator();
    if (shown == LinkIndicator::Grey && sinceLastFrame_.isValid() && !stale_ &&
        lostReason_.isEmpty())
        shown = LinkIndicator::Lime;
    connect_->setColor(kIndicatorColours[static_cast<int>(shown)]);
}

void Tkt1f::syncLinkControls() {
    Serial1_->setChecked(links_.selected() == LinkType::Serial);
    Ethernet1_->setChecked(links_.selected() == LinkType::Tcp);
    UDP1_->setChecked(links_.selected() == LinkType::Udp);
    Port1_->setEnabled(links_.portItemEnabled());
    Checkpackets1_->setChecked(links_.checkPackets());
    showDataState();  // the status line names the link, the lamp shows its state
    typeCheck_.start();
    // A port that went away is no port: "Com?" asks for another.
    if (links_.serialLost()) setPortCaption(QStringLiteral("Com?"));
}

bool Tkt1f::linkUp() const {
    switch (links_.selected()) {
        case LinkType::Serial:
            return links_.serial().isOpen();
        case LinkType::Tcp:
            return links_.indicator() == LinkIndicator::Lime;
        case LinkType::Udp:
            return true;
        case LinkType::None:
        case LinkType::Tap:
        case LinkType::Pty:
            break;
    }
    return false;
}

void Tkt1f::askTypeOnce() {
    // A controller on the link may have asked before kt1 came: its polling would not ask again
    // for a whole cycle (12.8 s).
    if (!linkUp()) {
        typeAsked_ = false;
        return;
    }
    if (typeAsked_ || !control_ || !control_->isVisible() || !commands_.polling().RqType()) return;
    typeAsked_ = true;
    commands_.requestDeviceType();
}

void Tkt1f::setPortCaption(const QString& caption) {
    Button1_->setText(caption);
    Port1_->setText(caption);
}

// --- start, title, close -------------------------------------------------------------------

void Tkt1f::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !shown_) fitOnceFramed(this, wantedSize_);
    if (!event->spontaneous()) FormShow();
}

void Tkt1f::FormShow() {
    const bool firstShow = !shown_;
    shown_ = true;
    const StartLink::Shown shown =
        StartLink(links_, a_, settings_, host_, options_).open(firstShow);
    if (!shown.portCaption.isEmpty()) setPortCaption(shown.portCaption);
    if (shown.title) ShowTitle(QString());
}

void Tkt1f::ShowTitle(const QString& suffix) {
    titleSuffix_ = suffix;
    // A link read in a video server's dialect says so.
    const QString dialect =
        a_.dialect() == Dialect::Sony
            ? QString()
            : QStringLiteral("  [") + QString::fromLatin1(dialectName(a_.dialect())) + "]";
    setWindowTitle(
        (settings_.record().kt2() ? QStringLiteral("KT-2: ") : QStringLiteral("KT-1: ")) +
        titleText_ + suffix + dialect);
}

void Tkt1f::AboutClick() {
    about_.centre();
    about_.show();
    about_.raise();
}

void Tkt1f::AboutOKClick() {
    titleText_ = TSplashScr::applicationName() + QLatin1Char(' ') + TSplashScr::versionText();
    // The link's last word stays in the title, after the KT-1 or KT-2 prefix.
    ShowTitle(titleSuffix_);
    about_.hide();
    if (!isVisible() && !closing_) show();
}

bool Tkt1f::SaveConfig() {
    const QRect frame = frameGeometry();
    settings_.setWindowGeometry(frame.top(), frame.left(), width(), height());
    settings_.setSerialPort(links_.savedPortNumber(settings_.record().serialPort()));
    return settings_.save(settingsPath_.toStdString());
}

void Tkt1f::closeEvent(QCloseEvent* event) {
    closing_ = true;
    links_.serial().close();
    if (control_) control_->hide();
    about_.hide();
    savedAtClose_ = SaveConfig();  // a failure has been reported; the program still ends
    event->accept();
    refresher_.stop();
    staleCheck_.stop();
    emit closed();
}

void Tkt1f::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!closing_ && !event->spontaneous()) SaveConfig();
}

// --- keys and mouse ------------------------------------------------------------------------

bool Tkt1f::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Position_ && event->type() == QEvent::Paint && timecodePaintDue_) {
        // A new timecode reaches the screen.
        timecodePaintDue_ = false;
        ++timecodesShown_;
        // The evenness a user judges is that of play: not the spell of a stop, nor the steps
        // of a wind.
        if (timecodeAtPlay_ && timecodePaintedAt_.isValid())
            timecodeIntervals_.add(timecodePaintedAt_.nsecsElapsed());
        timecodePaintedAt_.start();
        timecodeLatency_.add((readStampMicros() - timecodeArrived_) * 1000);
    }
    if (event->type() == QEvent::Paint && paintDue_) {
        // The first paint after a refresh that took new frames: they are on their way to
        // the screen now.
        paintDue_ = false;
        links_.reads().shown();
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonRelease) {
        refresher_.arm();  // for what the key or click is about to change
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        // Every key press of this window, before the focused control or a button's access key
        // sees it. A key may arrive twice (its shortcut check, a control that ignores it); that
        // is harmless, since a key repeated right after itself never forms a shortcut.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this &&
            (widget == this || widget == QApplication::focusWidget()))
            FormKeyDown(virtualKey(static_cast<QKeyEvent*>(event)));
    } else if (watched == statgrid_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            a_.holdLegend();
            if (statgrid_->refresh()) ++repaints_;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            a_.releaseLegend();
            if (statgrid_->refresh()) ++repaints_;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tkt1f::FormKeyDown(int key) {
    // F1 offers the help document, as the "&Help" button does.
    if (key == Qt::Key_F1 && previousKey_ != Qt::Key_F1) HelpClick(1);
    if (previousKey_ == kVkControl || previousKey_ == kVkAlt) {
        switch (key) {
            case Qt::Key_L:
                a_.clear();
                refreshViews();
                break;
            case Qt::Key_X:
                previousKey_ = key;
                close();
                return;
            case Qt::Key_A:
                tracePanel_->TraceallClick();
                break;
            case Qt::Key_C:
                cmdenab();
                break;
            case Qt::Key_T:
                tracePanel_->TraceClick();
                break;
            case Qt::Key_E:
                a_.editTraceFileName();
                break;
            case Qt::Key_P:
                tracePanel_->ProtocolClick();
                break;
            default:
                break;
        }
    }
    previousKey_ = key;
}

// --- buttons and menus ---------------------------------------------------------------------

void Tkt1f::Button1Click() {
    // A cancelled choice leaves no port open, and the caption says so.
    setPortCaption(links_.OpenSerialPort(0) ? links_.portCaption() : QStringLiteral("Com?"));
}

void Tkt1f::Trigger1Click() {
    a_.toggleTrigger();
    Trigger1_->setChecked(a_.trigger().armed);
}

void Tkt1f::SetTrigger1Click() {
    // Closing the dialog, whichever way, applies its values.
    if (traceDefine_) {
        host_.runModal(*traceDefine_);
        traceDefine_->storeFields();
    }
    a_.setTrigger();
    Trigger1_->setChecked(a_.trigger().armed);
}

void Tkt1f::clearkeyClick() {
    a_.clearAll();
    refreshViews();
}

void Tkt1f::openBesideProgram(const char* name) {
    QString path = findDocument(documentFolders_, QString::fromLatin1(name));
    if (path.isEmpty()) path = programFolder_ + QString::fromLatin1(name);
    if (!QFileInfo::exists(path)) {
        host_.showMessage((path + QStringLiteral("  Not Found")).toStdString());
    } else {
        host_.openDocument(path.toStdString());
    }
}

void Tkt1f::McnIdClick() {
    openBesideProgram("mcndetail.pdf");
}

void Tkt1f::tracksClick() {
    a_.nextTrackFormat();
    refreshViews();
}

void Tkt1f::HelpClick(int tag) {
    // The button (tag 0) opens the English document, like "English".
    openBesideProgram(tag == 2 ? "KT2_fr.PDF" : "KT2.PDF");
}

void Tkt1f::Image1Click() {
    // There is no web site to send anyone to; the picture opens the user guide.
    HelpClick(1);
}

void Tkt1f::setSupportContact(const QString& contact) {
    // Without a contact there is nobody to reach: the item is not offered.
    supportContact_ = contact;
    OnlineSupport1_->setVisible(!contact.isEmpty());
}

void Tkt1f::OnlineSupport1Click() {
    if (supportContact_.isEmpty()) return;
    const QString text =
        QStringLiteral("Online Support is only available by prior agreement\n") + supportContact_;
    if (!host_.query(QStringLiteral("OnLine Support"), text)) return;
    // The maker's remote-help program does not run here; a web or mail address is opened.
    if (supportContact_.contains(QStringLiteral("://")))
        host_.openDocument(supportContact_.toStdString());
    else if (supportContact_.contains(QLatin1Char('@')) &&
             !supportContact_.contains(QLatin1Char(' ')))
        host_.openDocument(("mailto:" + supportContact_).toStdString());
}

void Tkt1f::InstallKT2Driver1Click() {
    // The adapter's driver comes with the kernel; the window explains serial permissions.
    if (!driverHelp_) driverHelp_ = new TDriverHelp(this);
    if (!driverHelp_->isVisible()) liftAboveStayOnTop(driverHelp_);
    showFullyVisible(driverHelp_, frameGeometry().center() - driverHelp_->rect().center());
}

void Tkt1f::Address1Click() {
    const QString current = QString::fromLatin1(settings_.record().serverAddress());
    const QString typed =
        host_.editString(QStringLiteral("Address"), QStringLiteral("Edit Address"), current);
    Typed<std::string> address = parseHostAddress(typed.toLatin1().toStdString());
    // The settings keep 16 characters: a longer name would be cut into another one.
    if (address && address.value->size() > Settings::kAddressMax) {
        address =
            Typed<std::string>::rejected("\"" + *address.value + "\" is longer than " +
                                         std::to_string(Settings::kAddressMax) + " characters");
    }
    if (!address) {
        host_.showMessage(address.error + "; the server address stays " + current.toStdString() +
                          ".");
        return;
    }
    settings_.setServerAddress(*address.value);  // kept, whatever the run's link
    links_.serverAddressChanged();
}

void Tkt1f::TCPPort1Click() {
    const QString current = QString::number(settings_.record().tcpPort());
    const QString typed = host_.editString(QStringLiteral("TCP Port"),
                                           QStringLiteral("Edit TCP Port Number"), current);
    const Typed<int> port = parseNumberIn(typed.toStdString(), 1, 65535, "the TCP port");
    if (!port) {
        host_.showMessage(port.error + "; the port stays " + current.toStdString() + ".");
        return;
    }
    settings_.setTcpPort(*port.value);
}

void Tkt1f::Showerrors1Click() {
    // Beside the main window where there is room, else as far right as the screen allows.
    const QRect frame = frameGeometry();
    liftOpenedWindow(&monitor_);
    showFullyVisible(&monitor_, QPoint(frame.left() + frame.width(), frame.top()));
    monitor_.raise();
}

void Tkt1f::Video1Click() {
    pollClock_.setVideo(Video1_->isChecked());
}

void Tkt1f::KT21Click() {
    settings_.setKt2(!settings_.record().kt2());
    SaveConfig();
    links_.applyDtr(a_.shownWindows().machineControl());
    KT21_->setChecked(settings_.record().kt2());
}

// --- controller mode -----------------------------------------------------------------------

void Tkt1f::setControlWindows(TControl* control, Tdefinekey* defineKey, TMacroF* macro) {
    control_ = control;
    macro_ = macro;
    connect(control, &TControl::timerIntervalChanged, this,
            [this](int ms) { pollClock_.setInterval(ms); });
    connect(control, &TControl::editKey, defineKey, &Tdefinekey::editKey);
    connect(defineKey, &Tdefinekey::saved, control, &TControl::refresh);
    connect(control, &TControl::trackArmTypeChanged, this, &Tkt1f::refreshViews);
    connect(control, &TControl::visibilityChanged, this, [this](bool shown) {
        showLit(cmds_, shown);
        typeCheck_.start();
        if (!shown && macro_) macro_->hide();
    });
    // The close box turns the host's frames off whatever the KT-2 option.
    connect(control, &TControl::closedByBox, this, [this] {
        if (isVisible() && links_.serial().isOpen()) links_.serial().setDtr(false);
    });
}

void Tkt1f::cmdenab() {
    if (!control_) return;
    if (control_->isVisible()) {
        control_->hide();
        links_.applyDtr(false);
    } else {
        control_->showCompact();
        links_.applyDtr(true);
    }
    showLit(cmds_, control_->isVisible());
}

void Tkt1f::MacroKClick() {
    if (!macro_ || !commands_.mayToggleMacroKeyboard()) return;
    viewItemChosen(macro_, this);
}

}  // namespace kt1
