// GHashTable: the table sizes.
#include "GHashTable.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

constexpr int kPrimes[] = {7,     13,    23,    41,    67,    89,   127,   173,   263,
                           307,   389,   467,   587,   751,   937,  1091,  1367,  1709,
                           2131,  2663,  3329,  4177,  5471,  8219, 10949, 13691, 16433,
                           19181, 21911, 27407, 32887, 38371, 43853};

}  // namespace

int NextHashSize(int n) {
  const int* prime = std::lower_bound(std::begin(kPrimes), std::end(kPrimes), n);
  if (prime != std::end(kPrimes))
    return *prime;
  int size = kPrimes[std::size(kPrimes) - 1];
  // Past INT_MAX / 2 no larger size exists; no table ever gets near it.
  while (size < n && size <= INT_MAX / 2)
    size *= 2;
  return size;
}
