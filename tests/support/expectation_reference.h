// Slow, literal references for the expected counts: the first-passage distribution of a word by
// enumerating every continuation after an occurrence, and genomes drawn from Markov chains.
// They follow the definitions step by step and share no code with the product.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace keydist {

// A chain of order 0 to 2: transition[context * 4 + base], context the last `order` bases
// read as a base-4 number, first most significant.
struct reference_chain {
    int order = 0;
    std::vector<double> transition;
};

// A chain whose rows are drawn at random (every probability at least `floor`).
reference_chain random_reference_chain(int order, std::mt19937_64& random, double floor = 0.05);

// P(d) for d = 0 .. max_distance by enumerating every continuation of d bases after `word`
// (letters ACGT) and checking where the word next begins (with `every_pair`: whether it begins
// at d at all). 4^max_distance continuations.
std::vector<double> enumerated_first_passage(const reference_chain& chain, const std::string& word,
                                             int max_distance, bool every_pair = false);

// The first passage of `word` by a literal walk over the last bases read: the state is the text's
// last |word| - 1 letters (starting as the word's own), every base is drawn from the chain and
// the walk stops when the last |word| letters spell the word. probability[d] and survival[d]
// (no return by d) for d = 0 .. until survival falls below `smallest`.
struct reference_passage {
    std::vector<double> probability;
    std::vector<double> survival;
};
reference_passage walked_first_passage(const reference_chain& chain, const std::string& word,
                                       double smallest = 1e-19);

// The return time of `word` rescaled to a mean of `mean_gap`, term by term from the
// definition: h(d) = P(d) / S(d - 1); for d >= |word|, h'(d) = 1 - (1 - h(d))^g; then
// S'(d) = S'(d - 1) (1 - h'(d)) and P'(d) = S'(d - 1) h'(d), with g found by bisection so that
// the sum of S'(d) over d >= 0 is `mean_gap` (the walk run until S' is negligible); if the word
// overlaps itself (P(d) > 0 for some d < |word|) and some h'(d), d >= |word|, exceeds 1/2, the
// same from d = 1 on. Returns P'(d) for d = 0 .. max_distance.
std::vector<double> rescaled_reference(const reference_chain& chain, const std::string& word,
                                       double mean_gap, int max_distance);

// The chance of an occurrence at d whatever lies between, from gap probabilities P(d): the
// renewal sum u(d) = sum over j = 1 .. d of P(j) u(d - j), u(0) = 1 (returned as 0).
std::vector<double> renewal_reference(const std::vector<double>& gap);

// `length` base codes (0 to 3) drawn from `chain`, the first `order` bases uniformly.
std::vector<std::uint8_t> markov_genome(const reference_chain& chain, std::int64_t length,
                                        std::mt19937_64& random);

}  // namespace keydist
