#include "gui/xmega_window.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/session/session.h"

namespace kt1 {
namespace {

QString latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QLabel* label(const QString& name, QWidget* parent) {
    auto* l = new QLabel(name, parent);
    l->setObjectName(name);
    l->setMinimumWidth(110);
    return l;
}

}  // namespace

TXmegaf::TXmegaf(const WindowParts& parts, QWidget* parent)
    : Kt1Window(parts, Qt::Tool | Qt::WindowStaysOnTopHint, parent), s_(parts.services) {
    setObjectName(QStringLiteral("Xmega"));
    setWindowTitle(QStringLiteral("Xmega"));
    auto* top = new QVBoxLayout(this);

    auto* iface = new QGroupBox(QStringLiteral("Interface"), this);
    iface->setObjectName(QStringLiteral("Interface"));
    auto* g = new QGridLayout(iface);
    s9rmb_ = new QComboBox(iface);
    s9rmb_->setObjectName(QStringLiteral("s9rmb"));
    for (std::string_view b : XMegaWindow::kBlockNames) s9rmb_->addItem(latin1(b));
    s9rmbaaddr_ = new QLineEdit(iface);
    s9rmbaaddr_->setObjectName(QStringLiteral("s9rmbaaddr"));
    s9param_ = new QComboBox(iface);
    s9param_->setObjectName(QStringLiteral("s9param"));
    s9param_->setEditable(true);
    s9param_->setAccessibleName(QStringLiteral("Parameter"));
    s9param_->lineEdit()->setAccessibleName(QStringLiteral("Parameter"));
    for (std::string_view p : XMegaWindow::kParamItems) s9param_->addItem(latin1(p));
    s9param_->setCurrentText(QStringLiteral("8 s9frm"));
    auto* iface0 = button(QStringLiteral("iface0"), QStringLiteral("02 BB"), iface);
    g->addWidget(s9rmb_, 0, 0);
    g->addWidget(s9rmbaaddr_, 0, 1);
    g->addWidget(s9param_, 1, 0);
    g->addWidget(iface0, 1, 1);
    for (int i = 0; i < 3; ++i) {
        labels_[static_cast<size_t>(i)] = label(QStringLiteral("Label%1").arg(i + 1), iface);
        auto* copy = button(QStringLiteral("Button%1").arg(i + 4), QString::number(i + 1), iface);
        auto* read = button(QStringLiteral("Button%1").arg(i + 1), QStringLiteral("02 BB"), iface);
        g->addWidget(copy, 2 + i, 0);
        g->addWidget(labels_[static_cast<size_t>(i)], 2 + i, 1);
        g->addWidget(read, 2 + i, 2);
        connect(copy, &QPushButton::clicked, this, [this, i] {
            s_.xmega().rememberParam(i);
            refresh();
        });
        connect(read, &QPushButton::clicked, this, [this, i] {
            s_.xmega().readRemembered(i, s_.output());
            refresh();
        });
    }
    auto* vhead = new QLabel(QStringLiteral("Virtual Mcn"), iface);
    vhead->setObjectName(QStringLiteral("Label7"));
    vhead->setStyleSheet(QStringLiteral("font-weight: bold; background: lime;"));
    vmcn_ = new QLineEdit(iface);
    vmcn_->setObjectName(QStringLiteral("vmcn"));
    label8_ = label(QStringLiteral("Label8"), iface);
    auto* copyV = button(QStringLiteral("Button14"), QStringLiteral("V"), iface);
    auto* readV = button(QStringLiteral("Button13"), QStringLiteral("02 BB"), iface);
    g->addWidget(vhead, 5, 0);
    g->addWidget(vmcn_, 5, 1);
    g->addWidget(copyV, 6, 0);
    g->addWidget(label8_, 6, 1);
    g->addWidget(readV, 6, 2);
    top->addWidget(iface);

    auto* abs = new QGroupBox(QStringLiteral("Absolute"), this);
    abs->setObjectName(QStringLiteral("Absolute"));
    auto* h = new QGridLayout(abs);
    auto* dollar = new QLabel(QStringLiteral("$"), abs);
    dollar->setObjectName(QStringLiteral("dollar"));
    absaddr_ = new QLineEdit(abs);
    absaddr_->setObjectName(QStringLiteral("absaddr"));
    edit1_ = new QLineEdit(abs);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    auto* reload = button(QStringLiteral("Button15"), QStringLiteral("R"), abs);
    auto* absolute0 = button(QStringLiteral("absolute0"), QStringLiteral("02 BB"), abs);
    h->addWidget(dollar, 0, 0);
    h->addWidget(absaddr_, 0, 1);
    h->addWidget(absolute0, 0, 2);
    h->addWidget(edit1_, 1, 1);
    h->addWidget(reload, 1, 2);
    for (int i = 0; i < 3; ++i) {
        absLabels_[static_cast<size_t>(i)] = label(QStringLiteral("Label%1").arg(i + 4), abs);
        auto* copy = button(QStringLiteral("Button%1").arg(i + 10), QString::number(i + 1), abs);
        auto* read = button(QStringLiteral("Button%1").arg(i + 7), QStringLiteral("02 BB"), abs);
        h->addWidget(copy, 2 + i, 0);
        h->addWidget(absLabels_[static_cast<size_t>(i)], 2 + i, 1);
        h->addWidget(read, 2 + i, 2);
        connect(copy, &QPushButton::clicked, this, [this, i] {
            s_.xmega().rememberAbsolute(i);
            refresh();
        });
        connect(read, &QPushButton::clicked, this, [this, i] {
            s_.xmega().readAbsoluteRemembered(i, s_.output());
            refresh();
        });
    }
    top->addWidget(abs);

    connect(s9rmb_, &QComboBox::currentIndexChanged, this, [this](int index) {
        s_.xmega().setBlock(index);
        refresh();
    });
    connect(s9rmbaaddr_, &QLineEdit::textEdited, this,
            [this](const QString& t) { s_.xmega().setS9rmbaaddr(t.toStdString()); });
    connect(s9param_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { s_.xmega().setS9param(t.toStdString()); });
    connect(vmcn_, &QLineEdit::textEdited, this,
            [this](const QString& t) { s_.xmega().setVmcn(t.toStdString()); });
    connect(absaddr_, &QLineEdit::textEdited, this,
            [this](const QString& t) { s_.xmega().setAbsaddr(t.toStdString()); });
    connect(edit1_, &QLineEdit::textEdited, this, [this](const QString& t) {
        s_.xmega().setEdit1(t.toStdString());
        refresh();
    });
    connect(iface0, &QPushButton::clicked, this, [this] {
        s_.xmega().readParameter(s_.output());
        refresh();
    });
    connect(copyV, &QPushButton::clicked, this, [this] {
        s_.xmega().rememberVirtual();
        refresh();
    });
    connect(readV, &QPushButton::clicked, this, [this] {
        s_.xmega().readVirtual(s_.output());
        refresh();
    });
    connect(reload, &QPushButton::clicked, this, [this] {
        s_.xmega().loadMap(s_.output());
        refresh();
    });
    connect(absolute0, &QPushButton::clicked, this, [this] {
        s_.xmega().readAbsoluteAddress(s_.output());
        refresh();
    });
    refresh();
}

void TXmegaf::refresh() {
    const XMegaWindow& w = s_.xmega();
    auto set = [](QLineEdit* e, const std::string& t) {
        const QString q = QString::fromLatin1(t.c_str());
        if (e->text() != q) e->setText(q);
    };
    set(s9rmbaaddr_, w.s9rmbaaddr());
    set(vmcn_, w.vmcn());
    set(absaddr_, w.absaddr());
    for (size_t i = 0; i < 3; ++i) {
        labels_[i]->setText(QString::fromLatin1(w.remembered(static_cast<int>(i)).c_str()));
        absLabels_[i]->setText(QString::fromLatin1(w.absRemembered(static_cast<int>(i)).c_str()));
    }
    label8_->setText(QString::fromLatin1(w.label8().c_str()));
    setWindowTitle(QString::fromLatin1(w.caption().c_str()));
}

bool TXmegaf::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // The first block, then the map again, each time the window becomes active.
        s_.xmega().restartFromFirstBlock(s_.output());
        const QSignalBlocker block(s9rmb_);
        s9rmb_->setCurrentIndex(0);
        refresh();
    }
    return Kt1Window::event(event);
}

}  // namespace kt1
