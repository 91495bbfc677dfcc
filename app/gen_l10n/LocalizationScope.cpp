/*
 * Keeps the interface language in a stack of live scopes held by a registry object under the
 * application. Construction pushes a scope, destruction removes it, and current() returns the
 * newest one or a lazily made fallback. Widgets hear of a change through LanguageChange, sent only
 * when the language in effect really differs. Lookups need an application object and throw without
 * one.
 */
#include "app/gen_l10n/LocalizationScope.h"

#include "app/gen_l10n/AppLocalizationsDelegate.h"
#include "toolkit/core/Errors.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

const QString kRegistryName = QStringLiteral("orvanta-localization-sources");

// The live scopes, newest last, kept on the application object so that a widget with no
// parent reaches the same language as one deep in the root's tree.
class ScopeRegistry : public QObject {
public:
    explicit ScopeRegistry(QObject* application)
        : QObject(application) {
        setObjectName(kRegistryName);
    }

    // Creates the registry on first use. As a child of the application it is destroyed along with
    // it.
    static ScopeRegistry& of(QCoreApplication* application) {
        if (!application) {
            throw toolkit::StateError(
                QStringLiteral("LocalizationScope: no application object to keep the language"));
        }
        auto* registry = find(application);
        return registry ? *registry : *new ScopeRegistry(application);
    }

    static ScopeRegistry* find(QCoreApplication* application) {
        return application ? dynamic_cast<ScopeRegistry*>(application->findChild<QObject*>(
                                 kRegistryName, Qt::FindDirectChildrenOnly))
                           : nullptr;
    }

    // Drops entries whose scope has been destroyed before taking the last, since a QPointer turns
    // null by itself.
    LocalizationScope* newest() {
        m_scopes.removeAll(QPointer<LocalizationScope>());
        return m_scopes.isEmpty() ? nullptr : m_scopes.last().data();
    }

    // Weak pointers: the registry observes these scopes and does not own them.
    QList<QPointer<LocalizationScope>> m_scopes;
};

} // namespace

// m_locale is declared before m_table, so it is already resolved when the table loads from it.
LocalizationScope::LocalizationScope(QObject* owner, const QLocale& locale)
    : QObject(owner)
    , m_locale(AppLocalizationsDelegate::resolve(locale))
    , m_table(AppLocalizationsDelegate::load(m_locale)) {
    // Read before this scope is appended, or it would compare with itself. A first scope is
    // compared with the en_US fallback, so starting in en_US notifies nobody while zh_CN does.
    const QLocale before = current().m_locale;
    ScopeRegistry::of(QCoreApplication::instance()).m_scopes.append(this);
    if (before != m_locale) {
        notifyWidgets();
    }
}

// Skips the registry and current(). Registering would make the fallback count as a real scope, and
// calling current() from here would recurse, since current() is what builds it.
LocalizationScope::LocalizationScope(Fallback, QObject* owner)
    : QObject(owner)
    , m_locale(AppLocalizationsDelegate::supportedLocales().first())
    , m_table(AppLocalizationsDelegate::load(m_locale)) {}

LocalizationScope::~LocalizationScope() {
    auto* application = QCoreApplication::instance();
    auto* registry =
        application
            ? application->findChild<ScopeRegistry*>(kRegistryName, Qt::FindDirectChildrenOnly)
            : nullptr;
    // The fallback leaves here, as it was never in the list.
    if (!registry || !registry->m_scopes.contains(this)) {
        return;
    }
    // Must be asked before the removal. Taking out an older scope leaves the language in effect
    // alone, so it needs no event.
    const bool wasCurrent = registry->newest() == this;
    registry->m_scopes.removeAll(this);
    if (wasCurrent && !QCoreApplication::closingDown() && current().m_locale != m_locale) {
        // Posted: the owner may be part way through its own destruction.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // postEvent takes ownership, hence the heap allocation; delivery waits for the event
            // loop.
            QCoreApplication::postEvent(widget, new QEvent(QEvent::LanguageChange));
        }
    }
}

LocalizationScope& LocalizationScope::current() {
    ScopeRegistry& registry = ScopeRegistry::of(QCoreApplication::instance());
    if (LocalizationScope* scope = registry.newest()) {
        return *scope;
    }
    static const QString kFallbackName = QStringLiteral("orvanta-localization-fallback");
    // Kept as a named child of the registry, so later calls find the same object, even after other
    // scopes have come and gone.
    auto* fallback =
        registry.findChild<LocalizationScope*>(kFallbackName, Qt::FindDirectChildrenOnly);
    if (!fallback) {
        fallback = new LocalizationScope(Fallback{}, &registry);
        fallback->setObjectName(kFallbackName);
    }
    return *fallback;
}

void LocalizationScope::setLocale(const QLocale& locale) {
    const QLocale resolved = AppLocalizationsDelegate::resolve(locale);
    if (resolved == m_locale) {
        return;
    }
    // Loaded before m_locale changes, so an exception leaves the old pair intact. The old table is
    // destroyed here, which ends the life of pointers obtained from AppLocalizations::of.
    m_table = AppLocalizationsDelegate::load(resolved);
    m_locale = resolved;
    Q_EMIT changed();
    // A scope covered by a newer one still emits changed, but widgets are reading the other table
    // and need no retranslation.
    if (&current() == this) {
        notifyWidgets();
    }
}

void LocalizationScope::notifyWidgets() {
    // A widget passes LanguageChange on to its children, so the top of each tree suffices;
    // every widget without a parent is one, shown or not.
    QList<QPointer<QWidget>> roots;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // sendEvent runs handlers at once, and one may delete another top-level widget. The
        // QPointer then reads null and is skipped.
        roots.append(widget);
    }
    for (const QPointer<QWidget>& root : roots) {
        if (root) {
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(root, &event);
        }
    }
}

const AppLocalizations* AppLocalizations::of(const QObject*) {
    return &LocalizationScope::current().table();
}
