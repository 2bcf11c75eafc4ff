// Tandem arrays to the base: planted arrays called with their edges and unit, higher-order
// repeats as arrays of their monomer, nothing on random or coding-like sequence, arrays kept
// within their record, and the same calls however the codes arrive.
#include "windows/tandem_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/base_codes.h"
#include "support/micro_units_reference.h"
#include "support/planted_genomes.h"

namespace keydist {
namespace {

std::vector<base_code> codes_of(const std::string& bases) {
    std::vector<base_code> codes;
    codes.reserve(bases.size());
    for (const char base : bases) codes.push_back(encode_base(static_cast<unsigned char>(base)));
    return codes;
}

void collect(void* context, const tandem_array& array) {
    static_cast<std::vector<tandem_array>*>(context)->push_back(array);
}

// The arrays of the records, the codes fed `piece` at a time.
std::vector<tandem_array> call_arrays(const std::vector<std::string>& records,
                                      std::size_t piece = 65536, std::int32_t max_period = 3999) {
    tandem_array_caller caller;
    std::vector<tandem_array> arrays;
    tandem_array_caller_start(caller, max_period);
    caller.array_done = collect;
    caller.context = &arrays;
    for (const std::string& record : records) {
        const std::vector<base_code> codes = codes_of(record);
        for (std::size_t done = 0; done < codes.size(); done += piece)
            tandem_array_caller_feed(caller, codes.data() + done,
                                     std::min(piece, codes.size() - done));
        tandem_array_caller_end_record(caller);
    }
    return arrays;
}

// `copies` copies of `unit` (a fraction ends on a prefix of it), each base substituted with
// probability `rate`, with `indels` single-base insertions or deletions in all at random places.
std::string tandem_copies(genome_builder& genome, const std::string& unit, double copies,
                          double rate, int indels = 0) {
    std::string bases;
    const auto whole = static_cast<std::size_t>(copies);
    for (std::size_t i = 0; i < whole; ++i) bases += mutated(genome, unit, rate);
    const auto rest = static_cast<std::size_t>((copies - static_cast<double>(whole)) *
                                               static_cast<double>(unit.size()));
    bases += mutated(genome, unit.substr(0, rest), rate);
    for (int i = 0; i < indels; ++i) {
        // Away from the ends, so that the planted edges stay where they are.
        const std::size_t at = unit.size() + genome.below(bases.size() - 2 * unit.size());
        if (genome.chance(0.5)) {
            bases.erase(at, 1);
        } else {
            bases.insert(at, 1, genome.random_base());
        }
    }
    return bases;
}

struct planted {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int32_t unit = 0;
    double rate = 0;
};

// Appends `bases`, an array of `unit`, to the genome and says where it lies.
planted add_array(genome_builder& genome, const std::string& bases, std::int32_t unit,
                  double rate) {
    planted t;
    t.start = static_cast<std::int64_t>(genome.bases.size());
    genome.bases += bases;
    t.end = static_cast<std::int64_t>(genome.bases.size());
    t.unit = unit;
    t.rate = rate;
    return t;
}

const tandem_array* call_over(const std::vector<tandem_array>& arrays, const planted& truth) {
    for (const tandem_array& array : arrays) {
        if (array.start < truth.end && array.end > truth.start) return &array;
    }
    return nullptr;
}

// Every planted array is called with its unit exactly and its edges within `edge_slack` bases.
void expect_called_with_unit(const std::vector<tandem_array>& arrays,
                             const std::vector<planted>& truth, std::int64_t edge_slack) {
    for (const planted& t : truth) {
        SCOPED_TRACE("unit " + std::to_string(t.unit));
        const tandem_array* const array = call_over(arrays, t);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->period, t.unit);
        EXPECT_LE(std::llabs(array->start - t.start), edge_slack);
        EXPECT_LE(std::llabs(array->end - t.end), edge_slack);
    }
}

TEST(TandemArrays, PlantedArraysHaveTheirEdgesAndUnit) {
    struct plant {
        int unit;
        double copies;
        double rate;
        int indels;
    };
    const plant plants[] = {
        {1, 60, 0, 0},      {2, 25, 0.01, 0},   {5, 12.4, 0.02, 0}, {12, 8.5, 0.03, 0},
        {29, 6.3, 0.03, 1}, {64, 5.5, 0.05, 2}, {171, 8, 0.05, 4},  {500, 4.2, 0.05, 4},
        {1300, 3, 0.03, 2}, {2000, 4, 0.08, 6},
    };
    genome_builder genome(11);
    std::vector<planted> truth;
    for (const plant& p : plants) {
        add_random(genome, 1500);
        const std::string unit =
            p.unit == 1 ? std::string("A") : random_unit(genome, static_cast<std::size_t>(p.unit));
        truth.push_back(add_array(genome, tandem_copies(genome, unit, p.copies, p.rate, p.indels),
                                  p.unit, p.rate));
    }
    add_random(genome, 1500);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    EXPECT_EQ(arrays.size(), truth.size());
    for (const planted& t : truth) {
        SCOPED_TRACE("unit " + std::to_string(t.unit));
        const tandem_array* const array = call_over(arrays, t);
        ASSERT_NE(array, nullptr);
        EXPECT_LE(std::abs(array->period - t.unit), t.unit / 100);
        // A mutated base at an edge moves it; the more mutations, the farther it may move.
        const std::int64_t slack = t.rate >= 0.03 ? 10 : 3;
        EXPECT_LE(std::llabs(array->start - t.start), slack);
        EXPECT_LE(std::llabs(array->end - t.end), slack);
        EXPECT_EQ(array->higher_order, 0);
        EXPECT_EQ(array->consensus.size(), static_cast<std::size_t>(array->period));
        EXPECT_GE(array->score, array_min_score);
        EXPECT_GT(array->identity, 60);
        EXPECT_LE(array->identity, 100);
    }
    // The arrays come in order and never overlap.
    for (std::size_t i = 1; i < arrays.size(); ++i) EXPECT_LE(arrays[i - 1].end, arrays[i].start);
}

// A long array with indels in many copies and a copy or two mutated beyond what key-strings
// follow in its middle: its pieces are one array, while two arrays of different units alike in
// length, a few hundred bases apart, stay two.
TEST(TandemArrays, PiecesOfOneLongArrayAreJoined) {
    struct plant {
        int unit;
        int broken;     // copies mutated at 45 % in the middle (two in a row match at chance)
        double second;  // length of the second unit when another array follows (0: none)
    };
    const plant plants[] = {{700, 1, 0}, {1200, 1, 0}, {310, 1, 0}, {900, 0, 903}};
    for (const plant& p : plants) {
        SCOPED_TRACE("unit " + std::to_string(p.unit));
        genome_builder genome(static_cast<std::uint64_t>(29 + p.unit));
        add_random(genome, 2000);
        const std::string unit = random_unit(genome, static_cast<std::size_t>(p.unit));
        const auto start = static_cast<std::int64_t>(genome.bases.size());
        genome.bases += tandem_copies(genome, unit, 5, 0.04, 4);
        for (int i = 0; i < p.broken; ++i) genome.bases += mutated(genome, unit, 0.45);
        genome.bases += tandem_copies(genome, unit, 5, 0.04, 4);
        const auto end = static_cast<std::int64_t>(genome.bases.size());
        std::int64_t second_start = 0;
        if (p.second > 0) {
            add_random(genome, 400);
            second_start = static_cast<std::int64_t>(genome.bases.size());
            const std::string other = random_unit(genome, static_cast<std::size_t>(p.second));
            genome.bases += tandem_copies(genome, other, 6, 0.04, 4);
        }
        add_random(genome, 2000);
        const std::vector<tandem_array> arrays = call_arrays({genome.bases});
        ASSERT_EQ(arrays.size(), p.second > 0 ? 2u : 1u);
        EXPECT_LE(std::abs(arrays[0].period - p.unit), p.unit / 100);
        EXPECT_LE(std::llabs(arrays[0].start - start), 10);
        EXPECT_LE(std::llabs(arrays[0].end - end), 10);
        if (p.second > 0) {
            EXPECT_LE(std::llabs(arrays[1].start - second_start), 10);
        }
    }
}

// A unit with a long run of one base matches itself one base on at most of its bases, yet its
// copies match far better a unit on: it keeps its length. Copies of a unit whose seed spans two of
// them, their lengths differing by an indel, are copies of the unit.
TEST(TandemArrays, UnitsAreNeitherRunsOfOneBaseNorMultiples) {
    struct plant {
        std::string unit;
        double copies;
        double rate;
        int indels;
    };
    genome_builder genome(31);
    const plant plants[] = {
        {"CCCTTTTTCC", 19, 0, 0},
        {"AAAAAAAATA", 12, 0, 0},
        {"TTTTTTGTTTTTTA", 8, 0, 0},
        {random_unit(genome, 8), 18, 0.04, 3},
        {random_unit(genome, 41), 8.4, 0.06, 3},
        {random_unit(genome, 392), 12, 0.05, 12},
    };
    std::vector<planted> truth;
    for (const plant& p : plants) {
        add_random(genome, 1000);
        truth.push_back(add_array(genome, tandem_copies(genome, p.unit, p.copies, p.rate, p.indels),
                                  static_cast<std::int32_t>(p.unit.size()), p.rate));
    }
    // Copies of AATTCAAA, 8 or 9 bases long, much mutated: key-strings recur two copies (17
    // bases) back more often than one.
    add_random(genome, 1000);
    truth.push_back(
        add_array(genome,
                  "TTCAATAATTCAACCAATTCAAAAATTCAAGAATTCAAAAAATTCAAGAATTCAAAAATTCAAAAATTC"
                  "AAAAATCCAAAAATTCAAATAATTCCAAAATTCAAAAATTCAATAATTCAAAAATATCAAAAATTCA",
                  8, 0.1));
    add_random(genome, 1000);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    EXPECT_EQ(arrays.size(), truth.size());
    for (const planted& t : truth) {
        SCOPED_TRACE("unit " + std::to_string(t.unit));
        const tandem_array* const array = call_over(arrays, t);
        ASSERT_NE(array, nullptr);
        EXPECT_LE(std::abs(array->period - t.unit), t.unit / 100);
        // The much mutated copies of 8 end on mismatches the edges may take in or leave out.
        const std::int64_t slack = t.rate >= 0.1 ? 16 : 10;
        EXPECT_LE(std::llabs(array->start - t.start), slack);
        EXPECT_LE(std::llabs(array->end - t.end), slack);
    }
}

// An indel in the first or the last copy, with a changed base beside it so that no key-string
// there recurs: the edge goes on across it, to the base.
TEST(TandemArrays, EdgesGoAcrossAnIndelNearTheEnds) {
    genome_builder genome(37);
    std::vector<planted> truth;
    const auto other = [](char base) { return base == 'T' ? 'A' : base == 'A' ? 'C' : 'T'; };
    for (const std::size_t unit_length : {40, 97, 300}) {
        add_random(genome, 1000);
        const std::string unit = random_unit(genome, unit_length);
        std::string first = unit;
        first[7] = other(first[7]);
        first.insert(14, 1, other(first[14]));
        std::string last = unit;
        last[unit_length - 7] = other(last[unit_length - 7]);
        last.erase(unit_length - 14, 1);
        std::string bases = first;
        for (int copy = 0; copy < 6; ++copy) bases += unit;
        bases += last;
        truth.push_back(add_array(genome, bases, static_cast<std::int32_t>(unit_length), 0));
    }
    add_random(genome, 1000);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    ASSERT_EQ(arrays.size(), truth.size());
    // A base of the flanks may match the next copy by chance.
    expect_called_with_unit(arrays, truth, 2);
}

// Two or three copies are an array only when they align at 80 % or more (old duplications,
// less alike, are not); more copies as before.
TEST(TandemArrays, FewCopiesMustBeAlike) {
    struct plant {
        int unit;
        double copies;
        double rate;  // of each copy from the unit
        bool called;
    };
    const plant plants[] = {
        {150, 2.2, 0.18, false}, {90, 2.5, 0.2, false}, {400, 2.1, 0.17, false},
        {150, 2.2, 0.03, true},  {90, 2.5, 0.05, true}, {60, 6.5, 0.14, true},
    };
    genome_builder genome(41);
    std::vector<planted> truth;
    for (const plant& p : plants) {
        add_random(genome, 1500);
        const std::string unit = random_unit(genome, static_cast<std::size_t>(p.unit));
        truth.push_back(
            add_array(genome, tandem_copies(genome, unit, p.copies, p.rate, 1), p.unit, p.rate));
    }
    add_random(genome, 1500);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    for (std::size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE("unit " + std::to_string(plants[i].unit) + " at " +
                     std::to_string(plants[i].rate));
        EXPECT_EQ(call_over(arrays, truth[i]) != nullptr, plants[i].called);
    }
}

// Much mutated copies with indels here and there, few of their key-strings recurring: the
// consensus is the unit (as read from some base of it), not shifted past each indel for the
// copies after it. Counted over many arrays: an indel that no key-string shows may still shift a
// stretch of the consensus now and then (offsets passed on from copy to copy got 7 of these 24
// exactly).
TEST(TandemArrays, ConsensusKeepsToTheUnitAcrossIndels) {
    genome_builder genome(43);
    std::vector<std::string> units;
    std::vector<planted> truth;
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t unit_length : {40, 60, 80, 100, 130, 150, 180, 230}) {
            add_random(genome, 1000);
            units.push_back(random_unit(genome, unit_length));
            truth.push_back(add_array(genome, tandem_copies(genome, units.back(), 15, 0.1, 10),
                                      static_cast<std::int32_t>(unit_length), 0.1));
        }
    }
    add_random(genome, 1000);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    std::size_t exact = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const tandem_array* const array = call_over(arrays, truth[i]);
        ASSERT_NE(array, nullptr) << "unit " << truth[i].unit;
        const std::string& unit = units[i];
        if (array->consensus.size() != unit.size()) continue;
        const std::string twice = unit + unit;
        exact += twice.find(array->consensus) != std::string::npos;
    }
    EXPECT_GE(2 * exact, truth.size());
}

