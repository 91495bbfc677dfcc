#pragma once

#include <QWidget>

namespace toolkit::state {
class ProviderContainer;
}

// Stands where the workspace will be, for as long as a sign-in lasts (refreshes included). Until
// the workspace and its account section exist, it shows the account page.
class WorkspacePlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit WorkspacePlaceholder(toolkit::state::ProviderContainer& container,
                                  QWidget* parent = nullptr);
};
