#pragma once

#include <QHash>
#include <QString>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace toolkit::state::detail {

template <typename K>
concept StdHashable = requires(const K& key) {
    { std::hash<K>{}(key) } -> std::convertible_to<std::size_t>;
};

// The key of one cell of a family, with its type erased so cells of every family share one map.
class KeyBase {
public:
    virtual ~KeyBase() = default;
    virtual std::size_t hash() const = 0;
    // Only called for keys of the same family, hence of the same type.
    virtual bool equals(const KeyBase& other) const = 0;
    virtual QString describe() const = 0;
};

template <typename K> class FamilyKey final : public KeyBase {
public:
    FamilyKey(K value, std::function<QString(const K&)> describer)
        : m_value(std::move(value))
        , m_describer(std::move(describer)) {}

    const K& value() const { return m_value; }

    std::size_t hash() const override {
        if constexpr (StdHashable<K>) {
            return std::hash<K>{}(m_value);
        } else {
            return qHash(describe());
        }
    }

    bool equals(const KeyBase& other) const override {
        const auto& typed = static_cast<const FamilyKey&>(other);
        if constexpr (std::equality_comparable<K>) {
            return m_value == typed.m_value;
        } else {
            return describe() == typed.describe();
        }
    }

    QString describe() const override {
        if (m_describer) {
            return m_describer(m_value);
        }
        if constexpr (std::is_same_v<K, QString>) {
            return m_value;
        } else if constexpr (std::is_same_v<K, std::string>) {
            return QString::fromStdString(m_value);
        } else if constexpr (std::is_arithmetic_v<K>) {
            return QString::number(m_value);
        } else {
            return QStringLiteral("#%1").arg(hash());
        }
    }

private:
    K m_value;
    std::function<QString(const K&)> m_describer;
};

// Identity of a cell: its descriptor (or family), plus the key for a family member.
struct ProviderId {
    const void* origin = nullptr;
    std::shared_ptr<const KeyBase> key;

    bool operator==(const ProviderId& other) const {
        if (origin != other.origin || (key == nullptr) != (other.key == nullptr)) {
            return false;
        }
        return key == nullptr || key->equals(*other.key);
    }
};

struct ProviderIdHash {
    std::size_t operator()(const ProviderId& id) const {
        const std::size_t base = std::hash<const void*>{}(id.origin);
        return id.key ? base ^ (id.key->hash() + 0x9e3779b97f4a7c15ULL + (base << 6) + (base >> 2))
                      : base;
    }
};

} // namespace toolkit::state::detail
