/*
 * Publishes the interface locale, read through the service at construction; later choices are
 * written to the service before the state changes.
 */
#include "app/providers/LocaleNotifier.h"

LocaleNotifier::LocaleNotifier(std::shared_ptr<LocaleService> service)
    : StateNotifier(AppLocale::enUS())
    , m_service(std::move(service)) {
    loadInitialLocale();
}

// Only the language counts: zh_TW gives zh_CN, and fr_FR gives en_US.
QLocale LocaleNotifier::supportedLocale(const QLocale& locale) {
    if (locale.language() == QLocale::Chinese) {
        return QLocale(QLocale::Chinese, QLocale::China);
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// A throwing read must not escape the constructor, so it falls back to the system locale.
void LocaleNotifier::loadInitialLocale() {
    try {
        setState(m_service->getCurrentLocale());
    } catch (const std::exception&) {
        setState(m_service->getSystemLocale());
    }
}

void LocaleNotifier::setLocale(const AppLocale& locale) {
    m_service->saveLocale(locale);
    m_service->setFollowSystemLocale(false);
    setState(locale);
}

void LocaleNotifier::followSystemLocale() {
    m_service->setFollowSystemLocale(true);
    setState(m_service->getSystemLocale());
}
