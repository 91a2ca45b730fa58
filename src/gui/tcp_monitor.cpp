#include "gui/tcp_monitor.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kt1 {

Terrorf::Terrorf(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("errorf"));
    setWindowTitle(QStringLiteral("TCP Monitor"));
    errorm_ = new QPlainTextEdit(this);
    errorm_->setObjectName(QStringLiteral("errorm"));
    errorm_->setReadOnly(true);
    errorm_->setAccessibleName(QStringLiteral("TCP Monitor"));
    // A refusal's reason or a packet dump is wider than the window: wrapped, each line reads
    // whole without scrolling sideways.
    errorm_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    errorm_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    errorm_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    errorm_->setMaximumBlockCount(kMaxLines);
    errorm_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(errorm_);
    resize(600, 300);
}

void Terrorf::add2error(const QString& text) {
    errorm_->appendPlainText(text);
}

void Terrorf::clearLines() {
    errorm_->clear();
}

QStringList Terrorf::lines() const {
    QStringList result;
    if (errorm_->document()->isEmpty()) return result;
    for (QTextBlock b = errorm_->document()->begin(); b.isValid(); b = b.next())
        result.append(b.text());
    return result;
}

}  // namespace kt1
