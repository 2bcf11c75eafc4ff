// Large buffers taken straight from the kernel in huge pages.
//
// Fresh anonymous pages read as zero, so a new array needs no clearing pass, and its first touch
// costs one fault per page; on a virtual machine a fault costs several microseconds, so the
// 4 KiB pages of a few megabytes of buffers cost more than the work done in them for a small
// genome. A buffer of 512 KB or more is mapped whole 2 MB pages, starts on a 2 MB boundary and
// is advised for huge pages: the kernel then clears and maps it 2 MB at a time (one fault
// instead of 512), and counting at random over a table misses the TLB far less.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace keydist {

// `bytes` of zeroed memory (huge-page aligned and advised from 512 KB on); throws std::bad_alloc
// when the kernel refuses. Release with large_release and the same size.
void* large_allocate(std::size_t bytes);
void large_release(void* data, std::size_t bytes);

// Gives the pages of `bytes` at `data` back and leaves them reading as zero: clears a large
// array without writing it.
void large_clear(void* data, std::size_t bytes);

// A fixed-size array of trivially copyable values in such memory, with the parts of the
// std::vector interface that readers of a table use.
template <typename T>
class large_array {
public:
    large_array() = default;
    explicit large_array(std::size_t size)
        : data_(size == 0 ? nullptr : static_cast<T*>(large_allocate(size * sizeof(T)))),
          size_(size) {}
    large_array(const large_array& other) : large_array(other.size_) {
        if (size_ != 0) std::memcpy(data_, other.data_, size_ * sizeof(T));
    }
    large_array(large_array&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    large_array& operator=(large_array other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~large_array() {
        if (data_ != nullptr) large_release(data_, size_ * sizeof(T));
    }

    // Every value back to zero.
    void clear_values() {
        if (size_ != 0) large_clear(data_, size_ * sizeof(T));
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t at) { return data_[at]; }
    const T& operator[](std::size_t at) const { return data_[at]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// An allocator for std::vector buffers of bytes that are filled before they are read: memory
// as above, and resize() leaves new elements uninitialised instead of writing zeros.
template <typename T>
struct large_buffer_allocator {
    using value_type = T;
    large_buffer_allocator() = default;
    template <typename U>
    large_buffer_allocator(const large_buffer_allocator<U>&) {}  // NOLINT: converting
    T* allocate(std::size_t count) { return static_cast<T*>(large_allocate(count * sizeof(T))); }
    void deallocate(T* data, std::size_t count) { large_release(data, count * sizeof(T)); }
    template <typename U>
    void construct(U* at) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const large_buffer_allocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const large_buffer_allocator<U>&) const {
        return false;
    }
};

}  // namespace keydist
