#pragma once

// The workloads of references, as one table: how each input is made, the
// operation called on it and its floor. The benchmarks run them at their
// sizes; the peers' agreement test runs them small.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Payloads.h"

namespace VornelinkBench {

// The input of a workload of references: the references of the call (the
// first list of a selection change), the second list of a selection change,
// and what the web application resolves.
struct ReferenceInput {
  ObjectRefList first;
  ObjectRefList second;
  std::map<std::string, std::string> resolution;
};

// The operations the workloads of references call.
enum class Operation { KindA, KindC, Selection };

// Calls operation with the input's lists, on the plug-in's factory and on
// the peer pipelines alike.
template <class Factory, class Providers>
void Run(Factory& factory, Operation operation, const ReferenceInput& input, Providers& providers) {
  switch (operation) {
    case Operation::KindA:
      factory.CreateKindAEvents(input.first, providers);
      return;
    case Operation::KindC:
      factory.CreateKindCEvents(input.first, providers);
      return;
    case Operation::Selection:
      factory.CreateSelectionEvents(input.first, input.second, providers);
      return;
  }
}

// A workload of references: how its input of n references over count
// products is made, the operation its subjects call, and its floor.
struct ReferenceWorkload {
  const char* name;
  Operation operation;
  ReferenceInput (*make)(std::size_t n, std::size_t count);
  std::size_t (*floor)(const ReferenceInput& input);
};

// Workloads 1, 2 (both generations), 3 and 5, each run over PRODUCT_COUNT
// products.
extern const std::vector<ReferenceWorkload> SIZED_WORKLOADS;
inline constexpr std::size_t PRODUCT_COUNT = 10;

// Workload 4: a selection change over a growing number of products.
extern const ReferenceWorkload PRODUCT_CURVE;

}  // namespace VornelinkBench
