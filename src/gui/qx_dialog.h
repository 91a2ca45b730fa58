#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace kt1 {

class TQxeButton;

// The modal question and text-entry dialog: one window with four pages, one shown at a time,
// so that each use looks like a dialog of its own. One instance serves the whole run.
class TQXDlg : public QDialog {
    Q_OBJECT
  public:
    enum Page { P_STRINGENTRY, P_PassFail, P_Standard, P_QUERY };
    enum Result { MR_Ok = 1, MR_Cancel = 2 };
    enum ImageMode { DT_DEFAULT = 0, DT_NOENTRY = 1, DT_LOCK = 2 };

    explicit TQXDlg(QWidget* parent = nullptr);

    // A question with "OK" and "Cancel"; returns MR_Ok or MR_Cancel.
    int QueryBox(QWidget* owner, int mode, const QString& caption, const QString& text);
    // A one-line entry; returns the text on "OK" (or Enter), else the preset unchanged.
    QString EditString(QWidget* owner, int mode, const QString& caption, const QString& prompt,
                       const QString& preset);

    // The two halves of each operation, so that a caller (or a test) can show the dialog
    // without blocking: prepare, open(), then read the answer once it finished.
    void prepareQuery(QWidget* owner, int mode, const QString& caption, const QString& text);
    void prepareEditString(QWidget* owner, int mode, const QString& caption, const QString& prompt,
                           const QString& preset);
    QString editAnswer(const QString& preset) const;

    int currentPage() const;
    void showPage(Page page);

    // Our 48 x 48 picture of DT_DEFAULT, DT_NOENTRY or DT_LOCK.
    static QPixmap image(int mode);

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* buildStringEntry();
    QWidget* buildPassFail();
    QWidget* buildStandard();
    QWidget* buildQuery();
    TQxeButton* addButton(QWidget* page, const char* name, const QString& caption, int result);
    void placeButtons(QWidget* page, int height);
    void setPageHeight(QWidget* page, int height);
    void place(QWidget* owner);

    QStackedWidget* pages_;
    QLabel* strImage_;
    QLabel* strText_;
    QLineEdit* strEdit_;
    QLabel* qryImage_;
    QLabel* qryText_;
};

}  // namespace kt1
