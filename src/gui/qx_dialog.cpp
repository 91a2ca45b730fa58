#include "gui/qx_dialog.h"

#include <QCursor>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>

#include "gui/qxe_button.h"

namespace kt1 {

namespace {

constexpr int kBorder = 8;
constexpr int kMargin = 8;
constexpr int kImageSize = 48;
constexpr int kTextLeft = kMargin + kImageSize + kMargin;
constexpr int kTextWidth = 241;
constexpr int kPageWidth = kTextLeft + kTextWidth + kMargin;
constexpr int kMinPageHeight = 92;
constexpr int kMinTextHeight = 41;
constexpr int kBelowText = 42;
constexpr int kEntryGap = 13;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

const QColor kNavy(0, 0, 128);

int wrappedHeight(const QLabel* label, const QString& text) {
    return label->fontMetrics()
        .boundingRect(QRect(0, 0, kTextWidth, 10000), Qt::TextWordWrap, text)
        .height();
}

QLabel* addText(QWidget* page, const char* name, int top) {
    auto* label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(kTextLeft, top, kTextWidth, kMinTextHeight);
    return label;
}

// The picture and what a screen reader says for it.
void setImage(QLabel* label, int mode) {
    label->setPixmap(TQXDlg::image(mode));
    label->setAccessibleName(mode == TQXDlg::DT_NOENTRY ? QStringLiteral("No entry")
                             : mode == TQXDlg::DT_LOCK  ? QStringLiteral("Padlock")
                                                        : QStringLiteral("KT logo"));
}

QLabel* addImage(QWidget* page, const char* name, int mode) {
    auto* label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(kMargin, kMargin, kImageSize, kImageSize);
    setImage(label, mode);
    return label;
}

}  // namespace

QPixmap TQXDlg::image(int mode) {
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (mode) {
        case DT_NOENTRY: {
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(QColor(204, 0, 0));
            p.drawEllipse(QRectF(3, 3, 42, 42));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(10, 20, 28, 8));
            break;
        }
        case DT_LOCK: {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(150, 110, 20), 5));
            p.drawArc(QRectF(14, 5, 20, 24), 0, 180 * 16);
            p.drawLine(QPointF(14, 17), QPointF(14, 22));
            p.drawLine(QPointF(34, 17), QPointF(34, 22));
            p.setPen(QPen(QColor(150, 110, 20), 1.5));
            p.setBrush(QColor(232, 184, 40));
            p.drawRoundedRect(QRectF(8, 21, 32, 23), 3, 3);
            p.setBrush(QColor(90, 60, 10));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(21, 28, 6, 6));
            p.drawRect(QRectF(22.5, 32, 3, 7));
            break;
        }
        default: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(10, 30, 90));
            p.drawRoundedRect(QRectF(0, 0, kImageSize, kImageSize), 6, 6);
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(22);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, kImageSize, kImageSize), Qt::AlignCenter, QStringLiteral("KT"));
            break;
        }
    }
    return pixmap;
}

TQXDlg::TQXDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QXDlg"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl"));
    pages_->move(kBorder, kBorder);
    pages_->addWidget(buildStringEntry());
    pages_->addWidget(buildPassFail());
    pages_->addWidget(buildStandard());
    pages_->addWidget(buildQuery());
    showPage(P_QUERY);
    setPageHeight(pages_->widget(P_QUERY), kMinPageHeight);
}

TQxeButton* TQXDlg::addButton(QWidget* page, const char* name, const QString& caption, int result) {
    auto* button = new TQxeButton(caption, page);
    button->setObjectName(QString::fromLatin1(name));
    button->resize(kButtonWidth, kButtonHeight);
    for (int i = TQXColors::Ring_Off; i <= TQXColors::Text_Lit; ++i)
        button->Colors().setColor(i, kNavy);
    if (result != 0) connect(button, &TQxeButton::OnClick, this, [this, result] { done(result); });
    return button;
}

void TQXDlg::placeButtons(QWidget* page, int height) {
    // Buttons sit at the bottom right, in the order they were made, left to right.
    const QList<TQxeButton*> buttons =
        page->findChildren<TQxeButton*>(QString(), Qt::FindDirectChildrenOnly);
    int x = kPageWidth - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + kMargin) +
            kMargin;
    for (TQxeButton* b : buttons) {
        b->move(x, height - kMargin - kButtonHeight);
        x += kButtonWidth + kMargin;
    }
}

void TQXDlg::setPageHeight(QWidget* page, int height) {
    height = std::max(height, kMinPageHeight);
    placeButtons(page, height);
    pages_->setFixedSize(kPageWidth, height);
    setFixedSize(kPageWidth + 2 * kBorder, height + 2 * kBorder);
}

QWidget* TQXDlg::buildStringEntry() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("P_STRINGENTRY"));
    strImage_ = addImage(page, "STR_Image", DT_DEFAULT);
    strText_ = addText(page, "STR_Text", kMargin);
    strText_->setText(QStringLiteral("Enter password here"));
    strEdit_ = new QLineEdit(page);
    strEdit_->setObjectName(QStringLiteral("STR_Edit"));
    strEdit_->setGeometry(kTextLeft, kMargin + kMinTextHeight + kEntryGap, kTextWidth, 22);
    // The prompt names the entry for screen readers. Enter in the entry reaches keyPressEvent.
    strText_->setBuddy(strEdit_);
    addButton(page, "STR_Cancel", QStringLiteral("Cancel"), MR_Cancel);
    addButton(page, "STR_OK", QStringLiteral("OK"), MR_Ok);
    return page;
}