// Two copies alike over most of the second only (its end and what follows much changed): no
// array; two whole copies alike: an array.
TEST(TandemArrays, TwoCopiesAlikeOverPartOfOneAreNoArray) {
    genome_builder genome(47);
    std::vector<planted> partial;
    std::vector<planted> whole;
    for (const std::size_t unit_length : {90, 120, 150, 180, 210, 240}) {
        add_random(genome, 1500);
        const std::string unit = random_unit(genome, unit_length);
        const std::size_t alike = unit_length * 75 / 100;
        // Drawn one after the other, last part first: the operands of + would be evaluated in an
        // order each compiler chooses, and the genome would differ from one compiler to the next.
        const std::string tail = mutated(genome, unit.substr(0, unit_length / 5), 0.5);
        const std::string rest = mutated(genome, unit.substr(alike), 0.5);
        const std::string head = mutated(genome, unit.substr(0, alike), 0.03);
        const std::string bases = unit + head + rest + tail;
        partial.push_back(add_array(genome, bases, static_cast<std::int32_t>(unit_length), 0.5));
        add_random(genome, 1500);
        const std::string other = random_unit(genome, unit_length);
        whole.push_back(add_array(genome, tandem_copies(genome, other, 2.2, 0.03),
                                  static_cast<std::int32_t>(unit_length), 0.03));
    }
    add_random(genome, 1500);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    for (std::size_t i = 0; i < partial.size(); ++i) {
        SCOPED_TRACE("unit " + std::to_string(partial[i].unit));
        EXPECT_EQ(call_over(arrays, partial[i]), nullptr);
        EXPECT_NE(call_over(arrays, whole[i]), nullptr);
    }
}

