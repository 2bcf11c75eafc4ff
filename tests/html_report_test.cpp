// The HTML report as a file: it must stand alone (no fetch leaves it) and the data it carries must
// be the run's counts, checked against the literal reference on generated genomes.
#include "report/html_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/genome_composition.h"
#include "expectation/recurrence_baseline.h"
#include "report/html_data.h"
#include "sequence/genome_reader.h"
#include "support/reference.h"
#include "support/sink_capture.h"

namespace keydist {
namespace {

// ---- Reading the page back, independently of the writer ----------------------------------------

std::vector<unsigned char> base64_decode(const std::string& text) {
    std::vector<unsigned char> bytes;
    // Collects six bits a character, newest lowest. Old bits shifted off the top of the unsigned
    // value do no harm, since just the low `held` bits are still unread.
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else {
            ADD_FAILURE() << "not base64: " << c;
            return {};
        }
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        held += 6;
        // A byte is ready once eight bits are held. For "QQ==", two values of 16 give 16 << 6 | 16
        // = 1040 with 12 bits held; 1040 >> 4 is 65, the letter A, and the 4 bits left over are
        // dropped at the padding.
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<unsigned char>(bits >> held & 0xff));
        }
    }
    return bytes;
}

// Varints, a 0 standing for a run of zeros whose length follows.
std::vector<std::uint64_t> unpack_counts(const std::string& base64) {
    // Works in two stages: the bytes become varint numbers, then zeros are expanded. The run
    // lengths are varints themselves, so the zeros cannot be expanded until the numbers are whole.
    const std::vector<unsigned char> bytes = base64_decode(base64);
    std::vector<std::uint64_t> numbers;
    std::uint64_t value = 0;
    int shift = 0;
    for (const unsigned char b : bytes) {
        // Seven bits a byte, lowest group first. The bytes 0xac 0x02 give 44, then 2 << 7 = 256
        // more, which makes 300.
        value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        shift += 7;
        if (b & 0x80) continue;
        numbers.push_back(value);
        value = 0;
        shift = 0;
    }
    // shift returns to 0 whenever a number is completed, so another value here means the last byte
    // announced one more.
    EXPECT_EQ(shift, 0) << "the last varint is cut";
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // A nonzero number stands for itself, while a zero takes the number after it as its
        // length: 0, 2, 1 unpacks to 0, 0, 1. Even a single zero needs its length, written 0, 1.
        if (numbers[i] != 0) {
            values.push_back(numbers[i]);
            continue;
        }
        EXPECT_LT(i + 1, numbers.size()) << "a zero run without its length";
        EXPECT_GT(numbers[i + 1], 0u) << "a zero run of length 0";
        values.insert(values.end(), numbers[i + 1], 0);
        // Steps over the run length, which would otherwise be taken for a count of its own.
        ++i;
    }
    return values;
}

// Has to match the page's opening tag character for character, attribute order included; page_data
// finds the data by it.
const std::string data_open = "<script type=\"application/json\" id=\"keydist-data\">";

// Returns what lies between the opening tag and the first closing script tag after it, which is
// also where a browser would end the element. Data containing such a tag unescaped would therefore
// come back cut short. A page without the opening tag gives an empty string, which callers check
// for.
std::string page_data(const std::string& page) {
    const std::size_t open = page.find(data_open);
    if (open == std::string::npos) return {};
    const std::size_t begin = open + data_open.size();
    return page.substr(begin, page.find("</script>", begin) - begin);
}

// The raw text of a field of the (flat) data object: a number, or a string without its quotes.
std::string field(const std::string& data, const std::string& name) {
    // The quotes and the colon are part of the search, so "heat" does not find "heat_rows" and
    // "profile" does not find "expected_profile".
    const std::string key = "\"" + name + "\":";
    const std::size_t at = data.find(key);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no field " << name;
        return {};
    }
    std::size_t begin = at + key.size();
    if (data[begin] == '"') {
        ++begin;
        // The scan below takes a backslash and the character after it as a pair, so an escaped
        // quote does not end the string. The escapes are returned as written, which lets a test
        // check them.
        std::size_t end = begin;
        while (data[end] != '"') end += data[end] == '\\' ? 2 : 1;
        return data.substr(begin, end - begin);
    }
    // A number ends at the next comma or closing brace. An array would be cut at its first comma,
    // so this function does not suit array fields.
    return data.substr(begin, data.find_first_of(",}", begin) - begin);
}

