#include "report/tsv_tables.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "report/six_digits.h"
#include "sequence/base_codes.h"

namespace keydist {

namespace {

// A tab, then `value` with six significant digits (shortest form), or NA when not finite.
char* put_real(char* out, double value) {
    *out++ = '\t';
    if (!std::isfinite(value)) {
        std::memcpy(out, "NA", 2);
        return out + 2;
    }
    return format_six_digits(out, value);
}

void write_real(report_sink& sink, double value) {
    char text[six_digits_room + 1];
    const char* const end = put_real(text, value);
    report_sink_write(sink, text, static_cast<std::size_t>(end - text));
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
            write_real(sink, expected);
            write_real(sink, ratio_of(static_cast<double>(totals[d]), expected));
            write_real(sink, z[d]);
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

// Bytes a row takes at most after its lead: key-string, distance and count, four real numbers.
constexpr std::size_t row_room =
    max_key_length + 1 + whole_room + 1 + whole_room + 4 * (1 + six_digits_room) + 1;

// Rows go to the sink one at a time, from a row's room on the stack.
struct sink_rows {
    report_sink& sink;
    char text[row_room];
    char* room(const std::string& lead) {
        if (!lead.empty()) report_sink_write(sink, lead);
        return text;
    }
    void done(char* end) { report_sink_write(sink, text, static_cast<std::size_t>(end - text)); }
};

// A slice's text, its rows formatted in place; it grows when a row might not fit.
struct slice_text {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
};

struct slice_rows {
    slice_text& text;
    char* room(const std::string& lead) {
        const std::size_t needed = lead.size() + row_room;
        if (text.capacity - text.size < needed) {
            const std::size_t capacity =
                std::max({2 * text.capacity, text.size + needed, std::size_t{1} << 20});
            std::unique_ptr<char[]> bytes(new char[capacity]);
            if (text.size > 0) std::memcpy(bytes.get(), text.bytes.get(), text.size);
            text.bytes = std::move(bytes);
            text.capacity = capacity;
        }
        char* const out = text.bytes.get() + text.size;
        if (!lead.empty()) std::memcpy(out, lead.data(), lead.size());
        return out + lead.size();
    }
    void done(char* end) { text.size = static_cast<std::size_t>(end - text.bytes.get()); }
};

// The rows of the keys from `first` to before `last`.
template <typename destination>
void write_rows_of_keys(destination& out, const std::string& lead, const recurrence_table& table,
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
            if (compared && !row_ready) {
                baseline_row_of(*baseline, table, key, row);
                row_ready = true;
            }
            char* text = out.room(lead);
            std::memcpy(text, letters, length + 1);
            text = format_whole(text + length + 1, static_cast<std::uint64_t>(d));
            *text++ = '\t';
            text = format_whole(text, count);
            if (compared) {
                const std::size_t at = static_cast<std::size_t>(d);
                const double p = row.p_value[at];
                text = put_real(text, row.expected[at]);
                text = put_real(text, ratio_of(static_cast<double>(count), row.expected[at]));
                text = put_real(text, p);
                text = put_real(text, q_value_of(significance->q_values, p));
            }
            *text++ = '\n';
            out.done(text);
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
    std::vector<slice_text> texts;  // slice i in texts[i % size]
    std::vector<bool> ready;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next_to_format = 0;
    std::size_t next_to_write = 0;
};

// Formats slice `slice` into its place in the ring (the lock not held).
void format_slice(slice_ring& ring, std::size_t slice, slice_text& text) {
    text.size = 0;
    slice_rows out{text};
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
        slice_text& text = ring.texts[slice % ring.texts.size()];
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
                slice_text& text = ring.texts[slice % ring.texts.size()];
                guard.unlock();
                format_slice(ring, slice, text);
                guard.lock();
                ring.ready[slice % ring.texts.size()] = true;
                continue;
            }
            ring.changed.wait(guard, [&] { return ring.ready[place]; });
        }
        const slice_text& text = ring.texts[place];
        guard.unlock();
        report_sink_write(sink, text.bytes.get(), text.size);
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
    sink_rows out{sink, {}};
    if (rows == nullptr) {
        write_rows_of_keys(out, lead, table, baseline, significance, 0, table.key_count);
        return;
    }
    for (const key_index key : *rows)
        write_rows_of_keys(out, lead, table, baseline, significance, key, key + 1);
}

}  // namespace keydist
