/*
 * Creates the page widget that belongs to a section id. An id without a branch, the live captions'
 * own included, gets an empty placeholder named after it, so the result is never null. Each call
 * builds a new page, so a caller that wants to reuse one must keep the pointer.
 */
#include "app/screens/home/WorkspaceSectionPages.h"

#include "app/screens/AccountScreen.h"
#include "app/screens/history/HistorySection.h"
#include "app/screens/home/SectionPlaceholder.h"
#include "app/screens/home/WorkspaceSection.h"
#include "app/screens/settings/SettingsScreen.h"
#include "app/screens/terminology/TerminologyScreen.h"

QWidget* WorkspaceSectionPages::make(const QString& id,
                                     toolkit::state::ProviderContainer& container,
                                     QWidget* parent) {
    if (id == WorkspaceSection::history) {
        return new HistorySection(container, parent);
    }
    if (id == WorkspaceSection::terminology) {
        return new TerminologyScreen(container, true, parent);
    }
    if (id == WorkspaceSection::settings) {
        return new SettingsScreen(container, parent);
    }
    if (id == WorkspaceSection::account) {
        return new AccountScreen(container, parent);
    }
    return new SectionPlaceholder(id, parent);
}
