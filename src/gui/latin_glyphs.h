#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QSizeF>
#include <QStaticText>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

class QPainter;

namespace kt1 {

// Draws short Latin-1 texts in a fixed-pitch font from glyphs looked up once per character.
// A busy window redraws counts, hex bytes and timecodes that are new almost every time, and
// laying each one out (shaping it) costs far more than drawing it; a fixed-pitch font needs no
// shaping to place its characters side by side.
class LatinGlyphs {
  public:
    // Usable only for a fixed-pitch font (usable() says; draw() refuses the rest).
    explicit LatinGlyphs(const QFont& font);
    bool usable() const { return usable_; }

    // Draws the text with its baseline starting at `origin`; false (and nothing drawn) when a
    // character has no glyph of its own in the font, for the caller to draw it another way.
    bool draw(QPainter& painter, const QPointF& origin, std::string_view text);
    bool draw(QPainter& painter, const QPointF& origin, QStringView text);
    // The width of the text as draw() places it; negative when draw() would refuse it.
    qreal width(std::string_view text);
    qreal width(QStringView text);
    qreal ascent() const { return raw_.ascent(); }
    qreal descent() const { return raw_.descent(); }

  private:
    // The character's glyph, looked up the first time; false when the font has none.
    bool glyph(uint8_t c, quint32& index, qreal& advance);
    template <typename Text>
    bool drawText(QPainter& painter, const QPointF& origin, const Text& text);
    template <typename Text>
    qreal widthOf(const Text& text);

    enum class Known : uint8_t { NotYet, Yes, No };
    QRawFont raw_;
    bool usable_ = false;
    std::array<Known, 256> known_{};
    std::array<quint32, 256> index_{};
    std::array<qreal, 256> advance_{};
    QList<quint32> indexes_;
    QList<QPointF> positions_;
    QGlyphRun run_;
};

// Short one-line texts drawn again and again (cell texts, a timecode, a command's name): from
// glyphs when the font is fixed-pitch and has every character, else laid out once and kept
// (at most `keep` texts, so that texts never seen again do not pile up).
class QuickText {
  public:
    QuickText(const QFont& font, size_t keep);

    // The room the text takes as draw() draws it.
    QSizeF size(std::string_view latin1);
    QSizeF size(QStringView text);
    // Draws the text with its top left corner at `topLeft`.
    void draw(QPainter& painter, const QPointF& topLeft, std::string_view latin1);
    void draw(QPainter& painter, const QPointF& topLeft, QStringView text);

  private:
    const QStaticText& laidOut(const QString& text);

    QFont font_;
    size_t keep_;
    LatinGlyphs glyphs_;
    std::unordered_map<QString, QStaticText> laidOut_;
};

}  // namespace kt1
