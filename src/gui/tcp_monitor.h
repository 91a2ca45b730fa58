#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace kt1 {

// "TCP Monitor": a short log of link events, errors and packet dumps. It keeps the newest
// 100 lines, so a busy link cannot make it grow.
class Terrorf : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxLines = 100;

    explicit Terrorf(QWidget* parent = nullptr);

    // Appends a line, dropping the oldest beyond kMaxLines; works while hidden.
    void add2error(const QString& text);
    void clearLines();
    QStringList lines() const;

  private:
    QPlainTextEdit* errorm_;
};

}  // namespace kt1
