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

// What each file of a batch says, printed in the order the files were
// given whatever the order they are done in: a file's lines wait until
// those of every file before it are out.
class OrderedReports {
 public:
  OrderedReports(size_t files, std::ostream& out, std::ostream& err)
      : out_(out), err_(err), done_(files, false), outs_(files), errs_(files) {}

  // True when the files before `k` are all out, so that `k` may print as
  // it goes.
  bool Next(size_t k) {
    std::lock_guard<std::mutex> lock(mu_);
    return k == next_;
  }
  // File `k` is done, what it said still to be printed.
  void Done(size_t k, const std::string& out, const std::string& err) {
    std::lock_guard<std::mutex> lock(mu_);
    done_[k] = true;
    outs_[k] = out;
    errs_[k] = err;
    for (; next_ < done_.size() && done_[next_]; ++next_) {
      out_ << outs_[next_] << std::flush;
      err_ << errs_[next_] << std::flush;
      std::string().swap(outs_[next_]);
      std::string().swap(errs_[next_]);
    }
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::mutex mu_;
  std::vector<bool> done_;
  std::vector<std::string> outs_, errs_;
  size_t next_ = 0;
};

// File `k` converted by ConvertCaught, its lines printed at once when its
// turn has come and `may_go_live` (with a bar on a terminal), else kept
// for their turn. When `again` is given and the file fails for want of
// file descriptors, it is put in *again instead, what it said left unsaid,
// to be converted once more with fewer files at once.
void ConvertInTurn(const Options& o, size_t k, int threads, int64_t keep_bytes, bool may_go_live,
                   OrderedReports& reports, std::ostream& out, std::ostream& err, BatchOutcome* outcome,
                   std::mutex* mu, std::vector<size_t>* again) {
  const bool live = may_go_live && reports.Next(k);
  std::ostringstream file_out, file_err;
  std::string why;
  const uint64_t shortages = DescriptorShortages();  // of this thread, which converts the file alone
  bool ok = live ? ConvertCaught(o, o.files[k], threads, keep_bytes, true, out, err, &why)
                 : ConvertCaught(o, o.files[k], threads, keep_bytes, false, file_out, file_err, &why);
  std::lock_guard<std::mutex> lock(*mu);
  if (!ok && !live && again != nullptr && DescriptorShortages() != shortages) {
    again->push_back(k);
    return;
  }
  if (!ok) (live ? err : file_err) << "rastersmith: " << ShownMessage(why) << "\n";
  outcome->state[k] = ok ? FileState::kConverted : FileState::kFailed;
  outcome->reason[k] = why;
  reports.Done(k, file_out.str(), file_err.str());
}

// The files of `small`, `at_once` at a time, one thread each, sharing
// `keep_bytes`, each kept for its turn even when it has come (others print
// beside it).
void ConvertFilesAtOnce(const Options& o, const std::vector<size_t>& small, size_t at_once, int64_t keep_bytes,
                        OrderedReports& reports, std::ostream& out, std::ostream& err, BatchOutcome* outcome,
                        std::vector<size_t>* again) {
  const int64_t job_keep_bytes = keep_bytes / static_cast<int64_t>(std::max<size_t>(at_once, 1));
  std::mutex mu;
  WorkerPool pool(static_cast<int>(at_once));
  pool.Run(small.size(), [&](size_t q) {
    ConvertInTurn(o, small[q], 1, job_keep_bytes, false, reports, out, err, outcome, &mu, again);
  });
}

// The files of `small`, several at once, as many as the threads, and the
// file descriptors left, allow; those that fail for want of descriptors
// are converted again, half as many at once each time, and fail only when
// converted one at a time.
void ConvertSmallFiles(const Options& o, const std::vector<size_t>& small, int threads, int64_t keep_bytes,
                       OrderedReports& reports, std::ostream& out, std::ostream& err, BatchOutcome* outcome) {
  size_t at_once = std::min({small.size(), static_cast<size_t>(threads), kMaxJobs});
  const int64_t free = FreeDescriptors();
  if (free >= 0) at_once = std::min(at_once, static_cast<size_t>(std::max<int64_t>(1, free / kDescriptorsAFile)));
  std::vector<size_t> left = small;
  while (!left.empty()) {
    std::vector<size_t> again;
    ConvertFilesAtOnce(o, left, at_once, keep_bytes, reports, out, err, outcome, at_once > 1 ? &again : nullptr);
    std::sort(again.begin(), again.end());
    left.swap(again);
    at_once = std::max<size_t>(1, at_once / 2);
  }
}

}  // namespace

BatchOutcome ConvertBatch(const Options& o, const OutputRequest& request, int threads, std::ostream& out,
                          std::ostream& err) {
  BatchOutcome outcome{std::vector<FileState>(o.files.size(), FileState::kLeft),
                       std::vector<std::string>(o.files.size()), {}};
  // The memory for the numbers kept between the readings of a file; the
  // small files share it.
  const int64_t keep_bytes = o.read_once_mib ? *o.read_once_mib << 20 : DefaultKeepBytes();
  // Each file, in the order given; small files of a batch are left for
  // several at once.
  std::vector<size_t> small;
  OrderedReports reports(o.files.size(), out, err);
  std::mutex mu;
  for (size_t k = 0; k < o.files.size(); ++k) {
    const std::string& file = o.files[k];
    if (o.skip_existing && ResultIsCurrent(file, ResultBase(o, file), request)) {
      outcome.state[k] = FileState::kSkipped;
      reports.Done(k, "", o.quiet ? "" : "rastersmith: " + Shown(file) + ": its results are up to date, skipped\n");
      continue;
    }
    FileStamp stamp;
    if (o.files.size() > 1 && threads > 1 && StampOf(file, &stamp) && stamp.size < kSmallFileBytes) {
      small.push_back(k);
      continue;
    }
    ConvertInTurn(o, k, threads, keep_bytes, true, reports, out, err, &outcome, &mu, nullptr);
  }
  if (!small.empty()) ConvertSmallFiles(o, small, threads, keep_bytes, reports, out, err, &outcome);
  outcome.written.resize(o.files.size());
  for (size_t k = 0; k < o.files.size(); ++k)
    if (outcome.state[k] == FileState::kConverted) outcome.written[k] = ResultFiles(ResultBase(o, o.files[k]), request);
  return outcome;
}

}  // namespace qrs
