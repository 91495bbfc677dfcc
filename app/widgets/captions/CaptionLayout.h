#pragma once

#include <optional>
#include <vector>

// The whole-line arithmetic of the caption reader and rows, as pure functions of measured
// line heights. Heights are clamped: nothing is negative, nothing exceeds the height given,
// and line heights below one pixel count as one.
namespace CaptionLayout {

// How a bilingual reader of height `available` divides itself.
struct ReaderSlots {
    bool small = false;
    double hint = 0;
    double translation = 0;
    double divider = 0;
    double source = 0;
};

// T and S: the translation and source line heights; LL: the label line height. `bothPanes`:
// the source pane is shown.
ReaderSlots readerSlots(double available, double translationLine, double sourceLine,
                        double labelLine, bool showLabels, bool bothPanes);

// The height of a reading pane given `available`: whole lines plus 8, never a cut line at the
// top. `textHeight` is the laid-out text's height, `lineTops` the tops of its lines, `lineHeight`
// the tallest line.
double paneHeight(double available, double textHeight, const std::vector<double>& lineTops,
                  double lineHeight);

// A caption row's inputs to its reader decision.
struct RowMeasure {
    std::optional<double> availableHeight;
    bool bilingual = true;
    bool sourceEmpty = true;
    double translationHeight = 0; // a
    double sourceHeight = 0;      // b
    double translationLine = 1;   // tL
    double sourceLine = 1;        // sL
};

// Whether the texts outgrow the row: the automatic decision.
bool rowNeedsReader(const RowMeasure& measure);
// The smallest row: padding, the chip line when shown, and two lines of each text style.
double rowMinimumHeight(bool chipLine, double translationLine, double sourceLine,
                        double chipLineHeight);
// A row in reader mode with `available` height.
double rowReaderHeight(double available, double minimum);

} // namespace CaptionLayout
