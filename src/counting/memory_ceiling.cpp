#include "counting/memory_ceiling.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "counting/recurrence_counter.h"

namespace keydist {

namespace {

// Sizes in the message are shown in tenths of a megabyte: what is needed rounded up, what is
// available rounded down, and the sum taken from the parts as shown, so that the figures add
// up and the need always shows as more than the ceiling.
std::uint64_t tenths_up(std::uint64_t bytes) { return (bytes + 99999) / 100000; }
std::uint64_t tenths_down(std::uint64_t bytes) { return bytes / 100000; }

std::string megabytes(std::uint64_t tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

void lower_ceiling(memory_ceiling& ceiling, std::uint64_t bytes, const char* source) {
    if (bytes < ceiling.bytes) ceiling = memory_ceiling{bytes, source};
}

void lower_ceiling_by_file(memory_ceiling& ceiling, const char* path) {
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (file >> value) lower_ceiling(ceiling, value, "the control group's memory limit");
}

}  // namespace

memory_ceiling memory_available() {
    memory_ceiling ceiling;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        lower_ceiling(ceiling,
                      static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size),
                      "physical memory");
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        lower_ceiling(ceiling, limit.rlim_cur, "the address-space limit (ulimit -v)");
    }
    if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        lower_ceiling(ceiling, limit.rlim_cur, "the data-size limit (ulimit -d)");
    }
    lower_ceiling_by_file(ceiling, "/sys/fs/cgroup/memory.max");  // "max" when unlimited
    lower_ceiling_by_file(ceiling, "/sys/fs/cgroup/memory/memory.limit_in_bytes");
    return ceiling;
}

bool counting_fits_in_memory(int key_length, std::int32_t max_distance, std::string& message) {
    const std::uint64_t need = recurrence_table_bytes(key_length, max_distance);
    const memory_ceiling ceiling = memory_available();
    if (need + counting_working_margin <= ceiling.bytes) return true;
    const std::uint64_t tables = tenths_up(need);
    const std::uint64_t margin = tenths_up(counting_working_margin);
    message = "K = " + std::to_string(key_length) + " with distances up to " +
              std::to_string(max_distance) + " needs " + megabytes(tables) +
              " for its tables and buffers and " + megabytes(margin) + " of working room, " +
              megabytes(tables + margin) + " in all, more than the " +
              megabytes(tenths_down(ceiling.bytes)) + " of " + ceiling.source;
    return false;
}

}  // namespace keydist