TEST(TandemArrays, ExactCopiesGiveTheUnitItselfAsConsensus) {
    genome_builder genome(3);
    add_random(genome, 800);
    const std::string unit = random_unit(genome, 37);
    const auto start = static_cast<std::int64_t>(genome.bases.size());
    for (int i = 0; i < 10; ++i) genome.bases += unit;
    add_random(genome, 800);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].period, 37);
    EXPECT_EQ(arrays[0].consensus, unit);
    EXPECT_DOUBLE_EQ(arrays[0].identity, 100);
    EXPECT_NEAR(static_cast<double>(arrays[0].start), static_cast<double>(start), 1);
    EXPECT_NEAR(static_cast<double>(arrays[0].end), static_cast<double>(start + 370), 2);
}

TEST(TandemArrays, BackToBackArraysSplitWhereTheUnitChanges) {
    genome_builder genome(5);
    add_random(genome, 1000);
    const auto first = static_cast<std::int64_t>(genome.bases.size());
    genome.bases += tandem_copies(genome, random_unit(genome, 12), 8.5, 0.02);
    const auto junction = static_cast<std::int64_t>(genome.bases.size());
    genome.bases += tandem_copies(genome, random_unit(genome, 29), 6.3, 0.02);
    const auto last = static_cast<std::int64_t>(genome.bases.size());
    add_random(genome, 1000);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_EQ(arrays[0].period, 12);
    EXPECT_EQ(arrays[1].period, 29);
    EXPECT_LE(std::llabs(arrays[0].start - first), 2);
    EXPECT_LE(std::llabs(arrays[0].end - junction), 3);
    EXPECT_LE(std::llabs(arrays[1].start - junction), 3);
    EXPECT_LE(std::llabs(arrays[1].end - last), 2);
}