QWidget* TQXDlg::buildPassFail() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("P_PassFail"));
    addImage(page, "PF_Icon", DT_NOENTRY);
    auto* heading = addText(page, "PF_Heading", kMargin);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setText(QStringLiteral("Incorrect Password"));
    heading->setFixedHeight(heading->fontMetrics().height());
    addText(page, "PF_Text", kMargin + heading->height() + 4);
    addButton(page, "PF_Cancel", QStringLiteral("Cancel"), MR_Cancel);
    auto* retry = addButton(page, "PF_Retry", QStringLiteral("Retry"), 0);
    connect(retry, &TQxeButton::OnClick, this, [this] { showPage(P_STRINGENTRY); });
    return page;
}

QWidget* TQXDlg::buildStandard() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("P_Standard"));
    addImage(page, "STD_Image", DT_DEFAULT);
    addText(page, "STD_Text", kMargin);
    addButton(page, "STD_OK", QStringLiteral("OK"), MR_Ok);
    return page;
}

QWidget* TQXDlg::buildQuery() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("P_QUERY"));
    qryImage_ = addImage(page, "QRY_image", DT_DEFAULT);
    qryText_ = addText(page, "QRY_Text", kMargin);
    addButton(page, "QRY_Cancel", QStringLiteral("Cancel"), MR_Cancel);
    addButton(page, "QRY_OK", QStringLiteral("OK"), MR_Ok);
    return page;
}

int TQXDlg::currentPage() const {
    return pages_->currentIndex();
}

void TQXDlg::showPage(Page page) {
    pages_->setCurrentIndex(page);
    setPageHeight(pages_->currentWidget(), pages_->currentWidget()->height());
    if (isVisible()) showEvent(nullptr);
}

void TQXDlg::place(QWidget* owner) {
    if (owner) {
        const QRect o = owner->window()->frameGeometry();
        move(o.left() + (o.width() - width()) / 2, o.top() + (o.height() - height()) / 2);
    } else {
        const QPoint pointer = QCursor::pos();
        move(pointer.x() - width() / 2, pointer.y() - height() / 2);
    }
}

void TQXDlg::prepareQuery(QWidget* owner, int mode, const QString& caption, const QString& text) {
    setWindowTitle(caption);
    showPage(P_QUERY);
    if (mode >= DT_DEFAULT && mode <= DT_LOCK) setImage(qryImage_, mode);
    qryText_->setText(text);
    const int textHeight = std::max(kMinTextHeight, wrappedHeight(qryText_, text));
    qryText_->setFixedHeight(textHeight);
    setPageHeight(pages_->widget(P_QUERY), kMargin + textHeight + kBelowText);
    place(owner);
}

void TQXDlg::prepareEditString(QWidget* owner, int mode, const QString& caption,
                               const QString& prompt, const QString& preset) {
    setWindowTitle(caption);
    showPage(P_STRINGENTRY);
    strText_->setText(prompt);
    const int promptHeight = wrappedHeight(strText_, prompt);
    strText_->setFixedHeight(std::max(promptHeight, 1));
    strEdit_->move(kTextLeft, kMargin + promptHeight + kEntryGap);
    strEdit_->setText(preset);
    const bool masked = mode == DT_LOCK;
    setImage(strImage_, masked ? DT_LOCK : DT_DEFAULT);
    strEdit_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    setPageHeight(pages_->widget(P_STRINGENTRY), strEdit_->geometry().bottom() + 1 + kBelowText);
    place(owner);
}

QString TQXDlg::editAnswer(const QString& preset) const {
    return result() == MR_Ok ? strEdit_->text() : preset;
}

int TQXDlg::QueryBox(QWidget* owner, int mode, const QString& caption, const QString& text) {
    prepareQuery(owner, mode, caption, text);
    return exec();
}

QString TQXDlg::EditString(QWidget* owner, int mode, const QString& caption, const QString& prompt,
                           const QString& preset) {
    prepareEditString(owner, mode, caption, prompt, preset);
    exec();
    return editAnswer(preset);
}

void TQXDlg::reject() {
    done(MR_Cancel);
}

void TQXDlg::keyPressEvent(QKeyEvent* event) {
    // Enter answers with the page's first choice ("OK", "Retry" on the password page) wherever
    // the focus is; a lit button with the focus takes Enter itself. Escape is Cancel (reject).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        static constexpr const char* kFirstChoice[] = {"STR_OK", "PF_Retry", "STD_OK", "QRY_OK"};
        const auto* page = pages_->currentWidget();
        if (auto* button = page->findChild<TQxeButton*>(
                QString::fromLatin1(kFirstChoice[pages_->currentIndex()])))
            emit button->OnClick();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TQXDlg::showEvent(QShowEvent* event) {
    if (event) QDialog::showEvent(event);
    setResult(0);
    switch (pages_->currentIndex()) {
        case P_STRINGENTRY:
            strEdit_->setFocus();
            strEdit_->selectAll();
            break;
        case P_Standard:
            findChild<TQxeButton*>(QStringLiteral("STD_OK"))->setFocus();
            break;
        case P_QUERY:
            findChild<TQxeButton*>(QStringLiteral("QRY_OK"))->setFocus();
            break;
        default:
            break;
    }
}

}  // namespace kt1
