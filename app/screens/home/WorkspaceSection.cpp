/*
 * Holds the fixed table of workspace sections and looks them up by id. The ids defined first are
 * copied into the table, which is built on the first call of all() and then shared, so references
 * into it stay valid while the program runs. That first call must come after the id constants are
 * initialised.
 */
#include "app/screens/home/WorkspaceSection.h"

#include "app/design_system/WorkspaceIcons.h"

const QString WorkspaceSection::transcription = QStringLiteral("transcription");
const QString WorkspaceSection::history = QStringLiteral("history");
const QString WorkspaceSection::terminology = QStringLiteral("terminology");
const QString WorkspaceSection::settings = QStringLiteral("settings");
const QString WorkspaceSection::account = QStringLiteral("account");

const std::vector<WorkspaceSection>& WorkspaceSection::all() {
    // The order matters twice: the sidebar adds its items in it, and byId() falls back to the
    // first entry, so the live captions must stay first.
    static const std::vector<WorkspaceSection> sections{
        {transcription,
         QStringLiteral("Live captions"),
         QStringLiteral("实时字幕"),
         WorkspaceIcons::captionsOutlined,
         WorkspaceIcons::captionsFilled,
         {},
         {}},
        {history, QStringLiteral("History"), QStringLiteral("历史"), WorkspaceIcons::history,
         WorkspaceIcons::history, QStringLiteral("History Records"), QStringLiteral("历史记录")},
        {terminology, QStringLiteral("Terminology"), QStringLiteral("术语"), WorkspaceIcons::book,
         WorkspaceIcons::book, QStringLiteral("Terminology presets"), QStringLiteral("术语预设")},
        {settings, QStringLiteral("Settings"), QStringLiteral("设置"), WorkspaceIcons::gear,
         WorkspaceIcons::gear, QStringLiteral("Settings"), QStringLiteral("设置")},
        {account, QStringLiteral("Account"), QStringLiteral("账户"), WorkspaceIcons::personOutlined,
         WorkspaceIcons::personFilled, QStringLiteral("Account"), QStringLiteral("账户")},
    };
    return sections;
}

const WorkspaceSection& WorkspaceSection::byId(const QString& id) {
    for (const WorkspaceSection& section : all()) {
        if (section.id == id) {
            return section;
        }
    }
    return all().front();
}
