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

bool LatinGlyphs::draw(QPainter& painter, const QPointF& origin, std::string_view text) {
    struct Bytes {
        std::string_view s;
        size_t size() const { return s.size(); }
        unsigned char operator[](size_t i) const { return static_cast<unsigned char>(s[i]); }
    };
    return drawText(painter, origin, Bytes{text});
}

bool LatinGlyphs::draw(QPainter& painter, const QPointF& origin, QStringView text) {
    struct Chars {
        QStringView s;
        size_t size() const { return static_cast<size_t>(s.size()); }
        char16_t operator[](size_t i) const { return s[static_cast<qsizetype>(i)].unicode(); }
    };
    return drawText(painter, origin, Chars{text});
}

qreal LatinGlyphs::width(std::string_view text) {
    if (!usable_) return -1;
    qreal x = 0;
    for (const char ch : text) {
        quint32 index = 0;
        qreal advance = 0;
        if (!glyph(static_cast<uint8_t>(ch), index, advance)) return -1;
        x += advance;
    }
    return x;
}

}  // namespace kt1