// For fields holding whole numbers. A missing field is reported by field() first, and then stoull
// throws on the empty text, which ends the test.
std::uint64_t number_field(const std::string& data, const std::string& name) {
    return std::stoull(field(data, name));
}

std::string write_page(const html_report_summary& summary, const recurrence_table& table,
                       const std::vector<std::uint64_t>& totals) {
    // The rankings are computed here from the same table that is written, before the writer is
    // called, so the two cannot disagree. No baseline is passed on this path.
    report_rankings rankings;
    rank_report_tables(table, rankings);
    return captured_output("page.html", [&](report_sink& sink) {
        write_html_report(sink, summary, table, totals, rankings);
    });
}

// ---- Genomes and counts ---------------------------------------------------------------------

// Random FASTA with the features that shape the counts: tandem repeats (large cells), N runs,
// lower case, several records and blank lines.
std::string generated_genome(std::uint32_t seed, std::size_t bases) {
    std::mt19937 random(seed);
    // A number from 0 to n - 1. Raw generator values are used, so a seed gives the same genome on
    // any platform.
    const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::string text = ">generated " + std::to_string(seed) + "\n";
    while (bases > 0) {
        // Out of 100 rolls, 0 to 5 give a tandem repeat, 6 and 7 a run of N, 8 a new record, and
        // the other 91 a stretch of 1 to 60 random bases in either case.
        const unsigned roll = below(100);
        std::string piece;
        if (roll < 6) {
            std::string unit;
            // n is drawn once, in the loop's initialiser, so the length is fixed before the bases
            // are picked. A unit has 1 to 7 bases and is repeated 2 to 21 times.
            for (unsigned i = 0, n = 1 + below(7); i < n; ++i) unit += "ACGT"[below(4)];
            for (unsigned i = 0, n = 2 + below(20); i < n; ++i) piece += unit;
        } else if (roll < 8) {
            piece.assign(1 + below(5), 'N');
        } else if (roll < 9) {
            piece = "\n>record\n";
        } else {
            for (unsigned i = 0, n = 1 + below(60); i < n; ++i) piece += "ACGTacgt"[below(8)];
        }
        for (const char c : piece) {
            // The base target is approximate: the letters of a record name are counted too, and
            // the last piece is added whole even when it passes the target. The check against 0
            // keeps the unsigned number from wrapping round.
            if (c != '\n' && c != '>' && bases > 0) --bases;
        }
        text += piece;
        // Breaks lines at irregular places. After a record piece, which already ends in a newline,
        // this gives a blank line.
        if (below(8) == 0) text += '\n';
    }
    return text + "\n";
}

// What write_page needs from one counting run. Of the stats, count_text fills in just the bases.
struct counted_genome {
    recurrence_table table;
    std::vector<std::uint64_t> totals;
    genome_stats stats;
};

// The product's counts.
counted_genome count_text(const std::string& text, int key_length, std::int32_t max_distance) {
    // Takes the text through the product's own steps in order: scan to base codes, set up the
    // table, start the counter on it, count, then sum the totals. The totals depend on finished
    // counts, so they come last. The record starts are collected because the scanner asks for them
    // and are not used afterwards.
    counted_genome counted;
    fasta_scan_state state;
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;
    scan_fasta_text(state, reinterpret_cast<const unsigned char*>(text.data()), text.size(), codes,
                    record_starts);
    recurrence_table_init(counted.table, key_length, max_distance);
    recurrence_counter counter;
    counter_start(counter, counted.table);
    count_recurrences(counter, counted.table, codes.data(), codes.size());
    sum_distance_totals(counted.table, counted.totals);
    // The number of codes the scan produced, which the page is later expected to show as its
    // bases.
    counted.stats.bases = codes.size();
    return counted;
}

