#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace kavelu::markdown {

/// An allocator for the parser's long lists (blocks, lines, inline nodes, queued
/// events), which grow to many times the size of a long paragraph or table. The
/// system hands out fresh memory a small page at a time, and each first touch of a
/// page is a fault that costs more than the parsing of the bytes that fill it; lists
/// of a megabyte or more are therefore mapped on their own and asked to be backed by
/// large pages. Smaller ones come from the usual heap.
template<typename T>
class LargePageAllocator {
public:
    using value_type = T;

    LargePageAllocator() = default;
    template<typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        std::size_t bytes = n * sizeof(T);
        if (bytes < Threshold)
            return std::allocator<T>().allocate(n);
        // Mapped one large page more than asked and trimmed, so the mapping begins on
        // a large page's edge.
        std::size_t size = rounded(bytes);
        void* mapped = ::mmap(nullptr, size + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto start = reinterpret_cast<std::uintptr_t>(mapped);
        std::uintptr_t aligned = (start + LargePage - 1) & ~(LargePage - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (std::size_t tail = start + size + LargePage - (aligned + size))
            ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        std::size_t bytes = n * sizeof(T);
        if (bytes < Threshold)
            std::allocator<T>().deallocate(p, n);
        else
            ::munmap(p, rounded(bytes));
    }

    template<typename U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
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
};

/// A list kept with `LargePageAllocator`.
template<typename T>
using LongList = std::vector<T, LargePageAllocator<T>>;

}
