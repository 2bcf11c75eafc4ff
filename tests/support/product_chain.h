// The product's chain with the transitions of a reference chain, so that the product's
// expectations and the slow references are computed for one and the same chain.
#pragma once

#include "expectation/genome_composition.h"
#include "support/expectation_reference.h"

namespace keydist {

inline markov_chain product_chain(const reference_chain& chain) {
    markov_chain result;
    result.order = chain.order;
    result.transition = chain.transition;
    return result;
}

}  // namespace keydist
