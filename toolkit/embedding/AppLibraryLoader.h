#pragma once

#include <QLibrary>
#include <QString>

namespace toolkit {

class EmbeddingContext;

// Opens the library App and starts it through its one entry point. The library stays
// loaded for the rest of the process. Failures throw StateError naming the file.
class AppLibraryLoader {
public:
    explicit AppLibraryLoader(QString path = defaultPath());

    // libApp.so in ../lib beside the program's folder: build/bin -> build/lib when built,
    // <root>/bin -> <root>/lib when installed.
    static QString defaultPath();

    const QString& path() const { return m_path; }

    // Loads the library (once) and calls its entry point with `context`.
    void start(EmbeddingContext& context);

private:
    QString m_path;
    QLibrary m_library;
};

} // namespace toolkit
