#pragma once

#include "app/widgets/captions/CaptionDisplay.h"
#include "app/widgets/session/SessionTone.h"

#include <QWidget>

#include <optional>

class QMenu;
class QToolButton;
class SessionStatusPill;

// The head of the live reader: the session status pill, then the caption content and reading
// density menus. Compact (the view menu without its label) below 440 pixels or with large text.
class LiveReaderHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCompactBelow = 440;

    explicit LiveReaderHeader(QWidget* parent = nullptr);

    void setStatus(const QString& label, SessionTone tone, const std::optional<QString>& detail);
    void setChoices(CaptionView view, CaptionDensity density, bool chinese, bool largeText);
    SessionStatusPill* pill() const { return m_pill; }
    QToolButton* viewButton() const { return m_viewButton; }
    QToolButton* densityButton() const { return m_densityButton; }
    bool isCompact() const;

    static QString viewLabel(CaptionView view, bool chinese);
    static QString densityLabel(CaptionDensity density, bool chinese);

Q_SIGNALS:
    void viewChosen(CaptionView view);
    void densityChosen(CaptionDensity density);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildMenus();
    void refreshButtons();

    SessionStatusPill* m_pill;
    QToolButton* m_viewButton;
    QToolButton* m_densityButton;
    QMenu* m_viewMenu;
    QMenu* m_densityMenu;
    CaptionView m_view = CaptionView::bilingual;
    CaptionDensity m_density = CaptionDensity::standard;
    bool m_chinese = false;
    bool m_largeText = false;
};
