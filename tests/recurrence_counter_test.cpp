// The recurrence counter against the literal forward scan in support/reference.cpp: fixed edge
// cases, then many generated genomes fed in blocks of all sizes, with N and record breaks, at
// every key length the core supports and at several reaches.
#include "counting/recurrence_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "counting/genome_counting.h"
#include "sequence/genome_reader.h"
#include "support/reference.h"

namespace keydist {
namespace {

using codes_vector = std::vector<base_code>;

codes_vector codes_of(const std::string& letters) { return reference_codes_of_fasta(letters); }

// Clears `counts` (sized by reference_counts_for) and fills it by the forward scan.
const reference_counts& reference_of(reference_counts& counts, const codes_vector& codes) {
    // The scan adds to whatever the cells already hold, which the record-break test uses to sum
    // several records, so a reused object has to be zeroed before each genome.
    std::fill(counts.cells.begin(), counts.cells.end(), 0);
    reference_scan(codes, counts);
    reference_sum_totals(counts);
    return counts;
}

// Allocates fresh counts on every call, which suits a single comparison; loops over many genomes
// pass their own object to the overload above instead.
reference_counts reference_of(const codes_vector& codes, int k, std::int32_t max_distance) {
    reference_counts counts = reference_counts_for(k, max_distance);
    reference_of(counts, codes);
    return counts;
}

// Tables are 64 MB at K = 6, so the tests below clear and reuse them rather than allocate one
// per genome.
void clear_table(recurrence_table& table) {
    // The window is one more than the largest distance, since distances start at 0, so taking 1
    // off rebuilds the table in its present shape: a reach of 3999 has a window of 4000. The table
    // must have been initialised once before, because the shape is read from it.
    recurrence_table_init(table, table.key_length, table.window - 1);
}

// Every cell of `table` against the reference; names the first few differences.
::testing::AssertionResult same_counts(const recurrence_table& table,
                                       const reference_counts& expected) {
    // Both loops below use one index for the two sides, so a difference in shape has to end the
    // comparison before any cell is read.
    if (table.key_count != expected.key_count || table.window != expected.window) {
        return ::testing::AssertionFailure() << "table shape differs";
    }
    // A quick pass first: the tables hold up to 16 million cells and most comparisons agree.
    if (table.carries.empty()) {
        // Without carries a stored cell is the whole count, so the two flat arrays can be compared
        // directly. A mismatch falls through to the slower loop, which finds the cells to name; a
        // table with carries goes straight there, as its counts have to be put together by
        // recurrence_cell.
        bool equal = true;
        for (std::size_t i = 0; i < table.cells.size(); ++i) {
            equal &= table.cells[i] == expected.cells[i];
        }
        if (equal) return ::testing::AssertionSuccess();
    }
    int shown = 0;
    std::ostringstream differences;
    for (std::int32_t row = 0; row < table.key_count; ++row) {
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::uint64_t got = recurrence_cell(table, row, d);
            const std::int32_t want = expected.at(row, d);
            // The increment sits behind the comparison, so shown counts every differing cell,
            // while the test against 5 limits only how many are written out. With 12 differences
            // the message lists five and reports 12.
            if (got != static_cast<std::uint64_t>(want) && shown++ < 5) {
                differences << " [" << key_string_letters(row, table.key_length) << " at " << d
                            << ": " << got << ", expected " << want << "]";
            }
        }
    }
    if (shown == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown << " cells differ:" << differences.str();
}

// Clears `table` and feeds `codes` to a fresh counter in blocks of `block` codes (0: all at
// once). With `defer`, the counter holds counts back where the table is large enough for that.
const recurrence_table& count_in_blocks(recurrence_table& table, const codes_vector& codes,
                                        std::size_t block, bool defer = false) {
    clear_table(table);
    recurrence_counter counter;
    counter_start(counter, table);
    // The answer is ignored on purpose here: whether or not the counter agrees to hold counts back
    // for this table, the resulting counts must be the same.
    if (defer) counter_defer_counts(counter, table);
    // A step of 0 would never advance the loop. One more than the length makes a single pass: 4
    // codes give a block of 5, and the call receives min(5, 4) = 4 of them.
    if (block == 0) block = codes.size() + 1;
    for (std::size_t at = 0; at < codes.size(); at += block) {
        count_recurrences(counter, table, codes.data() + at, std::min(block, codes.size() - at));
    }
    // Counts that the counter holds back are complete in the table only after this call, so
    // nothing may be compared before it.
    counter_finish(counter, table);
    return table;
}

recurrence_table count_in_blocks(const codes_vector& codes, int k, std::int32_t max_distance,
                                 std::size_t block) {
    // The table needs its shape before the overload below can use it, because that one clears the
    // table by reading the key length and window back from it.
    recurrence_table table;
    recurrence_table_init(table, k, max_distance);
    count_in_blocks(table, codes, block);
    return table;
}

// The same in blocks of random sizes from 0 to `largest`.
const recurrence_table& count_in_random_blocks(recurrence_table& table, const codes_vector& codes,
                                               std::mt19937_64& rng, std::size_t largest,
                                               bool defer = false) {
    clear_table(table);
    recurrence_counter counter;
    counter_start(counter, table);
    if (defer) counter_defer_counts(counter, table);
    std::size_t at = 0;
    while (at < codes.size()) {
        // A size of 0 is a legal draw: the counter then gets an empty block, which must change
        // nothing, and the loop simply draws again. The draws come from the caller's generator, so
        // a seed fixes the block sizes as well as the genome.
        const std::size_t size = std::min(rng() % (largest + 1), codes.size() - at);
        count_recurrences(counter, table, codes.data() + at, size);
        at += size;
    }
    counter_finish(counter, table);
    return table;
}

// FASTA text of records of codes: a header before each, lines of `width` letters, random case.
std::string fasta_of(const std::vector<codes_vector>& records, std::size_t width,
                     std::mt19937_64& rng) {
    // Builds the text record by record. An empty record leaves a header with no sequence line, and
    // the last line of a record is ended once even when it is exactly full. The width must not be
    // 0, since it is used as a divisor.
    std::string text;
    for (std::size_t r = 0; r < records.size(); ++r) {
        text += ">record " + std::to_string(r) + "\n";
        const codes_vector& codes = records[r];
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // The code is used as an index into the letters, so this relies on codes 0 to 3
            // standing for A, C, G, T and on 4 for N.
            const char letter = "ACGTN"[codes[i]];
            // About a quarter of the letters, N included, turn lower-case, so the reader has to
            // treat both cases alike for the counts to match.
            text += rng() % 4 == 0 ? static_cast<char>(letter - 'A' + 'a') : letter;
            if ((i + 1) % width == 0 || i + 1 == codes.size()) text += '\n';
        }
    }
    return text;
}

// Clears `table` and counts a FASTA text into it through the genome reader and count_genome.
const recurrence_table& count_through_reader(recurrence_table& table, const std::string& fasta,
                                             int threads, bool split_records) {
    clear_table(table);
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(fasta.data(), 1, fasta.size(), file);
    // The reader works on the file descriptor and does not see what is still in the stream's
    // buffer. The text must be flushed first, and the position taken back to the start, or the
    // reader would begin at the end of the file.
    std::fflush(file);
    std::rewind(file);
    genome_reader reader;
    EXPECT_TRUE(genome_reader_attach(reader, fileno(file), "generated.fa"));
    counting_options options;
    options.threads = threads;
    // When set, records are counted apart, with no recurrence from one into the next; when clear,
    // they are counted as one sequence laid end to end. The record-break test checks both against
    // the reference.
    options.split_records = split_records;
    std::string error;
    // EXPECT is used because the function returns a value, and the ASSERT macros return without
    // one.
    EXPECT_TRUE(count_genome(reader, table, options, error)) << error;
    // Closing also closes the descriptor that the reader was attached to and removes the temporary
    // file, so it has to wait until counting is done.
    std::fclose(file);
    return table;
}

// Generated genomes: shapes chosen so that recurrences are dense and N stands everywhere.
struct genome_shape {
    const char* name;
    // Takes the generator and a length and returns exactly that many codes. Its randomness comes
    // from the generator passed in, so the same seed and length give the same genome again.
    std::function<codes_vector(std::mt19937_64&, std::size_t)> make;
};

// Draws each position independently from the alphabet, which must not be empty because its size is
// the divisor. An alphabet of one letter gives a constant genome.
codes_vector random_letters(std::mt19937_64& rng, std::size_t length,
                            const codes_vector& alphabet) {
    codes_vector codes(length);
    for (auto& code : codes) code = alphabet[rng() % alphabet.size()];
    return codes;
}

// Repeats a unit of 1 to 7 letters and redraws about one letter in 50, which may give the same
// letter again. The unit is indexed by position, so a changed letter does not shift the repeat:
// with ACG as the unit, key-strings on both sides of a change still lie multiples of 3 apart.
codes_vector tandem_repeat(std::mt19937_64& rng, std::size_t length) {
    const codes_vector unit = random_letters(rng, 1 + rng() % 7, {0, 1, 2, 3});
    codes_vector codes(length);
    for (std::size_t i = 0; i < length; ++i) {
        codes[i] = rng() % 50 == 0 ? static_cast<base_code>(rng() % 4) : unit[i % unit.size()];
    }
    return codes;
}

// Each code becomes N with a chance of one in one_in, independently of its neighbours, so N can
// also stand side by side. The divisor must not be 0.
void sprinkle_n(codes_vector& codes, std::mt19937_64& rng, unsigned one_in) {
    for (auto& code : codes) {
        if (rng() % one_in == 0) code = code_n;
    }
}

// The list is built on the first call and kept for the life of the program, so callers may hold
// references to its shapes.
const std::vector<genome_shape>& genome_shapes() {
    static const std::vector<genome_shape> shapes = {
        {"uniform",
         [](std::mt19937_64& rng, std::size_t n) {
             return random_letters(rng, n, {0, 1, 2, 3});
         }},
        {"one letter",
         [](std::mt19937_64& rng, std::size_t n) {
             return random_letters(rng, n, {static_cast<base_code>(rng() % 4)});
         }},
        {"two letters",
         [](std::mt19937_64& rng, std::size_t n) {
             return random_letters(rng, n, {0, 3});
         }},
        {"tandem repeat", tandem_repeat},
        {"uniform with N",
         [](std::mt19937_64& rng, std::size_t n) {
             codes_vector codes = random_letters(rng, n, {0, 1, 2, 3});
             sprinkle_n(codes, rng, 40);
             return codes;
         }},
        {"tandem with N runs",
         [](std::mt19937_64& rng, std::size_t n) {
             codes_vector codes = tandem_repeat(rng, n);
             // An empty genome has no position to draw, and the test of n keeps the modulus below
             // from dividing by 0.
             for (int runs = 0; runs < 4 && n > 0; ++runs) {
                 const std::size_t at = rng() % n;
                 // The end of the run is drawn again at every step. The first letter becomes N
                 // every time, the second is reached with a chance of 4/5, the third needs a
                 // further 3/5, and no run is longer than five. The smaller of the two limits
                 // keeps it inside the genome.
                 for (std::size_t i = at; i < std::min(n, at + rng() % 5 + 1); ++i)
                     codes[i] = code_n;
             }
             return codes;
         }},
        {"three letters with many N",
         [](std::mt19937_64& rng, std::size_t n) {
             codes_vector codes = random_letters(rng, n, {1, 2, 3});
             sprinkle_n(codes, rng, 9);
             return codes;
         }},
    };
    return shapes;
}

// The text holds what is needed to generate a failing genome again: shape, seed, key length and
// length.
std::string describe(const char* shape, std::uint64_t seed, int k, std::size_t length) {
    return std::string(shape) + ", seed " + std::to_string(seed) + ", K " + std::to_string(k) +
           ", " + std::to_string(length) + " bases";
}

// Checks hand-listed counts against the counter and then against the reference scan. Counts belong
// to the row of the key-string and the distance to its next occurrence: in ACGACGACG, ACG stands
// at 0, 3 and 6 and counts twice at 3, while CGA at 1 and 4 and GAC at 2 and 5 count once each.
TEST(RecurrenceCounter, EdgeCases) {
    struct cell {
        const char* key;
        std::int32_t distance;
        std::int32_t count;
    };
    // With n T between two ACG, the second starts at 3 + n: 3998, 3999 and 4000 for these lengths.
    // The reach is 3999, so the last pair is not counted. The n T hold n - 2 occurrences of TTT
    // and so n - 3 recurrences at distance 1, for instance 3993 for 3996.
    const std::string t3996(3996, 'T'), t3997(3997, 'T'), t3995(3995, 'T');
    const struct {
        std::string genome;
        int k;
        std::vector<cell> expected;  // every non-zero cell
    } cases[] = {
        {"", 3, {}},
        {"AA", 3, {}},
        {"AAAA", 3, {{"AAA", 1, 1}}},
        {"AAAAAA", 3, {{"AAA", 1, 3}}},
        {"ACGACGACG", 3, {{"ACG", 3, 2}, {"CGA", 3, 1}, {"GAC", 3, 1}}},
        {"acgacgacg", 3, {{"ACG", 3, 2}, {"CGA", 3, 1}, {"GAC", 3, 1}}},
        {"ACGNACG", 3, {}},
        {"AAAANAAA", 3, {{"AAA", 1, 1}}},
        {"AAAN", 3, {}},
        {"NAAAA", 3, {{"AAA", 1, 1}}},
        // A recurrence beyond an N within reach is not counted; the one before it is.
        {"ACGAACGNACG", 3, {{"ACG", 4, 1}}},
        {"ACGTACGTACGTACGTNNAC", 3, {{"ACG", 4, 3}, {"CGT", 4, 3}, {"GTA", 4, 2}, {"TAC", 4, 2}}},
        // Overlapping recurrences: only the nearest one counts.
        {"ACACACA", 2, {{"AC", 2, 2}, {"CA", 2, 2}}},
        {"ACGTTACGT", 4, {{"ACGT", 5, 1}}},
        {"AA", 1, {{"A", 1, 1}}},
        {"ACGT", 1, {}},
        {"ACG" + t3996 + "ACG", 3, {{"TTT", 1, 3993}, {"ACG", 3999, 1}}},
        {"ACG" + t3995 + "ACG", 3, {{"TTT", 1, 3992}, {"ACG", 3998, 1}}},
        {"ACG" + t3997 + "ACG", 3, {{"TTT", 1, 3994}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.genome.size() < 40 ? c.genome : std::to_string(c.genome.size()) + " bases");
        const codes_vector codes = codes_of(c.genome);
        reference_counts expected = reference_counts_for(c.k);
        // Cells that are not listed stay 0, so a count in the wrong place fails the comparison
        // just as a missing one does.
        for (const cell& e : c.expected) expected.at(key_index_of(e.key), e.distance) = e.count;
        EXPECT_TRUE(same_counts(count_in_blocks(codes, c.k, 3999, 0), expected));
        // Blocks of one code make every key-string longer than one letter span several calls, so
        // the counter has to carry its state from call to call.
        EXPECT_TRUE(same_counts(count_in_blocks(codes, c.k, 3999, 1), expected));
        // The literal scan agrees with the listed cells too, so the differential tests below
        // compare against the definition.
        EXPECT_EQ(reference_of(codes, c.k, 3999).cells, expected.cells);
    }
}

// Runs 84 genomes, three for each of seven shapes at four key lengths, each with a seed of its
// own. Every genome is counted from blocks in memory and again through the FASTA reader, and both
// results must equal the same forward scan.
TEST(RecurrenceCounter, MatchesForwardScanOnGeneratedGenomes) {
    std::uint64_t seed = 0;
    for (int k = 3; k <= 6; ++k) {
        reference_counts expected = reference_counts_for(k);
        recurrence_table table;
        recurrence_table_init(table, k);
        for (const genome_shape& shape : genome_shapes()) {
            for (int round = 0; round < 3; ++round, ++seed) {
                std::mt19937_64 rng(seed);
                // Mostly short genomes; one longer than the reach in every set.
                const std::size_t length = round == 0 ? 6000 + rng() % 3000 : rng() % 2500;
                const codes_vector codes = shape.make(rng, length);
                SCOPED_TRACE(describe(shape.name, seed, k, length));
                reference_of(expected, codes);
                // Rounds 0 and 1 ask the counter to hold counts back and round 2 counts directly,
                // so both ways meet every shape and key length.
                EXPECT_TRUE(same_counts(count_in_random_blocks(table, codes, rng, 700, round != 2),
                                        expected));
                // Every position is a recurrence, one beyond the window or one that never recurs.
                const reference_fates fates = reference_fates_of(codes, k, table.window - 1);
                // These tallies belong to the count in blocks just made. They must be read before
                // the reader below clears the table and fills it anew.
                EXPECT_EQ(table.positions, fates.positions);
                EXPECT_EQ(table.beyond_window, fates.beyond_window);
                std::uint64_t recurrences = 0;
                for (const std::int32_t total : expected.totals) recurrences += total;
                // This compares the two references with each other: the forward scan's column
                // totals must add up to the number of positions that the fates call recurrences.
                EXPECT_EQ(recurrences, fates.recurrences);
                const std::string fasta = fasta_of({codes}, 1 + rng() % 90, rng);
                // The seed also picks 1, 2 or 3 threads. The text has a single record, so nothing
                // here depends on record borders.
                EXPECT_TRUE(same_counts(
                    count_through_reader(table, fasta, 1 + static_cast<int>(seed % 3), false),
                    expected));
            }
        }
    }
}

TEST(RecurrenceCounter, MatchesForwardScanForShortAndLongKeys) {
    // K = 7 and 8 have 16384 and 65536 rows: a short reach keeps the tables near 40 MB, large
    // enough for the counter to hold counts back, with reaches that are no power of two.
    const struct {
        int k;
        std::int32_t max_distance;
    } settings[] = {{1, 3999}, {2, 3999}, {7, 700}, {8, 150}};
    std::uint64_t seed = 1000;
    for (const auto& setting : settings) {
        reference_counts expected = reference_counts_for(setting.k, setting.max_distance);
        recurrence_table table;
        recurrence_table_init(table, setting.k, setting.max_distance);
        for (const genome_shape& shape : genome_shapes()) {
            std::mt19937_64 rng(seed);
            const std::size_t length = rng() % 3000;
            const codes_vector codes = shape.make(rng, length);
            // The seed moves on inside this trace, after its value has gone into the text.
            // Dropping the trace would give every later shape the same seed.
            SCOPED_TRACE(describe(shape.name, seed++, setting.k, length));
            reference_of(expected, codes);
            // The same genome goes through twice: directly in blocks of up to 50 codes, then with
            // counts held back in blocks of up to 500. The block sizes differ too, so a failure in
            // one alone does not yet say which of the two matters.
            EXPECT_TRUE(same_counts(count_in_random_blocks(table, codes, rng, 50), expected));
            EXPECT_TRUE(
                same_counts(count_in_random_blocks(table, codes, rng, 500, true), expected));
        }
    }
}

TEST(RecurrenceCounter, NAtEveryOffsetAroundSourcesAndMatches) {
    // Short genomes full of recurrences; one N, then two N, at every offset.
    const std::string genomes[] = {"ACGTACGTACGTACGTACGTAC", "AAAAAAAAAAAAAAAAAA",
                                   "ACGAACGTTACGATACGAAACGTACG", "CACACACACACCACACAC"};
    for (const std::string& genome : genomes) {
        const codes_vector base = codes_of(genome);
        for (int k = 3; k <= 6; ++k) {
            // The reach of 40 exceeds the longest genome, which has 26 letters, so the window
            // never cuts anything off and differences can come only from the N. It also keeps the
            // tables small enough to clear for every placement.
            reference_counts expected = reference_counts_for(k, 40);
            recurrence_table table;
            recurrence_table_init(table, k, 40);
            for (std::size_t first = 0; first < base.size(); ++first) {
                // The second N starts on the first, which gives the case of a single N, and then
                // moves on in steps of 3 while the first stays.
                for (std::size_t second = first; second < base.size(); second += 3) {
                    codes_vector codes = base;
                    codes[first] = code_n;
                    codes[second] = code_n;
                    SCOPED_TRACE(genome + ", K " + std::to_string(k) + ", N at " +
                                 std::to_string(first) + " and " + std::to_string(second));
                    reference_of(expected, codes);
                    EXPECT_TRUE(same_counts(count_in_blocks(table, codes, 0), expected));
                    EXPECT_TRUE(same_counts(count_in_blocks(table, codes, 1), expected));
                }
            }
        }
    }
}

TEST(RecurrenceCounter, CountsOnlyWithinReach) {
    // A key-string at 0 and again at distance d, nothing but T between; T runs recur at 1.
    for (int k = 3; k <= 6; ++k) {
        // The key-string is a prefix beginning with A, so the T between the two copies cannot form
        // another occurrence of it.
        const std::string key = std::string("ACGTAC").substr(0, static_cast<std::size_t>(k));
        reference_counts expected = reference_counts_for(k);
        recurrence_table table;
        recurrence_table_init(table, k);
        for (std::int32_t distance : {3998, 3999, 4000, 4001}) {
            // The filler is shorter than the distance by the key length, because the distance runs
            // from start to start. For K = 3 and distance 3999, 3996 T put the second key-string
            // at 3 + 3996 = 3999.
            const std::string genome =
                key + std::string(static_cast<std::size_t>(distance - k), 'T') + key;
            const codes_vector codes = codes_of(genome);
            SCOPED_TRACE("K " + std::to_string(k) + ", distance " + std::to_string(distance));
            reference_of(expected, codes);
            for (bool defer : {false, true}) {
                count_in_blocks(table, codes, 997, defer);
                // Distances 4000 and 4001 have no column, so the lookup goes to the last one,
                // 3999, which must then be 0. A counter that clamped far recurrences into the last
                // column would fail here.
                EXPECT_EQ(recurrence_cell(table, key_index_of(key), std::min(distance, 3999)),
                          distance <= 3999 ? 1u : 0u);
                EXPECT_TRUE(same_counts(table, expected));
            }
        }
    }
    // Other reaches, down to 1, and one far longer than the genome.
    std::uint64_t seed = 2000;
    // A reach of 1 leaves a single countable distance, and 100000 is far more than any genome of
    // under 1500 letters can need. Key lengths of 2 and 3 keep the widest table affordable.
    for (std::int32_t max_distance : {1, 2, 12, 100000}) {
        for (int k : {2, 3}) {
            reference_counts expected = reference_counts_for(k, max_distance);
            recurrence_table table;
            recurrence_table_init(table, k, max_distance);
            for (const genome_shape& shape : genome_shapes()) {
                std::mt19937_64 rng(seed);
                const std::size_t length = rng() % 1500;
                const codes_vector codes = shape.make(rng, length);
                SCOPED_TRACE(describe(shape.name, seed++, k, length) + ", reach " +
                             std::to_string(max_distance));
                // The two arguments may be evaluated in either order. That does no harm, as they
                // write to different objects and only the counting draws from the generator.
                EXPECT_TRUE(same_counts(count_in_random_blocks(table, codes, rng, 300),
                                        reference_of(expected, codes)));
            }
        }
    }
}

TEST(RecurrenceCounter, ResultDoesNotDependOnBlockSizes) {
    std::mt19937_64 rng(3000);
    codes_vector codes = tandem_repeat(rng, 9000);
    const codes_vector noise = random_letters(rng, 3000, {0, 1, 2, 3});
    // The noise splits the repeat at 4000. It is shorter than the reach of 3999, so a key-string
    // of the repeat that is absent from the noise can still recur across it at a distance above
    // 3000, over many block borders.
    codes.insert(codes.begin() + 4000, noise.begin(), noise.end());
    sprinkle_n(codes, rng, 300);
    for (int k = 3; k <= 6; ++k) {
        // One forward scan serves all block sizes of a key length, since the blocks change only
        // how the codes are fed and never what they are.
        const reference_counts expected = reference_of(codes, k, 3999);
        recurrence_table table;
        recurrence_table_init(table, k);
        const std::size_t k_size = static_cast<std::size_t>(k);
        // The sizes lie around the key length, 64, the reach and 4096, and 0 feeds everything at
        // once. With blocks of K - 1 codes no single block holds a whole key-string.
        for (std::size_t block :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, k_size - 1, k_size, k_size + 1,
              std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{3999},
              std::size_t{4000}, std::size_t{4096}, std::size_t{4097}, std::size_t{0}}) {
            SCOPED_TRACE("K " + std::to_string(k) + ", blocks of " + std::to_string(block));
            EXPECT_TRUE(same_counts(count_in_blocks(table, codes, block), expected));
            EXPECT_TRUE(same_counts(count_in_blocks(table, codes, block, true), expected));
        }
    }
}

TEST(RecurrenceCounter, MatchesForwardScanOnLongDenseGenomes) {
    // Long genomes of few distinct key-strings: at K = 6 a counter that holds counts back fills
    // and empties its buffers many times over. The forward scan stays fast here, since every
    // source finds its recurrence within a few positions.
    const int k = 6;
    reference_counts expected = reference_counts_for(k);
    recurrence_table table;
    recurrence_table_init(table, k);
    std::uint64_t seed = 3500;
    for (const genome_shape& shape : genome_shapes()) {
        // The name is a plain character pointer; as a string it is compared by its letters and not
        // by its address.
        const std::string name = shape.name;
        if (name != "one letter" && name != "two letters" && name != "tandem repeat") continue;
        std::mt19937_64 rng(seed);
        const std::size_t length = 150000 + rng() % 1000;
        const codes_vector codes = shape.make(rng, length);
        SCOPED_TRACE(describe(shape.name, seed++, k, length));
        reference_of(expected, codes);
        EXPECT_TRUE(same_counts(count_in_random_blocks(table, codes, rng, 20000, true), expected));
        for (int threads : {1, 2}) {
            EXPECT_TRUE(same_counts(
                count_through_reader(table, fasta_of({codes}, 80, rng), threads, false), expected));
        }
    }
}

// Recurrences must not cross from one record into the next when records are kept apart, and must
// do so when they are joined. Two references are kept, one scanned record by record and one over
// all records laid end to end.
TEST(RecurrenceCounter, RecordBreaksCountEachRecordApart) {
    std::uint64_t seed = 4000;
    for (int k = 3; k <= 6; ++k) {
        reference_counts apart = reference_counts_for(k);
        reference_counts joined_counts = reference_counts_for(k);
        recurrence_table table;
        recurrence_table_init(table, k);
        for (int round = 0; round < 4; ++round, ++seed) {
            std::mt19937_64 rng(seed);
            std::vector<codes_vector> records;
            const std::size_t record_count = 1 + rng() % 6;
            for (std::size_t r = 0; r < record_count; ++r) {
                // Empty and very short records included.
                const std::size_t length = rng() % 4 == 0 ? rng() % (k + 1) : rng() % 1500;
                const auto& shape = genome_shapes()[rng() % genome_shapes().size()];
                records.push_back(shape.make(rng, length));
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + ", K " + std::to_string(k) + ", " +
                         std::to_string(record_count) + " records");

            // Only the cells are cleared and no totals are summed afterwards, because the
            // comparison reads nothing but shape and cells.
            std::fill(apart.cells.begin(), apart.cells.end(), 0);
            codes_vector joined;
            for (const codes_vector& record : records) {
                // Each scan sees one record alone and adds to the same cells, which gives the sum
                // over records without any pair across a border.
                reference_scan(record, apart);
                joined.insert(joined.end(), record.begin(), record.end());
            }

            // Each record in blocks of random sizes, breaks between records; the reader below
            // also hands over blocks that hold several records.
            clear_table(table);
            recurrence_counter counter;
            counter_start(counter, table);
            if (round % 2 == 1) counter_defer_counts(counter, table);
            // A break before the first code has nothing to separate and must leave the counts
            // unchanged.
            counter_break(counter);
            for (const codes_vector& record : records) {
                for (std::size_t at = 0; at < record.size();) {
                    const std::size_t size =
                        std::min<std::size_t>(1 + rng() % 400, record.size() - at);
                    count_recurrences(counter, table, record.data() + at, size);
                    at += size;
                }
                counter_break(counter);
                // The second break in a row stands for an empty record and must have no further
                // effect.
                counter_break(counter);
            }
            counter_finish(counter, table);
            EXPECT_TRUE(same_counts(table, apart));

            const std::string fasta = fasta_of(records, 1 + rng() % 80, rng);
            const int threads = 1 + static_cast<int>(seed % 3);
            EXPECT_TRUE(same_counts(count_through_reader(table, fasta, threads, true), apart));
            // Without splitting, the header lines must leave no trace: a key-string may even begin
            // in one record and end in the next, exactly as in the joined codes.
            EXPECT_TRUE(same_counts(count_through_reader(table, fasta, threads, false),
                                    reference_of(joined_counts, joined)));
        }
    }
}

TEST(RecurrenceCounter, DistanceTotalsAreColumnSums) {
    std::mt19937_64 rng(5000);
    for (int k = 3; k <= 6; ++k) {
        const codes_vector codes = tandem_repeat(rng, 5000);
        recurrence_table table = count_in_blocks(codes, k, 3999, 0);
        std::vector<std::uint64_t> totals;
        sum_distance_totals(table, totals);
        reference_counts expected = reference_of(codes, k, 3999);
        ASSERT_EQ(totals.size(), 4000u);
        for (std::size_t d = 0; d < totals.size(); ++d) {
            EXPECT_EQ(totals[d], static_cast<std::uint64_t>(expected.totals[d]))
                << "K " << k << ", d " << d;
        }
        // A recurrence is a later occurrence, so its distance is at least 1 and column 0 stays
        // empty.
        EXPECT_EQ(totals[0], 0u);
    }
}

// A genome of long runs of short units: the cells of its units pass 2^16 many times over.
codes_vector carrying_genome(std::mt19937_64& rng) {
    codes_vector codes;
    // A one-letter unit brings its row close to 150000 counts at distance 1, more than twice
    // 65536. Two different letters share the run between two rows of about 75000 each, still past
    // the limit. Three different letters leave about 50000 per row, which stays below it unless
    // another run adds to the same cell.
    for (const std::size_t unit_length : {1, 2, 3, 1, 5}) {
        const codes_vector unit = random_letters(rng, unit_length, {0, 1, 2, 3});
        for (std::size_t i = 0; i < 150000; ++i) {
            codes.push_back(rng() % 4000 == 0 ? code_n : unit[i % unit_length]);
        }
        const codes_vector mixed = random_letters(rng, 5000, {0, 1, 2, 3});
        codes.insert(codes.end(), mixed.begin(), mixed.end());
    }
    return codes;
}

TEST(RecurrenceCounter, CarriesKeepEveryCount) {
    std::mt19937_64 rng(6000);
    const codes_vector codes = carrying_genome(rng);
    // A smallest table size of 0 lets even the K = 3 table use buckets, and a capacity of 8 makes
    // them fill constantly.
    bucket_layout tiny;
    tiny.smallest_table_bytes = 0;
    tiny.capacity = 8;
    for (int k = 3; k <= 6; k += 3) {
        const reference_counts expected = reference_of(codes, k, 3999);
        recurrence_table table;
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE("K " + std::to_string(k) + ", way " + std::to_string(way));
            // Counted directly, through the default buckets and through tiny ones, in blocks.
            recurrence_table_init(table, k);
            recurrence_counter counter;
            counter_start(counter, table);
            // The default layout may turn a small table down; the count then proceeds directly and
            // has to be right all the same.
            if (way == 1) counter_defer_counts(counter, table);
            if (way == 2) {
                // This way insists on buckets. If they were refused, it would silently repeat the
                // direct count and test nothing new.
                ASSERT_TRUE(counter_defer_counts(counter, table, 0, tiny));
            }
            for (std::size_t at = 0; at < codes.size(); at += 70001) {
                count_recurrences(counter, table, codes.data() + at,
                                  std::min<std::size_t>(70001, codes.size() - at));
            }
            counter_finish(counter, table);
            // Guards the test itself: if no cell had passed 16 bits, the comparisons below would
            // say nothing about carries.
            EXPECT_FALSE(table.carries.empty()) << "the genome was meant to carry";
            EXPECT_TRUE(same_counts(table, expected));
            std::vector<std::uint64_t> totals;
            sum_distance_totals(table, totals);
            for (std::size_t d = 0; d < totals.size(); ++d) {
                ASSERT_EQ(totals[d], static_cast<std::uint64_t>(expected.totals[d])) << "d " << d;
            }
        }
    }
}

