#include "gui/timing_window.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/app/analyser.h"
#include "engine/app/window_commands.h"
#include "engine/health/line_health.h"
#include "gui/accessibility.h"

namespace kt1 {

namespace {

QString millis(int64_t micros) {
    return QString::number(static_cast<double>(micros) / 1000.0, 'f', 1);
}

// Which link the stamps came over and how far they can be off.
QString precisionText(const LineHealth& h, const ReplyTiming& t) {
    if (!h.stamped()) return QStringLiteral("no timed input yet");
    const StampPrecision p = h.precision();
    switch (p.link) {
        case LinkKind::Serial:
            return QStringLiteral("serial port: within %1 ms").arg(millis(p.micros));
        case LinkKind::UsbAdapter:
            return p.micros > 1000
                       ? QStringLiteral(
                             "USB adapter, latency timer %1 ms: within %1 ms (set "
                             "it to 1 ms to time replies closely)")
                             .arg(p.micros / 1000)
                       : QStringLiteral("USB adapter, latency timer 1 ms: within 1.0 ms");
        case LinkKind::Network:
            return t.deadlineAsked() ? QStringLiteral(
                                           "TCP or UDP: the interface's batches, no bound; replies "
                                           "judged against the deadline set")
                                     : QStringLiteral(
                                           "TCP or UDP: the interface's batches, no bound; replies "
                                           "not judged until a deadline is set (%1 timed)")
                                           .arg(t.unjudged());
        case LinkKind::Recorded:
            break;
    }
    return QStringLiteral("recorded times, taken as exact");
}

}  // namespace

ReplyHistogram::ReplyHistogram(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("histogram"));
    exposeControl(this, ControlKind::Chart);
    setAccessibleName(QStringLiteral("Reply times"));
    setAccessibleDescription(QStringLiteral("No replies timed"));
    setMinimumSize(240, 90);
}

void ReplyHistogram::setCounts(const std::array<int64_t, kBars>& counts, double deadlineMs) {
    if (counts == counts_ && deadlineMs == deadlineMs_) return;
    counts_ = counts;
    deadlineMs_ = deadlineMs;
    // What the bars show, for a screen reader: the busiest millisecond and the count.
    const auto top = std::max_element(counts_.begin(), counts_.end());
    int64_t total = 0;
    for (int64_t c : counts_) total += c;
    setAccessibleDescription(total == 0 ? QStringLiteral("No replies timed")
                                        : QStringLiteral("%1 replies, most between %2 and %3 ms")
                                              .arg(total)
                                              .arg(top - counts_.begin())
                                              .arg(top - counts_.begin() + 1));
    update();
}

void ReplyHistogram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int margin = 4, axis = fontMetrics().height() + 2;
    const QRect area(margin, margin, width() - 2 * margin, height() - 2 * margin - axis);
    const int64_t most = std::max<int64_t>(1, *std::max_element(counts_.begin(), counts_.end()));
    const double barWidth = static_cast<double>(area.width()) / kBars;
    for (int i = 0; i < kBars; ++i) {
        const int h = static_cast<int>(static_cast<double>(area.height()) *
                                       static_cast<double>(counts_[static_cast<size_t>(i)]) /
                                       static_cast<double>(most));
        const QRectF bar(area.left() + i * barWidth + 1, area.bottom() - h, barWidth - 2, h);
        p.fillRect(bar, i < deadlineMs_ ? palette().highlight() : QBrush(QColor(200, 120, 0)));
    }
    p.setPen(Qt::red);
    const int x = area.left() + static_cast<int>(deadlineMs_ * barWidth);
    p.drawLine(x, area.top(), x, area.bottom());
    // Axis labels every 5 ms under their bars; one that would run past the right edge (the
    // last, "30+ ms") ends at the edge instead.
    p.setPen(palette().text().color());
    const QFontMetrics metrics = fontMetrics();
    for (int ms = 0; ms < kBars; ms += 5) {
        const QString label =
            ms == kBars - 1 ? QStringLiteral("%1+ ms").arg(ms) : QString::number(ms);
        const double at = std::min<double>(area.left() + ms * barWidth,
                                           area.right() + 1 - metrics.horizontalAdvance(label));
        p.drawText(QPointF(at, height() - margin), label);
    }
}

