// keydist-batch --periods and --pairs all end to end, on genomes with planted periodic structure
// and their controls without it: the periods named in PREFIX.periods.tsv, the power spectrum in
// PREFIX.power.tsv, the order and form of both tables, and the options' errors.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_program.h"
#include "support/planted_genomes.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// Period calling and windows over whole genomes take minutes under the sanitizers.
process_result run_slow_batch(const std::vector<std::string>& arguments,
                              const std::string& folder) {
    return run_batch(arguments, folder, "", 600);
}

// One line of PREFIX.periods.tsv. read_periods fills it by position, so the fields must stay in
// the order of the table's columns.
struct period_row {
    std::string scope;
    int period = 0;
    std::string kind;
    int family = 0;
    double strength = 0;
    double score = 0;
    std::uint64_t recurrences = 0;
};

// One line of PREFIX.power.tsv, filled by position as well. The period is a double because the
// spectrum's periods are quotients such as 300 / 29 and need not be whole.
struct power_row {
    std::string scope;
    double period = 0;
    double power = 0;
};

// Reads the whole table, checks its first line against the header and splits the rest at tabs. The
// checks are EXPECTs, so a file that cannot be read gives two failures and no rows, and the caller
// carries on.
std::vector<std::vector<std::string>> tsv_rows(const std::string& path, const std::string& header) {
    std::string text;
    EXPECT_TRUE(read_file_bytes(path, text)) << path;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, header) << path;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        // getline yields no cell after a final tab, so a row whose last column is empty comes out
        // one field short. The callers therefore compare the number of fields before they index
        // into a row.
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

std::vector<period_row> read_periods(const std::string& prefix) {
    std::vector<period_row> rows;
    for (const auto& f : tsv_rows(prefix + ".periods.tsv",
                                  "scope\tperiod\tkind\tfamily\tstrength\tscore\trecurrences")) {
        EXPECT_EQ(f.size(), 7u);
        // EXPECT_EQ records the failure but does not leave the function; without this skip the
        // next lines would read past the end of a short row.
        if (f.size() != 7) continue;
        rows.push_back({f[0], std::stoi(f[1]), f[2], std::stoi(f[3]), std::stod(f[4]),
                        std::stod(f[5]), std::stoull(f[6])});
    }
    return rows;
}

std::vector<power_row> read_power(const std::string& prefix) {
    std::vector<power_row> rows;
    for (const auto& f : tsv_rows(prefix + ".power.tsv", "scope\tperiod\tpower")) {
        EXPECT_EQ(f.size(), 3u);
        // As in read_periods, a row of the wrong width is reported above and then left out.
        if (f.size() != 3) continue;
        rows.push_back({f[0], std::stod(f[1]), std::stod(f[2])});
    }
    return rows;
}

// Keeps the order of the file. Within a scope the rows run from strongest to weakest, so the front
// of the result is the strongest period of that scope.
std::vector<period_row> in_scope(const std::vector<period_row>& rows, const std::string& scope) {
    std::vector<period_row> selected;
    for (const period_row& row : rows) {
        if (row.scope == scope) selected.push_back(row);
    }
    return selected;
}

// Returns the first match in table order, which is the strongest within the tolerance and not the
// nearest: 171 with tolerance 1 accepts 170 to 172. The pointer leads into rows and holds only
// while that vector lives unchanged; null means no match.
const period_row* find_row(const std::vector<period_row>& rows, int period, int tolerance = 0) {
    for (const period_row& row : rows) {
        if (std::abs(row.period - period) <= tolerance) return &row;
    }
    return nullptr;
}

// One line of text for failure messages, with family and strength in the brackets. It says "none"
// for an empty list so that the message still shows that nothing was called.
std::string describe(const std::vector<period_row>& rows) {
    std::string text;
    for (const period_row& row : rows) {
        text += row.scope + " " + std::to_string(row.period) + " " + row.kind + " (" +
                std::to_string(row.family) + ", " + std::to_string(row.strength) + "); ";
    }
    return text.empty() ? "none" : text;
}

