// Parsing cost of the URLs the shell reads most (bench/url_cases.h), in time and in heap
// allocations per parse: a global operator new that counts is reported as the "allocs" counter.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "url/url.h"
#include "url_cases.h"

namespace {

// Only ever grows, so a benchmark takes the difference between two readings.
std::size_t allocations = 0;  // the benchmarks run on one thread

void* counted_allocation(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would be mistaken here for exhausted memory, so a zero size
  // asks for one byte.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
// The memory came from malloc, so it must go back through free. The counter stays untouched: it
// counts allocations made, not blocks still held.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

void report_allocations(benchmark::State& state, std::size_t before) {
  // kAvgIterations divides the total by the iteration count: 3000 allocations over 1000 iterations
  // show as 3.
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations - before),
                                                benchmark::Counter::kAvgIterations);
}

void parse_url(benchmark::State& state, const char* text) {
  const std::size_t before = allocations;
  for (auto _ : state) {
    auto url = velarto::url::parse(text);
    benchmark::DoNotOptimize(url);
  }
  report_allocations(state, before);
}

void parse_query_pairs(benchmark::State& state, const char* text) {
  // Parsed before the counter is read, so only the allocations of query_pairs() are reported.
  const auto url = velarto::url::parse(text);
  const std::size_t before = allocations;
  for (auto _ : state) {
    auto pairs = url->query_pairs();
    benchmark::DoNotOptimize(pairs);
  }
  report_allocations(state, before);
}

// Initializing this constant registers the benchmarks before main runs.
const bool registered = [] {
  for (const auto& c : velarto::bench::URL_CASES) {
    benchmark::RegisterBenchmark(("parse_url/" + std::string(c.name)).c_str(), parse_url, c.text);
  }
  // Index 1 must remain the sign_in_hand_off entry, or the name would label another URL's figures.
  benchmark::RegisterBenchmark("parse_query_pairs/sign_in_hand_off", parse_query_pairs,
                               velarto::bench::URL_CASES[1].text);
  return true;
}();

}  // namespace