// ---- Tests -----------------------------------------------------------------------------------

TEST(HtmlReport, PageNeedsNothingFromOutside) {
    const counted_genome counted = count_text(generated_genome(1, 3000), 3, 3999);
    html_report_summary summary;
    summary.genome_name = "genome.fa";
    const std::string page = write_page(summary, counted.table, counted.totals);

    ASSERT_EQ(page.rfind("<!doctype html>", 0), 0u);
    // Nothing that would make the browser fetch: no external script, style sheet, image or
    // import, and no fetching from script.
    for (const char* fetching : {"src=", "href=", "<link", "@import", "url(", "fetch(",
                                 "XMLHttpRequest", "<iframe", "<img", "import("}) {
        // A plain search of the whole page, embedded scripts and styles included, so a library
        // that merely contains one of these strings fails as well.
        EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
    }
    // An address may only appear in a licence banner comment.
    for (const char* scheme : {"http://", "https://", "//cdn", "ftp://"}) {
        for (std::size_t at = page.find(scheme); at != std::string::npos;
             at = page.find(scheme, at + 1)) {
            // Finds the nearest banner opening before the address. The first comment end after
            // that opening must also be the first one after the address; if the comment had closed
            // earlier, the two searches would stop at different places.
            const std::size_t comment = page.rfind("/*!", at);
            ASSERT_NE(comment, std::string::npos) << page.substr(at, 60);
            EXPECT_EQ(page.find("*/", comment), page.find("*/", at)) << page.substr(at, 60);
        }
    }
    // Every element the template opens is closed: no embedded file ends a script or style early.
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = page.find(what); at != std::string::npos;
             at = page.find(what, at + 1))
            ++n;
        return n;
    };
    // The openings are searched without their closing bracket because the tags may carry
    // attributes. These numbers describe the template, so adding a script or style element to it
    // means changing them.
    EXPECT_EQ(count("<script"), 3u);
    EXPECT_EQ(count("</script>"), 3u);
    EXPECT_EQ(count("<style"), 2u);
    EXPECT_EQ(count("</style>"), 2u);
    EXPECT_EQ(page.find("/*@"), std::string::npos) << "a part of the template was not filled";
    EXPECT_NE(page.find("uPlot"), std::string::npos);
    EXPECT_FALSE(page_data(page).empty());
}

TEST(HtmlReport, TextOfTheRunCannotBreakOutOfTheData) {
    const counted_genome counted = count_text(generated_genome(2, 500), 3, 3999);
    html_report_summary summary;
    // Holds a closing script tag, a quote, a backslash and a newline: the characters that could
    // end the element or the JSON string.
    summary.genome_name = "a</script><script>alert(1)</script>\"\\\n.fa";
    summary.options = "--tsv 'x&y' <!--";
    summary.version = "1.2.3";
    summary.date = "2024-05-06T07:08:09Z";
    const std::string page = write_page(summary, counted.table, counted.totals);
    // The page has closing script tags of its own, so the search is for one that directly follows
    // the name's own text.
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    // Inside a script element, this sequence followed by an opening script tag makes an HTML
    // parser pass over the next closing script tag, so it must be escaped although it closes
    // nothing itself.
    EXPECT_EQ(page.find("<!--"), std::string::npos);
    const std::string data = page_data(page);
    EXPECT_EQ(field(data, "genome"),
              "a\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/"
              "script\\u003e\\\"\\\\\\u000a.fa");
    EXPECT_EQ(field(data, "options"), "--tsv 'x\\u0026y' \\u003c!--");
    EXPECT_EQ(field(data, "version"), "1.2.3");
    EXPECT_EQ(field(data, "date"), "2024-05-06T07:08:09Z");
}

