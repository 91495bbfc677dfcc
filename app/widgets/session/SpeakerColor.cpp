/*
 * Picks a fixed colour for a speaker from the id and the theme's brightness, keeping no state, so
 * an id gets the same colour on every call.
 */
#include "app/widgets/session/SpeakerColor.h"

#include <array>
#include <cstdint>

QColor speakerColor(std::optional<qint64> speakerId, Brightness brightness) {
    const bool dark = brightness == Brightness::dark;
    if (!speakerId) {
        return QColor::fromRgba(dark ? 0xFF7D8490 : 0xFF8C929C);
    }
    static constexpr std::array<QRgb, 6> kDark{0xFF7AAFFF, 0xFF5FD3B0, 0xFFF2B35B,
                                               0xFFC79BFF, 0xFFFF8F8F, 0xFF6FD0E8};
    static constexpr std::array<QRgb, 6> kLight{0xFF2563EB, 0xFF0F8F6B, 0xFFB26A00,
                                                0xFF7C4DDB, 0xFFD23B3B, 0xFF0B84A5};
    // |id - 1| in unsigned arithmetic: the distance fits even for the smallest id.
    const auto id = static_cast<std::uint64_t>(*speakerId);
    // For id -2, 0 - id is 2 and the distance 3, so it takes the fourth colour.
    const std::uint64_t distance = *speakerId >= 1 ? id - 1 : 1 + (0 - id);
    return QColor::fromRgba((dark ? kDark : kLight)[distance % 6]);
}
