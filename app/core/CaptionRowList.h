/*
 * Gives read-only random access to a window, from `m_begin` up to but not including `m_end`, over
 * storage held by shared pointer. Copying a list or taking its last rows copies that pointer and
 * two positions, not the rows, and the storage lives as long as some list holds it. Iterators keep
 * a pointer to the list object and an index into its window, so they must not outlive that object,
 * even if another list shares the storage.
 */
#pragma once

#include "app/models/CaptionRow.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// An unmodifiable list of caption rows. Rows are stored in shared blocks, so a list built
// after a change shares every unchanged block with the list before it, and a window over
// the last rows shares the whole storage.
class CaptionRowList {
public:
    using Block = std::vector<CaptionRow>;
    static constexpr std::size_t kBlockSize = 64;

    // Rows of sources in fixed-size blocks, then the rows of unattached translations.
    struct Storage {
        // Every block but the last must hold exactly `kBlockSize` rows, since a row is found by
        // division.
        std::vector<std::shared_ptr<const Block>> sourceBlocks;
        // Also the absolute position at which the tail begins.
        std::size_t sourceRowCount = 0;
        // May be null, which counts as no rows.
        std::shared_ptr<const Block> tail;
        std::size_t size() const { return sourceRowCount + (tail ? tail->size() : 0); }
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CaptionRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const CaptionRow*;
        using reference = const CaptionRow&;

        const_iterator() = default;
        const_iterator(const CaptionRowList* list, std::size_t index)
            : m_list(list)
            , m_index(index) {}
        // The reference leads into a shared block, not into the iterator, so it stays good after
        // the iterator moves on.
        reference operator*() const { return (*m_list)[m_index]; }
        pointer operator->() const { return &(*m_list)[m_index]; }
        reference operator[](difference_type n) const { return (*m_list)[m_index + n]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++m_index;
            return copy;
        }
        const_iterator& operator--() {
            --m_index;
            return *this;
        }
        const_iterator operator--(int) {
            auto copy = *this;
            --m_index;
            return copy;
        }
        const_iterator& operator+=(difference_type n) {
            // A negative `n` becomes a large unsigned value and the sum wraps round to the right
            // index: 5 plus -2 gives 3.
            m_index += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_index -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            // Converted before subtracting, so that going backwards gives a negative distance: 2
            // minus 5 is -3, not a huge unsigned number.
            return static_cast<difference_type>(a.m_index) -
                   static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            // Only positions are compared, so both iterators must come from the same list.
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_index <=> b.m_index;
        }

    private:
        // Null in a default-made iterator, which may be assigned to but not dereferenced.
        const CaptionRowList* m_list = nullptr;
        std::size_t m_index = 0;
    };

    // Holds no storage and has equal bounds, so it is empty and no index into it is valid.
    CaptionRowList() = default;
    CaptionRowList(std::shared_ptr<const Storage> storage, std::size_t begin, std::size_t end);

    std::size_t size() const { return m_end - m_begin; }
    bool empty() const { return m_end == m_begin; }
    const CaptionRow& operator[](std::size_t index) const;
    const CaptionRow& front() const { return (*this)[0]; }
    // Needs a row to exist, as `front` does: on an empty list `size() - 1` wraps round to the
    // largest index.
    const CaptionRow& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // The last `count` rows (all of them when there are fewer), sharing this list's storage.
    CaptionRowList last(std::size_t count) const;
    // Copies each row of the window, unlike `last`, so the vector no longer depends on this list.
    std::vector<CaptionRow> toVector() const { return {begin(), end()}; }

private:
    std::shared_ptr<const Storage> m_storage;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};
