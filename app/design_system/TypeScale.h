#pragma once

#include <QFont>
#include <QStringList>

// The text styles of the interface (sizes in logical pixels, weights as in the design).
enum class TextStyle {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

class TypeScale {
public:
    // Latin text first, Noto CJK for Chinese.
    static QStringList families();
    static QFont font(TextStyle style);
    static int pixelSize(TextStyle style);
    static QFont::Weight weight(TextStyle style);
};
