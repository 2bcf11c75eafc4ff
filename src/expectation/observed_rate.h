// A key-string's return time at the rate it is observed at, rather than at the rate the chain
// predicts for it.
//
// The chain's first-passage distribution P(d) is read as a hazard, h(d) = P(d) / S(d - 1) with
// S(d) the chance of no return by d. Where two occurrences would overlap (d < K) the hazard is
// the chain's: it is fixed by the key-string's own letters. From d = K on, where occurrences
// stand apart, it becomes h'(d) = 1 - (1 - h(d))^g, so that the survival beyond K - 1 is the
// chain's raised to the power g:
//
//     S'(d) = S(d)                                   for d <= K - 1
//     S'(d) = S(K - 1) * (S(d) / S(K - 1))^g          for d >= K - 1
//
// and g is the one exponent for which the mean return time, the sum of S'(d) over d >= 0,
// equals the observed mean spacing: key-string positions / occurrences. With g = 1 this is the
// chain itself (whose mean return time is 1 / its rate), so a key-string as common as the chain
// says keeps the chain's expectation; one six times as common returns about six times sooner
// at every distance beyond its overlaps, with the chain's shape.
#pragma once

#include <cstdint>
#include <vector>

#include "expectation/first_passage.h"

namespace keydist {

// How a return time is rescaled: hazards from distance `from` on (K, or 1) raised as above to
// the power `exponent`.
struct rate_rescaling {
    double exponent = 1;
    int from = 1;
};

// The rescaling that gives `curve` (of a key-string of `key_length` bases) the mean return time
// `mean_gap`: from K on, unless that would bring some hazard beyond K above 1/2 for a key-string
// that overlaps itself. Such a key-string recurs so densely that it must be standing in runs of
// itself far longer than the chain's overlaps allow (poly-A stretches for AAAAAA); its overlaps
// are then rescaled too (from distance 1), rather than piling its return time onto the first
// distances beyond K and none further. The exponent is 1 when the curve cannot be rescaled (no
// mass left, or a tail that never decays), and very large when the mean asked for is shorter
// than any exponent can give.
rate_rescaling observed_rate_rescaling(const first_passage_curve& curve, int key_length,
                                       double mean_gap);

// The mean return time of `curve` rescaled (the sum of S'(d) over d >= 0).
double rescaled_mean_gap(const first_passage_curve& curve, rate_rescaling rescaling);

// Fills probability[d], d = 0 .. max_distance, with the rescaled first-passage probability
// P'(d) = h'(d) S'(d - 1). With `every_pair`, instead the chance that the key-string begins d
// positions after an occurrence whatever lies between: the renewal sum
// u(d) = sum over j of P'(j) u(d - j), u(0) = 1.
void rescaled_first_passage(const first_passage_curve& curve, rate_rescaling rescaling,
                            std::int32_t max_distance, bool every_pair,
                            std::vector<double>& probability);

}  // namespace keydist
