/*
 * Builds one static row of a saved session from a CaptionRow: a wrapping line of chips, the
 * translation, then the source text if there is any. Everything is read from the row while
 * constructing and nothing is kept, so a changed caption, language or theme needs a new widget.
 * The visible speaker text comes from speakerText, while the accessible name is put together
 * separately and carries more detail.
 */
#include "app/screens/history/SavedCaptionRow.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/widgets/FlowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace {

// Makes every text label of the row, so the plain-text rule holds for captions and notes alike.
// The colour goes through the palette and the size through the font, which leaves the label
// without a style sheet of its own.
QLabel* savedRowLabel(const QString& text, const QColor& colour, int pixelSize, int weight,
                      QWidget* parent) {
    auto* label = new QLabel(parent);
    // Captions are outside text: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Picks a stable colour per speaker number; a missing speaker gets a grey outside the palette, so
// it can't be mistaken for a numbered one.
QColor savedRowSpeakerColour(std::optional<qint64> speaker) {
    static const std::array<QColor, 6> colours = {
        QColor(0x17, 0x62, 0xC4), QColor(0x18, 0x79, 0x4E), QColor(0x8A, 0x59, 0x00),
        QColor(0x7A, 0x3E, 0xB1), QColor(0xB4, 0x23, 0x2E), QColor(0x0E, 0x7C, 0x86)};
    if (!speaker) {
        return QColor(0x8E, 0x8E, 0x93);
    }
    // Adding the size before the second remainder keeps the index in range for negative ids too:
    // speaker 7 gives 1, and -1 gives -1 + 6 = 5. Speakers six apart share a colour.
    return colours[std::size_t(*speaker % qint64(colours.size()) + colours.size()) %
                   colours.size()];
}

} // namespace

QString SavedCaptionRow::speakerText(const CaptionRow& row, const QObject* context) {
    const CaptionSegment& identity = row.identity();
    // Without a speaker id the epoch isn't mentioned at all, even after a reconnect.
    if (!identity.speakerId()) {
        return L10n::pickForLocaleOf(context, QStringLiteral("Speaker unlabeled"),
                                     QStringLiteral("说话人未标记"));
    }
    // Epoch 0 gets no prefix; speaker 2 in epoch 1 reads "After reconnect · Speaker 2".
    QString text = identity.epoch() >= 1
                       ? L10n::pickForLocaleOf(context, QStringLiteral("After reconnect · "),
                                               QStringLiteral("重连后 · "))
                       : QString();
    return text +
           L10n::pickForLocaleOf(context, QStringLiteral("Speaker"), QStringLiteral("说话人")) +
           QLatin1Char(' ') + QString::number(*identity.speakerId());
}

// Locale and tokens are looked up through the parent, so the row should be given the parent it
// will be shown under.
SavedCaptionRow::SavedCaptionRow(const CaptionRow& row, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("saved-caption-row"));
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    const CaptionSegment& identity = row.identity();

    auto* chips = new QWidget(this);
    auto* chipLine = new FlowLayout(12, 4, chips);
    auto* dot = new QLabel(chips);
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                           .arg(savedRowSpeakerColour(identity.speakerId()).name()));
    auto* speaker = new QWidget(chips);
    auto* speakerLine = new QHBoxLayout(speaker);
    speakerLine->setContentsMargins(0, 0, 0, 0);
    speakerLine->setSpacing(7);
    speakerLine->addWidget(dot);
    speakerLine->addWidget(savedRowLabel(speakerText(row, parent), tokens.textSecondary, 12,
                                         QFont::DemiBold, speaker));
    chipLine->addWidget(speaker);
    // The three notes are independent of each other, so one row can carry several; the flow layout
    // wraps them when the line is too narrow.
    if (identity.status() == CaptionStatus::partial) {
        chipLine->addWidget(
            savedRowLabel(L10n::pickForLocaleOf(parent, QStringLiteral("Recognizing…"),
                                                QStringLiteral("正在识别…")),
                          tokens.textTertiary, 12, QFont::Normal, chips));
    }
    if (!row.source()) {
        chipLine->addWidget(savedRowLabel(
            L10n::pickForLocaleOf(parent, QStringLiteral("Source association pending"),
                                  QStringLiteral("尚未关联原文")),
            tokens.textTertiary, 12, QFont::Normal, chips));
    }
    if (row.isIncomplete()) {
        chipLine->addWidget(savedRowLabel(
            L10n::pickForLocaleOf(parent, QStringLiteral("Partial"), QStringLiteral("部分完成")),
            tokens.warning, 12, QFont::Normal, chips));
    }

    const QString translated = row.translated();
    QLabel* translation = nullptr;
    // An empty translation is replaced by a note: final wording for an incomplete row, waiting
    // wording otherwise. The note is smaller, paler and not selectable, unlike a real translation.
    if (translated.isEmpty()) {
        translation = savedRowLabel(
            row.isIncomplete()
                ? L10n::pickForLocaleOf(parent, QStringLiteral("Translation unavailable"),
                                        QStringLiteral("译文暂不可用"))
                : L10n::pickForLocaleOf(parent, QStringLiteral("Translating…"),
                                        QStringLiteral("译文处理中…")),
            tokens.textTertiary, 14, QFont::Normal, this);
    } else {
        translation = savedRowLabel(translated, tokens.textPrimary, 20, QFont::Normal, this);
        translation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    translation->setObjectName(QStringLiteral("saved-caption-translation"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(0);
    layout->addWidget(chips);
    layout->addSpacing(6);
    layout->addWidget(translation);
    const QString source = row.source() ? row.source()->text() : QString();
    // A missing source and a source with empty text both leave out the label and its spacing, so
    // no gap remains below the translation.
    if (!source.isEmpty()) {
        QLabel* original = savedRowLabel(source, tokens.textSecondary, 15, QFont::Normal, this);
        original->setObjectName(QStringLiteral("saved-caption-source"));
        original->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addSpacing(8);
        layout->addWidget(original);
    }
    // For speaker 2, audio source "mic" and epoch 1 this gives "Speaker 2 · mic · Epoch 1". The
    // single arg call fills all places in one pass, so a percent sign with a digit inside the
    // audio source isn't taken for a place marker.
    setAccessibleName(
        QStringLiteral("%1 %2 · %3 · %4 %5")
            .arg(L10n::pickForLocaleOf(parent, QStringLiteral("Speaker"), QStringLiteral("说话人")),
                 identity.speakerId() ? QString::number(*identity.speakerId())
                                      : L10n::pickForLocaleOf(parent, QStringLiteral("unlabeled"),
                                                              QStringLiteral("未标记")),
                 identity.audioSource(),
                 L10n::pickForLocaleOf(parent, QStringLiteral("Epoch"), QStringLiteral("连接代次")),
                 QString::number(identity.epoch())));
}
