// The terminology presets as stored in the preferences: the store's reader over the input as
// the stored text, then each preset checked, written and read back.
#include "app/services/TerminologyStore.h"
#include "fuzz/FuzzSupport.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/preferences/Preferences.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

// Answers the stored text for every key.
class StoredText final : public toolkit::Preferences {
public:
    explicit StoredText(QString text)
        : m_text(std::move(text)) {}
    void reload() override {}
    QStringList keys() const override { return {}; }
    bool contains(const QString&) const override { return true; }
    std::optional<Value> value(const QString&) const override { return Value(m_text); }
    bool setValue(const QString&, const Value&) override { return false; }
    bool remove(const QString&) override { return false; }

private:
    QString m_text;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TerminologyStore store(
        std::make_shared<StoredText>(QString::fromUtf8(fuzzsupport::bytes(data, size))));
    QList<TerminologyPreset> presets;
    try {
        presets = fuzzsupport::settle(store.load(QStringLiteral("user-1")));
    } catch (const toolkit::FormatError&) {
        return 0;
    }
    for (const TerminologyPreset& preset : presets) {
        (void)preset.validate();
        (void)preset.validate(true);
        (void)preset.corpus().dump();
        (void)preset.matches(QStringLiteral("en"), QStringLiteral("zh"));
        const auto written = preset.toJson();
        if (TerminologyPreset::fromJson(written).toJson() != written) {
            std::abort(); // the stored form does not read back as the same preset
        }
    }
    return 0;
}
