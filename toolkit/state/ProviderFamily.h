/*
 * Turns a key into a provider descriptor on demand. A family holds one shared, immutable
 * definition; calling it with a key builds a fresh Member whose id pairs the definition's address
 * with the type-erased key, so two calls with equal keys give equal ids. origin() returns that
 * same address, which lets code holding just a FamilyBase match members to their family. The
 * derived templates pick the Member type and inherit the constructor.
 */
#pragma once

#include "toolkit/core/Errors.h"
#include "toolkit/state/BasicProvider.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace toolkit::state {

namespace detail {

// What every family shares: an identity its members carry, used to invalidate or override the
// whole family at once.
class FamilyBase {
public:
    virtual ~FamilyBase() = default;
    virtual const void* origin() const = 0;
    virtual const QString& name() const = 0;
};

} // namespace detail

// Cells keyed by a value: family(key) gives the cell of that key. Keys need == and std::hash,
// or a describeKey function whose text then stands for the key.
template <typename Member, typename K> class BasicFamily : public detail::FamilyBase {
public:
    using Result = std::invoke_result_t<typename Member::Create, Ref&>;
    using Create = std::function<Result(Ref&, const K&)>;

    BasicFamily(Create create, QString name, Disposal disposal = Disposal::keepAlive,
                std::function<QString(const K&)> describeKey = {})
        : m_def(std::make_shared<const Def>(
              Def{std::move(create), std::move(name), disposal, std::move(describeKey)})) {
        // Checked at construction because FamilyKey cannot work otherwise: without std::hash its
        // hash() uses describe(), which without a describer calls hash() again, without end.
        if constexpr (!detail::StdHashable<K>) {
            if (!m_def->describeKey) {
                throw StateError(
                    QStringLiteral("Family %1: a key without std::hash needs describeKey")
                        .arg(m_def->name));
            }
        }
    }

    Member operator()(const K& key) const {
        auto holder = std::make_shared<const detail::FamilyKey<K>>(key, m_def->describeKey);
        // Both texts go in through one arg() call, so a "%2" inside the family name is not
        // substituted again. Family "user" with the int key 7 gives "user(7)".
        QString memberName = QStringLiteral("%1(%2)").arg(
            m_def->name, static_cast<const detail::KeyBase&>(*holder).describe());
        // Holds the definition and its own copy of the key, so the member can still create its
        // cell after the family object is gone.
        auto create = [def = m_def, key](Ref& ref) { return def->create(ref, key); };
        return Member(detail::FamilyMemberTag{}, std::move(create), std::move(memberName),
                      m_def->disposal, detail::ProviderId{m_def.get(), std::move(holder)});
    }

    const void* origin() const override { return m_def.get(); }
    const QString& name() const override { return m_def->name; }
    const Create& create() const { return m_def->create; }

private:
    struct Def {
        Create create;
        QString name;
        Disposal disposal;
        std::function<QString(const K&)> describeKey;
    };
    // Copies of a family share this object and so name the same cells; families built separately
    // differ even under the same name.
    std::shared_ptr<const Def> m_def;
};

template <typename T, typename K> class ProviderFamily : public BasicFamily<Provider<T>, K> {
public:
    using BasicFamily<Provider<T>, K>::BasicFamily;
};

template <typename T, typename K>
class StateProviderFamily : public BasicFamily<StateProvider<T>, K> {
public:
    using BasicFamily<StateProvider<T>, K>::BasicFamily;
};

template <typename N, typename K>
class NotifierProviderFamily : public BasicFamily<NotifierProvider<N>, K> {
public:
    using BasicFamily<NotifierProvider<N>, K>::BasicFamily;
};

template <typename T, typename K>
class FutureProviderFamily : public BasicFamily<FutureProvider<T>, K> {
public:
    using BasicFamily<FutureProvider<T>, K>::BasicFamily;
};

} // namespace toolkit::state
