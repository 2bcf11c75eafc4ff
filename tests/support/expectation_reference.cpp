#include "support/expectation_reference.h"

namespace keydist {

namespace {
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
            weight = floor + uniform(random);
            sum += weight;
        }
        for (const double weight : weights) chain.transition.push_back(weight / sum);
    }
    return chain;
}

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
            std::int64_t rest = number;
            double p = 1;
            for (int i = 0; i < d; ++i) {
                const int base = static_cast<int>(rest % 4);
                rest /= 4;
                int context = 0;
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
            for (base = 0; base < 3; ++base) {
                u -= chain.transition[static_cast<std::size_t>(context * 4 + base)];
                if (u < 0) break;
            }
        }
        codes.push_back(static_cast<std::uint8_t>(base));
        if (chain.order > 0) context = (context * 4 + base) % contexts;
    }
    return codes;
}

}  // namespace keydist
