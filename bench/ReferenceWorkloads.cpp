/*
 * Defines the workload tables, pairing a function that makes an input with the operation to run on
 * it and its floor. Nothing is built until a caller picks n and count and calls make; the
 * resulting ReferenceInput then serves both Run and the floor.
 */
#include "ReferenceWorkloads.h"

#include <utility>

#include "Floor.h"

namespace VornelinkBench {

namespace {

// The second list and the resolution stay empty, which suits KindA and KindC because Run passes
// them only the first list.
ReferenceInput OneList(ObjectRefList refs) {
  ReferenceInput input;
  input.first = std::move(refs);
  return input;
}

// n Occurrence2 references, half in each list, over count products, all of
// which the web application resolves.
ReferenceInput SelectionInput(std::size_t n, std::size_t count) {
  // Subtracting n / 2 below keeps the total at n when n is odd: 5 gives lists of 2 and 3.
  const std::vector<std::string>& products = Products(count);
  return ReferenceInput{Occurrence2Refs(n / 2, products, 4), Occurrence2Refs(n - n / 2, products, 5),
                        Resolve(products)};
}

std::size_t SelectionFloor(const ReferenceInput& input) { return FloorSelection(input.first, input.second); }

}  // namespace

const std::vector<ReferenceWorkload> SIZED_WORKLOADS = {
    {"KindA_Uid", Operation::KindA, [](std::size_t n, std::size_t) { return OneList(UidRefs(n, 1)); },
     [](const ReferenceInput& input) { return FloorUid(input.first); }},
    {"KindC_Occurrence", Operation::KindC,
     [](std::size_t n, std::size_t count) { return OneList(OccurrenceRefs(n, Products(count), 2)); },
     [](const ReferenceInput& input) { return FloorOccurrence(input.first); }},
    {"KindC_Occurrence2", Operation::KindC,
     [](std::size_t n, std::size_t count) { return OneList(Occurrence2Refs(n, Products(count), 3)); },
     [](const ReferenceInput& input) { return FloorOccurrence2(input.first); }},
    {"Selection_Occurrence2", Operation::Selection, &SelectionInput, &SelectionFloor},
    {"KindC_Mixed", Operation::KindC,
     [](std::size_t n, std::size_t count) { return OneList(MixedRefs(n, Products(count), 6)); },
     [](const ReferenceInput& input) { return FloorMixed(input.first); }},
};

// Takes the same input and floor as Selection_Occurrence2; only the count its caller passes sets
// it apart.
const ReferenceWorkload PRODUCT_CURVE = {"Selection_Products", Operation::Selection, &SelectionInput, &SelectionFloor};

}  // namespace VornelinkBench
