// The k-let preserving shuffle: counts and ends kept, every admissible sequence equally likely,
// the streamed shuffled copy of a genome (windows, N, record starts, seeds), and the shuffled
// baseline's sums and tallies.
#include "expectation/kmer_shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/shuffle_baseline.h"
#include "expectation/shuffled_genome.h"
#include "sequence/genome_reader.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

std::map<std::vector<base_code>, int> klet_counts(const std::vector<base_code>& codes, int k) {
    std::map<std::vector<base_code>, int> counts;
    for (std::size_t i = 0; i + static_cast<std::size_t>(k) <= codes.size(); ++i) {
        ++counts[std::vector<base_code>(codes.begin() + static_cast<std::ptrdiff_t>(i),
                                        codes.begin() + static_cast<std::ptrdiff_t>(i) + k)];
    }
    return counts;
}

std::vector<base_code> random_bases(std::size_t size, std::mt19937_64& random, int alphabet = 4) {
    std::vector<base_code> codes(size);
    for (base_code& code : codes) code = static_cast<base_code>(random() % alphabet);
    return codes;
}

TEST(KletShuffle, KeepsEveryKletCountAndTheEnds) {
    std::mt19937_64 random(3);
    shuffle_random shuffler;
    shuffle_random_seed(shuffler, 99);
    klet_shuffle_workspace workspace;
    for (const int preserve : {1, 2, 3}) {
        for (const std::size_t size : {0, 1, 2, 3, 4, 5, 9, 40, 333, 5000}) {
            for (const int alphabet : {1, 2, 4}) {
                const std::vector<base_code> original = random_bases(size, random, alphabet);
                std::vector<base_code> shuffled = original;
                shuffle_klets(shuffled.data(), shuffled.size(), preserve, shuffler, workspace);
                for (int k = 1; k <= preserve; ++k) {
                    EXPECT_EQ(klet_counts(shuffled, k), klet_counts(original, k))
                        << "preserve " << preserve << " size " << size << " k " << k;
                }
                const std::size_t ends = std::min<std::size_t>(
                    size, preserve > 1 ? static_cast<std::size_t>(preserve - 1) : 0);
                EXPECT_TRUE(std::equal(original.begin(),
                                       original.begin() + static_cast<std::ptrdiff_t>(ends),
                                       shuffled.begin()));
                EXPECT_TRUE(std::equal(original.end() - static_cast<std::ptrdiff_t>(ends),
                                       original.end(),
                                       shuffled.end() - static_cast<std::ptrdiff_t>(ends)));
                if (size >= 333 && alphabet == 4) {
                    EXPECT_NE(shuffled, original);
                }
            }
        }
    }
}

// Every sequence with the k-let counts and the first k - 1 bases of `original`, by going
// through every order of the bases after those.
std::vector<std::vector<base_code>> admissible(const std::vector<base_code>& original, int k) {
    std::vector<std::vector<base_code>> all;
    const auto counts = klet_counts(original, k);
    const std::ptrdiff_t head = k > 1 ? k - 1 : 0;
    std::vector<base_code> candidate = original;
    std::sort(candidate.begin() + head, candidate.end());
    do {
        if (klet_counts(candidate, k) == counts) all.push_back(candidate);
    } while (std::next_permutation(candidate.begin() + head, candidate.end()));
    return all;
}

TEST(KletShuffle, DrawsEveryAdmissibleSequenceEquallyOften) {
    struct case_row {
        const char* sequence;
        int preserve;
    };
    const case_row cases[] = {
        {"AACGTACGA", 2}, {"AACAAGAACAA", 3}, {"AACGT", 1}, {"GGATTAGATCA", 2}};
    shuffle_random shuffler;
    shuffle_random_seed(shuffler, 5);
    klet_shuffle_workspace workspace;
    for (const case_row& row : cases) {
        std::vector<base_code> original;
        for (const char* c = row.sequence; *c; ++c) {
            original.push_back(static_cast<base_code>(std::string("ACGT").find(*c)));
        }
        const std::vector<std::vector<base_code>> all = admissible(original, row.preserve);
        ASSERT_GT(all.size(), 2u) << row.sequence;
        std::map<std::vector<base_code>, int> seen;
        const int draws = 4000 * static_cast<int>(all.size());
        for (int draw = 0; draw < draws; ++draw) {
            std::vector<base_code> shuffled = original;
            shuffle_klets(shuffled.data(), shuffled.size(), row.preserve, shuffler, workspace);
            ++seen[shuffled];
        }
        EXPECT_EQ(seen.size(), all.size()) << row.sequence;
        // Chi-square against equal shares: mean all.size() - 1, far below this bound.
        double chi = 0;
        for (const auto& sequence : all) {
            const double observed = seen.count(sequence) ? seen[sequence] : 0;
            chi += (observed - 4000) * (observed - 4000) / 4000;
        }
        const double bins = static_cast<double>(all.size() - 1);
        EXPECT_LT(chi, bins + 5 * std::sqrt(2 * bins) + 10) << row.sequence;
    }
}

