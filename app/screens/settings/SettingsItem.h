#pragma once

#include "app/design_system/IconFont.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>

class SettingsSwitch;
class QLabel;

// One row of a settings card: an icon tinted in the item's colour, a title, a subtitle in the
// secondary colour, and at the end either a chevron (an action item, which the whole row runs
// when clicked) or a switch (a switch item). Texts are plain.
class SettingsItem : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { action, toggle };

    SettingsItem(Kind kind, const QString& objectName, std::optional<IconGlyph> icon,
                 std::optional<QColor> colour, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    // The switch of a switch item; null for an action item.
    SettingsSwitch* toggle() const { return m_toggle; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    std::optional<IconGlyph> m_glyph;
    std::optional<QColor> m_colour;
    QLabel* m_icon = nullptr;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_chevron = nullptr;
    SettingsSwitch* m_toggle = nullptr;
};
