// Families of periods checked against the key-strings that make them.
//
// Arithmetic alone puts any period that lies at a multiple of a shorter one into its family:
// an independent 120-base array beside a 40-base one, or a dispersed repeat at 1515 bases in a
// genome with a codon rhythm of 3. A period P belongs to the family of B only when the
// key-strings whose counts make P's excess are largely those that make B's: each key-string's
// own spectrum says how much of each peak it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "counting/recurrence_counter.h"
#include "periods/period_calling.h"

namespace keydist {

// A period joins a family when at least this share of its excess comes from key-strings that
// stand out in the family (see key_profile_overlap).
constexpr double family_key_share = 0.5;

// How much of `period`'s excess comes from the key-strings that make `base`'s: the sum of a_w
// over the key-strings w that stand out at `base` (b_w > 0), a_w the share of w in the excess
// counts of `period`'s peak and b_w its share in those of `base` (its peak, and for a rhythm the
// teeth of its comb within 12 periods of `period` too, `period`'s own distances left out). A
// key-string's excess at a peak is its counts there less its own mean count in the distances
// beside it (2 to 7 away either side, none below K + 2 unless the peak is) times the peak's
// width; it stands out when that excess is at least 3 counts and 3 times the square root of what
// it is compared with. 0 to 1; 0 when no
// key-string stands out at either.
// With `variants` = 1, b_w is the largest share among w and the key-strings one base away from
// it: the key-strings that recur only a whole higher-order unit apart are those where the unit's
// monomers differ, one base away from the monomers' own.
double key_profile_overlap(const recurrence_table& table, const called_period& base,
                           const called_period& period, int variants = 0);

// Re-sorts `periods` (of the spectrum of all key-strings of `table`) into families by their
// key-strings, from the shortest period up. A period in the family of a fundamental called as a
// rhythm stays there (a rhythm's excess is spread too thinly over key-strings to compare). Any
// other period at a multiple m x B (m >= 2) of a shorter
// fundamental or higher-order B (within a base either side when B is 8 or longer, exactly
// otherwise) whose key_profile_overlap with B, or with a member of B's family between the two,
// reaches family_key_share joins B's family (for a higher-order period, with the key-strings one
// base away counted as B's) (kept
// as higher_order when it was one, else a harmonic), the largest such B first; any other period
// is a fundamental. The order of `periods` is kept.
void group_families_by_key_strings(const recurrence_table& table,
                                   std::vector<called_period>& periods);

}  // namespace keydist