// The genomes with planted structure, each built with and without it.
std::string tandem_genome(bool planted) {
    // Planted, this holds 200 copies of 171 bases, about 34,200 bases, between two random
    // stretches. The copies that gain or lose a base blur the spacing, which is why the test
    // allows 171 to be off by 1.
    genome_builder genome(171);
    add_random(genome, 300000);
    const std::string unit = random_unit(genome, 171);
    // 2 % of bases changed per copy; one copy in five a base shorter or longer
    if (planted) add_tandem_array(genome, unit, 200, 0.02, 0.2);
    add_random(genome, 300000);
    return fasta_of("tandem", genome.bases);
}

// Two layers of repetition: neighbouring monomers are alike at a distance of 171, while whole
// blocks of 12 x 171 = 2052 bases recur with only 1 % changed. The 60 blocks make about 123,000
// bases.
std::string higher_order_genome(bool planted) {
    genome_builder genome(2052);
    add_random(genome, 300000);
    // 12 monomers, each 11 % away from one ancestor, so about 80 % alike in pairs
    const std::string ancestor = random_unit(genome, 171);
    // Each monomer is mutated from the ancestor and not from the monomer before it, so differences
    // do not pile up along the block and any two monomers are about equally alike (0.89 x 0.89 is
    // about 0.79).
    std::string higher_order;
    for (int i = 0; i < 12; ++i) higher_order += mutated(genome, ancestor, 0.11);
    if (planted) add_tandem_array(genome, higher_order, 60, 0.01);
    add_random(genome, 300000);
    return fasta_of("higher-order repeat", genome.bases);
}

std::string four_arrays_genome(bool planted) {
    genome_builder genome(4);
    // The 20 extra copies keep the long units from having too few: unit 7 gets 428 + 20 = 448
    // copies (3136 bases), unit 125 gets 24 + 20 = 44 copies (5500 bases). Random sequence
    // separates the arrays.
    for (const std::size_t unit : {7, 12, 35, 125}) {
        add_random(genome, 150000);
        const std::string copy = random_unit(genome, unit);
        if (planted) add_tandem_array(genome, copy, 3000 / unit + 20, 0.01);
    }
    add_random(genome, 150000);
    return fasta_of("four arrays", genome.bases);
}

// Arrays of a 40-base and of an unrelated 120-base unit: 120 is 3 x 40, but its key-strings are
// not those of the 40-base array.
std::string unrelated_arrays_genome(bool planted) {
    genome_builder genome(120);
    // Both arrays are 3000 bases long, 75 copies of 40 and 25 copies of 120. Each unit is drawn
    // separately, so the 120-base one is not three copies of the 40-base one.
    for (const std::size_t unit : {40, 120}) {
        add_random(genome, 250000);
        const std::string copy = random_unit(genome, unit);
        if (planted) add_tandem_array(genome, copy, 3000 / unit, 0.01);
    }
    add_random(genome, 250000);
    return fasta_of("unrelated arrays", genome.bases);
}

// One genome with the periods it must show. The function is called twice, with true for the
// planted genome and with false for its control; expected applies to the planted one only.
struct planted_case {
    const char* what;
    std::string (*genome)(bool planted);
    std::vector<std::string> options;
    // (period, tolerance, kind, family; family -1: the period itself)
    std::vector<std::tuple<int, int, const char*, int>> expected;
};

