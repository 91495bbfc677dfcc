#pragma once

#include <QLocale>
#include <QSet>
#include <QString>

#include <memory>

class QTranslator;

// Qt's own translations of its standard dialogs and buttons (the "qtbase" catalogue),
// installed on the application while the interface is in a language other than English.
// English is built into Qt, so for English nothing is installed. A missing catalogue is
// logged once per locale and leaves those texts in English.
class QtStandardTranslations {
public:
    static inline const QString kCatalogue = QStringLiteral("qtbase");

    // `directory` holds the .qm files; by default the one Qt was installed with.
    explicit QtStandardTranslations(QString directory = defaultDirectory());
    ~QtStandardTranslations();

    QtStandardTranslations(const QtStandardTranslations&) = delete;
    QtStandardTranslations& operator=(const QtStandardTranslations&) = delete;

    // Follows `locale`, one of the supported interface locales.
    void apply(const QLocale& locale);

    // Whether a translation is installed on the application now.
    bool isInstalled() const { return m_translator != nullptr; }

    static QString defaultDirectory();

private:
    void uninstall();

    QString m_directory;
    std::unique_ptr<QTranslator> m_translator;
    QString m_installedName;
    QSet<QString> m_reportedMissing;
};
