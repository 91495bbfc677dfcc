#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

// An immutable list whose copies share their items: a state that is copied whole on every change
// (the history list's tens of thousands of entries) costs a reference per copy, not the items.
// A list can also be a selection of another one (the entries a search lets through), which holds
// positions rather than copies. Reads like a const std::vector.
template <typename T> class SharedList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return m_picks ? m_items[m_picks[m_at]] : m_items[m_at]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_at == b.m_at;
        }

    private:
        friend class SharedList;
        const_iterator(const T* items, const std::uint32_t* picks, std::size_t at)
            : m_items(items)
            , m_picks(picks)
            , m_at(at) {}

        const T* m_items = nullptr;
        const std::uint32_t* m_picks = nullptr;
        std::size_t m_at = 0;
    };
    using value_type = T;
    using iterator = const_iterator;

    SharedList()
        : m_items(std::make_shared<const std::vector<T>>()) {}
    // Implicit, so that a built vector goes where a list is asked for.
    SharedList(std::vector<T> items)
        : m_items(std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items)
        : SharedList(std::vector<T>(items)) {}

    // The items of `whole` at `positions` (each below its size, in the order given).
    static SharedList picked(const SharedList& whole, std::vector<std::uint32_t> positions) {
        SharedList list;
        list.m_items = whole.m_items;
        std::vector<std::uint32_t> picks;
        picks.reserve(positions.size());
        for (std::uint32_t at : positions) {
            picks.push_back(whole.m_picks ? (*whole.m_picks)[at] : at);
        }
        list.m_picks = std::make_shared<const std::vector<std::uint32_t>>(std::move(picks));
        return list;
    }

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    std::size_t size() const { return m_picks ? m_picks->size() : m_items->size(); }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return {m_items->data(), picksData(), 0}; }
    const_iterator end() const { return {m_items->data(), picksData(), size()}; }
    const T& operator[](std::size_t i) const {
        return m_picks ? (*m_items)[(*m_picks)[i]] : (*m_items)[i];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size() - 1]; }

    // True when both are copies of one list.
    bool shares(const SharedList& other) const {
        return m_items == other.m_items && m_picks == other.m_picks;
    }

    // Copies of one list compare equal without looking at the items.
    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.shares(b)) {
            return true;
        }
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!(a[i] == b[i])) {
                return false;
            }
        }
        return true;
    }

private:
    const std::uint32_t* picksData() const { return m_picks ? m_picks->data() : nullptr; }

    std::shared_ptr<const std::vector<T>> m_items;
    // Positions in m_items, or none when the list is all of them.
    std::shared_ptr<const std::vector<std::uint32_t>> m_picks;
};
