#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

namespace kavelu::markdown {

/// Asks for the whole large pages inside [data, data + size) to be backed by large
/// pages when first written: a long buffer filled once (an HTML page being written)
/// then takes a few faults instead of one per small page.
inline void advise_large_pages(void* data, std::size_t size)
{
    constexpr std::size_t large = std::size_t(2) << 20;
    if (size < 2 * large)
        return;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + large - 1) & ~(large - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(large - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

/// A list of plain values (copied as bytes) for the parser's long lists. It begins on
/// the heap; past a megabyte it lives in a mapping of its own, backed by large pages
/// where offered, which grows in place or is moved by the system (`mremap`) without a
/// byte copied: a list that doubles again and again never copies what it holds, nor
/// faults in fresh pages for the copy, which in a document of millions of nested
/// quotes cost more than the parsing.
template<typename T>
class LongList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    LongList() = default;
    LongList(const LongList&) = delete;
    LongList& operator=(const LongList&) = delete;
    LongList(LongList&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
        , m_mapped(std::exchange(other.m_mapped, false))
    {
    }
    LongList& operator=(LongList&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            m_mapped = std::exchange(other.m_mapped, false);
        }
        return *this;
    }
    ~LongList() { release(); }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }

    void clear() { m_size = 0; }
    void pop_back() { --m_size; }

    void reserve(std::size_t n)
    {
        if (n > m_capacity)
            grow_to(n);
    }

    void push_back(const T& value)
    {
        if (m_size == m_capacity) {
            // The value may be one of the list's own.
            T copy = value;
            grow_to(m_capacity ? 2 * m_capacity : 16);
            std::memcpy(static_cast<void*>(m_data + m_size), &copy, sizeof(T));
        } else {
            std::memcpy(static_cast<void*>(m_data + m_size), &value, sizeof(T));
        }
        ++m_size;
    }

    /// A new last value, built as `T{}` builds it.
    T& emplace_back()
    {
        if (m_size == m_capacity)
            grow_to(m_capacity ? 2 * m_capacity : 16);
        return *new (m_data + m_size++) T{};
    }

    void insert(T* at, const T* first, const T* last)
    {
        std::size_t offset = std::size_t(at - m_data), count = std::size_t(last - first);
        if (m_size + count > m_capacity)
            grow_to(std::max(m_size + count, 2 * m_capacity));
        std::memmove(static_cast<void*>(m_data + offset + count), m_data + offset, (m_size - offset) * sizeof(T));
        std::memcpy(static_cast<void*>(m_data + offset), first, count * sizeof(T));
        m_size += count;
    }

private:
    static constexpr std::size_t LargePage = std::size_t(2) << 20;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer watches only what the heap hands out.
    static constexpr std::size_t Threshold = SIZE_MAX;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
    static constexpr std::size_t Threshold = SIZE_MAX;
#else
    static constexpr std::size_t Threshold = std::size_t(1) << 20;
#endif
#else
    static constexpr std::size_t Threshold = std::size_t(1) << 20;
#endif

    static std::size_t rounded(std::size_t bytes) { return (bytes + LargePage - 1) & ~(LargePage - 1); }

    void grow_to(std::size_t n)
    {
        std::size_t bytes = n * sizeof(T);
        if (bytes < Threshold) {
            void* grown = std::realloc(m_data, bytes);
            if (!grown)
                throw std::bad_alloc();
            m_data = static_cast<T*>(grown);
            m_capacity = n;
            return;
        }
        std::size_t size = rounded(bytes);
        void* mapped;
        if (m_mapped) {
            mapped = ::mremap(m_data, rounded(m_capacity * sizeof(T)), size, MREMAP_MAYMOVE);
            if (mapped == MAP_FAILED)
                throw std::bad_alloc();
        } else {
            mapped = map_aligned(size);
            if (m_size)
                std::memcpy(mapped, m_data, m_size * sizeof(T));
            std::free(m_data);
            m_mapped = true;
        }
        ::madvise(mapped, size, MADV_HUGEPAGE);
        m_data = static_cast<T*>(mapped);
        m_capacity = size / sizeof(T);
    }

    // A mapping that begins on a large page's edge: one large page more is mapped
    // and the ends trimmed.
    static void* map_aligned(std::size_t size)
    {
        void* mapped = ::mmap(nullptr, size + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto start = reinterpret_cast<std::uintptr_t>(mapped);
        std::uintptr_t aligned = (start + LargePage - 1) & ~(LargePage - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (std::size_t tail = start + size + LargePage - (aligned + size))
            ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        return reinterpret_cast<void*>(aligned);
    }

    void release()
    {
        if (m_mapped)
            ::munmap(m_data, rounded(m_capacity * sizeof(T)));
        else
            std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
        m_mapped = false;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_mapped = false;
};

}
