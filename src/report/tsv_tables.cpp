#include "report/tsv_tables.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "report/six_digits.h"
#include "sequence/base_codes.h"

namespace keydist {

namespace {

// Where rows go: the sink itself, or a slice's text on its way to the sink.
struct sink_writer {
    report_sink& sink;
    void write(const char* bytes, std::size_t size) { report_sink_write(sink, bytes, size); }
    void number(std::uint64_t value) { report_sink_number(sink, value); }
};

struct text_writer {
    std::string& text;
    void write(const char* bytes, std::size_t size) { text.append(bytes, size); }
    void number(std::uint64_t value) {
        char digits[20];
        int length = 0;
        do {
            digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        text.append(digits + sizeof digits - length, static_cast<std::size_t>(length));
    }
};

// A tab, then `value` with six significant digits (shortest form), or NA when not finite.
template <typename writer>
void write_real(writer& out, double value) {
    char text[40];
    text[0] = '\t';
    if (!std::isfinite(value)) {
        out.write("\tNA", 3);
        return;
    }
    const char* const end = format_six_digits(text + 1, value);
    out.write(text, static_cast<std::size_t>(end - text));
}

double ratio_of(double observed, double expected) {
    return expected > 0 ? observed / expected : NAN;
}

}  // namespace

void write_totals_header(report_sink& sink, const std::string& lead_columns, bool compared) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink,
                      compared ? "distance\tcount\texpected\tratio\tz\n" : "distance\tcount\n");
}

void write_totals_rows(report_sink& sink, const std::string& lead,
                       const std::vector<std::uint64_t>& totals,
                       const recurrence_baseline* baseline, std::size_t last_distance) {
    const bool compared = baseline != nullptr && baseline->kind != baseline_kind::none;
    std::vector<double> z;
    if (compared) z = baseline_total_z(*baseline, totals);
    for (std::size_t d = 0; d < totals.size() && d <= last_distance; ++d) {
        if (!lead.empty()) report_sink_write(sink, lead);
        report_sink_number(sink, d);
        report_sink_write(sink, "\t", 1);
        report_sink_number(sink, totals[d]);
        if (compared) {
            const double expected = baseline->totals[d];
            sink_writer out{sink};
            write_real(out, expected);
            write_real(out, ratio_of(static_cast<double>(totals[d]), expected));
            write_real(out, z[d]);
        }
        report_sink_write(sink, "\n", 1);
    }
}

void write_totals_tsv(report_sink& sink, const std::vector<std::uint64_t>& totals,
                      const recurrence_baseline* baseline) {
    const bool compared = baseline != nullptr && baseline->kind != baseline_kind::none;
    write_totals_header(sink, std::string(), compared);
    write_totals_rows(sink, std::string(), totals, baseline);
}

void write_recurrences_header(report_sink& sink, const std::string& lead_columns, bool compared) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink, compared
                                ? "key_string\tdistance\tcount\texpected\tratio\tp_value\tq_value\n"
                                : "key_string\tdistance\tcount\n");
}

namespace {

// Clears the upper halves of the vector registers. Where they are left in use (by vector copies
// or decoding on this thread or the one that started it), every legacy SSE instruction of the
// maths library waits on them: the p-values of a row then take several times as long.
void clear_upper_vector_state() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

// The rows of the keys from `first` to before `last`.
template <typename writer>
void write_rows_of_keys(writer& out, const std::string& lead, const recurrence_table& table,
                        const recurrence_baseline* baseline, const table_significance* significance,
                        key_index first, key_index last) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    char letters[max_key_length + 1];
    const std::size_t length = static_cast<std::size_t>(table.key_length);
    letters[length] = '\t';
    baseline_row row;
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(table.window));
    for (key_index key = first; key < last; ++key) {
        key_string_letters(key, table.key_length, letters);
        recurrence_row(table, key, counts.data());
        bool row_ready = false;
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::uint64_t count = counts[static_cast<std::size_t>(d)];
            if (count == 0) continue;
            if (!lead.empty()) out.write(lead.data(), lead.size());
            out.write(letters, length + 1);
            out.number(static_cast<std::uint64_t>(d));
            out.write("\t", 1);
            out.number(count);
            if (compared) {
                if (!row_ready) {
                    clear_upper_vector_state();
                    baseline_row_of(*baseline, table, key, row);
                    row_ready = true;
                }
                const std::size_t at = static_cast<std::size_t>(d);
                const double p = row.p_value[at];
                write_real(out, row.expected[at]);
                write_real(out, ratio_of(static_cast<double>(count), row.expected[at]));
                write_real(out, p);
                write_real(out, q_value_of(significance->q_values, p));
            }
            out.write("\n", 1);
        }
    }
}

