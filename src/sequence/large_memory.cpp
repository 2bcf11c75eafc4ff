#include "sequence/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace keydist {

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;

// Small arrays come from the heap (zeroed by calloc); from a quarter of a huge page on they are
// mapped whole huge pages: the kernel clears 2 MB faster than it serves 128 faults.
bool mapped(std::size_t bytes) { return bytes >= huge_page / 4; }

std::size_t mapped_bytes(std::size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }
}  // namespace

void* large_allocate(std::size_t bytes) {
    if (!mapped(bytes)) {
        void* const data = std::calloc(bytes, 1);
        if (data == nullptr) throw std::bad_alloc();
        return data;
    }
    // Map one huge page more than needed and trim both ends to a 2 MB boundary.
    const std::size_t size = mapped_bytes(bytes);
    void* const raw = ::mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + size;
    const std::uintptr_t mapped_end = start + size + huge_page;
    if (mapped_end > tail) ::munmap(reinterpret_cast<void*>(tail), mapped_end - tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void large_release(void* data, std::size_t bytes) {
    if (data == nullptr) return;
    if (!mapped(bytes)) {
        std::free(data);
        return;
    }
    ::munmap(data, mapped_bytes(bytes));
}

void large_clear(void* data, std::size_t bytes) {
    if (data == nullptr || bytes == 0) return;
    if (!mapped(bytes) || ::madvise(data, mapped_bytes(bytes), MADV_DONTNEED) != 0) {
        std::memset(data, 0, bytes);
    }
}

}  // namespace keydist
