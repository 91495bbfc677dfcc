// The preferences file: its text format (what reads must write and read back the same), and
// the store over a real file in a scratch folder (read, every value asked for, one write, read
// again).
#include "fuzz/FuzzSupport.h"
#include "toolkit/plugins/preferences/JsonFilePreferences.h"
#include "toolkit/plugins/preferences/PreferencesFileFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

void readFormat(const QByteArray& text) {
    const auto values = toolkit::PreferencesFileFormat::parse(text);
    if (!values) {
        return;
    }
    const auto again =
        toolkit::PreferencesFileFormat::parse(toolkit::PreferencesFileFormat::serialize(*values));
    if (!again || *again != *values) {
        std::abort(); // the written form does not read back as the same values
    }
}

void readStore(const QString& folder, const QByteArray& text, bool write) {
    const QString path = folder + QStringLiteral("/preferences.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        std::abort();
    }
    file.close();
    try {
        toolkit::JsonFilePreferences store(path);
        for (const QString& key : store.keys()) {
            try {
                (void)store.value(key);
            } catch (const toolkit::PreferencesError&) {
            }
        }
        // A write flushes to disk: only now and then, so that reading gets most of the time.
        if (write) {
            (void)store.setString(QStringLiteral("fuzz-key"), QStringLiteral("value"));
            store.reload();
            (void)store.getString(QStringLiteral("fuzz-key"));
        }
    } catch (const toolkit::PreferencesError&) {
    }
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile::remove(folder + QLatin1Char('/') + name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir scratch;
    const QByteArray text = fuzzsupport::bytes(data, size);
    readFormat(text);
    readStore(scratch.path(), text, size % 16 == 0);
    return 0;
}
