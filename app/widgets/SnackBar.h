#pragma once

#include <QFrame>

#include <QColor>

#include <chrono>
#include <optional>

class QLabel;
class QTimer;

// A short message floating at the bottom of a window (420 wide, rounded), gone after a few
// seconds. One shown per window: a new message replaces the previous one.
class SnackBar : public QFrame {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // Shows `text` (plain text) over `window`'s bottom edge and returns the bar, which the
    // window owns.
    static SnackBar* show(QWidget* window, const QString& text,
                          std::chrono::milliseconds duration = kDefaultDuration);
    // The same on a background of its own (a green success, a red failure) with white text.
    static SnackBar* show(QWidget* window, const QString& text, const QColor& background,
                          std::chrono::milliseconds duration = kDefaultDuration);
    // The bar currently shown over `window`, if any.
    static SnackBar* current(QWidget* window);

    QString text() const;
    // The own background, if one was given.
    std::optional<QColor> background() const { return m_background; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration);
    void restyle();
    void place();

    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    std::optional<QColor> m_background;
};
