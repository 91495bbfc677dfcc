#include "app/gen_l10n/LocalizationScope.h"

#include "app/gen_l10n/AppLocalizationsDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

const QString kScopeName = QStringLiteral("orvanta-localization-scope");

LocalizationScope* scopeAttachedTo(const QObject* object) {
    if (!object) {
        return nullptr;
    }
    return object->findChild<LocalizationScope*>(kScopeName, Qt::FindDirectChildrenOnly);
}

} // namespace

LocalizationScope::LocalizationScope(QObject* owner, const QLocale& locale)
    : QObject(owner)
    , m_locale(AppLocalizationsDelegate::resolve(locale))
    , m_table(AppLocalizationsDelegate::load(m_locale)) {
    setObjectName(kScopeName);
}

LocalizationScope::~LocalizationScope() = default;

LocalizationScope* LocalizationScope::find(const QObject* object) {
    for (const QObject* current = object; current; current = current->parent()) {
        if (auto* scope = scopeAttachedTo(current)) {
            return scope;
        }
    }
    return scopeAttachedTo(QCoreApplication::instance());
}

void LocalizationScope::setLocale(const QLocale& locale) {
    const QLocale resolved = AppLocalizationsDelegate::resolve(locale);
    if (resolved == m_locale) {
        return;
    }
    m_table = AppLocalizationsDelegate::load(resolved);
    m_locale = resolved;
    Q_EMIT changed();
    notifyWidgets();
}

void LocalizationScope::notifyWidgets() {
    // A widget passes LanguageChange on to its children, so the top of each tree suffices.
    QList<QPointer<QWidget>> roots;
    if (auto* owner = qobject_cast<QWidget*>(parent())) {
        roots.append(owner);
    } else if (parent() == QCoreApplication::instance()) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            roots.append(widget);
        }
    }
    for (const QPointer<QWidget>& root : roots) {
        if (root) {
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(root, &event);
        }
    }
}

const AppLocalizations* AppLocalizations::of(const QObject* object) {
    auto* scope = LocalizationScope::find(object);
    return scope ? &scope->table() : nullptr;
}
