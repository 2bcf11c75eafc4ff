/*
 * Follows tandem repeats of short units with one running score per unit length, and emits a seed
 * when a run that scored well enough ends. Bases and runs live in `micro`, so a record can be fed
 * in pieces of any size; a run still open after the last code stays there and gives no seed yet.
 */
#include "support/micro_units_reference.h"

namespace keydist {

void reference_micro_follow(reference_micro& micro, const base_code* codes, std::size_t size,
                            std::int64_t from, std::int32_t key_length,
                            std::vector<array_seed>& seeds) {
    for (std::size_t i = 0; i < size; ++i) {
        micro.bases.push_back(codes[i]);
        const std::size_t at = micro.bases.size() - 1;
        const std::int64_t position = from + static_cast<std::int64_t>(i);
        for (std::int32_t unit = 1; unit <= array_micro_unit; ++unit) {
            tandem_array_caller::micro_run& run = micro.runs[static_cast<std::size_t>(unit)];
            const auto back = static_cast<std::size_t>(unit);
            // The first test keeps the look back inside the record, the second keeps codes above
            // code_t from ever matching.
            const bool match =
                at >= back && codes[i] <= code_t && codes[i] == micro.bases[at - back];
            if (run.score == 0 && !match) continue;
            if (run.score == 0) run.first = position;
            if (match) {
                run.score += 2;
                if (run.score > run.best) {
                    run.best = run.score;
                    run.best_last = position;
                }
                continue;
            }
            run.score -= array_micro_mismatch;
            // A mismatch does not end a run while its score is positive and at most three mismatch
            // penalties below its best.
            if (run.score > 0 && run.score >= run.best - 3 * array_micro_mismatch) continue;
            if (run.best >= array_min_score - 2 * unit) {
                const std::int32_t support = run.best / 2;
                // The seed ends at the last key that lies wholly within the best stretch: with
                // best_last 100 and keys of 11 bases, that key starts at 90.
                seeds.push_back(
                    {unit, run.first, run.best_last - key_length + 1, support, support, true});
            }
            run = tandem_array_caller::micro_run{};
        }
    }
}

}  // namespace keydist
