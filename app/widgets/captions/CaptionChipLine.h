#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

// The chips above a caption's texts (speaker, audio source, status), left to right, wrapping
// onto further lines when the row is narrow. Texts are drawn as plain text.
class CaptionChipLine : public QWidget {
    Q_OBJECT

public:
    struct Chip {
        QString text;
        QColor colour;
        bool bold = false;
        std::optional<QColor> dot;
        bool operator==(const Chip&) const = default;
    };

    static constexpr int kChipGap = 12;
    static constexpr int kLineGap = 4;
    static constexpr int kDotSize = 7;

    explicit CaptionChipLine(QWidget* parent = nullptr);

    void setChips(std::vector<Chip> chips, double textScale);
    const std::vector<Chip>& chips() const { return m_chips; }
    // The texts of the chips, in order (for tests and accessibility).
    QStringList texts() const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Placed {
        QRectF box;
        std::size_t chip;
    };
    std::vector<Placed> place(double width) const;
    double chipWidth(const Chip& chip) const;
    QFont fontFor(const Chip& chip) const;
    double lineHeight() const;

    std::vector<Chip> m_chips;
    double m_scale = 1.0;
};