TEST(RecurrenceCounter, CellsNearTheirLimitCarry) {
    // A cell that already holds 2^16 - 4 counts on past 16 bits.
    const codes_vector codes = codes_of("AAAAAAAAAAAA");  // AAA recurs at 1 nine times
    recurrence_table table;
    recurrence_table_init(table, 3);
    // Key-string AAA has index 0, so its row comes first and element 1 is its distance 1. The
    // value is set after the table is initialised, which would otherwise clear it.
    table.cells[1] = 65532;  // row AAA, distance 1
    recurrence_counter counter;
    counter_start(counter, table);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        count_recurrences(counter, table, codes.data() + i, 1);
    }
    // The fourth of the nine recurrences brings the cell to 65536, one more than 16 bits can hold,
    // and the other five lead to 65532 + 9 = 65541.
    EXPECT_EQ(recurrence_cell(table, 0, 1), 65541u);
    // The buffer needs one entry for each distance of the window, 0 to 3999 at the default reach.
    std::vector<std::uint64_t> row(4000);
    recurrence_row(table, 0, row.data());
    EXPECT_EQ(row[1], 65541u);
    EXPECT_TRUE(recurrence_row_carries(table, 0));
    // Row 1 is AAC, which does not occur in the genome, so the carry has to be reported for the
    // row it belongs to and not for the whole table.
    EXPECT_FALSE(recurrence_row_carries(table, 1));
    std::vector<std::uint64_t> totals;
    sum_distance_totals(table, totals);
    EXPECT_EQ(totals[1], 65541u);
}