TimingWindow::TimingWindow(const WindowParts& parts, QWidget* parent)
    : Kt1Window(parts, Qt::Window, parent) {
    setObjectName(QStringLiteral("timing"));
    setWindowTitle(QStringLiteral("Timing"));
    auto* layout = new QVBoxLayout(this);

    table_ = new QTableWidget(0, 7, this);
    table_->setObjectName(QStringLiteral("replytimes"));
    table_->setAccessibleName(QStringLiteral("Reply times per command"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Name"),
                                       QStringLiteral("Count"), QStringLiteral("Min ms"),
                                       QStringLiteral("Median ms"), QStringLiteral("Max ms"),
                                       QStringLiteral("Late")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    histogram_ = new ReplyHistogram(this);
    layout->addWidget(histogram_);

    auto* form = new QFormLayout;
    deadline_ = new QDoubleSpinBox(this);
    deadline_->setObjectName(QStringLiteral("deadline"));
    deadline_->setAccessibleName(QStringLiteral("Reply deadline"));
    deadline_->setRange(0.1, 100.0);
    deadline_->setDecimals(1);
    deadline_->setSuffix(QStringLiteral(" ms"));
    deadline_->setValue(static_cast<double>(analyser().health().timing().deadlineMicros()) /
                        1000.0);
    connect(deadline_, &QDoubleSpinBox::valueChanged, this, [this](double ms) {
        commands().setReplyDeadlineMicros(static_cast<int64_t>(ms * 1000.0 + 0.5));
        seen_ = ~uint64_t{0};
        refresh();
    });
    form->addRow(QStringLiteral("Reply deadline"), deadline_);
    precision_ = new QLabel(this);
    precision_->setObjectName(QStringLiteral("precision"));
    precision_->setWordWrap(true);
    form->addRow(QStringLiteral("Stamps"), precision_);
    rules_ = new QLabel(this);
    rules_->setObjectName(QStringLiteral("controllerrules"));
    rules_->setWordWrap(true);
    form->addRow(QStringLiteral("Controller rules"), rules_);
    polling_ = new QLabel(this);
    polling_->setObjectName(QStringLiteral("polling"));
    form->addRow(QStringLiteral("Position polling"), polling_);
    continuity_ = new QLabel(this);
    continuity_->setObjectName(QStringLiteral("continuity"));
    form->addRow(QStringLiteral("Timecode while playing"), continuity_);
    lineErrors_ = new QLabel(this);
    lineErrors_->setObjectName(QStringLiteral("lineerrors"));
    form->addRow(QStringLiteral("Line errors"), lineErrors_);
    layout->addLayout(form);

    auto* note = new QLabel(
        QStringLiteral("Times run from a command's last byte to the reply's first byte, as the "
                       "reads were stamped. A reply is late only when it is later than the "
                       "deadline by more than the stamps can be off: about 1 ms on a serial "
                       "port, a USB adapter's latency timer. Over TCP or UDP the interface's "
                       "own buffering decides the figures: they are shown, and judged only "
                       "once you set a deadline here."),
        this);
    note->setObjectName(QStringLiteral("timingnote"));
    note->setWordWrap(true);
    layout->addWidget(note);

    resize(560, 520);
    refresh();
    refreshWhileSeen();
}

void TimingWindow::refresh() {
    const LineHealth& h = analyser().health();
    const ReplyTiming& t = h.timing();
    const uint64_t revision = t.revision() + h.continuity().revision() * 7919 +
                              static_cast<uint64_t>(h.lineErrorsTotal()) * 104729 +
                              h.rules().revision() * 1299709 +
                              static_cast<uint64_t>(h.precision().micros + 2) * 15485863 +
                              static_cast<uint64_t>(h.precision().link);
    if (revision == seen_) return;
    seen_ = revision;

    table_->setRowCount(static_cast<int>(t.kinds().size()));
    int row = 0;
    for (const ReplyTiming::Kind& k : t.kinds()) {
        QString command = QStringLiteral("%1 %2")
                              .arg(k.cmd1, 2, 16, QLatin1Char('0'))
                              .arg(k.cmd2, 2, 16, QLatin1Char('0'))
                              .toUpper();
        // A row per time source or status range: its data byte tells them apart.
        if (k.request.detail != Request::Detail::None) {
            const unsigned asked = k.request.detail == Request::Detail::Source
                                       ? k.request.source
                                       : unsigned{k.request.start} << 4 | k.request.count;
            command += QStringLiteral(" %1").arg(asked, 2, 16, QLatin1Char('0')).toUpper();
        }
        const QString cells[] = {command,
                                 QString::fromLatin1(k.name),
                                 QString::number(k.replies.count()),
                                 millis(k.replies.minMicros()),
                                 millis(k.replies.medianMicros()),
                                 millis(k.replies.maxMicros()),
                                 QString::number(k.late)};
        for (int c = 0; c < 7; ++c) {
            auto* item = table_->item(row, c);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(row, c, item);
            }
            if (item->text() != cells[c]) item->setText(cells[c]);
        }
        ++row;
    }

    std::array<int64_t, ReplyHistogram::kBars> counts{};
    for (int ms = 0; ms < ReplyHistogram::kBars; ++ms) {
        const bool last = ms == ReplyHistogram::kBars - 1;
        counts[static_cast<size_t>(ms)] =
            t.all().countBetween(ms * 1000, last ? INT64_MAX : (ms + 1) * 1000);
    }
    histogram_->setCounts(counts, static_cast<double>(t.deadlineMicros()) / 1000.0);

    precision_->setText(precisionText(h, t));
    const ControllerRules& r = h.rules();
    rules_->setText(QStringLiteral("%1 pauses over 10 ms inside a command, %2 commands before "
                                   "the last one's reply, %3 commands within 10 ms of a Nak")
                        .arg(r.byteGaps())
                        .arg(r.overruns())
                        .arg(r.nakPauses()));

    const IntervalStats& p = t.polling();
    polling_->setText(p.count == 0 ? QStringLiteral("no position requests timed")
                                   : QStringLiteral("every %1 ms (%2 to %3), jitter %4 ms")
                                         .arg(millis(static_cast<int64_t>(p.meanMicros)))
                                         .arg(millis(p.minMicros))
                                         .arg(millis(p.maxMicros))
                                         .arg(millis(static_cast<int64_t>(p.jitterMicros()))));
    const TimecodeContinuity& c = h.continuity();
    continuity_->setText(QStringLiteral("%1 steps checked: %2 jumps, %3 repeats, %4 wrong "
                                        "drop-frame labels")
                             .arg(c.checked())
                             .arg(c.jumps())
                             .arg(c.repeats())
                             .arg(c.wrongDropLabels()));
    lineErrors_->setText(QStringLiteral("%1 parity or framing, %2 breaks, %3 overruns")
                             .arg(h.lineErrors(LineError::ParityOrFraming))
                             .arg(h.lineErrors(LineError::Break))
                             .arg(h.lineErrors(LineError::Overrun)));
}

}  // namespace kt1
