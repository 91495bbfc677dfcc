#pragma once

#include "toolkit/plugins/preferences/Preferences.h"

namespace toolkit {

// Stands in where the host registered no preference store: it holds nothing, every reload
// fails and no change is accepted, so callers see a store that cannot be opened.
class UnavailablePreferences final : public Preferences {
public:
    void reload() override;
    QStringList keys() const override { return {}; }
    bool contains(const QString&) const override { return false; }
    std::optional<Value> value(const QString&) const override { return std::nullopt; }
    bool setValue(const QString&, const Value&) override { return false; }
    bool remove(const QString&) override { return false; }
};

} // namespace toolkit
