#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <chrono>
#include <functional>

class QVariantAnimation;
class ThemeFadeOverlay;
class QWidget;

// Shows a theme change on every open window as a cross-fade from how the windows looked
// before to how they look after, so the colours move over the duration while the new theme
// is applied only once.
class ThemeCrossFade : public QObject {
    Q_OBJECT

public:
    ThemeCrossFade(std::chrono::milliseconds duration, QObject* parent = nullptr);
    ~ThemeCrossFade() override;

    // Takes pictures of the open windows as they are shown now (a fade still running
    // included), calls `change`, and fades the pictures into the windows' new look.
    void run(const std::function<void()>& change);
    // Ends a running fade on the new look.
    void finish();

private:
    struct Shot {
        QPointer<QWidget> window;
        QPixmap picture;
    };

    void clearOverlays();

    QVariantAnimation* m_animation = nullptr;
    QList<QPointer<ThemeFadeOverlay>> m_overlays;
};
