#include "gui/latin_glyphs.h"

#include <QPainter>
#include <QStringView>

namespace kt1 {

LatinGlyphs::LatinGlyphs(const QFont& font) : raw_(QRawFont::fromFont(font)) {
    run_.setRawFont(raw_);
    if (!raw_.isValid()) return;
    // Fixed pitch as drawn: the narrowest and the widest letters take the same room (the font
    // database does not always know the pitch of the font it substituted).
    qreal first = -1;
    usable_ = true;
    for (const char c : {'i', 'W', 'm', '.', '0'}) {
        quint32 index = 0;
        qreal advance = 0;
        if (!glyph(static_cast<uint8_t>(c), index, advance) || (first >= 0 && advance != first))
            usable_ = false;
        first = advance;
    }
}

bool LatinGlyphs::glyph(uint8_t c, quint32& index, qreal& advance) {
    Known& known = known_[c];
    if (known == Known::NotYet) {
        const QList<quint32> found = raw_.glyphIndexesForString(QString(QChar(c)));
        known = found.size() == 1 && found[0] != 0 ? Known::Yes : Known::No;
        if (known == Known::Yes) {
            index_[c] = found[0];
            const QList<QPointF> advances = raw_.advancesForGlyphIndexes(found);
            advance_[c] = advances.isEmpty() ? 0 : advances[0].x();
        }
    }
    index = index_[c];
    advance = advance_[c];
    return known == Known::Yes;
}

template <typename Text>
bool LatinGlyphs::drawText(QPainter& painter, const QPointF& origin, const Text& text) {
    if (!usable_) return false;
    const auto n = static_cast<qsizetype>(text.size());
    indexes_.resize(n);
    positions_.resize(n);
    qreal x = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto code = static_cast<unsigned>(text[static_cast<size_t>(i)]);
        qreal advance = 0;
        if (code > 0xFF || !glyph(static_cast<uint8_t>(code), indexes_[i], advance)) return false;
        positions_[i] = QPointF(x, 0);
        x += advance;
    }
    run_.setGlyphIndexes(indexes_);
    run_.setPositions(positions_);
    painter.drawGlyphRun(origin, run_);
    return true;
}

template <typename Text>
qreal LatinGlyphs::widthOf(const Text& text) {
    if (!usable_) return -1;
    qreal x = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<unsigned>(text[i]);
        quint32 index = 0;
        qreal advance = 0;
        if (code > 0xFF || !glyph(static_cast<uint8_t>(code), index, advance)) return -1;
        x += advance;
    }
    return x;
}

namespace {
// A Latin-1 text and a UTF-16 one, read character by character alike.
struct Bytes {
    std::string_view s;
    size_t size() const { return s.size(); }
    unsigned char operator[](size_t i) const { return static_cast<unsigned char>(s[i]); }
};
struct Chars {
    QStringView s;
    size_t size() const { return static_cast<size_t>(s.size()); }
    char16_t operator[](size_t i) const { return s[static_cast<qsizetype>(i)].unicode(); }
};
QString toQString(std::string_view latin1) {
    return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}
QString toQString(QStringView text) {
    return text.toString();
}
}  // namespace

bool LatinGlyphs::draw(QPainter& painter, const QPointF& origin, std::string_view text) {
    return drawText(painter, origin, Bytes{text});
}

bool LatinGlyphs::draw(QPainter& painter, const QPointF& origin, QStringView text) {
    return drawText(painter, origin, Chars{text});
}

qreal LatinGlyphs::width(std::string_view text) {
    return widthOf(Bytes{text});
}

qreal LatinGlyphs::width(QStringView text) {
    return widthOf(Chars{text});
}

QuickText::QuickText(const QFont& font, size_t keep) : font_(font), keep_(keep), glyphs_(font) {}

const QStaticText& QuickText::laidOut(const QString& text) {
    auto found = laidOut_.find(text);
    if (found != laidOut_.end()) return found->second;
    if (laidOut_.size() >= keep_) laidOut_.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), font_);
    return laidOut_.emplace(text, std::move(laid)).first->second;
}

QSizeF QuickText::size(std::string_view latin1) {
    const qreal width = glyphs_.width(latin1);
    if (width >= 0) return {width, glyphs_.ascent() + glyphs_.descent()};
    return laidOut(toQString(latin1)).size();
}

QSizeF QuickText::size(QStringView text) {
    const qreal width = glyphs_.width(text);
    if (width >= 0) return {width, glyphs_.ascent() + glyphs_.descent()};
    return laidOut(toQString(text)).size();
}

void QuickText::draw(QPainter& painter, const QPointF& topLeft, std::string_view latin1) {
    if (!glyphs_.draw(painter, topLeft + QPointF(0, glyphs_.ascent()), latin1))
        painter.drawStaticText(topLeft, laidOut(toQString(latin1)));
}

void QuickText::draw(QPainter& painter, const QPointF& topLeft, QStringView text) {
    if (!glyphs_.draw(painter, topLeft + QPointF(0, glyphs_.ascent()), text))
        painter.drawStaticText(topLeft, laidOut(toQString(text)));
}

}  // namespace kt1
