#pragma once

#include <QWidget>

// Stands where the workspace will be, for as long as a sign-in lasts (refreshes included).
class WorkspacePlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit WorkspacePlaceholder(QWidget* parent = nullptr);
};
