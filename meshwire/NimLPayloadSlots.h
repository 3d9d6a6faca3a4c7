#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

// A list of element pointers that holds its first N in place: a method's
// parameters and a class-instance element's methods are almost always a few,
// and a payload parsed per datagram then allocates no list for them. It does
// not own what it points to.
template <typename T, size_t N>
class LinkSlots {
public:
    LinkSlots() = default;
    LinkSlots(const LinkSlots&) = delete;
    LinkSlots& operator=(const LinkSlots&) = delete;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T*& operator[](size_t i) { return Data()[i]; }
    T* operator[](size_t i) const { return Data()[i]; }
    T** begin() { return Data(); }
    T** end() { return Data() + m_size; }
    T* const* begin() const { return Data(); }
    T* const* end() const { return Data() + m_size; }

    void push_back(T* item)
    {
        Reserve(m_size + 1);
        Data()[m_size++] = item;
    }
    // Appends n null slots.
    void AppendEmpty(size_t n)
    {
        Reserve(m_size + n);
        std::fill_n(Data() + m_size, n, nullptr);
        m_size += n;
    }
    // Removes the last slot and returns what it held (null when none).
    T* pop_back() { return m_size ? Data()[--m_size] : nullptr; }
    // No slots; a list that grew keeps its room.
    void clear() { m_size = 0; }

private:
    T** Data() { return m_more ? m_more.get() : m_inline; }
    T* const* Data() const { return m_more ? m_more.get() : m_inline; }
    void Reserve(size_t n)
    {
        if (n <= m_capacity)
            return;
        const size_t capacity = std::max(n, 2 * m_capacity);
        auto more = std::make_unique<T*[]>(capacity);
        std::copy_n(Data(), m_size, more.get());
        m_more = std::move(more);
        m_capacity = capacity;
    }

    T* m_inline[N] = {};
    std::unique_ptr<T*[]> m_more;
    size_t m_size = 0;
    size_t m_capacity = N;
};
