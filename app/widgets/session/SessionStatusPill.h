#pragma once

#include "app/widgets/session/SessionTone.h"

#include <QWidget>

#include <optional>

struct OrvantaTokens;

// The session state in one coloured line: an indicator (a dot, glowing while live; an
// hourglass while busy; a check once saved), the label and an optional detail in tabular
// figures, on a tinted capsule.
class SessionStatusPill : public QWidget {
    Q_OBJECT

public:
    explicit SessionStatusPill(QWidget* parent = nullptr);

    void setStatus(const QString& label, SessionTone tone, const std::optional<QString>& detail);
    const QString& label() const { return m_label; }
    SessionTone tone() const { return m_tone; }
    const std::optional<QString>& detail() const { return m_detail; }
    // Busy takes the warning colour and live the danger colour.
    static QColor toneColour(SessionTone tone, const OrvantaTokens& tokens);
    // A colour for text on the tone's tint over `surface` that reaches body-text contrast.
    static QColor readableOn(const QColor& tone, const QColor& surface);
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text is 12.5 px. Fonts come in whole pixels, so it is laid out at twice that size
    // and drawn at half scale.
    static constexpr double kTextPixels = 12.5;
    static constexpr int kTextOversample = 2;
    // The label's font at the oversampled size; the detail's is lighter.
    QFont labelFont() const;
    QFont detailFont() const;
    // The width of `text` in the label's (or the detail's) font at 12.5 px.
    double textWidth(const QString& text, bool detail = false) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr double kTintAlpha = 0.12;
    static constexpr double kReadable = 4.6;

    int indicatorWidth() const;

    QString m_label;
    SessionTone m_tone = SessionTone::neutral;
    std::optional<QString> m_detail;
    // The size hint last given to a layout (or anyone): a status of the same size keeps it.
    mutable QSize m_lastHint;
};