// Short arrays of short units with a changed base every dozen or so: every changed base breaks
// the 8-base key-strings over it, so few of them recur a unit back, yet the bases do.
TEST(TandemArrays, ShortMutatedMicrosatellitesAreFound) {
    struct plant {
        const char* unit;
        double copies;
        std::vector<std::size_t> changed;  // offsets in the array whose base is changed
    };
    const plant plants[] = {
        {"G", 40, {8, 21, 33}},        {"TG", 22, {6, 19, 33}},    {"CAG", 15, {7, 19, 30}},
        {"GAGT", 12, {5, 18, 31, 41}}, {"AGGCA", 10, {9, 22, 37}}, {"AGACTC", 10, {8, 23, 41, 52}},
    };
    genome_builder genome(23);
    std::vector<planted> truth;
    for (const plant& p : plants) {
        add_random(genome, 800);
        std::string bases;
        const std::string unit = p.unit;
        while (static_cast<double>(bases.size()) < p.copies * static_cast<double>(unit.size()))
            bases += unit;
        for (const std::size_t at : p.changed) bases[at] = bases[at] == 'T' ? 'C' : 'T';
        truth.push_back(add_array(genome, bases, static_cast<std::int32_t>(unit.size()), 0));
    }
    add_random(genome, 800);
    const std::vector<tandem_array> arrays = call_arrays({genome.bases});
    EXPECT_EQ(arrays.size(), truth.size());
    // The flanks are random: a base or two of them may match the next copy by chance.
    expect_called_with_unit(arrays, truth, 3);
}

