#pragma once

#include <QCborValue>
#include <QString>

#include <optional>
#include <ostream>

// Readable gtest failure output for the Qt types these tests compare.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QCborValue& value, std::ostream* out) {
    *out << value.toDiagnosticNotation().toStdString();
}
