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

// `length` base codes (0 to 3) drawn from `chain`, the first `order` bases uniformly.
std::vector<std::uint8_t> markov_genome(const reference_chain& chain, std::int64_t length,
                                        std::mt19937_64& random);

}  // namespace keydist