// The shuffled copy of a genome fed in blocks, with its record breaks marked in the output as
// code 9.
struct collected {
    std::vector<base_code> codes;
};
void collect_codes(void* context, const base_code* codes, std::size_t size) {
    static_cast<collected*>(context)->codes.insert(static_cast<collected*>(context)->codes.end(),
                                                   codes, codes + size);
}
void collect_break(void* context) { static_cast<collected*>(context)->codes.push_back(9); }

std::vector<base_code> shuffled_copy(const std::vector<base_code>& genome,
                                     const std::vector<std::size_t>& record_starts, int preserve,
                                     std::size_t window, bool split, std::uint64_t seed,
                                     std::size_t block) {
    collected out;
    shuffled_output output{collect_codes, collect_break, &out};
    shuffle_stream stream;
    shuffle_stream_start(stream, preserve, window, split, seed);
    for (std::size_t begin = 0; begin < genome.size(); begin += block) {
        const std::size_t end = std::min(genome.size(), begin + block);
        std::vector<std::size_t> starts;
        for (const std::size_t start : record_starts) {
            if (start >= begin && start < end) starts.push_back(start - begin);
        }
        shuffle_stream_block(stream, genome.data() + begin, end - begin, starts, output);
    }
    shuffle_stream_finish(stream, output);
    return out.codes;
}

TEST(ShuffledGenome, KeepsKletsPerWindowAndLeavesNAndRecordStartsInPlace) {
    std::mt19937_64 random(17);
    std::vector<base_code> genome = random_bases(20000, random);
    for (std::size_t at = 1000; at < genome.size(); at += 3777) {
        for (std::size_t i = at; i < at + 1 + at % 50 && i < genome.size(); ++i) genome[i] = code_n;
    }
    const std::vector<std::size_t> records = {0, 5003, 12001, 12001, 17500};
    for (const int preserve : {1, 2, 3}) {
        for (const std::size_t window : {std::size_t{2}, std::size_t{97}, std::size_t{1000}}) {
            for (const bool split : {false, true}) {
                const std::vector<base_code> reference =
                    shuffled_copy(genome, records, preserve, window, split, 42, 1 << 20);
                // The same seed gives the same copy, whatever the blocks.
                EXPECT_EQ(shuffled_copy(genome, records, preserve, window, split, 42, 777),
                          reference);
                // Windows of two bases keep their ends, so only a plain shuffle moves them.
                const bool moves = window > 2 || preserve == 1;
                if (moves) {
                    EXPECT_NE(shuffled_copy(genome, records, preserve, window, split, 43, 1 << 20),
                              reference);
                }
                // Breaks only where records start, and only when records are kept apart.
                std::vector<base_code> copy;
                std::vector<std::size_t> breaks;
                for (const base_code code : reference) {
                    if (code == 9) {
                        breaks.push_back(copy.size());
                    } else {
                        copy.push_back(code);
                    }
                }
                EXPECT_EQ(breaks, split ? records : std::vector<std::size_t>{});
                ASSERT_EQ(copy.size(), genome.size());
                // Window by window (cut at N, record starts and every `window` bases): the
                // same k-lets; N exactly where it was.
                std::size_t begin = 0;
                for (std::size_t i = 0; i <= genome.size(); ++i) {
                    const bool record =
                        std::find(records.begin(), records.end(), i) != records.end();
                    const bool end =
                        i == genome.size() || genome[i] == code_n || record || i - begin == window;
                    if (!end) continue;
                    const std::vector<base_code> a(
                        genome.begin() + static_cast<std::ptrdiff_t>(begin),
                        genome.begin() + static_cast<std::ptrdiff_t>(i));
                    const std::vector<base_code> b(
                        copy.begin() + static_cast<std::ptrdiff_t>(begin),
                        copy.begin() + static_cast<std::ptrdiff_t>(i));
                    ASSERT_EQ(klet_counts(a, preserve), klet_counts(b, preserve))
                        << "window at " << begin << " preserve " << preserve;
                    if (i < genome.size() && genome[i] == code_n) {
                        ASSERT_EQ(copy[i], code_n);
                        begin = i + 1;
                    } else {
                        begin = i;
                    }
                }
                if (moves) {
                    EXPECT_NE(copy, genome);
                }
            }
        }
    }
}