TEST(PeriodsCli, PlantedPeriodsAreNamedAndControlsHaveNone) {
    const planted_case cases[] = {
        {"a tandem array of a 171-base unit",
         tandem_genome,
         {"-k", "6"},
         {{171, 1, "fundamental", -1}}},
        {"an array of a 12 x 171 higher-order repeat",
         higher_order_genome,
         {"-k", "6"},
         {{171, 0, "fundamental", 171}, {342, 0, "harmonic", 171}, {2052, 0, "higher_order", 171}}},
        {"arrays of unrelated units 40 and 120",
         unrelated_arrays_genome,
         {"-k", "6"},
         {{40, 0, "fundamental", 40}, {120, 0, "fundamental", 120}}},
        {"arrays of units 7, 12, 35 and 125",
         four_arrays_genome,
         {"-k", "4"},
         {{7, 0, "fundamental", 7},
          {12, 0, "fundamental", 12},
          {35, 0, "fundamental", 35},
          {125, 0, "fundamental", 125}}},
    };
    temp_folder folder;
    for (const planted_case& c : cases) {
        for (const bool planted : {true, false}) {
            const std::string genome = folder.file("genome.fa");
            // The genome and the output prefix have the same names in every round. The exit status
            // has to be checked before the tables are read, or a failed run could be judged by the
            // tables of the round before.
            ASSERT_TRUE(write_file_bytes(genome, c.genome(planted)));
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {"-q", "--periods", "--tsv", "out", genome});
            const process_result run = run_slow_batch(arguments, folder.path);
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const std::vector<period_row> all = in_scope(read_periods(folder.file("out")), "all");
            const std::string context =
                std::string(c.what) + (planted ? "" : " (control)") + ": " + describe(all);
            if (!planted) {
                // The control must have no period at all for the whole genome. Only the scope
                // "all" is looked at, so periods called for single key-strings do not fail the
                // test.
                EXPECT_TRUE(all.empty()) << context;
                continue;
            }
            for (const auto& [period, tolerance, kind, family] : c.expected) {
                const period_row* row = find_row(all, period, tolerance);
                // This must be an ASSERT, since the row is dereferenced below. It leaves the whole
                // test, so the remaining cases do not run after a missing period.
                ASSERT_NE(row, nullptr) << period << " not named; " << context;
                EXPECT_EQ(row->kind, kind) << period << "; " << context;
                // With family -1 the row must be its own family, whatever period within the
                // tolerance was found: a row named 172 must have family 172, not 171.
                EXPECT_EQ(row->family, family < 0 ? row->period : family)
                    << period << "; " << context;
                EXPECT_EQ(row->score, 0) << "no baseline, no score; " << context;
            }
            // the first expected period is the strongest of its kind
            ASSERT_FALSE(all.empty());
            const auto& [first, tolerance, kind, family] = c.expected.front();
            // Only the single tandem array has just one expected period, so the check on the
            // strongest row runs for that case alone: the first row must lie from 170 to 172. The
            // kind is turned into a string so that its text is compared and not its address.
            if (std::string(kind) == "fundamental" && c.expected.size() == 1) {
                EXPECT_LE(std::abs(all.front().period - first), tolerance) << context;
            }
        }
    }
}

// A 2 kb tandem array of a short unit (1 % of bases changed per copy) in random sequence.
std::string short_unit_genome(const std::string& unit) {
    // Integer division rounds the number of copies down: 2 bases give 1000 copies, 7 bases give
    // 285 copies or 1995 bases.
    genome_builder genome(unit.size());
    add_random(genome, 250000);
    add_tandem_array(genome, unit, 2000 / unit.size(), 0.01);
    add_random(genome, 250000);
    return fasta_of("short unit", genome.bases);
}

