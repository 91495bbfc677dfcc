#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class AppLocalizations;

// The fixed language tables of a live session: the source options, the targets offered for a
// source, and each code's display name. Stateless; one shared instance.
class LanguageSupport {
public:
    using Option = QMap<QString, QString>; // {"name", "code"}

    static const LanguageSupport& instance();

    // The 21 language codes, in table order.
    static const QStringList& languageCodes();

    // "auto" and then the 21 codes, each named in the language of `texts`.
    QList<Option> getSourceLanguageOptions(const AppLocalizations* texts) const;
    // The targets offered for `source`: its preferred targets first, then the table order,
    // never the source itself. "auto", none or an unknown code give all 21 codes.
    QStringList getAvailableTargetCodes(const std::optional<QString>& source) const;
    QList<Option> getAvailableTargets(const std::optional<QString>& source,
                                      const AppLocalizations* texts) const;
    // Chinese with the Chinese table, else English; the language's own name without a table;
    // an unknown code comes back unchanged.
    QString getDisplayName(const QString& code, const AppLocalizations* texts) const;
    QString getFallbackName(const QString& code) const;

private:
    LanguageSupport() = default;
};
