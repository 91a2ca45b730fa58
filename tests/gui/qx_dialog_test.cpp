#include "gui/qx_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/qxe_button.h"

using kt1::TQXDlg;
using kt1::TQxeButton;

namespace {

// Runs the action once the modal dialog is up, so that the real modal path is tested.
void whenShown(TQXDlg& dlg, std::function<void()> action) {
    QTimer::singleShot(0, &dlg, [&dlg, action] {
        QTRY_VERIFY(dlg.isVisible());
        action();
    });
}

void click(TQXDlg& dlg, const char* name) {
    auto* b = dlg.findChild<TQxeButton*>(QString::fromLatin1(name));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

QLineEdit* entry(TQXDlg& dlg) {
    return dlg.findChild<QLineEdit*>(QStringLiteral("STR_Edit"));
}

}  // namespace

class QxDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void editStringAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ok") << "ok"
                            << "5000";
        QTest::newRow("enter") << "enter"
                               << "5000";
        QTest::newRow("cancel") << "cancel"
                                << "4000";
        QTest::newRow("escape") << "escape"
                                << "4000";
    }
    void editStringAnswers() {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        TQXDlg dlg;
        whenShown(dlg, [&] {
            QLineEdit* e = entry(dlg);
            QTRY_VERIFY(e->hasFocus());
            QCOMPARE(e->text(), QStringLiteral("4000"));
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("5000"));
            if (how == "ok") click(dlg, "STR_OK");
            if (how == "cancel") click(dlg, "STR_Cancel");
            if (how == "enter") QTest::keyClick(e, Qt::Key_Return);
            if (how == "escape") QTest::keyClick(e, Qt::Key_Escape);
        });
        const QString answer =
            dlg.EditString(nullptr, 0, QStringLiteral("TCP Port"),
                           QStringLiteral("Edit TCP Port Number"), QStringLiteral("4000"));
        QCOMPARE(answer, expected);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("TCP Port"));
        QCOMPARE(dlg.currentPage(), int(TQXDlg::P_STRINGENTRY));
    }

    void queryBoxResults_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("ok") << "ok" << 1;
        QTest::newRow("cancel") << "cancel" << 2;
        QTest::newRow("enter on focused OK") << "enter" << 1;
        QTest::newRow("escape") << "escape" << 2;
    }
    void queryBoxResults() {
        QFETCH(QString, how);
        QFETCH(int, expected);
        TQXDlg dlg;
        whenShown(dlg, [&] {
            auto* ok = dlg.findChild<TQxeButton*>(QStringLiteral("QRY_OK"));
            QTRY_VERIFY(ok->hasFocus());
            if (how == "ok") click(dlg, "QRY_OK");
            if (how == "cancel") click(dlg, "QRY_Cancel");
            if (how == "enter") QTest::keyClick(ok, Qt::Key_Return);
            if (how == "escape") QTest::keyClick(ok, Qt::Key_Escape);
        });
        QCOMPARE(
            dlg.QueryBox(nullptr, 0, QStringLiteral("OnLine Support"),
                         QStringLiteral("Online Support is only available by prior agreement")),
            expected);
        QCOMPARE(dlg.currentPage(), int(TQXDlg::P_QUERY));
    }

    void queryImageStaysForUnknownMode() {
        TQXDlg dlg;
        auto* image = dlg.findChild<QLabel*>(QStringLiteral("QRY_image"));
        dlg.prepareQuery(nullptr, TQXDlg::DT_LOCK, QStringLiteral("q"), QStringLiteral("t"));
        const QImage lock = image->pixmap().toImage();
        QCOMPARE(lock, TQXDlg::image(TQXDlg::DT_LOCK).toImage());
        dlg.prepareQuery(nullptr, 7, QStringLiteral("q"), QStringLiteral("t"));
        QCOMPARE(image->pixmap().toImage(), lock);
        dlg.prepareQuery(nullptr, TQXDlg::DT_NOENTRY, QStringLiteral("q"), QStringLiteral("t"));
        QVERIFY(image->pixmap().toImage() != lock);
    }

    void passwordModeMasksEntry() {
        TQXDlg dlg;
        dlg.prepareEditString(nullptr, TQXDlg::DT_LOCK, QStringLiteral("c"), QStringLiteral("p"),
                              QStringLiteral("secret"));
        QCOMPARE(entry(dlg)->echoMode(), QLineEdit::Password);
        dlg.prepareEditString(nullptr, 0, QStringLiteral("c"), QStringLiteral("p"), QString());
        QCOMPARE(entry(dlg)->echoMode(), QLineEdit::Normal);
    }

    void pageGrowsWithTextAndNeverBelow92() {
        TQXDlg dlg;
        auto* pages = dlg.findChild<QStackedWidget*>(QStringLiteral("PageControl"));
        dlg.prepareQuery(nullptr, 0, QStringLiteral("q"), QStringLiteral("Short"));
        QCOMPARE(pages->height(), 92);
        QString longText;
        for (int i = 0; i < 40; ++i) longText += QStringLiteral("many words ");
        dlg.prepareQuery(nullptr, 0, QStringLiteral("q"), longText);
        QVERIFY(pages->height() > 92);
        auto* ok = dlg.findChild<TQxeButton*>(QStringLiteral("QRY_OK"));
        auto* text = dlg.findChild<QLabel*>(QStringLiteral("QRY_Text"));
        QVERIFY(ok->geometry().top() > text->geometry().bottom());
        QVERIFY(ok->geometry().bottom() < pages->height());

        dlg.prepareEditString(nullptr, 0, QStringLiteral("c"), longText, QString());
        auto* prompt = dlg.findChild<QLabel*>(QStringLiteral("STR_Text"));
        QCOMPARE(entry(dlg)->geometry().top(), prompt->geometry().top() + prompt->height() + 13);
        QCOMPARE(pages->height(), entry(dlg)->geometry().bottom() + 1 + 42);
    }

    void centredOnOwner() {
        QWidget owner;
        owner.setGeometry(200, 150, 600, 400);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TQXDlg dlg;
        dlg.prepareQuery(&owner, 0, QStringLiteral("q"), QStringLiteral("t"));
        const QRect o = owner.frameGeometry();
        QCOMPARE(dlg.pos(), QPoint(o.left() + (o.width() - dlg.width()) / 2,
                                   o.top() + (o.height() - dlg.height()) / 2));
    }

    void retryReturnsToEntryPageWithoutEnding() {
        TQXDlg dlg;
        dlg.showPage(TQXDlg::P_PassFail);
        dlg.open();
        click(dlg, "PF_Retry");
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.currentPage(), int(TQXDlg::P_STRINGENTRY));
        click(dlg, "STR_Cancel");
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(TQXDlg::MR_Cancel));
    }
};

QTEST_MAIN(QxDialogTest)
#include "qx_dialog_test.moc"