// Keys per slice formatted at a time by one thread, and slices formatted ahead of the one being
// written: a few megabytes of text in flight at K = 6.
constexpr key_index keys_per_slice = 16;
constexpr std::size_t slices_in_flight_per_thread = 2;

// Slices of the table formatted on several threads and written in key order by the calling
// thread, which formats slices too whenever the next one to write is not ready.
struct slice_ring {
    const recurrence_table* table = nullptr;
    const recurrence_baseline* baseline = nullptr;
    const table_significance* significance = nullptr;
    std::size_t slice_count = 0;
    std::vector<std::string> texts;  // slice i in texts[i % size]
    std::vector<bool> ready;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next_to_format = 0;
    std::size_t next_to_write = 0;
};

// Formats slice `slice` into its place in the ring (the lock not held).
void format_slice(slice_ring& ring, std::size_t slice, std::string& text) {
    text.clear();
    text_writer out{text};
    const key_index first = static_cast<key_index>(slice) * keys_per_slice;
    const key_index last = std::min<key_index>(first + keys_per_slice, ring.table->key_count);
    write_rows_of_keys(out, std::string(), *ring.table, ring.baseline, ring.significance, first,
                       last);
}

// Takes the next slice to format when the ring has room for it; false when none is left.
bool take_slice(slice_ring& ring, std::unique_lock<std::mutex>& guard, std::size_t& slice) {
    ring.changed.wait(guard, [&] {
        return ring.next_to_format == ring.slice_count ||
               ring.next_to_format < ring.next_to_write + ring.texts.size();
    });
    if (ring.next_to_format == ring.slice_count) return false;
    slice = ring.next_to_format++;
    return true;
}

void format_slices(slice_ring& ring) {
    std::unique_lock<std::mutex> guard(ring.lock);
    std::size_t slice;
    while (take_slice(ring, guard, slice)) {
        std::string& text = ring.texts[slice % ring.texts.size()];
        guard.unlock();
        format_slice(ring, slice, text);
        guard.lock();
        ring.ready[slice % ring.texts.size()] = true;
        ring.changed.notify_all();
    }
}

void write_slices(report_sink& sink, slice_ring& ring) {
    std::unique_lock<std::mutex> guard(ring.lock);
    while (ring.next_to_write < ring.slice_count) {
        const std::size_t place = ring.next_to_write % ring.texts.size();
        if (!ring.ready[place]) {
            // Format a slice rather than wait, when one is left and has room.
            if (ring.next_to_format < ring.slice_count &&
                ring.next_to_format < ring.next_to_write + ring.texts.size()) {
                const std::size_t slice = ring.next_to_format++;
                std::string& text = ring.texts[slice % ring.texts.size()];
                guard.unlock();
                format_slice(ring, slice, text);
                guard.lock();
                ring.ready[slice % ring.texts.size()] = true;
                continue;
            }
            ring.changed.wait(guard, [&] { return ring.ready[place]; });
        }
        std::string& text = ring.texts[place];
        guard.unlock();
        report_sink_write(sink, text.data(), text.size());
        guard.lock();
        ring.ready[place] = false;
        ++ring.next_to_write;
        ring.changed.notify_all();
    }
}

}  // namespace

void write_recurrences_tsv(report_sink& sink, const recurrence_table& table,
                           const recurrence_baseline* baseline,
                           const table_significance* significance, int threads) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    write_recurrences_header(sink, std::string(), compared);
    const std::size_t slice_count =
        static_cast<std::size_t>((table.key_count + keys_per_slice - 1) / keys_per_slice);
    if (threads <= 1 || slice_count < 2) {
        write_recurrences_rows(sink, std::string(), table, baseline, significance);
        return;
    }
    slice_ring ring;
    ring.table = &table;
    ring.baseline = baseline;
    ring.significance = significance;
    ring.slice_count = slice_count;
    ring.texts.resize(slices_in_flight_per_thread * static_cast<std::size_t>(threads));
    ring.ready.assign(ring.texts.size(), false);
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) helpers.emplace_back(format_slices, std::ref(ring));
    write_slices(sink, ring);
    for (std::thread& helper : helpers) helper.join();
}

void write_recurrences_rows(report_sink& sink, const std::string& lead,
                            const recurrence_table& table, const recurrence_baseline* baseline,
                            const table_significance* significance,
                            const std::vector<key_index>* rows) {
    sink_writer out{sink};
    if (rows == nullptr) {
        write_rows_of_keys(out, lead, table, baseline, significance, 0, table.key_count);
        return;
    }
    for (const key_index key : *rows)
        write_rows_of_keys(out, lead, table, baseline, significance, key, key + 1);
}

}  // namespace keydist
