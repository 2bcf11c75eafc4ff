/*
 * Works out how far after an occurrence a word comes back in a Markov chain's text, by two
 * independent routes: enumerating whole continuations, or moving probability mass between the
 * possible last letters. The rescaling builds on the second route, bending its hazards until the
 * mean gap fits, and the renewal sum turns gap probabilities into chances of any occurrence. Words
 * and contexts are base-4 numbers with the oldest letter most significant, which is how the
 * transition table is indexed throughout.
 */
#include "support/expectation_reference.h"

#include <algorithm>
#include <cmath>

namespace keydist {

namespace {
// Any letter other than A, C or G, not just T, becomes 3.
int code_of(char letter) {
    switch (letter) {
        case 'A':
            return 0;
        case 'C':
            return 1;
        case 'G':
            return 2;
        default:
            return 3;
    }
}
}  // namespace

reference_chain random_reference_chain(int order, std::mt19937_64& random, double floor) {
    reference_chain chain;
    chain.order = order;
    int contexts = 1;
    for (int i = 0; i < order; ++i) contexts *= 4;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int context = 0; context < contexts; ++context) {
        double weights[4];
        double sum = 0;
        for (double& weight : weights) {
            // Weights lie between floor and floor + 1 before the row is divided by its sum, so a
            // positive floor leaves no transition at zero.
            weight = floor + uniform(random);
            sum += weight;
        }
        for (const double weight : weights) chain.transition.push_back(weight / sum);
    }
    return chain;
}

// Every distance is enumerated afresh with texts of |word| + d letters, so d is the last start
// that fits. For AA under equal base chances, P(1) is 1/4 and P(2) is 0, because AAAA already
// returns at 1; with every_pair, P(2) is 1/16.
std::vector<double> enumerated_first_passage(const reference_chain& chain, const std::string& word,
                                             int max_distance, bool every_pair) {
    std::vector<double> probability(static_cast<std::size_t>(max_distance) + 1, 0.0);
    const int length = static_cast<int>(word.size());
    for (int d = 1; d <= max_distance; ++d) {
        std::int64_t continuations = 1;
        for (int i = 0; i < d; ++i) continuations *= 4;
        for (std::int64_t number = 0; number < continuations; ++number) {
            std::vector<int> text;
            for (const char letter : word) text.push_back(code_of(letter));
            // The base-4 digits of the number are the continuation, lowest digit first: 6 with d =
            // 2 gives 2 then 1, that is G then C.
            std::int64_t rest = number;
            double p = 1;
            for (int i = 0; i < d; ++i) {
                const int base = static_cast<int>(rest % 4);
                rest /= 4;
                int context = 0;
                // Goes from the oldest context letter to the newest, so at order 2 a text ending
                // in CG gives 1 * 4 + 2 = 6. The word must have at least `order` letters for the
                // first base to have a context.
                for (int j = chain.order; j >= 1; --j) {
                    context = context * 4 + text[text.size() - static_cast<std::size_t>(j)];
                }
                p *= chain.transition[static_cast<std::size_t>(context * 4 + base)];
                text.push_back(base);
            }
            // The first later start at which the word stands again.
            int first = 0;
            for (int start = every_pair ? d : 1; start + length <= static_cast<int>(text.size());
                 ++start) {
                bool same = true;
                for (int i = 0; i < length; ++i) {
                    same = same && text[static_cast<std::size_t>(start + i)] == code_of(word[i]);
                }
                if (same) {
                    first = start;
                    break;
                }
            }
            if (first == d) probability[static_cast<std::size_t>(d)] += p;
        }
    }
    return probability;
}

std::vector<std::uint8_t> markov_genome(const reference_chain& chain, std::int64_t length,
                                        std::mt19937_64& random) {
    std::vector<std::uint8_t> codes;
    codes.reserve(static_cast<std::size_t>(length));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    int contexts = 1;
    for (int i = 0; i < chain.order; ++i) contexts *= 4;
    int context = 0;
    for (std::int64_t i = 0; i < length; ++i) {
        int base = 0;
        if (i < chain.order) {
            base = static_cast<int>(random() % 4);
        } else {
            double u = uniform(random);
            // Subtracts the row's probabilities until u turns negative: with 0.1, 0.2, 0.3, 0.4
            // and u = 0.25, base 1 is chosen. Base 3 is taken without a test, so rounding in the
            // row's sum cannot lead past the table.
            for (base = 0; base < 3; ++base) {
                u -= chain.transition[static_cast<std::size_t>(context * 4 + base)];
                if (u < 0) break;
            }
        }
        codes.push_back(static_cast<std::uint8_t>(base));
        // The remainder drops the oldest base: at order 2, context 6 (CG) followed by 3 gives 27 %
        // 16 = 11 (GT).
        if (chain.order > 0) context = (context * 4 + base) % contexts;
    }
    return codes;
}

}  // namespace keydist

