// keydist-batch --periods on real bacterial genomes from Debian's example packages (see
// tests/data/README.md): coding DNA gives a codon rhythm of 3 whose comb reaches across most of
// the window, and a few duplications and short arrays stand out at their own spacings. The codon
// family must stay the codon rhythm (3 and its near harmonics), and every other fundamental of the
// whole genome must be made by sequence that really repeats at that spacing, checked literally on
// the genome's bases: the spectrum's trend or the comb's far teeth are no periods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sequence/genome_reader.h"
#include "support/batch_program.h"
#include "support/run_process.h"
#include "support/sequence_store.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

struct real_genome {
    const char* name;
    const char* path;
    const char* package;
};

const real_genome real_genomes[] = {
    {"Helicobacter pylori (several strains)",
     "/usr/share/doc/sibelia/examples/Sibelia/Helicobacter_pylori/Helicobacter_pylori.fasta.gz",
     "sibelia-examples"},
    {"Staphylococcus aureus NCTC 8325",
     "/usr/share/doc/sibelia/examples/C-Sibelia/Staphylococcus_aureus/NCTC8325.fasta.gz",
     "sibelia-examples"},
    {"Escherichia coli 536", "/usr/share/doc/bowtie/examples/genomes/NC_008253.fna.gz",
     "bowtie-examples"},
};

struct period_row {
    int period = 0;
    std::string kind;
    int family = 0;
};

std::vector<period_row> whole_genome_periods(const std::string& path) {
    std::string text;
    EXPECT_TRUE(read_file_bytes(path, text)) << path;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::vector<period_row> rows;
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string scope;
        std::string period;
        period_row row;
        std::string family;
        std::getline(cells, scope, '\t');
        std::getline(cells, period, '\t');
        std::getline(cells, row.kind, '\t');
        std::getline(cells, family, '\t');
        if (scope != "all") continue;
        row.period = std::stoi(period);
        row.family = std::stoi(family);
        rows.push_back(row);
    }
    return rows;
}

// Whether some stretch of at least `length` bases recurs `distance` bases on, literally: a run
// of positions i at which the 12 bases from i equal the 12 from i + distance, each within 40
// bases of the last, spanning `length` bases or more (copies of a repeat differ here and there).
bool repeats_at(const std::vector<base_code>& codes, std::int64_t distance, std::int64_t length) {
    constexpr std::int64_t word = 12;
    constexpr std::int64_t gap = 40;
    const std::int64_t n = static_cast<std::int64_t>(codes.size());
    std::int64_t run_start = -1;
    std::int64_t last = -1;
    for (std::int64_t i = 0; i + distance + word <= n; ++i) {
        bool same = true;
        for (std::int64_t j = 0; j < word && same; ++j) {
            const base_code a = codes[static_cast<std::size_t>(i + j)];
            same = a < 4 && a == codes[static_cast<std::size_t>(i + distance + j)];
        }
        if (!same) continue;
        if (last < 0 || i - last > gap) run_start = i;
        last = i;
        if (last + word - run_start >= length) return true;
    }
    return false;
}

TEST(RealGenomePeriods, CodonFamilyStaysNearAndOtherFundamentalsAreRealRepeats) {
    temp_folder folder;
    for (const real_genome& genome : real_genomes) {
        SCOPED_TRACE(genome.name);
        std::string probe;
        ASSERT_TRUE(read_file_bytes(genome.path, probe))
            << genome.path << " is missing: scripts/deps installs Debian's " << genome.package;
        const std::string prefix = folder.path + "/genome";
        const process_result run =
            run_batch({"-t", "2", "--periods", "--tsv", prefix, genome.path}, folder.path, "", 900);
        ASSERT_EQ(run.exit_status, 0) << run.err << run.failure;
        const std::vector<period_row> rows = whole_genome_periods(prefix + ".periods.tsv");

        const auto codon = std::find_if(rows.begin(), rows.end(),
                                        [](const period_row& row) { return row.period == 3; });
        ASSERT_NE(codon, rows.end());
        EXPECT_EQ(codon->kind, "fundamental");
        int codon_harmonics = 0;
        for (const period_row& row : rows) {
            if (row.family != 3 || row.period == 3) continue;
            EXPECT_LT(row.period, 200) << row.kind << " " << row.period << " in the codon family";
            EXPECT_EQ(row.period % 3, 0) << row.period;
            ++codon_harmonics;
        }
        EXPECT_GE(codon_harmonics, 10);

        genome_reader reader;
        ASSERT_TRUE(genome_reader_open(reader, genome.path));
        sequence_store store;
        ASSERT_TRUE(read_genome(reader, store));
        for (const period_row& row : rows) {
            if (row.kind != "fundamental" || row.period < 100) continue;
            EXPECT_TRUE(repeats_at(store.codes, row.period, 100))
                << "fundamental " << row.period << " is made by no repeat of 100 bases or more";
        }
    }
}

}  // namespace
}  // namespace keydist
