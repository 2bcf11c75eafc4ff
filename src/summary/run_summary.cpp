/*
 * Turns the reader's statistics, the counted table, the open input and the process's own
 * measurements into values for the run summary. summarise_reading and summarise_counts write
 * separate fields, so neither depends on the other having run. The remaining functions return a
 * value, or sort a list in place, and leave it to the caller to store the result.
 */
#include "summary/run_summary.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "windows/record_walk.h"

namespace keydist {

summary_option summary_text_option(const char* name, const std::string& value) {
    summary_option option;
    option.name = name;
    option.text = value;
    return option;
}

summary_option summary_integer_option(const char* name, std::int64_t value) {
    summary_option option;
    option.name = name;
    option.kind = option_value_kind::integer;
    option.integer = value;
    return option;
}

summary_option summary_flag_option(const char* name, bool value) {
    summary_option option;
    option.name = name;
    option.kind = option_value_kind::flag;
    option.flag = value;
    return option;
}

void summarise_reading(const genome_stats& stats, const record_catalog* catalog,
                       run_summary& summary) {
    summary.bytes = stats.bytes;
    summary.bases = stats.bases;
    summary.n_bases = stats.n_bases;
    summary.records = stats.records;
    // Cleared first, so that a summary used before keeps no old records when there is no
    // catalogue.
    summary.record_list.clear();
    summary.record_list_truncated = false;
    if (catalog != nullptr) {
        summary.record_list = catalog->records;
        summary.record_list_truncated = catalog->truncated;
        // Named as the tables name them: unique, one field.
        std::vector<std::string> header_names;
        header_names.reserve(catalog->records.size());
        for (const catalogued_record& record : catalog->records)
            header_names.push_back(record.name);
        // A first listed record that starts past 0 has something ahead of it, which the naming
        // function must know to build the same names as the tables.
        const bool leading = !catalog->records.empty() && catalog->records.front().start > 0;
        const std::vector<std::string> names = record_walk_listed_names(header_names, leading);
        // Names are matched to records by index, so record_list must be at least as long as the
        // returned names.
        for (std::size_t i = 0; i < names.size(); ++i) summary.record_list[i].name = names[i];
    }
}

// Kind outranks strength: a harmonic of strength 9 is listed after a fundamental of strength 5.
// Any kind other than the two named here ranks with the harmonics, and periods equal in all three
// keys keep their incoming order.
void order_summary_periods(std::vector<summary_period>& periods) {
    const auto rank = [](const summary_period& period) {
        if (period.kind == "fundamental") return 0;
        return period.kind == "higher_order" ? 1 : 2;
    };
    std::stable_sort(periods.begin(), periods.end(),
                     [&rank](const summary_period& a, const summary_period& b) {
                         if (rank(a) != rank(b)) return rank(a) < rank(b);
                         if (a.strength != b.strength) return a.strength > b.strength;
                         return a.period < b.period;
                     });
}

void summarise_counts(const recurrence_table& table, const std::vector<std::uint64_t>& totals,
                      run_summary& summary) {
    std::uint64_t pairs = 0;
    // The index into totals is the distance itself, so entry 0 is skipped here and in the loop
    // below.
    for (std::size_t d = 1; d < totals.size(); ++d) pairs += totals[d];
    // Each position is a recurrence, beyond the window or never recurring; with every pair
    // counted the cells hold more than the recurrences, which the counter tallies apart.
    const std::uint64_t recurrences = table.every_pair ? table.within_window : pairs;
    summary.positions = table.positions;
    summary.recurrences = recurrences;
    summary.pairs = pairs;
    summary.beyond_window = table.beyond_window;
    // The subtraction is unsigned, so recurrences and beyond_window together must not exceed
    // positions. With 100 positions, 60 recurrences and 15 beyond the window, 25 never recur; if
    // every pair is counted, pairs may be 140 while recurrences stays 60.
    summary.never_recurring = table.positions - recurrences - table.beyond_window;

    std::vector<distance_count> counted;
    for (std::size_t d = 1; d < totals.size(); ++d) {
        if (totals[d] > 0) counted.push_back({static_cast<std::int32_t>(d), totals[d]});
    }
    // Only the kept front needs sorting. With fewer than summary_top_distance_count distances
    // seen, all of them are kept, and equal counts go to the shorter distance first so the result
    // is the same on each run.
    const std::size_t keep = std::min(summary_top_distance_count, counted.size());
    std::partial_sort(counted.begin(), counted.begin() + static_cast<std::ptrdiff_t>(keep),
                      counted.end(), [](const distance_count& a, const distance_count& b) {
                          return a.count != b.count ? a.count > b.count : a.distance < b.distance;
                      });
    counted.resize(keep);
    summary.top_distances = counted;
}

namespace {

// Whether the first bytes of a gzip file carry the BGZF extra field ("BC").
bool looks_like_bgzf(const unsigned char* head, std::size_t size) {
    // A gzip header is 10 bytes long; bit 0x04 of its flag byte announces an extra field, whose
    // 2-byte length comes next. The first subfield's identifier therefore sits at bytes 12 and 13.
    return size >= 16 && head[0] == 0x1f && head[1] == 0x8b && (head[3] & 0x04) != 0 &&
           head[12] == 'B' && head[13] == 'C';
}

// The library's name of a format, "plain" for none.
const char* format_name(compression format) {
    return format == compression::none ? "plain" : compression_name(format);
}

}  // namespace

input_facts describe_input(int fd, const std::string& name, compression read_as) {
    input_facts facts;
    facts.name = name;
    facts.format = format_name(read_as);
    struct stat info {};
    // A pipe, a terminal or a failed fstat leaves the size at -1 and the format as the reader
    // recognised it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return facts;
    facts.size_bytes = static_cast<std::int64_t>(info.st_size);
    unsigned char head[16] = {};
    ssize_t got;
    // A read interrupted by a signal is tried again; after any other failure the size is kept and
    // the format stays that of read_as.
    do {
        got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return facts;
    const std::size_t size = static_cast<std::size_t>(got);
    // The read may be short for a tiny file, so the bytes actually obtained bound the check; an
    // empty file passes a size of 0.
    const compression format = compression_of(head, std::min(size, compression_magic_size));
    facts.format =
        format == compression::gzip && looks_like_bgzf(head, size) ? "bgzf" : format_name(format);
    return facts;
}

process_usage measure_process_usage() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    process_usage result;
    // User and system time are added, so the sum can exceed the wall time when several threads
    // run.
    result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.peak_memory_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kB on Linux
    return result;
}

std::string shell_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& word : arguments) {
        if (!line.empty()) line += ' ';
        // An empty word is not plain: it must become '' or the shell would drop it.
        const bool plain = !word.empty() && word.find_first_not_of(
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu"
                                                "vwxyz0123456789_-+=.,/:@%") == std::string::npos;
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        for (const char c : word) {
            if (c == '\'') {
                // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
                // one added and the quoting reopened: it's becomes 'it'\''s'.
                line += "'\\''";
            } else {
                line += c;
            }
        }
        line += '\'';
    }
    return line;
}

std::string iso_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // The text takes 20 characters and the terminating null for a four-digit year, so 32 bytes are
    // enough.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace keydist
