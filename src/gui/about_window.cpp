#include "gui/about_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "gui/app_info.h"
#include "gui/indicators.h"

namespace kt1 {

QString TSplashScr::applicationName() {
    const QString name = QString::fromLatin1(kProductName);
    return name.isEmpty() ? QStringLiteral("No Name!") : name;
}

QString TSplashScr::versionText() {
    const QString version = QString::fromLatin1(kFileVersion);
    return version.isEmpty() ? QStringLiteral("No Version!") : QStringLiteral("v") + version;
}

TSplashScr::TSplashScr(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashScr"));
    setWindowTitle(QStringLiteral("About"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(246, 247, 250));
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    auto* logo = new QLabel(this);
    logo->setPixmap(logoPixmap(96, 48));
    logo->setAccessibleName(QStringLiteral("KT-1"));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto* name = new QLabel(applicationName(), this);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* version = new QLabel(versionText(), this);
    version->setObjectName(QStringLiteral("Version"));
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    auto* notice = new QLabel(QString::fromLatin1(kLegalNotice), this);
    notice->setObjectName(QStringLiteral("Copyright"));
    notice->setAlignment(Qt::AlignCenter);
    layout->addWidget(notice);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TSplashScr::okClicked);
    // Escape answers as "OK" does, the only answer there is.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &TSplashScr::okClicked);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    adjustSize();
    centre();
}

void TSplashScr::centre() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

}  // namespace kt1

namespace kt1 {

void TSplashScr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(QColor(24, 52, 120), 2));
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

}  // namespace kt1
