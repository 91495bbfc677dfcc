#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The reducer's entries by segment key. It holds no key of its own: a slot holds an entry's
// number and its key's hash, and a lookup compares the key of the entry it names, so the
// index costs at most 8 bytes a slot and under two slots an entry where a hash of texts costs
// several times that. Entries are only ever added.
class CaptionReducerKeyIndex {
public:
    // The entry whose key (as `keyOf(entry)` gives it) equals `key`, or -1.
    template <typename KeyOf> int find(const QString& key, const KeyOf& keyOf) const {
        if (m_slots.empty()) {
            return -1;
        }
        const std::uint32_t hash = hashOf(key);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot& held = m_slots[slot];
            if (held.entry < 0) {
                return -1;
            }
            if (held.hash == hash && keyOf(held.entry) == key) {
                return held.entry;
            }
        }
    }
    // Files `entry` under `key`, which the index must not hold yet.
    void insert(const QString& key, int entry);
    // Room for `count` entries in all without growing.
    void reserve(std::size_t count);
    std::size_t size() const { return m_count; }

private:
    struct Slot {
        std::int32_t entry = -1;
        std::uint32_t hash = 0;
    };

    static std::uint32_t hashOf(const QString& key);
    static std::size_t slotsFor(std::size_t count);
    void rehash(std::size_t slots);
    void place(Slot slot);

    // A power of two of them, under three quarters taken; none before the first entry.
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};