TEST(RecurrenceCounter, TinyBucketsHoldCountsBackExactlyAndARestartedCounterCountsDirectly) {
    // Regions of 1 to 32 cells and buffers of 1 to 8 counts make small tables fill, apply and
    // flush buckets all the time, as a K = 6 table does with the default layout.
    std::mt19937_64 rng(18);
    recurrence_counter counter;  // one counter for every table, as a caller may keep it
    for (int round = 0; round < 24; ++round) {
        const int k = 2 + round % 3;
        // Even rounds, the ones that hold counts back, have a reach of 17; odd rounds count
        // directly with a reach of 300. The counter therefore meets a new window each time and
        // must not keep anything sized for the last one.
        const std::int32_t max_distance = round % 2 == 0 ? 17 : 300;
        SCOPED_TRACE("round " + std::to_string(round));
        codes_vector codes(3000 + rng() % 3000);
        // About one code in nine is N, written here as 4, so runs of valid key-strings are short
        // and often interrupted.
        for (base_code& code : codes) code = static_cast<base_code>(rng() % 9 == 0 ? 4 : rng() % 4);
        recurrence_table table;
        recurrence_table_init(table, k, max_distance);
        bucket_layout layout;
        layout.smallest_table_bytes = 0;
        layout.capacity = 1u << (round % 4);
        // Starting has to drop the bucket state of the round before. Holding back is asked for
        // anew after it in each even round, and an odd round without that request must count
        // straight into its own table.
        counter_start(counter, table);
        // Every other round counts directly with the counter that held counts back before, for
        // a table of another shape.
        if (round % 2 == 0) {
            ASSERT_TRUE(counter_defer_counts(counter, table, 0, layout));
        }
        std::size_t at = 0;
        while (at < codes.size()) {
            const std::size_t size = std::min<std::size_t>(rng() % 200, codes.size() - at);
            count_recurrences(counter, table, codes.data() + at, size);
            at += size;
        }
        counter_finish(counter, table);
        EXPECT_TRUE(same_counts(table, reference_of(codes, k, max_distance)));
    }
}

}  // namespace
}  // namespace keydist
