#pragma once

#include "app/design_system/IconFont.h"

#include <QString>

#include <vector>

// One section of the workspace: its id, its sidebar label and icons, and the title of its
// title bar (none for the live captions, which fill the main area).
struct WorkspaceSection {
    QString id;
    QString labelEn;
    QString labelZh;
    IconGlyph icon;
    IconGlyph selectedIcon;
    // Empty when the section has no title bar.
    QString titleEn;
    QString titleZh;

    static const QString transcription;
    static const QString history;
    static const QString terminology;
    static const QString settings;
    static const QString account;

    // In sidebar order.
    static const std::vector<WorkspaceSection>& all();
    // The section of `id`; the live captions for an unknown id.
    static const WorkspaceSection& byId(const QString& id);
};
