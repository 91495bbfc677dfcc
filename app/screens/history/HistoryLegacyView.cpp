#include "app/screens/history/HistoryLegacyView.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/screens/history/HistorySummarySection.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* legacyLabel(const QString& name, const QString& text, int pixelSize, int weight,
                    const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

HistoryLegacyView::HistoryLegacyView(toolkit::state::ProviderContainer& container,
                                     const HistoryEntry& entry, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("history-legacy"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    auto* page = new QWidget;
    // Placed first, so that what is made below reads the window's text table.
    setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addWidget(legacyLabel(
        QStringLiteral("history-legacy-note"),
        HistoryFormat::pick(parent,
                            "Legacy full text · Speaker and segment associations were not recorded",
                            "旧版全文 · 未记录说话人或段落对应"),
        13, QFont::Normal, tokens.textSecondary, page));
    layout->addSpacing(24);
    const struct {
        const char* name;
        const char* english;
        const char* chinese;
        const QString& text;
        int size;
        QColor colour;
    } parts[] = {
        {"history-legacy-original", "Original", "原文", entry.originalText, 15,
         tokens.textSecondary},
        {"history-legacy-translation", "Translation", "译文", entry.translatedText, 18,
         tokens.textPrimary},
    };
    for (const auto& part : parts) {
        layout->addWidget(legacyLabel(QString(),
                                      HistoryFormat::pick(parent, part.english, part.chinese), 16,
                                      QFont::DemiBold, tokens.textPrimary, page));
        layout->addSpacing(12);
        QLabel* text = legacyLabel(QString::fromLatin1(part.name), part.text, part.size,
                                   QFont::Normal, part.colour, page);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
        layout->addSpacing(24);
    }
    layout->addWidget(new HistorySummarySection(container, entry, page));
    layout->addStretch();
}
