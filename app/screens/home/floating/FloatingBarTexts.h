#pragma once

#include <QString>

#include <optional>

class CaptionRow;

// The texts and sizes of the floating caption bar that follow from its state alone.
class FloatingBarTexts {
public:
    // "Reviewing" / "Capturing" / "Stopped", then " · " and the speaker of the shown row and
    // " · Partial" for an incomplete one.
    static QString status(bool paused, bool running, const CaptionRow* shown, bool chinese);
    static QString startStopLabel(bool busy, bool running, bool chinese);
    static QString returnLabel(bool chinese);
    static QString followLabel(bool chinese);
    // The menu's information entry: "Capturing" or "Stopped", with the shown row's source.
    static QString stateEntry(bool running, const CaptionRow* shown, bool chinese);

    // Whether the header stacks its controls under the status line.
    static bool stacked(double barWidth, double statusWidth, double returnWidth,
                        double startStopWidth, std::optional<double> followWidth);

    struct Heights {
        double readingHeight = 0; // the smallest useful window height
        double ensureHeight = 0;  // the window height that shows two lines of each pane
    };
    // H: header, N: notice box, LL: label line, T and S: the translation and source lines.
    static Heights heights(double header, double notice, double labelLine, double translationLine,
                           double sourceLine, bool sourceShown);
};
