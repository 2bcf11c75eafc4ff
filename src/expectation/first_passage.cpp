#include "expectation/first_passage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace keydist {

namespace {

// The automaton state reached from prefix length `state` (0 .. K) on `base`.
int next_prefix(const int* letters, const int* failure, int key_length, int state, int base) {
    if (state == key_length) state = failure[key_length - 1];
    while (true) {
        if (letters[state] == base) return state + 1;
        if (state == 0) return 0;
        state = failure[state - 1];
    }
}

// One state of the product automaton: its outgoing transitions, merged by target.
struct product_state {
    int prefix = 0;
    std::uint32_t context = 0;
    double absorbed = 0;  // probability of completing an occurrence from here in one base
    int first_edge = 0;
    int edge_count = 0;
};

// How far a walk went: probability[d] (and survival[d]) are filled for d = 0 .. last, and
// beyond `last` both shrink by `factor` per base (0 once no mass is left).
struct walk_end {
    std::int32_t last = 0;
    double factor = 0;
};

// Walks the product automaton up to `limit` bases, stopping early once its state distribution
// has settled into its slowest decay at a distance of at least `at_least`. Appends to
// `probability` and `survival` (both given holding d = 0).
walk_end walk_first_passage(const markov_chain& chain, key_index key, int key_length,
                            std::int32_t limit, std::int32_t at_least, bool every_pair,
                            std::vector<double>& probability, std::vector<double>& survival) {
    const int order = chain.order;
    const std::uint32_t context_count = static_cast<std::uint32_t>(key_count_for(order));
    const std::uint32_t context_mask = context_count - 1;

    int letters[max_key_length + 1];
    for (int i = 0; i < key_length; ++i) {
        letters[i] = static_cast<int>((key >> (2 * (key_length - 1 - i))) & 3);
    }
    letters[key_length] = -1;
    int failure[max_key_length];  // failure[i]: longest proper border of the first i + 1 letters
    failure[0] = 0;
    for (int i = 1; i < key_length; ++i) {
        int border = failure[i - 1];
        while (border > 0 && letters[i] != letters[border]) border = failure[border - 1];
        failure[i] = letters[i] == letters[border] ? border + 1 : 0;
    }

    // States reachable from "an occurrence just ended", found breadth first.
    std::vector<int> index_of(static_cast<std::size_t>(key_length + 1) * context_count, -1);
    std::vector<product_state> states;
    std::vector<int> edge_target;
    std::vector<double> edge_probability;
    const auto state_index = [&](int prefix, std::uint32_t context) {
        int& slot = index_of[static_cast<std::size_t>(prefix) * context_count + context];
        if (slot < 0) {
            slot = static_cast<int>(states.size());
            product_state state;
            state.prefix = prefix;
            state.context = context;
            states.push_back(state);
        }
        return slot;
    };
    state_index(key_length, static_cast<std::uint32_t>(key) & context_mask);
    for (std::size_t s = 0; s < states.size(); ++s) {
        const int prefix = states[s].prefix;
        const std::uint32_t context = states[s].context;
        int targets[4];
        double shares[4];
        int edges = 0;
        double absorbed = 0;
        for (int base = 0; base < 4; ++base) {
            const double p = chain.transition[static_cast<std::size_t>(context) * 4 +
                                              static_cast<std::size_t>(base)];
            if (p == 0) continue;
            const int next = next_prefix(letters, failure, key_length, prefix, base);
            if (next == key_length) {
                absorbed += p;
                continue;
            }
            const int target = state_index(
                next, ((context << 2) | static_cast<std::uint32_t>(base)) & context_mask);
            int e = 0;
            while (e < edges && targets[e] != target) ++e;
            if (e == edges) {
                targets[edges] = target;
                shares[edges++] = 0;
            }
            shares[e] += p;
        }
        states[s].absorbed = absorbed;
        states[s].first_edge = static_cast<int>(edge_target.size());
        states[s].edge_count = edges;
        for (int e = 0; e < edges; ++e) {
            edge_target.push_back(targets[e]);
            edge_probability.push_back(shares[e]);
        }
    }

    const std::size_t count = states.size();
    std::vector<double> mass(count, 0.0);
    std::vector<double> next_mass(count, 0.0);
    mass[0] = 1.0;
    const std::int32_t check_every = 16;
    walk_end end;
    for (std::int32_t d = 1; d <= limit; ++d) {
        std::fill(next_mass.begin(), next_mass.end(), 0.0);
        double hit = 0;
        for (std::size_t s = 0; s < count; ++s) {
            const double m = mass[s];
            if (m == 0) continue;
            const product_state& state = states[s];
            hit += m * state.absorbed;
            for (int e = state.first_edge; e < state.first_edge + state.edge_count; ++e) {
                next_mass[static_cast<std::size_t>(edge_target[static_cast<std::size_t>(e)])] +=
                    m * edge_probability[static_cast<std::size_t>(e)];
            }
        }
        probability.push_back(hit);
        double left = 0;
        for (std::size_t s = 0; s < count; ++s) left += next_mass[s];
        survival.push_back(left);
        end.last = d;
        // Counting every pair, the walk goes on from the occurrence just completed: state K with
        // the key-string's own last bases as context, which is state 0.
        if (every_pair) next_mass[0] += hit;
        if (left == 0 && !every_pair) return end;
        // Once the mass is an eigenvector of the transitions (to rounding), every later step
        // scales it by the same factor, and so the first-passage probabilities too.
        if (d % check_every == 0 && d > key_length && d >= at_least) {
            double before = 0;
            double after = 0;
            for (std::size_t s = 0; s < count; ++s) {
                before += mass[s];
                after += next_mass[s];
            }
            bool settled = before > 0 && after > 0;
            const double factor = settled ? after / before : 0;
            double largest = 0;
            for (std::size_t s = 0; s < count; ++s) largest = std::max(largest, next_mass[s]);
            for (std::size_t s = 0; s < count && settled; ++s) {
                settled = std::fabs(next_mass[s] - factor * mass[s]) <= 1e-14 * largest;
            }
            if (settled) {
                end.factor = factor;
                return end;
            }
            if (after == 0) return end;
        }
        mass.swap(next_mass);
    }
    // Cut at the limit before settling: continued at the last step's rate.
    const double before = survival.size() > 1 ? survival[survival.size() - 2] : 0;
    end.factor = before > 0 ? survival.back() / before : 0;
    return end;
}

}  // namespace

void first_passage_probabilities(const markov_chain& chain, key_index key, int key_length,
                                 std::int32_t max_distance, std::vector<double>& probability,
                                 bool every_pair) {
    probability.assign(1, 0.0);
    std::vector<double> survival(1, 1.0);
    const walk_end end = walk_first_passage(chain, key, key_length, max_distance, 0, every_pair,
                                            probability, survival);
    probability.resize(static_cast<std::size_t>(max_distance) + 1, 0.0);
    for (std::int32_t d = end.last + 1; d <= max_distance; ++d) {
        probability[static_cast<std::size_t>(d)] =
            probability[static_cast<std::size_t>(d - 1)] * end.factor;
    }
}

void first_passage_curve_of(const markov_chain& chain, key_index key, int key_length,
                            std::int32_t at_least, first_passage_curve& curve) {
    curve.probability.assign(1, 0.0);
    curve.survival.assign(1, 1.0);
    const walk_end end = walk_first_passage(chain, key, key_length, at_least + curve_walk_beyond,
                                            at_least, false, curve.probability, curve.survival);
    curve.tail_factor = end.factor;
}

}  // namespace keydist