// Units followed base by base are no longer than the longest period asked for either (a run of
// one base is also a run of its two-, three-... base units).
TEST(TandemArrays, NoUnitLongerThanTheLongestPeriod) {
    genome_builder genome(5);
    add_random(genome, 300);
    genome.bases += std::string(200, 'A');
    for (const char* unit : {"TG", "CAG", "AGGCA", "AGACTC"}) {
        add_random(genome, 300);
        for (int copy = 0; copy < 20; ++copy) genome.bases += unit;
    }
    add_random(genome, 300);
    for (const std::int32_t longest : {1, 2, 3, 5}) {
        SCOPED_TRACE("periods up to " + std::to_string(longest));
        const std::vector<tandem_array> arrays = call_arrays({genome.bases}, 65536, longest);
        EXPECT_FALSE(arrays.empty());
        for (const tandem_array& array : arrays) EXPECT_LE(array.period, longest);
    }
}

// A satellite of a higher-order repeat is one array of its monomer with the repeat as its
// higher order: monomers far apart (a 12-mer of 171), and monomers alike enough that their own
// distance wins the seeds while copies of the repeat are far more alike (a 4-mer of 50).
TEST(TandemArrays, HigherOrderRepeatIsOneArrayOfItsMonomer) {
    struct satellite {
        std::uint64_t seed;
        std::size_t monomer_length;
        int monomers;
        double monomer_divergence;
        double copies;
        double copy_divergence;
    };
    for (const satellite& s :
         {satellite{7, 171, 12, 0.2, 4.5, 0.01}, satellite{19, 50, 4, 0.07, 8, 0.001}}) {
        SCOPED_TRACE(std::to_string(s.monomers) + " monomers of " +
                     std::to_string(s.monomer_length));
        genome_builder genome(s.seed);
        add_random(genome, 3000);
        const std::string monomer = random_unit(genome, s.monomer_length);
        std::string repeat;
        for (int i = 0; i < s.monomers; ++i)
            repeat += mutated(genome, monomer, s.monomer_divergence);
        const auto start = static_cast<std::int64_t>(genome.bases.size());
        genome.bases += tandem_copies(genome, repeat, s.copies, s.copy_divergence);
        const auto end = static_cast<std::int64_t>(genome.bases.size());
        add_random(genome, 3000);
        const std::vector<tandem_array> arrays = call_arrays({genome.bases});
        ASSERT_EQ(arrays.size(), 1u);
        const auto length = static_cast<std::int32_t>(s.monomer_length);
        EXPECT_LE(std::abs(arrays[0].period - length), 1);
        EXPECT_EQ(arrays[0].higher_order, s.monomers * arrays[0].period);
        EXPECT_LE(std::abs(arrays[0].higher_order - s.monomers * length), 2);
        EXPECT_LE(std::llabs(arrays[0].start - start), 3);
        EXPECT_LE(std::llabs(arrays[0].end - end), 3);
    }
}