// Units of 2 to 7 bases are as short as a key-string or shorter, where the smooth fit cannot
// follow the counts: they are tested against the chain fitted on the genome.
TEST(PeriodsCli, ShortUnitsAreNamedWithoutABaseline) {
    temp_folder folder;
    const std::string genome = folder.file("genome.fa");
    for (const std::string unit : {"AC", "AGT", "ACTG", "AACGT", "ACCGTT", "ACCGTAT"}) {
        const int length = static_cast<int>(unit.size());
        ASSERT_TRUE(write_file_bytes(genome, short_unit_genome(unit)));
        // The three key lengths put units on either side of the key-string: at K = 4 the unit
        // ACCGTAT is longer than a key-string, at K = 8 every unit in the list is shorter.
        for (const char* k : {"4", "6", "8"}) {
            const process_result run = run_slow_batch(
                {"-q", "-k", k, "--max-distance", "400", "--periods", "--tsv", "out", genome},
                folder.path);
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const std::vector<period_row> all = in_scope(read_periods(folder.file("out")), "all");
            const std::string context = unit + " at K = " + k + ": " + describe(all);
            ASSERT_FALSE(all.empty()) << context;
            // Stricter than finding the unit somewhere in the table: it must come first. For ACTG
            // a first row of 8 fails even if 4 is listed below it.
            EXPECT_EQ(all.front().period, length) << "the strongest; " << context;
            const period_row* row = find_row(all, length);
            ASSERT_NE(row, nullptr) << context;
            EXPECT_EQ(row->kind, "fundamental") << context;
            for (const period_row& other : all) {
                // No period shorter than the unit may be called. Longer ones are judged only if
                // they are multiples: for ACTG a row of 8 must belong to family 4 and not be
                // fundamental, while a row of 9 is not looked at.
                if (other.period < length) ADD_FAILURE() << "below the unit; " << context;
                if (other.period > length && other.period % length == 0) {
                    EXPECT_NE(other.kind, "fundamental") << other.period << "; " << context;
                    EXPECT_EQ(other.family, length) << other.period << "; " << context;
                }
            }
        }
    }
}