TEST(HtmlReport, CountsSurviveTheCompactEncoding) {
    // Varint boundaries, runs of zeros at the start, middle and end, and counts beyond 32 bits.
    const std::vector<std::uint64_t> values = {
        0, 0, 1, 127, 128, 0, 300, 16383, 16384, 0, 0, 0, 4294967296, 9007199254740991u, 5, 0, 0};
    count_packer packer;
    // 127 is the largest one-byte varint and 128 the first of two bytes; 16383 and 16384 are the
    // same step from two bytes to three. 9007199254740991 is 2^53 - 1, the top of the range in
    // which a JavaScript number holds every integer exactly.
    for (const std::uint64_t v : values) count_packer_add(packer, v);
    std::string text;
    // The array ends in two zeros with no later count to close the run, so the length of that run
    // is settled only when the packer is finished.
    count_packer_finish(packer, text);
    EXPECT_EQ(unpack_counts(text), values);

    // The packer is ready for the next array; an empty array is empty text.
    text.clear();
    count_packer_finish(packer, text);
    EXPECT_EQ(text, "");
    // Sizes 1 to 6 cover each remainder of division by 3 twice, and so two, one and no padding
    // characters.
    for (const std::size_t size : {1u, 2u, 3u, 4u, 5u, 6u}) {
        std::vector<unsigned char> bytes(size);
        // Gives 250, 213, 176, 139, 102 and 65: distinct values, so swapped bytes show, and the
        // first four have the top bit set, so sign extension would show too.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(250 - 37 * i);
        std::string encoded;
        append_base64(bytes.data(), size, encoded);
        // Checked separately because base64_decode stops at the first padding character and would
        // accept text with its padding missing.
        EXPECT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(base64_decode(encoded), bytes) << size;
    }
}