TEST(TandemArrays, NothingOnRandomOrCodingLikeSequence) {
    genome_builder genome(9);
    add_random(genome, 1000000);
    // AT-rich sequence (70 % A and T) from a first-order chain that favours repeating a base.
    std::string rich;
    char previous = 'A';
    for (int i = 0; i < 500000; ++i) {
        if (!genome.chance(0.15)) previous = "AAATTTCCGG"[genome.below(10)];
        rich += previous;
    }
    // Coding-like: codons with a composition of their own at each of the three positions.
    std::string coding;
    for (int i = 0; i < 200000; ++i) {
        coding += "AAGGC"[genome.below(5)];
        coding += "ACGTT"[genome.below(5)];
        coding += "GCCGT"[genome.below(5)];
    }
    for (const std::string* sequence : {&genome.bases, &rich, &coding}) {
        std::size_t long_calls = 0;
        for (const tandem_array& array : call_arrays({*sequence}))
            long_calls += array.end - array.start >= 50;
        EXPECT_LE(long_calls, 1u) << sequence->size() << " bases";
    }
}

TEST(TandemArrays, ArraysStayInTheirRecord) {
    genome_builder genome(13);
    const std::string unit = random_unit(genome, 23);
    // Record 1 begins and ends with an array; an array runs on from its end into record 2.
    std::string one = tandem_copies(genome, unit, 7, 0.02);
    const auto one_first_end = static_cast<std::int64_t>(one.size());
    genome.bases.clear();
    add_random(genome, 2000);
    one += genome.bases;
    const auto one_last_start = static_cast<std::int64_t>(one.size());
    const std::string cut = tandem_copies(genome, random_unit(genome, 41), 12, 0.02);
    one += cut.substr(0, cut.size() / 2);
    std::string two = cut.substr(cut.size() / 2);
    const auto two_first_end = static_cast<std::int64_t>(two.size());
    genome.bases.clear();
    add_random(genome, 2000);
    two += genome.bases;
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{1} << 20}) {
        const std::vector<tandem_array> arrays = call_arrays({one, two}, piece);
        ASSERT_EQ(arrays.size(), 3u);
        EXPECT_EQ(arrays[0].record, 0u);
        EXPECT_LE(arrays[0].start, 2);  // at 0 unless the first base differs from the next copy
        EXPECT_LE(std::llabs(arrays[0].end - one_first_end), 2);
        EXPECT_EQ(arrays[1].record, 0u);
        EXPECT_LE(std::llabs(arrays[1].start - one_last_start), 2);
        EXPECT_EQ(arrays[1].end, static_cast<std::int64_t>(one.size()));
        EXPECT_EQ(arrays[2].record, 1u);
        EXPECT_LE(arrays[2].start, 2);
        EXPECT_LE(std::llabs(arrays[2].end - two_first_end), 2);
    }
}

