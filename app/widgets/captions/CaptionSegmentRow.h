#pragma once

#include "app/models/CaptionRow.h"
#include "app/widgets/captions/CaptionDisplay.h"
#include "app/widgets/captions/CaptionLayout.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class BilingualCaptionReader;
class CaptionChipLine;
class CaptionText;
class CaptionViewportWatcher;
class QLabel;

// What the owner of a caption row decides for it.
struct CaptionRowOptions {
    CaptionView view = CaptionView::bilingual;
    CaptionDensity density = CaptionDensity::standard;
    // The height the row may use; only a row given one may switch to the reader.
    std::optional<double> availableHeight;
    // The row is the newest and its owner follows it.
    bool liveTail = false;
    bool showSpeaker = false;
    bool showSource = false;

    bool operator==(const CaptionRowOptions&) const = default;
};

// One caption row: its speaker and status chips and its translation and source texts. When the
// texts outgrow the height it was given it shows them in the bilingual reader instead; a row
// that stops being the live tail keeps the layout it had. Owners keep one widget per row
// identity and update it in place, so its selection and reader state survive repaints.
// A row given a viewport watcher holds its text widgets only near the view, or while one of
// them has a selection or the focus; its height never depends on them.
class CaptionSegmentRow : public QWidget {
    Q_OBJECT

public:
    explicit CaptionSegmentRow(QWidget* parent = nullptr);
    ~CaptionSegmentRow() override;

    void present(const CaptionRow& row, const CaptionRowOptions& options);
    // Set once, before the first `present`.
    void setViewportWatcher(CaptionViewportWatcher* watcher);
    const CaptionRowOptions& options() const { return m_options; }
    bool readerMode() const { return m_readerMode; }
    std::optional<bool> readerOverride() const { return m_readerOverride; }

    CaptionChipLine* chipLine() const { return m_chips; }
    // Null while the row holds no text widgets.
    CaptionText* translationText() const { return m_translation; }
    CaptionText* sourceText() const { return m_source; }
    // How many caption texts the row shaped in a measuring pass of its own: a text shown in a
    // widget wrapped at the measured width is measured by that widget's layout instead.
    int separateShapings() const { return m_separateShapings; }
    QLabel* placeholder() const { return m_placeholder; }
    BilingualCaptionReader* reader() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user started reviewing inside the reader (scrolled up or selected text).
    void reviewStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Measure {
        int width = -1;
        bool reader = false;
        bool chipLine = false;
        double chipHeight = 0;
        double translationHeight = 0;
        double sourceHeight = 0;
        double height = 0;
    };

    const Measure& measureAt(int width) const;
    // What a measure at one width works from: the styles, the texts' width and the source.
    struct MeasureInputs;
    MeasureInputs measureInputs(int width) const;
    // `measured`, when given, receives the text heights the decision measured (its
    // availableHeight is unset when it measured none).
    bool decideReader(const MeasureInputs& in, CaptionLayout::RowMeasure* measured = nullptr) const;
    void refreshContent();
    // Takes the text widgets near the view and drops them away from it; answers whether it
    // laid the row out.
    bool updateTexts();
    void createTexts();
    void fillTexts();
    bool textsInUse() const;
    double shapedHeight(CaptionText* shown, const QString& text, const CaptionTextStyle& style,
                        double width) const;
    void relayout();
    bool chinese() const;
    QString sourceString() const;
    bool partial() const;

    // What the row shows of its caption row: an update that changes none of it changes nothing.
    struct Shown {
        QString translated;
        QString source;
        CaptionStatus status = CaptionStatus::partial;
        bool incomplete = false;
        bool hasSource = false;
        std::optional<qint64> speakerId;
        qint64 epoch = 0;
        QString audioSource;
        bool operator==(const Shown&) const = default;
    };
    static Shown shownOf(const CaptionRow& row);

    std::optional<CaptionRow> m_row;
    Shown m_shown;
    CaptionRowOptions m_options;
    bool m_readerMode = false;
    std::optional<bool> m_readerOverride;
    double m_scale = 1.0;
    // The last few widths measured: layouts ask at the width with and without a scroll bar.
    mutable std::array<Measure, 3> m_measures;
    mutable std::size_t m_nextMeasure = 0;

    mutable int m_separateShapings = 0;

    CaptionChipLine* m_chips;
    CaptionText* m_translation = nullptr;
    QLabel* m_placeholder;
    CaptionText* m_source = nullptr;
    QPointer<BilingualCaptionReader> m_reader;
    QPointer<CaptionViewportWatcher> m_watcher;
};
