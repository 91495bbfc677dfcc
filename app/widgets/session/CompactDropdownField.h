#pragma once

#include <QAbstractButton>
#include <QVariant>

#include <optional>
#include <vector>

class QMenu;

// A compact selector that opens a menu of its items under itself: framed on its own, or
// frameless (`embedded`) inside another box. It never changes its own value: choosing an item
// reports it, and the owner sets the new value. Disabled while it has no handler
// (`setEnabled(false)`).
class CompactDropdownField : public QAbstractButton {
    Q_OBJECT

public:
    struct Item {
        QVariant value;
        QString text;
        QString tooltip;
    };

    CompactDropdownField(bool embedded, QWidget* parent = nullptr);

    void setItems(std::vector<Item> items);
    const std::vector<Item>& items() const { return m_items; }
    void setValue(const QVariant& value);
    const QVariant& value() const { return m_value; }
    void setLabel(const QString& label);
    void setTextColour(const QColor& colour);
    // The text shown: the matching item's, empty when none matches.
    QString shownText() const;
    // The framed field's minimum height for a font of `pixelSize` with a line factor at a text
    // scale: the line plus 12, at least 36.
    static double framedMinimumHeight(double pixelSize, double textScale, double lineFactor = 1.0);
    // The menu, built for the current items and value.
    QMenu* menu();
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void chosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void openMenu();
    const Item* current() const;

    bool m_embedded;
    std::vector<Item> m_items;
    QVariant m_value;
    QString m_label;
    std::optional<QColor> m_textColour;
    bool m_hovered = false;
    bool m_focused = false;
    QMenu* m_menu;
};
