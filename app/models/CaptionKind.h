#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Whether a caption segment is recognised speech or a translation of it.
enum class CaptionKind { source, translation };

// The stored form: the member name ("source", "translation").
QString captionKindName(CaptionKind kind);
std::optional<CaptionKind> captionKindFromName(QStringView name);
// Diagnostics only: "CaptionKind.source".
QString toString(CaptionKind kind);
