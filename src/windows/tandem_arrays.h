// Tandem arrays along each record, to the base, from every position's nearest recurrence.
//
// The caller runs its own key-string scan (key-strings of `key_length` bases, 8 by default, a
// length of its own whatever the run counts) beside the counter. Inside a tandem array of unit
// P nearly every key-string recurs P bases back (P +- 1 or 2 across a single-base indel). For
// each distance q the caller follows a run of positions that recur at q (within the indel
// slack): a run lives while its supporting positions lie at most `array_gap` bases apart. A run
// of `array_min_support` positions or more becomes a seed: period q, the array roughly from its
// first support minus q to its last support's key-string end.
//
// Seeds that overlap are settled once no later seed can overlap them: the best supported one
// wins (the unit rather than its multiples, which fewer positions support). Its edges are then
// found base by base: each copy is compared with the one before (or after, at the start),
// following the copies through indels, and the array ends where the matches stop paying for the
// mismatches (+1 a match, -2 otherwise, a drop of 5 stops; across an indel that no key-string
// shows, the stretch goes on a base or two longer or shorter when that gains 5). An array whose
// next piece (same unit within the slack, at most two units on, the bases between matching one
// copy back with no stretch of 60 more mismatches than matches) comes from a later seed is
// joined to it. A last pass follows the copies through indels (the lag of each position is the
// distance at which its key-string recurs, when that is near the period) and yields the identity
// between adjacent copies, a score (2 per base of the first copy and per later base matching the
// base one copy before, -3 per other base; a higher-order repeat is scored as copies of the
// repeat) and a first consensus, counted again (units of 16 or more) with each base anchored on
// the consensus's own key-strings. A shorter unit whose copies are about as alike as the seed's
// (a half, a third, or a share of the period that half of the consensus matches one period on)
// means the seed was a multiple; a looser likeness (monomers of a higher-order repeat) makes the
// shorter one the period and the seed's period `higher_order`. An array of a monomer whose copies
// match far better some whole number of monomers on gets that as its higher order as well.
//
// Arrays need at least 1.8 copies and a score of 50; under 3 copies, copies 80 % alike in the
// best alignment of the array with itself one period on. They are handed over in genome order,
// never spanning two records, never overlapping. Memory: a ring of the last 2 Mi bases with
// their recurrence distances, and one run per distance; arrays longer than the ring keep the
// edges of their seed on the far side and their statistics from what the ring still holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/base_codes.h"
#include "windows/array_runs.h"
#include "windows/rotation_shares.h"

namespace keydist {

struct tandem_array {
    std::uint64_t record = 0;       // ordinal of the record in the genome, from 0
    std::int64_t start = 0;         // in the record, 0-based: the first copy's first base
    std::int64_t end = 0;           // exclusive: after the last copy's last base
    std::int32_t period = 0;        // bases of the unit
    std::int32_t higher_order = 0;  // the higher-order repeat's period, 0 when none
    std::int64_t score = 0;         // see above
    double identity = 0;            // percent of bases matching the base one copy before
    std::string consensus;          // the unit's majority bases, from the array's start
};

constexpr int array_key_length = 8;
constexpr std::int64_t array_min_score = 50;
constexpr double array_min_copies = 1.8;
constexpr std::int32_t array_micro_unit = 6;
constexpr std::int32_t array_micro_mismatch = 3;

struct tandem_array_caller {
    // The key-string scan (the fields scan_key_strings uses); positions count from the first
    // code fed, across records.
    std::int32_t key_length = array_key_length;
    std::int32_t max_distance = 0;  // the longest period
    std::uint32_t key_mask = 0;
    std::uint32_t rolling = 0;
    std::int32_t valid = 0;
    std::int64_t position = 0;
    std::int64_t run_start = 0;
    std::vector<std::int64_t> last_seen;
    std::int64_t record_origin = 0;
    std::uint64_t record = 0;

    void (*array_done)(void* context, const tandem_array& array) = nullptr;
    void* context = nullptr;

    // The last ring.size() codes and, per position, the distance at which its key-string
    // recurred (0: none within max_distance).
    std::vector<base_code> codes;
    std::vector<std::int32_t> lags;
    std::int64_t ring_mask = 0;

    array_runs runs;  // per distance, from the key-strings' recurrences
    using seed = array_seed;
    std::vector<seed> seeds;  // closed runs waiting to be settled
    std::vector<seed> ready;  // scratch: the seeds being settled
    // Units too short for key-strings to follow through their mutations (a changed base breaks
    // the key_length key-strings over it, longer than the unit): each base is compared with the
    // base one unit back, and the best-scoring stretch (+2 a match, -micro_mismatch otherwise)
    // becomes a seed when it scores enough.
    struct micro_run {
        std::int64_t first = 0;      // the first base of the stretch compared
        std::int64_t best_last = 0;  // the last base of its best-scoring part
        std::int32_t score = 0;
        std::int32_t best = 0;
    };
    std::vector<micro_run> micro;              // per unit 0 .. array_micro_unit
    std::vector<base_code> micro_bases;        // scratch: the bases compared
    std::vector<std::uint64_t> micro_matches;  // scratch: the same, a bit each
    std::int64_t next_sweep = 0;
    std::int64_t emitted_end = 0;          // end of the last array handed over (global position)
    std::vector<std::uint32_t> counts;     // scratch: bases per unit offset
    std::vector<std::int32_t> offsets;     // scratch: unit offset of the last positions
    std::vector<std::uint32_t> words[2];   // scratch: the consensus's bases and words of four
    rotation_shares rotations;             // scratch: the words' shares a shift on
    std::vector<std::uint32_t> lag_tally;  // scratch: an array's positions per recurrence distance
    // Scratch: per key-string, its offset in the consensus when it occurs there once (-1 none, -2
    // more), and the key-strings set.
    std::vector<std::int32_t> anchor_offsets;
    std::vector<std::uint32_t> anchor_words;
    // The last array refined, held back until the next one shows whether it continues it (a
    // piece of the same array whose seed came later).
    tandem_array held;
    bool holding = false;
    tandem_array joined;  // scratch: the held array joined with the next piece
};

// Prepares a caller for periods up to `max_period` bases.
void tandem_array_caller_start(tandem_array_caller& caller, std::int32_t max_period,
                               int key_length = array_key_length);

// Feeds the next `size` codes of the current record; finished arrays go to array_done.
void tandem_array_caller_feed(tandem_array_caller& caller, const base_code* codes,
                              std::size_t size);

// Ends the current record: hands over its last arrays; the next code starts the next record.
void tandem_array_caller_end_record(tandem_array_caller& caller);

// The feed's step for the short units: each base of `codes` (`size` of them, the first at
// position `from`) compared with the base one unit back, for every unit of 1 to
// array_micro_unit bases; stretches that score enough go to caller.seeds. Each starts at a
// match and ends when its score falls to 0 or well below its best.
void tandem_array_follow_micro_units(tandem_array_caller& caller, const base_code* codes,
                                     std::size_t size, std::int64_t from);

}  // namespace keydist
