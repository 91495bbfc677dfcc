#pragma once

#include <QWidget>

// The empty page of a section whose screen is not part of the program yet.
class SectionPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit SectionPlaceholder(const QString& sectionId, QWidget* parent = nullptr);
};
