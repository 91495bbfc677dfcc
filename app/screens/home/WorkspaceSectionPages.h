#pragma once

#include <QString>

class QWidget;

namespace toolkit::state {
class ProviderContainer;
}

// The one place where the page of each section but the live captions is made (the live
// captions are bound to the session and made by the workspace itself). One line per section.
class WorkspaceSectionPages {
public:
    // The page of `id` ("history", "terminology", "settings" or "account"), owned by `parent`.
    static QWidget* make(const QString& id, toolkit::state::ProviderContainer& container,
                         QWidget* parent);
};
