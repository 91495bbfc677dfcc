/*
 * Keeps the slot table by open addressing with linear probing: a key's hash picks the first slot
 * to try, and `place` walks on, wrapping at the end, to a free one. `insert` grows the table
 * before placing, so a free slot remains and the walk ends.
 */
#include "app/core/CaptionReducerKeyIndex.h"

#include <QHashFunctions>

#include <utility>

std::uint32_t CaptionReducerKeyIndex::hashOf(const QString& key) {
    // Seeded as QHash seeds its own, so crafted keys cannot pile up in one run of slots.
    return static_cast<std::uint32_t>(qHash(key, QHashSeed::globalSeed()));
}

std::size_t CaptionReducerKeyIndex::slotsFor(std::size_t count) {
    std::size_t slots = 16;
    // Doubles until `count` is under three quarters of the slots: 11 entries stay in 16 slots (48
    // > 44), 12 go to 32 (48 <= 48).
    while (slots * 3 <= count * 4) {
        slots *= 2;
    }
    return slots;
}

void CaptionReducerKeyIndex::insert(const QString& key, int entry) {
    const std::size_t needed = slotsFor(m_count + 1);
    if (needed > m_slots.size()) {
        rehash(needed);
    }
    place(Slot{static_cast<std::int32_t>(entry), hashOf(key)});
    ++m_count;
}

void CaptionReducerKeyIndex::reserve(std::size_t count) {
    const std::size_t needed = slotsFor(count);
    if (needed > m_slots.size()) {
        rehash(needed);
    }
}

void CaptionReducerKeyIndex::rehash(std::size_t slots) {
    std::vector<Slot> held = std::exchange(m_slots, std::vector<Slot>(slots));
    for (const Slot& slot : held) {
        if (slot.entry >= 0) {
            place(slot);
        }
    }
}

void CaptionReducerKeyIndex::place(Slot slot) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = slot.hash & mask;
    while (m_slots[at].entry >= 0) {
        at = (at + 1) & mask;
    }
    m_slots[at] = slot;
}
