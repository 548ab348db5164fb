// Allocate/free pairs of 4-128 byte blocks: GAllocator against malloc/free,
// on one thread. Prints the time ratio of each pattern at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "GAllocator.h"
#include "RatioReporter.h"

namespace {

constexpr int kBatch = 256;

struct SystemHeap {
  static void* Alloc(unsigned size) { return std::malloc(size); }
  static void Free(void* block, unsigned) { std::free(block); }
};

struct Pooled {
  static void* Alloc(unsigned size) { return GAllocator::Get()->Alloc(size); }
  static void Free(void* block, unsigned size) { GAllocator::Get()->Free(block, size); }
};

// One block taken and given back at once, cycling through the sizes.
template <class Heap>
void PairBench(benchmark::State& state) {
  unsigned size = 4;
  for (auto _ : state) {
    void* block = Heap::Alloc(size);
    benchmark::DoNotOptimize(block);
    static_cast<char*>(block)[0] = 1;
    Heap::Free(block, size);
    size = size == 128 ? 4 : size + 4;
  }
  state.SetItemsProcessed(state.iterations());
}

// A batch of blocks of mixed sizes held together, then freed in another order.
template <class Heap>
void BatchBench(benchmark::State& state) {
  std::vector<void*> blocks(kBatch);
  std::vector<unsigned> sizes(kBatch);
  for (int i = 0; i < kBatch; ++i)
    sizes[i] = 4 + (i * 37 % 32) * 4;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = Heap::Alloc(sizes[i]);
      static_cast<char*>(blocks[i])[0] = 1;
    }
    benchmark::ClobberMemory();
    for (int i = 0; i < kBatch; i += 2)
      Heap::Free(blocks[i], sizes[i]);
    for (int i = 1; i < kBatch; i += 2)
      Heap::Free(blocks[i], sizes[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(PairBench<SystemHeap>)->Name("Pair/malloc");
BENCHMARK(PairBench<Pooled>)->Name("Pair/GAllocator");
BENCHMARK(BatchBench<SystemHeap>)->Name("Batch/malloc");
BENCHMARK(BatchBench<Pooled>)->Name("Batch/GAllocator");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({"Pair", "Batch"}, "GAllocator", "malloc", "malloc");
  benchmark::Shutdown();
  return 0;
}
