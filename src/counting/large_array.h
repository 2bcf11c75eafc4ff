// Arrays of many megabytes taken straight from the kernel.
//
// Fresh anonymous pages read as zero, so a new array needs no clearing pass, and its first touch
// costs one fault per page. An array of 2 MB or more starts on a 2 MB boundary and is advised
// for huge pages: the kernel then clears and maps it 2 MB at a time (one fault instead of 512)
// and counting at random over it misses the TLB far less.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace keydist {

// `bytes` of zeroed memory (huge-page aligned and advised from 2 MB on); throws std::bad_alloc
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

}  // namespace keydist
