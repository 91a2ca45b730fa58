#include "gui/define_key_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>
#include <vector>

#include "engine/control/control_commands.h"
#include "engine/protocol/typed_input.h"
#include "gui/checked_field.h"

namespace kt1 {

namespace {

// Latin-1 text for the key file: a character outside it becomes "?".
std::string latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace

Tdefinekey::Tdefinekey(ControlCommands& control, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), control_(control) {
    setObjectName(QStringLiteral("definekey"));
    setWindowTitle(QStringLiteral("Define Key"));

    auto* root = new QVBoxLayout(this);
    auto* texts = new QGridLayout;
    Caption_ = new QLineEdit(this);
    Caption_->setObjectName(QStringLiteral("Caption"));
    description_ = new QLineEdit(this);
    description_->setObjectName(QStringLiteral("description"));
    auto* captionLabel = new QLabel(QStringLiteral("Key Lable"), this);
    captionLabel->setBuddy(Caption_);
    auto* descriptionLabel = new QLabel(QStringLiteral("Key Description"), this);
    descriptionLabel->setBuddy(description_);
    texts->addWidget(captionLabel, 0, 0);
    texts->addWidget(Caption_, 0, 1);
    texts->addWidget(descriptionLabel, 1, 0);
    texts->addWidget(description_, 1, 1);
    root->addLayout(texts);

    root->addWidget(new QLabel(QStringLiteral("Hexadecial Command without checksum"), this));
    auto* bytes = new QHBoxLayout;
    bytes->setSpacing(2);
    // Hexadecimal digits only: any other letter would be read as a digit and send another
    // frame than the one typed.
    auto* validator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), this);
    auto field = [this, bytes, validator](const QString& name) {
        auto* f = new QLineEdit(QStringLiteral("00"), this);
        f->setObjectName(name);
        f->setMaxLength(2);
        f->setValidator(validator);
        f->setFixedWidth(f->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 12);
        f->setAccessibleName(name);
        QSizePolicy policy = f->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        f->setSizePolicy(policy);
        connect(f, &QLineEdit::textChanged, this, [f](const QString& text) {
            showFieldProblem(f, parseHexByte(latin1(text)).error);
        });
        bytes->addWidget(f);
        return f;
    };
    cmd1_ = field(QStringLiteral("cmd1"));
    cmd2_ = field(QStringLiteral("cmd2"));
    for (int i = 0; i < KeyEditor::kDataFields; ++i)
        data_[static_cast<size_t>(i)] = field(QStringLiteral("data%1").arg(i));
    bytes->addStretch();
    root->addLayout(bytes);
    cmd1_->installEventFilter(this);

    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    exit->setObjectName(QStringLiteral("Exit"));
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exit);
    root->addLayout(buttons);
    showdata();
}

void Tdefinekey::editKey(int key) {
    control_.chooseKeyToEdit(key);
    if (isVisible()) {
        // Already open: the newly chosen key replaces the one being edited.
        if (control_.loadEditedKey()) loaddef();
    } else {
        if (control_.loadEditedKey()) loaddef();
        adjustSize();
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    raise();
    activateWindow();
}

void Tdefinekey::loaddef() {
    const KeyEditor& editor = control_.editor();
    cmd1_->setText(QString::fromStdString(editor.cmd1Text()));
    cmd2_->setText(QString::fromStdString(editor.cmd2Text()));
    for (int i = 0; i < KeyEditor::kDataFields; ++i)
        data_[static_cast<size_t>(i)]->setText(QString::fromStdString(editor.dataText(i)));
    const KeyRecord& r = editor.record();
    const std::string label = r.label();
    const std::string description = r.description();
    Caption_->setText(QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())));
    description_->setText(
        QString::fromLatin1(description.data(), static_cast<qsizetype>(description.size())));
    showdata();
}

void Tdefinekey::showdata() {
    const int n = KeyEditor::shownDataFields(latin1(cmd1_->text()));
    for (int i = 0; i < KeyEditor::kDataFields; ++i)
        data_[static_cast<size_t>(i)]->setVisible(i < n);
}

void Tdefinekey::updatekeydata() {
    std::array<std::string, KeyEditor::kDataFields> fields;
    for (int i = 0; i < KeyEditor::kDataFields; ++i)
        fields[static_cast<size_t>(i)] = latin1(data_[static_cast<size_t>(i)]->text());
    control_.updateEditedKey(latin1(Caption_->text()), latin1(description_->text()),
                             latin1(cmd1_->text()), latin1(cmd2_->text()), fields);
}

void Tdefinekey::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    if (control_.loadEditedKey()) loaddef();
    Caption_->setFocus();
}

QLineEdit* Tdefinekey::firstWrongField() const {
    std::vector<QLineEdit*> fields{cmd1_, cmd2_};
    const int n = KeyEditor::shownDataFields(latin1(cmd1_->text()));
    for (int i = 0; i < n; ++i) fields.push_back(data_[static_cast<size_t>(i)]);
    for (QLineEdit* f : fields) {
        if (!showFieldProblem(f, parseHexByte(latin1(f->text())).error)) return f;
    }
    return nullptr;
}

void Tdefinekey::closeEvent(QCloseEvent* event) {
    // A key is saved only as it was typed: the window stays open on a field that is not a byte.
    showdata();
    if (QLineEdit* wrong = firstWrongField()) {
        event->ignore();
        tellFieldProblem(wrong);
        return;
    }
    event->accept();  // hidden, never destroyed
    updatekeydata();
    control_.saveEditedKey();
    emit saved();
}

bool Tdefinekey::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmd1_ && event->type() == QEvent::FocusOut) showdata();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kt1
