// Throughput of the number scanner alone, over tile text held in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "number_scan.h"
#include "tile_text.h"

namespace {

// About 64 MB of text: 1512 x 1512 records of some 28 bytes.
constexpr int kTileN = 1512;

const std::string& Tile(bool crlf) {
  static const std::string lf = qrs::bench::TileText({kTileN, 1, false, false});
  static const std::string crlf_text = qrs::bench::TileText({kTileN, 1, false, true});
  return crlf ? crlf_text : lf;
}

void ScanTile(benchmark::State& state, bool crlf) {
  const std::string& text = Tile(crlf);
  const char* first = text.data();
  const char* last = first + text.size();
  size_t numbers = 0;
  for (auto _ : state) {
    double sum = 0.0;
    size_t count = 0;
    qrs::RangeScan r = qrs::ScanNumbers(first, last, [&](double v, const char*) {
      sum += v;
      ++count;
    });
    if (r.code != qrs::ScanCode::kOk || r.stop != last) {
      state.SkipWithError("the scanner stopped before the end of the tile");
      break;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(count);
    numbers = count;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(numbers));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ScanTileLF(benchmark::State& state) { ScanTile(state, false); }
void BM_ScanTileCRLF(benchmark::State& state) { ScanTile(state, true); }

// One number at a time through ParseNumber, skipping the separators here,
// to show what the range loop adds or saves.
void BM_ParseNumberLoopLF(benchmark::State& state) {
  const std::string& text = Tile(false);
  const char* first = text.data();
  const char* last = first + text.size();
  for (auto _ : state) {
    double sum = 0.0;
    const char* p = first;
    for (;;) {
      while (p < last && qrs::IsSpace(*p)) ++p;
      if (p == last) break;
      double v;
      qrs::NumberScan r = qrs::ParseNumber(p, last, &v);
      if (r.code != qrs::ScanCode::kOk) {
        state.SkipWithError("ParseNumber rejected the tile text");
        break;
      }
      sum += v;
      p = r.ptr;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ScanTileLF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanTileCRLF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseNumberLoopLF)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
