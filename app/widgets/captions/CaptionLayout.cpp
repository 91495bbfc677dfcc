/*
 * Computes how caption heights are divided, with no state and no widgets. Inputs are first made
 * finite and lifted to their lower bounds, so later divisions by a line height cannot meet zero or
 * NaN. Reader slots split a height between two panes, paneHeight then trims one pane to whole
 * lines, and the row functions decide on and size the reader mode.
 */
#include "app/widgets/captions/CaptionLayout.h"

#include <algorithm>
#include <cmath>

namespace CaptionLayout {
namespace {

double atLeastOnePixel(double line) {
    return std::isfinite(line) && line >= 1.0 ? line : 1.0;
}

double nonNegative(double value) {
    return std::isfinite(value) ? std::max(value, 0.0) : 0.0;
}

} // namespace

// With 200 available, lines of 28 and 22 and no labels, both panes need 100 + 8 + 16 = 124, so the
// reader is not small. After the divider 192 remain; the translation gets 64 plus two spare lines,
// 120, and the source the other 72.
ReaderSlots readerSlots(double available, double translationLine, double sourceLine,
                        double labelLine, bool showLabels, bool bothPanes) {
    const double M = nonNegative(available);
    const double T = atLeastOnePixel(translationLine);
    const double S = atLeastOnePixel(sourceLine);
    const double LL = atLeastOnePixel(labelLine);
    const double H = showLabels ? LL : 0.0;
    const double d = bothPanes ? 8.0 : 0.0;

    ReaderSlots slots;
    const double needed = bothPanes ? 2 * (T + S + H) : 2 * T + H;
    // An exact fit is not small: in that example 124 still passes and 123 does not.
    slots.small = needed + d + (bothPanes ? 2 : 1) * 8.0 > M;
    slots.hint = slots.small ? std::min(LL, M) : 0.0;
    const double rest = std::max(M - slots.hint, 0.0);
    slots.divider = std::min(d, rest);
    const double P = std::max(rest - slots.divider, 0.0);
    const double lines = slots.small ? 1.0 : 2.0;
    const double t = H + T * lines + 8;
    const double o = H + S * lines + 8;
    if (!bothPanes) {
        slots.translation = P;
    } else if (t + o <= P) {
        slots.translation = t + std::floor((P - t - o) / T) * T;
    } else {
        // Reached when not even one line of each fits beside the hint and divider, so whole lines
        // are given up for a 60 to 40 split.
        slots.translation = 0.6 * P;
    }
    slots.source = bothPanes ? std::max(P - slots.translation, 0.0) : 0.0;
    return slots;
}

double paneHeight(double available, double textHeight, const std::vector<double>& lineTops,
                  double lineHeight) {
    const double M = nonNegative(available);
    const double Ht = nonNegative(textHeight);
    if (lineTops.empty()) {
        return M;
    }
    // All the text fits with room to spare, so the height is rounded down to whole lines: 100 with
    // 28 px lines gives 3 * 28 + 8 = 92.
    if (M > Ht + 8) {
        const double L = atLeastOnePixel(lineHeight);
        return std::clamp(std::floor((M - 8) / L) * L + 8, 0.0, M);
    }
    // Walks up from the last line while the text below each top still fits; the tops must ascend.
    // With tops 0, 28, 56, 84, a text height of 112 and 70 available, it stops at 56 and returns
    // 64. If not even the last line fits, the full height is returned.
    double c = Ht;
    for (auto it = lineTops.rbegin(); it != lineTops.rend(); ++it) {
        const double top = std::clamp(*it, 0.0, Ht);
        if (M + 0.01 < Ht - top + 8) {
            break;
        }
        c = top;
    }
    return c < Ht ? std::min(Ht - c + 8, M) : M;
}

bool rowNeedsReader(const RowMeasure& m) {
    if (!m.availableHeight || !m.bilingual || m.sourceEmpty) {
        return false;
    }
    const double tL = atLeastOnePixel(m.translationLine);
    const double sL = atLeastOnePixel(m.sourceLine);
    // The limits are strict: exactly six translation lines or four source lines do not call for
    // the reader.
    return m.translationHeight > 6 * tL || m.sourceHeight > 4 * sL ||
           m.translationHeight + m.sourceHeight + 60 > 0.7 * *m.availableHeight;
}

double rowMinimumHeight(bool chipLine, double translationLine, double sourceLine,
                        double chipLineHeight) {
    const double tL = atLeastOnePixel(translationLine);
    const double sL = atLeastOnePixel(sourceLine);
    const double mL = atLeastOnePixel(chipLineHeight);
    // The chip height is in the doubled sum even without a chip line: lines of 28, 22 and 16 give
    // 194 with one and 172 without.
    return 40 + (chipLine ? mL + 6 : 0) + 2 * (tL + sL + mL);
}

double rowReaderHeight(double available, double minimum) {
    const double A = nonNegative(available);
    // The last bound wins over the minimum: with a minimum of 194, 800 available gives 420, but
    // 200 gives 184.
    return std::min(std::max(std::min(0.7 * A, 420.0), minimum + 16), std::max(A - 16, 0.0));
}

} // namespace CaptionLayout