bool same_arrays(const std::vector<tandem_array>& a, const std::vector<tandem_array>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].record != b[i].record || a[i].start != b[i].start || a[i].end != b[i].end ||
            a[i].period != b[i].period || a[i].higher_order != b[i].higher_order ||
            a[i].score != b[i].score || a[i].identity != b[i].identity ||
            a[i].consensus != b[i].consensus) {
            return false;
        }
    }
    return true;
}

TEST(TandemArrays, CallsDoNotDependOnHowTheCodesArrive) {
    genome_builder genome(17);
    std::vector<std::string> records;
    for (int r = 0; r < 3; ++r) {
        genome.bases.clear();
        for (int i = 0; i < 12; ++i) {
            add_random(genome, 300 + genome.below(3000));
            const std::string unit = random_unit(genome, 1 + genome.below(300));
            genome.bases += tandem_copies(genome, unit, 3 + static_cast<double>(genome.below(10)),
                                          0.04, static_cast<int>(genome.below(3)));
            if (genome.chance(0.3)) genome.bases += std::string(1 + genome.below(40), 'N');
        }
        records.push_back(genome.bases);
    }
    const std::vector<tandem_array> whole = call_arrays(records, std::size_t{1} << 24);
    EXPECT_GE(whole.size(), 30u);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{4095}, std::size_t{100000}}) {
        EXPECT_TRUE(same_arrays(call_arrays(records, piece), whole)) << "pieces of " << piece;
    }
}

TEST(TandemArrays, CallsDoNotDependOnWhereTheRingWraps) {
    // The caller keeps the last 2 Mi bases in a ring. A record of N first moves the arrays of the
    // next record across the ring's end (in steps of 1024 bases, so that the sweeps fall at the
    // same places in the record): their calls are those of the record alone.
    genome_builder genome(29);
    std::vector<std::int64_t> middles;
    for (int i = 0; i < 6; ++i) {
        add_random(genome, 500 + genome.below(1500));
        const std::string unit = random_unit(genome, 1 + genome.below(400));
        const double copies = std::max(4.0, 4000.0 / static_cast<double>(unit.size()));
        const auto start = static_cast<std::int64_t>(genome.bases.size());
        genome.bases += tandem_copies(genome, unit, copies, 0.05, 2);
        middles.push_back((start + static_cast<std::int64_t>(genome.bases.size())) / 2);
    }
    add_random(genome, 1000);
    const std::vector<tandem_array> alone = call_arrays({genome.bases});
    ASSERT_GE(alone.size(), 6u);
    constexpr std::int64_t ring = std::int64_t{1} << 21;
    for (const std::int64_t middle : middles) {
        const std::int64_t filler = ring - middle / 1024 * 1024;
        SCOPED_TRACE("the ring's end " + std::to_string(ring - filler) + " bases in");
        std::vector<tandem_array> moved =
            call_arrays({std::string(static_cast<std::size_t>(filler), 'N'), genome.bases});
        for (tandem_array& array : moved) array.record -= 1;
        EXPECT_TRUE(same_arrays(moved, alone));
    }
}