TEST(HtmlReport, EmbeddedDataAreTheCountsOfTheRun) {
    // The cases are chosen around the limits used below. Distances of 1 and 7 are narrower than a
    // ranking of 12, and 150 is below the 200 profile distances. 10001 needs more than one
    // distance to a heatmap column. Key length 5 has too many key-strings for the heatmap to show
    // them all.
    const struct {
        std::uint32_t seed;
        std::size_t bases;
        int key_length;
        std::int32_t max_distance;
        bool long_run;  // a record of 140000 A after the genome: counts past 16 bits
    } cases[] = {
        {11, 6000, 3, 3999, false},   {12, 20000, 2, 3999, false}, {13, 4000, 4, 3999, true},
        {14, 3000, 3, 1, false},      {15, 3000, 2, 7, false},     {16, 5000, 3, 150, false},
        {17, 9000, 5, 3999, false},   {18, 2500, 3, 250, true},    {19, 40, 3, 3999, false},
        {20, 30000, 2, 10001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", K " + std::to_string(c.key_length) +
                     ", max distance " + std::to_string(c.max_distance));
        std::string text = generated_genome(c.seed, c.bases);
        // The run starts a record of its own, and its repeated base piles the counts into few
        // cells, far above the 65535 that 16 bits can hold.
        if (c.long_run) text += ">run\n" + std::string(140000, 'A') + "\n";
        const counted_genome counted = count_text(text, c.key_length, c.max_distance);

        // The reference starts from the same text but uses its own reading of the FASTA and its
        // own counting, so a mistake in the product's scanner shows up as well as one in its
        // counter or page writer.
        reference_counts expected = reference_counts_for(c.key_length, c.max_distance);
        reference_scan(reference_codes_of_fasta(text), expected);
        reference_sum_totals(expected);

        html_report_summary summary;
        summary.genome_name = "generated.fa";
        summary.stats = counted.stats;
        summary.key_length = c.key_length;
        summary.max_distance = c.max_distance;
        const std::string data = page_data(write_page(summary, counted.table, counted.totals));
        ASSERT_FALSE(data.empty());

        const std::int32_t keys = expected.key_count;
        const std::int32_t window = expected.window;
        // The profile stops at distance 200, or earlier if the run's largest distance is smaller.
        const std::int32_t shown = std::min(200, c.max_distance);
        // A ranking cannot be longer than what it ranks: a key-string ranks distances, of which
        // there are `window`, and a distance ranks key-strings.
        const std::int32_t key_width = std::min(12, window);
        const std::int32_t distance_width = std::min(12, keys);
        EXPECT_EQ(number_field(data, "key_length"), static_cast<std::uint64_t>(c.key_length));
        EXPECT_EQ(number_field(data, "max_distance"), static_cast<std::uint64_t>(c.max_distance));
        EXPECT_EQ(number_field(data, "bases"), counted.stats.bases);
        ASSERT_EQ(number_field(data, "profile_distances"), static_cast<std::uint64_t>(shown));
        ASSERT_EQ(number_field(data, "by_key_width"), static_cast<std::uint64_t>(key_width));
        ASSERT_EQ(number_field(data, "by_distance_width"),
                  static_cast<std::uint64_t>(distance_width));

        // The reference counts are signed and the unpacked ones unsigned; converting first keeps
        // the comparisons between equal types.
        const auto as_count = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
        const std::vector<std::uint64_t> totals = unpack_counts(field(data, "totals"));
        ASSERT_EQ(totals.size(), static_cast<std::size_t>(window));
        for (std::int32_t d = 0; d < window; ++d) {
            ASSERT_EQ(totals[d], as_count(expected.totals[d])) << "distance " << d;
        }

        const std::vector<std::uint64_t> profile = unpack_counts(field(data, "profile"));
        const std::vector<std::uint64_t> row_totals = unpack_counts(field(data, "row_totals"));
        const std::vector<std::uint64_t> by_key = unpack_counts(field(data, "by_key"));
        // Sizes are asserted before any indexing, so an array that is too short ends the test here
        // and is not read past its end.
        ASSERT_EQ(profile.size(), static_cast<std::size_t>(keys) * shown);
        ASSERT_EQ(row_totals.size(), static_cast<std::size_t>(keys));
        ASSERT_EQ(by_key.size(), static_cast<std::size_t>(keys) * key_width * 2);
        for (std::int32_t s = 0; s < keys; ++s) {
            std::int64_t sum = 0;
            std::vector<std::int64_t> scratch(static_cast<std::size_t>(window));
            for (std::int32_t d = 0; d < window; ++d) {
                sum += expected.at(s, d);
                scratch[d] = expected.at(s, d);
                // The profile leaves out distance 0, so distance d sits at d - 1 in its row: with
                // 200 distances shown, key-string 2 at distance 5 is entry 404. The row total and
                // the ranking do include distance 0.
                if (d >= 1 && d <= shown) {
                    ASSERT_EQ(profile[static_cast<std::size_t>(s) * shown + d - 1],
                              as_count(expected.at(s, d)))
                        << "key-string " << s << ", distance " << d;
                }
            }
            ASSERT_EQ(row_totals[s], as_count(sum)) << "key-string " << s;
            const auto top = reference_select_top_twelve(scratch, window);
            for (std::int32_t r = 0; r < key_width; ++r) {
                // Each rank takes two entries, the distance and then its count. With a width of
                // 12, key-string 1 at rank 3 is at (12 + 3) * 2 = 30, and its count is at 31.
                // Because the distance is compared too, equal counts must be ranked in the
                // reference's order.
                const std::size_t at = (static_cast<std::size_t>(s) * key_width + r) * 2;
                ASSERT_EQ(by_key[at], as_count(top[r].index))
                    << "key-string " << s << ", rank " << r;
                ASSERT_EQ(by_key[at + 1], as_count(top[r].value))
                    << "key-string " << s << ", rank " << r;
            }
        }

        const std::vector<std::uint64_t> by_distance = unpack_counts(field(data, "by_distance"));
        ASSERT_EQ(by_distance.size(), static_cast<std::size_t>(window) * distance_width * 2);
        for (std::int32_t d = 0; d < window; ++d) {
            // The same check the other way round: the distance is fixed and the key-strings are
            // ranked, so the first entry of each pair is a key-string.
            std::vector<std::int64_t> scratch(static_cast<std::size_t>(keys));
            for (std::int32_t s = 0; s < keys; ++s) scratch[s] = expected.at(s, d);
            const auto top = reference_select_top_twelve(scratch, keys);
            for (std::int32_t r = 0; r < distance_width; ++r) {
                const std::size_t at = (static_cast<std::size_t>(d) * distance_width + r) * 2;
                ASSERT_EQ(by_distance[at], as_count(top[r].index))
                    << "distance " << d << ", rank " << r;
                ASSERT_EQ(by_distance[at + 1], as_count(top[r].value))
                    << "distance " << d << ", rank " << r;
            }
        }

        // The heatmap: every key-string up to 256 of them, else the 128 with the most
        // recurrences (ties to the earlier one), alphabetically; the whole window, in columns of
        // as few distances as keep it within 4000 columns.
        std::vector<std::int32_t> rows(static_cast<std::size_t>(keys));
        std::vector<std::int64_t> sums(static_cast<std::size_t>(keys));
        for (std::int32_t s = 0; s < keys; ++s) {
            rows[s] = s;
            // Distance 0 counts towards these sums, although no heatmap column shows it.
            for (std::int32_t d = 0; d < window; ++d) sums[s] += expected.at(s, d);
        }
        if (keys > 256) {
            // rows starts in index order and the sort is stable, so key-strings with equal sums
            // keep that order and the earlier one survives the cut to 128. The second sort then
            // puts the chosen rows back in index order.
            std::stable_sort(rows.begin(), rows.end(),
                             [&](std::int32_t a, std::int32_t b) { return sums[a] > sums[b]; });
            rows.resize(128);
            std::sort(rows.begin(), rows.end());
        }
        // Both divisions round up. A largest distance of 3999 gives bins of 1 and 3999 columns.
        // 10001 gives 14000 / 4000 = 3, then 10003 / 3 = 3334 columns.
        const std::int32_t bin = (c.max_distance + 3999) / 4000;
        const std::int32_t columns = (c.max_distance + bin - 1) / bin;
        ASSERT_EQ(number_field(data, "heat_bin"), static_cast<std::uint64_t>(bin));
        ASSERT_EQ(number_field(data, "heat_columns"), static_cast<std::uint64_t>(columns));
        ASSERT_EQ(number_field(data, "heat_all_rows"), keys <= 256 ? 1u : 0u);
        const std::vector<std::uint64_t> heat_rows = unpack_counts(field(data, "heat_rows"));
        const std::vector<std::uint64_t> heat = unpack_counts(field(data, "heat"));
        ASSERT_EQ(heat_rows.size(), rows.size());
        ASSERT_EQ(heat.size(), rows.size() * static_cast<std::size_t>(columns));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(heat_rows[r], as_count(rows[r])) << "heatmap row " << r;
            for (std::int32_t column = 0; column < columns; ++column) {
                // Column c covers distances c * bin + 1 to (c + 1) * bin, cut off at the largest
                // distance. With 10001 and bins of 3, column 3333 starts at 10000 and holds two
                // distances where the others hold three.
                std::int64_t sum = 0;
                for (std::int32_t d = column * bin + 1;
                     d <= std::min(c.max_distance, (column + 1) * bin); ++d) {
                    sum += expected.at(rows[r], d);
                }
                ASSERT_EQ(heat[r * static_cast<std::size_t>(columns) + column], as_count(sum))
                    << "heatmap row " << r << ", column " << column;
            }
        }
    }
}