// The shuffled baseline against its definition: each copy shuffled (same per-copy seed) and
// counted on its own here, then summed and compared with the genome's counts.
TEST(ShuffleBaseline, HoldsTheSumsAndTalliesOfItsCopies) {
    std::mt19937_64 random(23);
    std::string fasta = ">a\n";
    for (int i = 0; i < 30000; ++i) {
        if (i == 17000) fasta += "\n>b\n";
        fasta += i % 4001 < 7 ? 'N' : "ACGT"[random() % 4];
        if (i % 70 == 69) fasta += '\n';
    }
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), fasta + "\n"));
    std::vector<base_code> genome;
    std::vector<std::size_t> records;
    {
        genome_reader reader;
        ASSERT_TRUE(genome_reader_open(reader, folder.file("g.fa")));
        while (genome_reader_next(reader) > 0) {
            for (const std::size_t start : reader.record_starts)
                records.push_back(genome.size() + start);
            genome.insert(genome.end(), reader.codes.begin(), reader.codes.end());
        }
        ASSERT_TRUE(genome_reader_close(reader));
    }
    // Counts a sequence given with its record breaks (code 9).
    const auto count = [](const std::vector<base_code>& codes, recurrence_table& table) {
        recurrence_table_init(table, 3, 300);
        recurrence_counter counter;
        counter_start(counter, table);
        for (const base_code code : codes) {
            if (code == 9) {
                counter_break(counter);
            } else {
                count_recurrences(counter, table, &code, 1);
            }
        }
    };
    std::vector<base_code> marked;
    for (std::size_t i = 0; i < genome.size(); ++i) {
        if (std::find(records.begin(), records.end(), i) != records.end()) marked.push_back(9);
        marked.push_back(genome[i]);
    }
    recurrence_table observed;
    count(marked, observed);

    shuffle_options options;
    options.copies = 3;
    options.preserve = 2;
    options.window = 1000;
    options.seed = 77;
    options.split_records = true;
    shuffle_baseline baseline;
    std::string error;
    ASSERT_TRUE(count_shuffled_copies(folder.file("g.fa"), observed, options, baseline, error))
        << error;
    // Copies counted three at a time add up to the same.
    shuffle_options together = options;
    together.threads = 3;
    shuffle_baseline at_once;
    ASSERT_TRUE(count_shuffled_copies(folder.file("g.fa"), observed, together, at_once, error));
    EXPECT_EQ(at_once.sums, baseline.sums);
    EXPECT_EQ(at_once.at_least, baseline.at_least);
    EXPECT_EQ(at_once.copy_totals, baseline.copy_totals);
    std::vector<std::uint64_t> sums(observed.cells.size(), 0);
    std::vector<std::uint16_t> at_least(observed.cells.size(), 0);
    for (int copy = 0; copy < options.copies; ++copy) {
        recurrence_table table;
        count(shuffled_copy(genome, records, 2, 1000, true, shuffle_copy_seed(77, copy), 4096),
              table);
        for (std::size_t i = 0; i < sums.size(); ++i) {
            sums[i] += table.cells[i];
            at_least[i] =
                static_cast<std::uint16_t>(at_least[i] + (table.cells[i] >= observed.cells[i]));
        }
        std::vector<std::uint64_t> totals;
        sum_distance_totals(table, totals);
        EXPECT_EQ(baseline.copy_totals[static_cast<std::size_t>(copy)], totals) << "copy " << copy;
    }
    EXPECT_EQ(baseline.sums, sums);
    EXPECT_EQ(baseline.at_least, at_least);
}

}  // namespace
}  // namespace keydist
