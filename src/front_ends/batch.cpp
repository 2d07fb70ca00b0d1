#include "front_ends/batch.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <sstream>

#include "base/text_format.h"
#include "base/worker_pool.h"
#include "engine/convert.h"
#include "front_ends/file_conversion.h"
#include "front_ends/result_paths.h"
#include "platform/platform.h"

namespace qrs {

namespace {

// In a batch, files smaller than this are converted several at once, a
// thread each, so that small tiles keep every core busy: the passes of a
// small file are too short to gain much from many threads, while separate
// files share nothing (bench/run_batch_bench.sh times the two). Larger
// files go one after the other with all the threads.
constexpr int64_t kSmallFileBytes = int64_t{64} << 20;

// At most this many small files at once: each holds a few of the temporary
// files the program can keep track of for removal on interrupt.
constexpr size_t kMaxJobs = 32;

// ConvertFile, with what it throws (out of memory, say) taken for a
// failure of this file alone: the other files go on.
bool ConvertCaught(const Options& o, const std::string& file, int threads, int64_t keep_bytes, bool bar_allowed,
                   std::ostream& out, std::ostream& errs, std::string* err) {
  try {
    return ConvertFile(o, file, threads, keep_bytes, bar_allowed, out, errs, err);
  } catch (const std::exception& e) {
    *err = Shown(file) + ": " + (dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what());
    return false;
  }
}

// A small file open takes about this many descriptors: the point file, the
// lock, the temporary files of its results and their folder.
constexpr int64_t kDescriptorsAFile = 8;

// The files of `small`, `at_once` at a time, one thread each, sharing
// `keep_bytes`; what each says is printed whole when it is done. A file
// that fails for want of file descriptors is put in *again, when given,
// what it said left unsaid, to be converted once more with fewer at once.
void ConvertFilesAtOnce(const Options& o, const std::vector<size_t>& small, size_t at_once, int64_t keep_bytes,
                        std::ostream& out, std::ostream& err, BatchOutcome* outcome, std::vector<size_t>* again) {
  const int64_t job_keep_bytes = keep_bytes / static_cast<int64_t>(std::max<size_t>(at_once, 1));
  std::mutex mu;
  WorkerPool pool(static_cast<int>(at_once));
  pool.Run(small.size(), [&](size_t q) {
    size_t k = small[q];
    std::ostringstream file_out, file_err;
    std::string why;
    const uint64_t shortages = DescriptorShortages();  // of this thread, which converts the file alone
    bool ok = ConvertCaught(o, o.files[k], 1, job_keep_bytes, false, file_out, file_err, &why);
    std::lock_guard<std::mutex> lock(mu);
    if (!ok && again != nullptr && DescriptorShortages() != shortages) {
      again->push_back(k);
      return;
    }
    out << file_out.str() << std::flush;
    err << file_err.str();
    outcome->state[k] = ok ? FileState::kConverted : FileState::kFailed;
    outcome->reason[k] = why;
    if (!ok) err << "rastersmith: " << ShownMessage(why) << "\n";
  });
}

// The files of `small`, several at once, as many as the threads, and the
// file descriptors left, allow; those that fail for want of descriptors
// are converted again, half as many at once each time, and fail only when
// converted one at a time.
void ConvertSmallFiles(const Options& o, const std::vector<size_t>& small, int threads, int64_t keep_bytes,
                       std::ostream& out, std::ostream& err, BatchOutcome* outcome) {
  size_t at_once = std::min({small.size(), static_cast<size_t>(threads), kMaxJobs});
  const int64_t free = FreeDescriptors();
  if (free >= 0) at_once = std::min(at_once, static_cast<size_t>(std::max<int64_t>(1, free / kDescriptorsAFile)));
  std::vector<size_t> left = small;
  while (!left.empty()) {
    std::vector<size_t> again;
    ConvertFilesAtOnce(o, left, at_once, keep_bytes, out, err, outcome, at_once > 1 ? &again : nullptr);
    std::sort(again.begin(), again.end());
    left.swap(again);
    at_once = std::max<size_t>(1, at_once / 2);
  }
}

}  // namespace

BatchOutcome ConvertBatch(const Options& o, const OutputRequest& request, int threads, std::ostream& out,
                          std::ostream& err) {
  BatchOutcome outcome{std::vector<FileState>(o.files.size(), FileState::kLeft),
                       std::vector<std::string>(o.files.size())};
  // The memory for the numbers kept between the readings of a file; the
  // small files share it.
  const int64_t keep_bytes = o.read_once_mib ? *o.read_once_mib << 20 : DefaultKeepBytes();
  // Each file, in the order given; small files of a batch are left for
  // several at once.
  std::vector<size_t> small;
  for (size_t k = 0; k < o.files.size(); ++k) {
    const std::string& file = o.files[k];
    if (o.skip_existing && ResultIsCurrent(file, ResultBase(o, file), request)) {
      outcome.state[k] = FileState::kSkipped;
      if (!o.quiet) err << "rastersmith: " << Shown(file) << ": its results are up to date, skipped\n";
      continue;
    }
    FileStamp stamp;
    if (o.files.size() > 1 && threads > 1 && StampOf(file, &stamp) && stamp.size < kSmallFileBytes) {
      small.push_back(k);
      continue;
    }
    bool ok = ConvertCaught(o, file, threads, keep_bytes, true, out, err, &outcome.reason[k]);
    outcome.state[k] = ok ? FileState::kConverted : FileState::kFailed;
    if (!ok) err << "rastersmith: " << ShownMessage(outcome.reason[k]) << "\n";
  }
  if (!small.empty()) ConvertSmallFiles(o, small, threads, keep_bytes, out, err, &outcome);
  return outcome;
}

}  // namespace qrs