TEST(TandemArrays, ShortUnitsAreFollowedAsBaseAfterBase) {
    // Arrays of units of 1 to 8 bases, mutated, in random sequence with a few N, fed in pieces
    // of every size up to a few words of 64: the same stretches and seeds as the literal scan.
    genome_builder genome(23);
    for (int i = 0; i < 150; ++i) {
        add_random(genome, genome.below(80));
        const std::string unit = random_unit(genome, 1 + genome.below(8));
        genome.bases += tandem_copies(genome, unit, 2 + static_cast<double>(genome.below(60)),
                                      0.02 * static_cast<double>(genome.below(8)));
        if (genome.chance(0.1)) genome.bases += std::string(1 + genome.below(8), 'N');
    }
    // Runs of N long enough to look like copies of any short unit: N matches nothing.
    for (int i = 0; i < 10; ++i) {
        genome.bases += tandem_copies(genome, random_unit(genome, 1 + genome.below(6)), 12, 0.02);
        genome.bases += std::string(20 + genome.below(60), 'N');
    }
    const std::vector<base_code> codes = codes_of(genome.bases);
    tandem_array_caller caller;
    tandem_array_caller_start(caller, 3999);
    reference_micro reference;
    std::vector<array_seed> expected;
    std::size_t seeds = 0;
    const auto sorted = [](std::vector<array_seed> list) {
        std::sort(list.begin(), list.end(), [](const array_seed& a, const array_seed& b) {
            return a.period != b.period ? a.period < b.period : a.first < b.first;
        });
        return list;
    };
    for (std::size_t done = 0; done < codes.size();) {
        const std::size_t piece = std::min<std::size_t>(1 + genome.below(300), codes.size() - done);
        const auto from = static_cast<std::int64_t>(done);
        tandem_array_follow_micro_units(caller, codes.data() + done, piece, from);
        reference_micro_follow(reference, codes.data() + done, piece, from, caller.key_length,
                               expected);
        done += piece;
        for (std::int32_t unit = 1; unit <= array_micro_unit; ++unit) {
            const auto& run = caller.micro[static_cast<std::size_t>(unit)];
            const auto& want = reference.runs[static_cast<std::size_t>(unit)];
            ASSERT_EQ(run.score, want.score) << "unit " << unit << " at " << done;
            ASSERT_EQ(run.best, want.best) << "unit " << unit << " at " << done;
            ASSERT_EQ(run.first, want.first) << "unit " << unit << " at " << done;
            ASSERT_EQ(run.best_last, want.best_last) << "unit " << unit << " at " << done;
        }
        const std::vector<array_seed> got = sorted(caller.seeds);
        const std::vector<array_seed> want = sorted(expected);
        ASSERT_EQ(got.size(), want.size()) << "at " << done;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].first, want[i].first) << "at " << done;
            ASSERT_EQ(got[i].last, want[i].last) << "at " << done;
            ASSERT_EQ(got[i].support, want[i].support) << "at " << done;
        }
        seeds += got.size();
        caller.seeds.clear();
        expected.clear();
    }
    EXPECT_GE(seeds, 40u);
}

}  // namespace
}  // namespace keydist