// Counting every pair, a microsatellite recurs at every multiple of its unit: they are the
// unit's harmonics, made by the same key-strings, not fundamentals of their own.
TEST(PeriodsCli, AllPairsOnAMicrosatelliteNameItsUnit) {
    temp_folder folder;
    const std::string genome = folder.file("genome.fa");
    ASSERT_TRUE(write_file_bytes(genome, short_unit_genome("ACTG")));
    // With distances up to 400 and a unit of 4 there are 100 multiples that could be named, 4, 8,
    // 12 and so on up to 400.
    const process_result run = run_slow_batch({"-q", "-k", "6", "--max-distance", "400", "--pairs",
                                               "all", "--periods", "--tsv", "out", genome},
                                              folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<period_row> all = in_scope(read_periods(folder.file("out")), "all");
    const std::string context = describe(all);
    const period_row* unit = find_row(all, 4);
    ASSERT_NE(unit, nullptr) << context;
    EXPECT_EQ(unit->kind, "fundamental") << context;
    int fundamentals = 0;
    for (const period_row& row : all) {
        // The comparison counts as 1 or 0. As the row for 4 has been found to be fundamental, a
        // total of 1 below proves that no multiple is.
        fundamentals += row.kind == "fundamental";
        if (row.period == 4) continue;
        EXPECT_EQ(row.period % 4, 0) << row.period << "; " << context;
        EXPECT_EQ(row.family, 4) << row.period << "; " << context;
    }
    EXPECT_EQ(fundamentals, 1) << context;
    // At least 11 rows are needed, so a result that names the unit and drops its multiples does
    // not pass.
    EXPECT_GT(all.size(), 10u) << "the multiples are named, as harmonics; " << context;
}

// Records that are nothing but tandem arrays: no background for a baseline to follow, yet each
// record's unit stands out, in the record and in the whole genome.
std::string pure_arrays_genome() {
    std::string fasta;
    genome_builder genome(125);
    for (const std::size_t unit : {7, 12, 35, 125}) {
        // Only the bases are cleared, and the same builder goes on to the next record. Each record
        // then holds one array of about 40,000 bases, for example 5714 copies of the 7-base unit,
        // with no random sequence around it.
        genome.bases.clear();
        add_tandem_array(genome, random_unit(genome, unit), 40000 / unit, 0.01);
        fasta += fasta_of("unit" + std::to_string(unit), genome.bases);
    }
    return fasta;
}

TEST(PeriodsCli, GenomeOfPureArraysNamesEachUnit) {
    temp_folder folder;
    const std::string genome = folder.file("genome.fa");
    ASSERT_TRUE(write_file_bytes(genome, pure_arrays_genome()));
    for (const char* k : {"4", "6"}) {
        // The two runs write under different prefixes, so the whole-genome tables and the
        // per-record tables exist side by side and can be compared in the loop over units.
        const process_result whole =
            run_slow_batch({"-q", "-k", k, "--periods", "--tsv", "all", genome}, folder.path);
        ASSERT_EQ(whole.exit_status, 0) << whole.err;
        const process_result records = run_slow_batch(
            {"-q", "-k", k, "--periods", "--per-record", "--tsv", "records", genome}, folder.path);
        ASSERT_EQ(records.exit_status, 0) << records.err;
        const std::vector<period_row> all = in_scope(read_periods(folder.file("all")), "all");
        // record, scope, period, kind, family, strength, score, recurrences
        const std::vector<std::vector<std::string>> rows =
            tsv_rows(folder.file("records") + ".periods.tsv",
                     "record\tscope\tperiod\tkind\tfamily\tstrength\tscore\trecurrences");
        for (const int unit : {7, 12, 35, 125}) {
            const std::string context =
                std::string("K = ") + k + ", unit " + std::to_string(unit) + ": " + describe(all);
            const period_row* row = find_row(all, unit);
            ASSERT_NE(row, nullptr) << context;
            EXPECT_EQ(row->kind, "fundamental") << context;
            // in its own record, the strongest period of all its key-strings together
            const std::string record = "unit" + std::to_string(unit);
            // Rows of one record and scope are taken to run from strongest to weakest, so the
            // first match is the strongest and the search stops there. The record name must match
            // the one pure_arrays_genome writes, such as unit35.
            const std::vector<std::string>* strongest = nullptr;
            for (const std::vector<std::string>& f : rows) {
                if (f.size() == 8 && f[0] == record && f[1] == "all") {
                    strongest = &f;
                    break;
                }
            }
            ASSERT_NE(strongest, nullptr) << context;
            EXPECT_EQ((*strongest)[2], std::to_string(unit)) << context;
            EXPECT_EQ((*strongest)[3], "fundamental") << context;
            // and a power spectrum, over every distance with a baseline
            bool powered = false;
            for (const std::vector<std::string>& f :
                 tsv_rows(folder.file("records") + ".power.tsv", "record\tscope\tperiod\tpower")) {
                // The size is tested before the fields are read, since tsv_rows does not check the
                // width of a row.
                powered = powered || (f.size() == 4 && f[0] == record && f[1] == "all");
            }
            EXPECT_TRUE(powered) << context;
        }
    }
}

TEST(PeriodsCli, WeakLadderIsFoundCountingAllPairsAndNotInItsControl) {
    temp_folder folder;
    for (const bool planted : {true, false}) {
        const std::string genome = folder.file("ladder.fa");
        // The third argument is the reverse of planted: it is true for the control. Length,
        // strength and spacing are the same in both rounds, so only that flag separates them.
        ASSERT_TRUE(write_file_bytes(genome, ladder_genome(2000000, 0.1, !planted, 10)));
        const process_result run =
            run_slow_batch({"-q", "-k", "2", "--max-distance", "300", "--pairs", "all", "--periods",
                            "--tsv", "out", genome},
                           folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // The rows of every scope are kept beside those of "all", because the control is checked
        // for single key-strings too.
        const std::vector<period_row> periods = read_periods(folder.file("out"));
        const std::vector<period_row> all = in_scope(periods, "all");
        const std::string context = (planted ? "ladder: " : "control: ") + describe(periods);
        // the power spectrum of all key-strings: its highest point from 5 to 50 bases
        const std::vector<power_row> power = read_power(folder.file("out"));
        const power_row* top = nullptr;
        std::size_t frequencies = 0;
        for (const power_row& row : power) {
            if (row.scope != "all") continue;
            ++frequencies;
            // The range from 5 to 50 limits only the search for the peak; every row of the scope
            // still counts as a frequency. Of equal powers the first one stays on top.
            if (row.period >= 5 && row.period <= 50 && (top == nullptr || row.power > top->power))
                top = &row;
        }
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(frequencies, 149u);  // periods 300 / k for k = 150 down to 2
        // If noise exceeds a power z with probability exp(-z), the highest of n frequencies
        // exceeds ln(n / 0.01) about once in 100 genomes. For 149 frequencies that is ln(14900),
        // about 9.6.
        const double chance_level = std::log(static_cast<double>(frequencies) / 0.01);
        if (planted) {
            const period_row* ten = find_row(all, 10);
            ASSERT_NE(ten, nullptr) << context;
            EXPECT_EQ(ten->kind, "fundamental") << context;
            // This covers the row for 10 itself as well: whatever else is called must be explained
            // by the ladder, as a multiple in its family.
            for (const period_row& row : all) EXPECT_EQ(row.family, 10) << context;
            // The spectrum has points only at 300 / k. Within 0.5 of 10 lie 300 / 31 = 9.68, 300 /
            // 30 = 10 and 300 / 29 = 10.34, so the peak may be one step off.
            EXPECT_NEAR(top->period, 10.0, 0.5) << context;
            EXPECT_GT(top->power, chance_level);
        } else {
            EXPECT_TRUE(all.empty()) << context;
            // Single key-strings may show periods by chance in the control, but none in a family
            // of 9 to 11, which would look like the ladder.
            for (const period_row& row : periods) {
                EXPECT_TRUE(row.family < 9 || row.family > 11) << context;
            }
            EXPECT_LT(top->power, chance_level) << "at " << top->period;
        }
    }
}

TEST(PeriodsCli, PhageLambdaRecursEveryThreeBases) {
    temp_folder folder;
    const std::string lambda = std::string(KEYDIST_SOURCE_DIR) + "/examples/lambda_virus.fa";
    for (const char* k : {"3", "4", "6"}) {
        const process_result run =
            run_slow_batch({"-q", "-k", k, "--periods", "--tsv", "out", lambda}, folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::vector<period_row> all = in_scope(read_periods(folder.file("out")), "all");
        const period_row* three = find_row(all, 3);
        ASSERT_NE(three, nullptr) << "K = " << k << ": " << describe(all);
        EXPECT_EQ(three->kind, "fundamental");
        // Natural sequence with nothing planted: 3 must be called at each key length, and each
        // other period of the whole genome must belong to its family. A fundamental of its own at
        // another spacing fails here.
        for (const period_row& row : all) {
            EXPECT_EQ(row.family, 3) << "K = " << k << ": " << describe(all);
        }
    }
}

TEST(PeriodsCli, TablesAreOrderedByScopeThenStrength) {
    temp_folder folder;
    const std::string genome = folder.file("genome.fa");
    ASSERT_TRUE(write_file_bytes(genome, four_arrays_genome(true)));
    const process_result run = run_slow_batch(
        {"-q", "-k", "3", "-t", "1", "--periods", "--tsv", "out", genome}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // key-strings examined on several threads: the same tables
    const process_result threaded = run_slow_batch(
        {"-q", "-k", "3", "-t", "3", "--periods", "--tsv", "threaded", genome}, folder.path);
    ASSERT_EQ(threaded.exit_status, 0) << threaded.err;
    for (const char* table : {".periods.tsv", ".power.tsv"}) {
        std::string one;
        std::string three;
        // The files are compared byte by byte, so order and number format must agree too.
        // EXPECT_TRUE on the comparison keeps a failure from printing both tables in full.
        ASSERT_TRUE(read_file_bytes(folder.file("out") + table, one));
        ASSERT_TRUE(read_file_bytes(folder.file("threaded") + table, three));
        EXPECT_TRUE(one == three) << table;
    }
    const std::vector<period_row> periods = read_periods(folder.file("out"));
    ASSERT_FALSE(periods.empty());
    EXPECT_EQ(periods.front().scope, "all");
    std::vector<std::string> scopes_with_periods;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        // The first row of a scope has no stronger row to be compared with, so it is only noted.
        // The test for i == 0 must come first, as i - 1 would wrap around.
        if (i == 0 || periods[i].scope != periods[i - 1].scope) {
            scopes_with_periods.push_back(periods[i].scope);
            continue;
        }
        // Equal strengths are allowed; only a rise within a scope fails.
        EXPECT_GE(periods[i - 1].strength, periods[i].strength) << periods[i].scope;
    }
    ASSERT_GT(scopes_with_periods.size(), 2u) << "key-strings with periods of their own";
    // Starts at 2 because "all" stands first outside the sorted order: in plain byte order it
    // would come after upper-case key-strings. The strict comparison also fails if the rows of a
    // scope are split, since its name would then be listed twice.
    for (std::size_t i = 2; i < scopes_with_periods.size(); ++i) {
        EXPECT_LT(scopes_with_periods[i - 1], scopes_with_periods[i]);  // each scope once, sorted
    }
    for (const period_row& row : periods) {
        EXPECT_TRUE(row.kind == "fundamental" || row.kind == "harmonic" ||
                    row.kind == "higher_order");
        EXPECT_GT(row.strength, 1.0);
        EXPECT_GT(row.recurrences, 0u);
    }
    // the power spectrum: the whole genome and exactly the key-strings with a called period
    std::vector<std::string> power_scopes;
    // Neighbouring rows of the same scope are reduced to one name, as was done for the periods.
    // The final comparison thus demands the same scopes in the same order, each in one block.
    for (const power_row& row : read_power(folder.file("out"))) {
        if (power_scopes.empty() || power_scopes.back() != row.scope) {
            power_scopes.push_back(row.scope);
        }
        EXPECT_GE(row.period, 2.0);
        // Written as 3999.0 so that the bound is 1999.5; integer division would cut it to 1999.
        EXPECT_LE(row.period, 3999.0 / 2);
        EXPECT_GE(row.power, 0.0);
    }
    EXPECT_EQ(power_scopes, scopes_with_periods);
}

TEST(PeriodsCli, OptionsRefuseWhatTheyCannotDo) {
    temp_folder folder;
    const std::string lambda = std::string(KEYDIST_SOURCE_DIR) + "/examples/lambda_virus.fa";
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--pairs", "all", "-o", "report.txt", lambda}, "nearest recurrences"},
        {{"--periods", "-o", "report.txt", lambda}, "--periods writes into"},
        {{"--pairs", "some", "--tsv", "out", lambda}, "--pairs"},
    };
    // All cases share one folder, which must still be empty after each of them: a refused command
    // may not leave behind a report or a table. The run that succeeds has to come last.
    for (const auto& c : cases) {
        const process_result run = run_slow_batch(c.arguments, folder.path);
        EXPECT_EQ(run.exit_status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(folder_entries(folder.path).empty());
    }
    // all pairs without periods: the same tables, every pair counted
    const process_result run =
        run_slow_batch({"-q", "-k", "2", "--pairs", "all", "--tsv", "out", lambda}, folder.path);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The list is compared whole, so it also proves that no .periods.tsv or .power.tsv is written
    // when --periods is not given.
    EXPECT_EQ(
        folder_entries(folder.path),
        (std::vector<std::string>{"out.recurrences.tsv", "out.summary.json", "out.totals.tsv"}));
}

}  // namespace
}  // namespace keydist
