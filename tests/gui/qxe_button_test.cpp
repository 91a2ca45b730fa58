#include "gui/qxe_button.h"

#include <QSignalSpy>
#include <QTest>

using kt1::TQXColors;
using kt1::TQxeButton;

namespace {

QColor pixel(TQxeButton& b, int x, int y) {
    return b.grab().toImage().pixelColor(x, y);
}
QColor centre(TQxeButton& b) {
    return pixel(b, b.width() / 2, 2);
}
QColor ring(TQxeButton& b) {
    return pixel(b, 0, b.height() / 2);
}

const QColor kSilver(192, 192, 192);
const QColor kLime(0, 255, 0);

// A button whose four levels and disabled look have colours of their own.
void paintLevels(TQxeButton& b) {
    const QColor fills[] = {Qt::darkGreen, Qt::blue, Qt::cyan, kLime};
    const QColor rings[] = {Qt::darkRed, Qt::red, Qt::magenta, Qt::yellow};
    const QColor texts[] = {Qt::black, Qt::darkBlue, Qt::darkCyan, Qt::white};
    for (int i = 0; i < 4; ++i) {
        b.Colors().setColor(TQXColors::Fill_Off + i, fills[i]);
        b.Colors().setColor(TQXColors::Ring_Off + i, rings[i]);
        b.Colors().setColor(TQXColors::Text_Off + i, texts[i]);
    }
    b.Colors().setColor(TQXColors::Fill_Disabled, Qt::lightGray);
    b.Colors().setColor(TQXColors::Ring_Disabled, Qt::darkGray);
}

}  // namespace

class QxeButtonTest : public QObject {
    Q_OBJECT
  private slots:
    void newButtonIsSilverWithThinBlackRing() {
        TQxeButton b;
        QCOMPARE(b.size(), QSize(80, 20));
        QCOMPARE(b.cornerStyle(), kt1::qxcRound);
        QCOMPARE(b.cornerRadius(), 2);
        QCOMPARE(b.ringWidth(), 1);
        QVERIFY(b.caption().isEmpty());
        QVERIFY(b.tabStop());
        QVERIFY(!b.lit());
        QCOMPARE(centre(b), kSilver);
        QCOMPARE(ring(b), QColor(Qt::black));
        QCOMPARE(pixel(b, 1, b.height() / 2), kSilver);  // one pixel wide
    }

    void lightLevelsPaintTheirColours_data() {
        QTest::addColumn<int>("litState");
        QTest::addColumn<bool>("lit");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("ringColour");
        QTest::newRow("lit") << -1 << true << kLime << QColor(Qt::yellow);
        QTest::newRow("dim1") << 1 << true << QColor(Qt::blue) << QColor(Qt::red);
        QTest::newRow("dim2") << 2 << true << QColor(Qt::cyan) << QColor(Qt::magenta);
        QTest::newRow("off") << -2 << false << QColor(Qt::darkGreen) << QColor(Qt::darkRed);
    }
    void lightLevelsPaintTheirColours() {
        QFETCH(int, litState);
        QFETCH(bool, lit);
        QFETCH(QColor, fill);
        QFETCH(QColor, ringColour);
        TQxeButton b;
        paintLevels(b);
        if (litState == -1) b.setLit(true);
        if (litState == -2) {
            b.setLit(true);
            b.setLit(false);
        }
        if (litState >= 0) b.setLitState(litState);
        QCOMPARE(b.lit(), lit);
        QCOMPARE(centre(b), fill);
        QCOMPARE(ring(b), ringColour);
    }

    void litStateZeroKeepsLitButPaintsOff() {
        TQxeButton b;
        paintLevels(b);
        b.setLitState(2);
        QVERIFY(b.lit());
        b.setLitState(0);
        QVERIFY(b.lit());
        QCOMPARE(b.litState(), 0);
        QCOMPARE(centre(b), QColor(Qt::darkGreen));
        b.setLitState(4);  // out of range: ignored
        QCOMPARE(b.litState(), 0);
        QVERIFY(b.lit());
        b.setLit(false);
        b.setLit(true);
        QCOMPARE(b.litState(), 3);
    }

    void ringWidthAboveThreeIgnoredAndZeroHidesRing() {
        TQxeButton b;
        paintLevels(b);
        b.setRingWidth(3);
        b.setRingWidth(5);
        QCOMPARE(b.ringWidth(), 3);
        QCOMPARE(pixel(b, 2, b.height() / 2), QColor(Qt::darkRed));
        b.setRingWidth(0);
        QCOMPARE(ring(b), QColor(Qt::darkGreen));
    }

