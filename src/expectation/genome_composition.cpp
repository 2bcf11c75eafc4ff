/*
 * Tallies key-strings, the base following each context, and the lengths of N-free stretches, then
 * derives a Markov chain and the room for each distance from these tallies. gather_composition
 * feeds blocks through composition_add and closes stretches with composition_break;
 * composition_init must have sized the arrays first. The rolling bases and the open stretch live
 * in the composition between calls, so a stretch may span blocks. A stretch's length is tallied
 * only when it is closed, so positions_with_room needs a final composition_break.
 */
#include "expectation/genome_composition.h"

#include <algorithm>
#include <cmath>

namespace keydist {

namespace {
constexpr std::int32_t rolling_bases = 8;  // bases kept in `rolling`: K and order + 1 fit
}

void composition_init(genome_composition& composition, int key_length, int order,
                      std::int32_t max_distance) {
    composition.key_length = key_length;
    composition.order = order;
    composition.max_distance = max_distance;
    composition.key_counts.assign(static_cast<std::size_t>(key_count_for(key_length)), 0);
    // Indexed by order + 1 bases, the context's bases first and the base that follows in the
    // lowest two bits.
    composition.context_counts.assign(static_cast<std::size_t>(key_count_for(order + 1)), 0);
    composition.short_stretches.assign(static_cast<std::size_t>(max_distance) + 1, 0);
    composition.long_stretches = 0;
    composition.long_positions = 0;
    composition.rolling = 0;
    composition.valid = 0;
    composition.stretch_bases = 0;
}

void composition_break(genome_composition& composition) {
    // With K = 6, a stretch of 10 bases has 5 key-string positions. A stretch shorter than K gives
    // zero or less and is not tallied, so breaking twice in a row adds nothing.
    const std::int64_t positions = composition.stretch_bases - composition.key_length + 1;
    if (positions > composition.max_distance) {
        // A stretch this long has room at every distance in the window, so a count and a sum are
        // enough and its exact length need not be kept.
        ++composition.long_stretches;
        composition.long_positions += static_cast<std::uint64_t>(positions);
    } else if (positions > 0) {
        ++composition.short_stretches[static_cast<std::size_t>(positions)];
    }
    composition.rolling = 0;
    composition.valid = 0;
    composition.stretch_bases = 0;
}

void composition_add(genome_composition& composition, const base_code* codes, std::size_t size) {
    const std::uint32_t key_mask =
        static_cast<std::uint32_t>(key_count_for(composition.key_length) - 1);
    const std::uint32_t context_mask =
        static_cast<std::uint32_t>(key_count_for(composition.order + 1) - 1);
    const std::int32_t key_length = composition.key_length;
    const std::int32_t context_length = composition.order + 1;
    std::uint64_t* const keys = composition.key_counts.data();
    std::uint64_t* const contexts = composition.context_counts.data();
    std::uint32_t rolling = composition.rolling;
    std::int32_t valid = composition.valid;
    std::int64_t stretch_bases = composition.stretch_bases;
    for (std::size_t i = 0; i < size; ++i) {
        const base_code code = codes[i];
        if (code > code_t) {
            // composition_break reads the length from the composition, so the local copy must be
            // stored first; the locals are then cleared because the break resets only the fields.
            composition.stretch_bases = stretch_bases;
            composition_break(composition);
            rolling = 0;
            valid = 0;
            stretch_bases = 0;
            continue;
        }
        rolling = (rolling << 2) | code;
        ++stretch_bases;
        // The cap stops the counter from growing with the stretch, and the two tests below still
        // work as long as neither length exceeds it.
        if (valid < rolling_bases) ++valid;
        if (valid >= context_length) ++contexts[rolling & context_mask];
        if (valid >= key_length) ++keys[rolling & key_mask];
    }
    composition.rolling = rolling;
    composition.valid = valid;
    composition.stretch_bases = stretch_bases;
}

bool gather_composition(genome_reader& reader, bool split_records, genome_composition& composition,
                        std::string& error) {
    int status;
    while ((status = genome_reader_next(reader)) > 0) {
        const base_code* const codes = reader.codes.data();
        std::size_t done = 0;
        if (split_records) {
            for (const std::size_t start : reader.record_starts) {
                // Offsets must ascend within the block, or the unsigned size wraps. A start at 0
                // adds no codes but still closes the stretch carried over from the block before.
                composition_add(composition, codes + done, start - done);
                composition_break(composition);
                done = start;
            }
        }
        composition_add(composition, codes + done, reader.codes.size() - done);
    }
    // Closes the last stretch, also after a read error, when the tallies cover only what was read.
    composition_break(composition);
    if (status < 0) {
        error = reader.error;
        return false;
    }
    return true;
}

std::vector<double> positions_with_room(const genome_composition& composition) {
    const std::size_t window = static_cast<std::size_t>(composition.max_distance) + 1;
    std::vector<double> room(window, 0);
    // Stretches with more than d positions, and their positions, as d falls from the top.
    double stretches_above = static_cast<double>(composition.long_stretches);
    double positions_above = static_cast<double>(composition.long_positions);
    for (std::size_t d = window; d-- > 0;) {
        // Sums n - d over the stretches with n > d positions. For stretches of 5 and 3 positions,
        // d = 2 gives 8 - 2 * 2 = 4, which is 3 + 1.
        room[d] = positions_above - static_cast<double>(d) * stretches_above;
        const double count = static_cast<double>(composition.short_stretches[d]);
        if (d > 0) {
            // Added only after room[d] is set: a stretch of exactly d positions has no room at d,
            // but has some from d - 1 down.
            stretches_above += count;
            positions_above += count * static_cast<double>(d);
        }
    }
    return room;
}

markov_chain fit_markov_chain(const genome_composition& composition) {
    markov_chain chain;
    chain.order = composition.order;
    const std::size_t contexts = static_cast<std::size_t>(key_count_for(chain.order));
    chain.transition.assign(contexts * 4, 0);
    // Base composition, for contexts the genome never shows.
    double bases[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < composition.context_counts.size(); ++i) {
        bases[i & 3] += static_cast<double>(composition.context_counts[i]);
    }
    const double all = bases[0] + bases[1] + bases[2] + bases[3];
    // With no bases counted at all, the shares fall back to a uniform 0.25.
    for (double& share : bases) share = all > 0 ? share / all : 0.25;
    for (std::size_t context = 0; context < contexts; ++context) {
        double row = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            row += static_cast<double>(composition.context_counts[context * 4 + b]);
        }
        for (std::size_t b = 0; b < 4; ++b) {
            chain.transition[context * 4 + b] =
                row > 0 ? static_cast<double>(composition.context_counts[context * 4 + b]) / row
                        : bases[b];
        }
    }
    return chain;
}

// Power iteration: starts from equal shares and pushes them through the transitions until they
// stop changing.
std::vector<double> stationary_contexts(const markov_chain& chain) {
    const std::size_t contexts = static_cast<std::size_t>(key_count_for(chain.order));
    const std::size_t mask = contexts - 1;
    std::vector<double> share(contexts, 1.0 / static_cast<double>(contexts));
    std::vector<double> next(contexts);
    for (int round = 0; round < 10000; ++round) {
        std::fill(next.begin(), next.end(), 0.0);
        for (std::size_t context = 0; context < contexts; ++context) {
            for (std::size_t b = 0; b < 4; ++b) {
                // The oldest base drops out under the mask: at order 2 (mask 15), context 6
                // followed by base 3 gives 27 & 15 = 11.
                next[((context << 2) | b) & mask] +=
                    share[context] * chain.transition[context * 4 + b];
            }
        }
        double change = 0;
        for (std::size_t context = 0; context < contexts; ++context) {
            change = std::max(change, std::fabs(next[context] - share[context]));
        }
        share.swap(next);
        // If the largest change never gets this small, the shares of the last round are returned.
        if (change < 1e-15) break;
    }
    return share;
}

}  // namespace keydist
