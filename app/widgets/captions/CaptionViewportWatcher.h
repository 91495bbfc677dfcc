#pragma once

#include "app/widgets/captions/CaptionTextPool.h"

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

// Tells the caption rows of one scroll area when the part of it they may need to paint moves:
// its scroll position, its scroll range or its viewport's size changed. Rows ask `isNear` then,
// and when they move themselves, so a row holds its heavy text widgets only around the view.
// Everything happens at once, inside the change, so a row is ready before it is painted.
class CaptionViewportWatcher : public QObject {
    Q_OBJECT

public:
    explicit CaptionViewportWatcher(QAbstractScrollArea* area);

    // `widget`, a descendant of the area's viewport, lies in the viewport or within one
    // viewport height above or below it.
    bool isNear(const QWidget* widget) const;
    // The text widgets the area's rows share as they come and go.
    CaptionTextPool& texts() { return m_texts; }

Q_SIGNALS:
    void viewportMoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_viewport;
    CaptionTextPool m_texts;
};