// With a baseline the page carries the expected counts (totals as numbers, the profile and the
// heatmap in hundredths) and the most significant cells; without one, none of it.
TEST(HtmlReport, CarriesTheBaselineOfTheRun) {
    const counted_genome counted = count_text(generated_genome(5, 20000), 3, 300);
    html_report_summary summary;
    summary.genome_name = "genome.fa";
    // The run without a baseline comes first, with the same counts, to show that the field is
    // missing unless a baseline is passed.
    EXPECT_EQ(page_data(write_page(summary, counted.table, counted.totals)).find("\"baseline\""),
              std::string::npos);

    fasta_scan_state state;
    std::vector<base_code> codes;
    std::vector<std::size_t> starts;
    // The same seed and size as above rebuild the identical text, so the baseline describes the
    // genome that was counted.
    const std::string text = generated_genome(5, 20000);
    scan_fasta_text(state, reinterpret_cast<const unsigned char*>(text.data()), text.size(), codes,
                    starts);
    genome_composition composition;
    // The 3 and the 300 repeat the values given to count_text and have to change together with
    // them, since the expected counts are matched to the table cell by cell.
    composition_init(composition, 3, 1, 300);
    composition_add(composition, codes.data(), codes.size());
    composition_break(composition);
    recurrence_baseline baseline;
    baseline.kind = baseline_kind::model;
    baseline.model_name = markov_model::markov1;
    baseline.model = make_model_expectation(composition, expectation_rate::observed);
    // Comes after the model is set and before the page is written, because the totals it leaves in
    // the baseline are what the page's numbers are compared with below.
    baseline_finish_totals(baseline);
    table_significance significance;
    compute_table_significance(baseline, counted.table, 5, significance);
    report_rankings rankings;
    rank_report_tables(counted.table, rankings);
    const std::string data = page_data(captured_output("page.html", [&](report_sink& sink) {
        write_html_report(sink, summary, counted.table, counted.totals, rankings, &baseline,
                          &significance);
    }));
    EXPECT_EQ(field(data, "baseline"), "markov1");
    EXPECT_EQ(field(data, "baseline_rate"), "observed");
    // Totals: a JSON array of numbers with six significant digits.
    const std::size_t open = data.find("\"expected_totals\":[");
    // Checked before the position is used: the arithmetic on the next line would make no sense
    // with npos.
    ASSERT_NE(open, std::string::npos);
    // 19 is the length of the searched text, from its first quote to the opening bracket, so the
    // slice starts at the first number and ends before the closing bracket.
    std::string numbers = data.substr(open + 19, data.find(']', open) - open - 19);
    std::vector<double> totals;
    for (std::size_t at = 0; at < numbers.size();) {
        // No comma follows the last number, so find gives npos and min turns it into the end of
        // the text; at then passes the size and the loop stops.
        const std::size_t end = std::min(numbers.find(',', at), numbers.size());
        totals.push_back(std::stod(numbers.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(totals.size(), baseline.totals.size());
    for (std::size_t d = 0; d < totals.size(); ++d) {
        // Six significant digits round by at most 5 parts in a million, which is within the
        // relative tolerance of 1e-5. An expected total of 0 leaves no tolerance, so it has to be
        // read back as exactly 0.
        EXPECT_NEAR(totals[d], baseline.totals[d], 1e-5 * baseline.totals[d]) << d;
    }
    // The profile: every key-string, distances 1 .. profile_distances, in hundredths.
    const std::vector<std::uint64_t> profile = unpack_counts(field(data, "expected_profile"));
    const std::uint64_t shown = number_field(data, "profile_distances");
    // 64 is the number of key-strings of length 3 over four bases.
    ASSERT_EQ(profile.size(), 64 * shown);
    std::vector<double> row;
    for (key_index key = 0; key < 64; ++key) {
        baseline_expected_row(baseline, key, row);
        for (std::uint64_t d = 1; d <= shown; ++d) {
            // The page holds hundredths rounded to the nearest whole number, so an expected count
            // of 12.34 is stored as 1234. row is indexed by the distance itself, whereas the
            // profile starts at distance 1.
            EXPECT_EQ(profile[static_cast<std::size_t>(key) * shown + d - 1],
                      static_cast<std::uint64_t>(std::llround(row[d] * 100)))
                << key << " at " << d;
        }
    }
    // Just the size is compared here: one expected value for each heatmap cell.
    EXPECT_EQ(unpack_counts(field(data, "expected_heat")).size(),
              number_field(data, "heat_row_count") * number_field(data, "heat_columns"));
    // The cells: [key, distance, count, expected, p, q], as many as were asked for.
    const std::string first = "\"significant\":[[" + std::to_string(significance.lowest[0].key) +
                              "," + std::to_string(significance.lowest[0].distance) + "," +
                              std::to_string(significance.lowest[0].count) + ",";
    // The text compared stops after the count, so the expected count, p and q of the first cell
    // are not checked by it.
    EXPECT_NE(data.find(first), std::string::npos);
    // The 5 is the number asked for in compute_table_significance above.
    EXPECT_EQ(significance.lowest.size(), 5u);
}

}  // namespace
}  // namespace keydist