    void disabledPaintsDisabledColoursAndKeepsTextColour() {
        TQxeButton b;
        paintLevels(b);
        b.setLit(true);
        b.grab();
        QCOMPARE(b.textColor(), QColor(Qt::white));
        b.setEnabled(false);
        QCOMPARE(centre(b), QColor(Qt::lightGray));
        QCOMPARE(ring(b), QColor(Qt::darkGray));
        QCOMPARE(b.textColor(), QColor(Qt::white));
    }

    void clearPaintsParentBackgroundOnly() {
        QWidget parent;
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, QColor(10, 20, 30));
        parent.setPalette(pal);
        auto* b = new TQxeButton(QStringLiteral("Hidden"), &parent);
        paintLevels(*b);
        b->setLit(true);
        b->setClear(true);
        const QImage image = b->grab().toImage();
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                QCOMPARE(image.pixelColor(x, y), QColor(10, 20, 30));
    }

    void clicksFireOnReleaseByButton_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("rightClicks");
        QTest::newRow("left") << Qt::LeftButton << 1 << 0;
        QTest::newRow("right") << Qt::RightButton << 0 << 1;
        QTest::newRow("middle") << Qt::MiddleButton << 0 << 0;
    }
    void clicksFireOnReleaseByButton() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, clicks);
        QFETCH(int, rightClicks);
        TQxeButton b;
        QSignalSpy click(&b, &TQxeButton::OnClick);
        QSignalSpy right(&b, &TQxeButton::OnRightClick);
        QSignalSpy upd(&b, &TQxeButton::OnUpdTimer);
        QTest::mousePress(&b, button);
        QVERIFY(b.timedout());
        QCOMPARE(upd.count(), 1);
        QCOMPARE(upd.at(0).at(1).toBool(), true);
        QCOMPARE(click.count() + right.count(), 0);             // nothing before the release
        QTest::mouseRelease(&b, button, {}, QPoint(500, 500));  // released elsewhere
        QVERIFY(!b.timedout());
        QCOMPARE(click.count(), clicks);
        QCOMPARE(right.count(), rightClicks);
        QCOMPARE(upd.count(), 2);
        QCOMPARE(upd.at(1).at(1).toBool(), false);
    }

    void heldButtonRingGrowsByTwo() {
        TQxeButton b;
        QCOMPARE(pixel(b, 2, b.height() / 2), kSilver);
        QTest::mousePress(&b, Qt::LeftButton);
        QCOMPARE(pixel(b, 2, b.height() / 2), QColor(Qt::black));
        QTest::mouseRelease(&b, Qt::LeftButton);
    }

    void timedoutDuringPressCancelsTheClick() {
        TQxeButton b;
        QSignalSpy click(&b, &TQxeButton::OnClick);
        QSignalSpy right(&b, &TQxeButton::OnRightClick);
        QSignalSpy upd(&b, &TQxeButton::OnUpdTimer);
        b.setTimedout(true);  // not held: nothing
        QCOMPARE(right.count(), 0);
        QTest::mousePress(&b, Qt::LeftButton);
        b.setTimedout(true);
        QCOMPARE(right.count(), 1);
        QVERIFY(!b.timedout());
        QTest::mouseRelease(&b, Qt::LeftButton);
        QCOMPARE(right.count(), 1);
        QCOMPARE(click.count(), 0);
        QCOMPARE(upd.count(), 1);  // only the press
    }

    void enterAndSpaceClickWhenFocused() {
        QWidget window;
        auto* b = new TQxeButton(QStringLiteral("OK"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        b->setFocus();
        QTRY_VERIFY(b->hasFocus());
        QSignalSpy click(b, &TQxeButton::OnClick);
        QTest::keyClick(b, Qt::Key_Return);
        QTest::keyClick(b, Qt::Key_Enter);
        QTest::keyClick(b, Qt::Key_Space);
        QCOMPARE(click.count(), 3);
        // Other keys do nothing.
        QTest::keyClick(b, Qt::Key_A);
        QTest::keyClick(b, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(click.count(), 3);
    }

    void colourChangeFiresOnChangeOnlyForNewValues() {
        TQxeButton b;
        QSignalSpy change(&b.Colors(), &TQXColors::OnChange);
        b.Colors().setColor(TQXColors::Fill_Off, kSilver);
        QCOMPARE(change.count(), 0);
        b.Colors().setColor(TQXColors::Fill_Off, kLime);
        QCOMPARE(change.count(), 1);
        QCOMPARE(centre(b), kLime);
    }
};

QTEST_MAIN(QxeButtonTest)
#include "qxe_button_test.moc"
