/*
 * Keeps at most one Qt translator installed, matching the last locale applied. The application
 * holds just a plain pointer to it, so this object owns the translator and removes it before
 * destroying it, including in its own destructor.
 */
#include "app/gen_l10n/QtStandardTranslations.h"

#include "app/core/AppLogging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtStandardTranslations::QtStandardTranslations(QString directory)
    : m_directory(std::move(directory)) {}

QtStandardTranslations::~QtStandardTranslations() {
    uninstall();
}

QString QtStandardTranslations::defaultDirectory() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void QtStandardTranslations::apply(const QLocale& locale) {
    if (locale.language() == QLocale::English || locale.language() == QLocale::C) {
        uninstall();
        return;
    }
    const QString name = locale.name();
    // Repeating the same locale costs nothing. After a failed load the translator is null, so the
    // next call tries the files again.
    if (m_translator && m_installedName == name) {
        return;
    }
    auto next = std::make_unique<QTranslator>();
    if (!next->load(locale, kCatalogue, QStringLiteral("_"), m_directory)) {
        if (!m_reportedMissing.contains(name)) {
            m_reportedMissing.insert(name);
            qCWarning(lcAppL10n).noquote()
                << "No" << kCatalogue << "translation for" << name << "in" << m_directory
                << "- standard dialogs and buttons stay in English";
        }
        // Drops the previous language too, so dialogs do not stay in a language the interface has
        // left.
        uninstall();
        return;
    }
    uninstall();
    if (!QCoreApplication::installTranslator(next.get())) {
        return; // no application object: nothing to translate for
    }
    // Stored only once installed, which keeps isInstalled() truthful.
    m_translator = std::move(next);
    m_installedName = name;
}

void QtStandardTranslations::uninstall() {
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
        m_installedName.clear();
    }
}