namespace keydist {

reference_passage walked_first_passage(const reference_chain& chain, const std::string& word,
                                       double smallest) {
    const int length = static_cast<int>(word.size());
    int states = 1;  // texts of length - 1 letters
    for (int i = 0; i + 1 < length; ++i) states *= 4;
    std::vector<int> letters;
    for (const char letter : word) letters.push_back(code_of(letter));
    int start = 0;
    // Leaves out the first letter, since the state holds one letter less than the word. For CGT
    // there are 16 states, the start is 2 * 4 + 3 = 11 and the whole word is 27.
    for (int i = 1; i < length; ++i) start = start * 4 + letters[static_cast<std::size_t>(i)];
    int whole = 0;
    for (const int letter : letters) whole = whole * 4 + letter;
    int contexts = 1;
    for (int i = 0; i < chain.order; ++i) contexts *= 4;
    std::vector<double> mass(static_cast<std::size_t>(states), 0.0);
    mass[static_cast<std::size_t>(start)] = 1;
    reference_passage passage;
    // Distance 0 is the occurrence itself, with no return yet, so both lists can be indexed by d.
    passage.probability.push_back(0);
    passage.survival.push_back(1);
    std::vector<double> next(mass.size());
    // The limit on entries ends the walk even when survival never falls below `smallest`.
    while (passage.survival.back() >= smallest && passage.survival.size() < 2'000'000) {
        std::fill(next.begin(), next.end(), 0.0);
        double hit = 0;
        for (int text = 0; text < states; ++text) {
            const double m = mass[static_cast<std::size_t>(text)];
            if (m == 0) continue;
            // The chain's context: the last `order` letters (the word is at least that long).
            const int context = text % contexts;
            for (int base = 0; base < 4; ++base) {
                const double p = m * chain.transition[static_cast<std::size_t>(context * 4 + base)];
                const int read = text * 4 + base;  // the last `length` letters
                if (read == whole) {
                    // Mass that completes the word is not carried on, so later hits are first
                    // returns only.
                    hit += p;
                } else {
                    next[static_cast<std::size_t>(read % states)] += p;
                }
            }
        }
        mass.swap(next);
        // Summed from the remaining mass rather than as 1 minus the hits, which would lose
        // survivals far below 1e-16 to rounding.
        double left = 0;
        for (const double m : mass) left += m;
        passage.probability.push_back(hit);
        passage.survival.push_back(left);
    }
    return passage;
}

std::vector<double> rescaled_reference(const reference_chain& chain, const std::string& word,
                                       double mean_gap, int max_distance) {
    // Far enough that what lies beyond adds nothing to the mean for exponents of 1/4 or more.
    const reference_passage passage = walked_first_passage(chain, word, 1e-64);
    const int length = static_cast<int>(word.size());
    // P'(d), S'(d) and h'(d) for as long as the chain's walk went, hazards rescaled from `from`.
    std::vector<double> probability;
    std::vector<double> survival;
    std::vector<double> hazards;
    // Rebuilds all three lists from the unscaled walk, so repeated calls do not compound. Hazards
    // before `from` stay as they are; from there on an exponent of 0.5 turns 0.19 into 1 -
    // sqrt(0.81) = 0.1.
    const auto rescale = [&](int from, double exponent) {
        probability.assign(1, 0.0);
        survival.assign(1, 1.0);
        hazards.assign(1, 0.0);
        for (std::size_t d = 1; d < passage.probability.size(); ++d) {
            const double before = passage.survival[d - 1];
            double hazard = before > 0 ? passage.probability[d] / before : 0;
            if (static_cast<int>(d) >= from) hazard = 1 - std::pow(1 - hazard, exponent);
            // Has to come before the new survival is pushed, as it needs the survival up to d - 1.
            probability.push_back(survival.back() * hazard);
            survival.push_back(survival.back() * (1 - hazard));
            hazards.push_back(hazard);
        }
    };
    const auto solve = [&](int from) {
        double low = 1e-3;  // the mean falls as the exponent grows
        double high = 1e3;
        for (int step = 0; step < 64; ++step) {
            // The geometric middle suits a range of six powers of ten; the first try is exponent
            // 1, the chain unchanged.
            const double middle = std::sqrt(low * high);
            rescale(from, middle);
            double mean = 0;
            // The mean of a whole-number return time equals the sum of its survivals from distance
            // 0.
            for (const double s : survival) mean += s;
            (mean > mean_gap ? low : high) = middle;
        }
        // The last trial used an earlier middle, so the lists are rebuilt for the final exponent.
        rescale(from, std::sqrt(low * high));
    };
    solve(length);
    // A key-string that overlaps itself and would need a hazard above 1/2 beyond its overlaps
    // has its overlaps rescaled too.
    bool overlaps = false;
    for (int d = 1; d < length; ++d) overlaps = overlaps || passage.probability[d] > 0;
    double largest = 0;
    for (std::size_t d = static_cast<std::size_t>(length); d < hazards.size(); ++d) {
        if (passage.survival[d - 1] > 0) largest = std::max(largest, hazards[d]);
    }
    // Replaces the first solution entirely, with a new exponent applied from distance 1.
    if (overlaps && largest > 0.5) solve(1);
    // Distances beyond the end of the walk keep probability 0.
    std::vector<double> result(static_cast<std::size_t>(max_distance) + 1, 0.0);
    for (int d = 1; d <= max_distance && d < static_cast<int>(probability.size()); ++d) {
        result[static_cast<std::size_t>(d)] = probability[static_cast<std::size_t>(d)];
    }
    return result;
}

std::vector<double> renewal_reference(const std::vector<double>& gap) {
    std::vector<double> renewal(gap.size(), 0.0);
    // Needed during the sum so that j = d contributes gap[d] itself, and cleared afterwards. Gaps
    // P(1) = 0.25 and P(2) = 0 give u(1) = 0.25 and u(2) = 0.25 * 0.25 = 0.0625. The gap list must
    // have at least one entry.
    renewal[0] = 1;
    for (std::size_t d = 1; d < renewal.size(); ++d) {
        for (std::size_t j = 1; j <= d; ++j) renewal[d] += gap[j] * renewal[d - j];
    }
    renewal[0] = 0;
    return renewal;
}

}  // namespace keydist
