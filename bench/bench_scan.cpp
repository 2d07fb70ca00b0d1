// Throughput of the number scanner alone, over tile text held in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "points/kept_numbers.h"
#include "points/number_scan.h"
#include "tile_text.h"

namespace {

// About 64 MB of text: 1512 x 1512 records of some 28 bytes.
constexpr int kTileN = 1512;

// Both texts are built on the first call, whichever is asked for, and live until the program ends.
// Callers fetch the tile before their timing loop, so generating it is not measured.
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
    // A scan that ended early would give a rate for bytes never read, so the stop position is
    // checked as well as the code. SkipWithError does not leave the loop by itself.
    if (r.code != qrs::ScanCode::kOk || r.stop != last) {
      state.SkipWithError("the scanner stopped before the end of the tile");
      break;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(count);
    // Overwritten on each pass, not added up: it holds one pass's numbers (3 x 2,286,144 =
    // 6,858,432), multiplied by the iterations below.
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
      // Tested after the separators are skipped, because the text ends in a line break: otherwise
      // ParseNumber would be handed an empty range after the last altitude.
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

// As the first pass reads a segment whose numbers it keeps: 1 MiB at a
// time, in pieces of 64 KiB, each number into a KeptNumbers through an
// appender, as thousandths where the fast path read it.
void BM_KeepTileLF(benchmark::State& state) {
  const std::string& text = Tile(false);
  const char* first = text.data();
  const char* last = first + text.size();
  constexpr size_t kSegment = size_t{1} << 20, kPiece = size_t{64} << 10;
  // Returns the first white space at or after p + n, or the end of the tile, so no number is cut
  // in two. Comparing the remaining length first avoids forming a pointer past the end.
  auto cut_after = [&](const char* p, size_t n) {
    const char* c = static_cast<size_t>(last - p) > n ? p + n : last;
    while (c < last && !qrs::IsSpace(*c)) ++c;
    return c;
  };
  std::vector<qrs::KeptNumbers> kept;
  size_t numbers = 0;
  for (auto _ : state) {
    kept.clear();
    numbers = 0;
    for (const char* seg = first; seg < last;) {
      const char* seg_end = cut_after(seg, kSegment);
      qrs::KeptNumbers& k = kept.emplace_back();
      // A number and its separator take about 9.3 bytes here (28 / 3), so dividing by 6
      // overestimates: about 174,800 for a 1 MiB segment of some 112,000 numbers.
      k.Reserve(static_cast<size_t>(seg_end - seg) / 6 + 16);
      {
        // The inner block ends the appender before the next emplace_back, which may move the
        // KeptNumbers it was made from.
        qrs::KeptNumbers::Appender appender(k);
        int64_t count = 0;
        auto take = [&](const qrs::DecimalForm& form, double v, const char*) {
          int64_t m;
          if (qrs::KeptNumbers::ThousandthsOf(form, &m))
            appender.AddThousandths(m);
          else
            appender.Add(form.decimals >= 0 ? form.Value() : v);
          ++count;
        };
        for (const char* p = seg; p < seg_end;) {
          const char* piece_end = cut_after(p, kPiece);
          // cut_after knows only the end of the tile, so a segment's last piece could run on and
          // numbers be read twice. seg_end is itself a cut, so clamping splits no number.
          if (piece_end > seg_end) piece_end = seg_end;
          qrs::RangeScan r = qrs::ScanNumbers(p, piece_end, take);
          if (r.code != qrs::ScanCode::kOk) {
            state.SkipWithError("the scanner stopped before the end of the tile");
            // A break would leave only the loop over pieces.
            return;
          }
          p = piece_end;
        }
        numbers += static_cast<size_t>(count);
      }
      seg = seg_end;
    }
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(numbers));
}

BENCHMARK(BM_ScanTileLF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeepTileLF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanTileCRLF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseNumberLoopLF)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
