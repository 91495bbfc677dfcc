/*
 * Lays out the brand header above a scrolling column of section items and adapts both to the
 * window's width. A click on an item is only passed on as itemTapped(); the highlight moves when
 * setSelected() is called with an id. setWindowWidth() picks one of three widths and switches the
 * items and header between full and compact. The background and the divider at the right edge are
 * painted by the sidebar itself.
 */
#include "app/screens/home/WorkspaceSidebar.h"

#include "app/design_system/ElidedLabel.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/screens/home/WorkspaceNavItem.h"
#include "app/screens/home/WorkspaceSection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kMarkSize = 22;
const QString kBrandMark = QStringLiteral(":/assets/brand/orvanta_mark.png");

// The brand mark with rounded corners, or a null pixmap when the image cannot be loaded.
QPixmap roundedBrandMark(qreal ratio) {
    const QPixmap source(kBrandMark);
    if (source.isNull()) {
        return {};
    }
    // Sized in device pixels: at a ratio of 2 it holds 44 by 44. The ratio is set before the
    // painter opens, so the drawing below works in 22 by 22 logical units.
    QPixmap mark(QSize(kMarkSize, kMarkSize) * ratio);
    mark.setDevicePixelRatio(ratio);
    // The corners outside the clip are never drawn on, so they must start out transparent.
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kMarkSize, kMarkSize), 5, 5);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, kMarkSize, kMarkSize), source);
    return mark;
}

} // namespace

WorkspaceSidebar::WorkspaceSidebar(QWidget* parent)
    : QWidget(parent)
    , m_mark(new QLabel)
    , m_name(new ElidedLabel) {
    setObjectName(QStringLiteral("workspace-navigation"));
    m_mark->setObjectName(QStringLiteral("workspace-brand-mark"));
    m_mark->setFixedSize(kMarkSize, kMarkSize);
    m_name->setObjectName(QStringLiteral("workspace-brand-name"));
    m_name->setText(QStringLiteral("Orvanta"));
    QFont bold = m_name->font();
    bold.setPixelSize(15);
    bold.setBold(true);
    m_name->setFont(bold);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 18, 12, 14);
    headerRow->setSpacing(8);
    headerRow->addWidget(m_mark);
    headerRow->addWidget(m_name, 1);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("workspace-navigation-items"));
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 14);
    items->setSpacing(2);
    for (const WorkspaceSection& section : WorkspaceSection::all()) {
        // The stretch ahead of the settings pushes them, and the account after them, to the bottom
        // of the column.
        if (section.id == WorkspaceSection::settings) {
            items->addStretch(1);
        }
        auto* item = new WorkspaceNavItem(section, column);
        // The id is captured by value, so the handler does not depend on the loop's reference.
        connect(item, &QAbstractButton::clicked, this,
                [this, id = section.id] { Q_EMIT itemTapped(id); });
        items->addWidget(item);
        m_items.push_back(item);
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the column grow to the viewport's height, which gives the stretch room to work; when
    // the items need more, the column scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which turns the column's background filling on. With it off here
    // and on the viewport, the sidebar's own colour shows through.
    column->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    // The 1 px right margin keeps the children off the divider drawn in paintEvent().
    layout->setContentsMargins(0, 0, 1, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(scroll, 1);
    setFixedWidth(kMediumWidth);
    refreshHeader();
}

// Compact up to 899, medium from 900 to 1099, wide from 1100.
int WorkspaceSidebar::widthFor(int windowWidth) {
    if (windowWidth < 900) {
        return kCompactWidth;
    }
    return windowWidth >= 1100 ? kWideWidth : kMediumWidth;
}

void WorkspaceSidebar::setWindowWidth(int windowWidth) {
    const int width = widthFor(windowWidth);
    const bool compact = width == kCompactWidth;
    setFixedWidth(width);
    // The items and header are refreshed only when compact mode flips; going from 1000 to 1200
    // changes just the width.
    if (compact != m_compact) {
        m_compact = compact;
        for (WorkspaceNavItem* item : m_items) {
            item->setCompact(compact);
        }
        refreshHeader();
    }
}

// Updates every item, so at most the one with this id stays selected; an unknown id clears the
// selection.
void WorkspaceSidebar::setSelected(const QString& id) {
    for (WorkspaceNavItem* item : m_items) {
        item->setSelected(item->sectionId() == id);
    }
}

// Null for an id that has no item.
WorkspaceNavItem* WorkspaceSidebar::item(const QString& id) const {
    for (WorkspaceNavItem* item : m_items) {
        if (item->sectionId() == id) {
            return item;
        }
    }
    return nullptr;
}

void WorkspaceSidebar::refreshHeader() {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    QPixmap mark = roundedBrandMark(devicePixelRatioF());
    // Without a loadable brand image, the captions icon in the link colour stands in at the same
    // size.
    if (mark.isNull()) {
        mark = IconFont::pixmap(WorkspaceIcons::captionsFilled, kMarkSize, tokens.link,
                                devicePixelRatioF());
    }
    m_mark->setPixmap(mark);
    m_mark->setAccessibleName(QStringLiteral("Orvanta"));
    m_name->setVisible(!m_compact);
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText, tokens.textPrimary);
    m_name->setPalette(palette);
    // The mark's parent is the header widget, so this is the header's row. In compact mode, equal
    // margins of 21 centre the 22 px mark in 64 px.
    if (auto* row = m_mark->parentWidget() ? m_mark->parentWidget()->layout() : nullptr) {
        row->setContentsMargins(m_compact ? 21 : 16, 18, m_compact ? 21 : 12, 14);
    }
}

void WorkspaceSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Tokens are read anew so the header follows a theme change. Setting the name's palette
    // notifies the name label, not the sidebar, so this does not loop.
    if (event->type() == QEvent::PaletteChange) {
        refreshHeader();
    }
}

void WorkspaceSidebar::paintEvent(QPaintEvent*) {
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), tokens.sidebar);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), tokens.divider);
}
