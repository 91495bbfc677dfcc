/*
 * Maps each summary kind to its display name, one-line description and icon through plain switches
 * that hold no state. The two text lookups pass the caller's context object to the language
 * picker, so a widget has to ask again after a language change.
 */
#include "app/widgets/SummaryTypeText.h"

#include "app/design_system/HistoryIcons.h"
#include "app/gen_l10n/L10n.h"

QString SummaryTypeText::name(SummaryType type, const QObject* context) {
    switch (type) {
    case SummaryType::basic:
        return L10n::pickFor(context, QStringLiteral("Basic Summary"), QStringLiteral("基础总结"));
    case SummaryType::detailed:
        return L10n::pickFor(context, QStringLiteral("Detailed Summary"),
                             QStringLiteral("详细总结"));
    case SummaryType::keywords:
        return L10n::pickFor(context, QStringLiteral("Keywords Summary"),
                             QStringLiteral("关键词总结"));
    }
    // Reached only by a value outside the three enumerators; the caller then gets an empty string.
    return {};
}

QString SummaryTypeText::description(SummaryType type, const QObject* context) {
    switch (type) {
    case SummaryType::basic:
        return L10n::pickFor(context, QStringLiteral("Concise overview of main points"),
                             QStringLiteral("简洁概述主要观点"));
    case SummaryType::detailed:
        return L10n::pickFor(context, QStringLiteral("Comprehensive analysis with details"),
                             QStringLiteral("全面分析与详细说明"));
    case SummaryType::keywords:
        return L10n::pickFor(context, QStringLiteral("Key terms and phrases extraction"),
                             QStringLiteral("关键词和短语提取"));
    }
    return {};
}

// A new kind needs a case in all three switches and an entry in kAll, which the selector walks to
// build its rows.
IconGlyph SummaryTypeText::icon(SummaryType type) {
    switch (type) {
    case SummaryType::basic:
        return HistoryIcons::list;
    case SummaryType::detailed:
        return HistoryIcons::document;
    case SummaryType::keywords:
        return HistoryIcons::tags;
    }
    // An unknown value still gets a drawable icon, the same one as the basic kind.
    return HistoryIcons::list;
}
