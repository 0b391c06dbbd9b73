// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Batch.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "picture/Colours.h"
#include "picture/DecoderMessages.h"
#include "picture/Decoders.h"
#include "picture/Histogram.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/PngRows.h"
#include "trace/ColourTrace.h"
#include "trace/Potrace.h"
#include "util/Bands.h"
#include "util/Fd.h"
#include "util/Translations.h"

namespace quillform::cli {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A text of the tool in the user's language (UTF-8).
std::string Tr(const char* text) {
  return QCoreApplication::translate("quillform-trace", text).toStdString();
}

std::string StdinName() {
  return Tr(QT_TRANSLATE_NOOP("quillform-trace", "standard input"));
}

std::string DisplayName(const std::string& picture) {
  return picture == kStandardStream ? StdinName() : picture;
}

// The absolute, normalised form of a name, for telling two names of one
// file apart from two files (links followed where the file exists).
fs::path Canonical(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(name, ec), ec);
  if (ec) return fs::absolute(name).lexically_normal();
  return p;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return Canonical(a) == Canonical(b);
}

bool Exists(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;  // a link counts, dangling or not
}

std::string Strerror(int error) {
  return std::strerror(error);
}

std::string Duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

// Everything the program says on standard error goes through here, so an
// error line never lands in the middle of the progress line.
class Reporter {
 public:
  Reporter(std::size_t total, bool quiet)
      : total_(total), quiet_(quiet), live_(!quiet && ::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

  void Error(const std::string& text) { Say(text, true); }
  void Notice(const std::string& text) { Say(text, false); }

  void Finished(bool failed) {
    const std::lock_guard lock(mutex_);
    ++done_;
    if (failed) ++failed_;
    DrawLocked();
  }

  void Draw() {
    const std::lock_guard lock(mutex_);
    DrawLocked();
  }

  // Takes the progress line away for good.
  void End() {
    const std::lock_guard lock(mutex_);
    ClearLocked();
    live_ = false;
  }

  [[nodiscard]] std::size_t failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
  }
  [[nodiscard]] std::size_t done() const {
    const std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  void Say(const std::string& text, bool error) {
    if (!error && quiet_) return;
    const std::lock_guard lock(mutex_);
    ClearLocked();
    const std::string line = std::string(kProgramName) + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    DrawLocked();
  }

  void ClearLocked() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  void DrawLocked() {
    if (!live_) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string line = "\r\033[K" + std::string(kProgramName) + ": " + std::to_string(done_) + "/" +
                       std::to_string(total_) + " done";
    if (failed_ > 0) line += ", " + std::to_string(failed_) + " failed";
    if (done_ > 0 && elapsed > 0) {
      const double rate = static_cast<double>(done_) / elapsed;
      char text[32];
      std::snprintf(text, sizeof text, ", %.1f/s", rate);
      line += text;
      line += ", " + Duration(static_cast<double>(total_ - done_) / rate) + " left";
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    shown_ = true;
  }

  mutable std::mutex mutex_;
  const std::size_t total_;
  const bool quiet_;
  bool live_;
  bool shown_ = false;
  const Clock::time_point start_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
};

// Standard input read whole into an anonymous memory file, so the decoders
// can open it by name like any picture (and look at it more than once).
class StdinPicture {
 public:
  // 0, or the errno of the failure.
  int Read() {
    fd_.reset(::memfd_create("quillform-trace-stdin", MFD_CLOEXEC));
    if (!fd_.valid()) return errno;
    if (const int error = CopyAll(STDIN_FILENO, fd_.get()); error != 0) return error;
    path_ = "/proc/self/fd/" + std::to_string(fd_.get());
    return 0;
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  UniqueFd fd_;
  std::string path_;
};

// A private folder (0700, made by mkdtemp) for the file that goes to
// standard output: it is written there completely first, so a failed trace
// sends nothing at all.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder() { Remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  int Make() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/quillform-trace-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return errno;
    path_ = pattern;
    return 0;
  }
  [[nodiscard]] const std::string& path() const { return path_; }

  void Remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
  }

 private:
  std::string path_;
};

// Copies a finished file to standard output; 0 or an errno.
int CopyToStdout(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return errno;
  return CopyAll(file.get(), STDOUT_FILENO);
}

enum class Outcome { kWritten, kSkipped, kFailed };

// The heaps TuneHeap gives each job, and the most it gives them all (beside
// the main thread's).
constexpr std::size_t kHeapsPerJob = 8;
constexpr std::size_t kMaxHeaps = 64;

// The threads a job needs for its pages to be traced while they are decoded.
// With fewer, the cores are busy with the other jobs' pictures anyway: on 60
// pages of 1700 x 2200 at -j 4 and -j 8 (three and two threads a job) it
// took as long as decoding first and held 90 to 150 MiB more (the parts
// traced meanwhile land in heaps the next page's threads may not take
// again), while at -j 1 and -j 2 it was 5 to 10 % faster at the same peak.
constexpr int kThreadsToTraceWhileDecoding = 4;

struct Batch {
  Batch(const Options& o, std::vector<Job>& j, const potrace_param_t& p, Reporter& r, std::string in,
        std::string out, int wake)
      : options(o),
        jobs(j),
        params(p),
        reporter(r),
        stdinPath(std::move(in)),
        scratch(std::move(out)),
        wakeFd(wake) {}

  const Options& options;
  std::vector<Job>& jobs;
  const potrace_param_t& params;
  const BitmapSettings settings = BitmapSettingsOf(options);
  Reporter& reporter;
  std::string stdinPath;
  std::string scratch;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> started{0};
  std::atomic<bool> stop{false};
  int wakeFd = -1;
  // Threads a picture's conversion, trace and drawing may use: its job's
  // share of the cores (BandThreadsPerJob).
  int bandThreads = 1;

  // Says what the decoder printed: on the picture's error line, or as a notice.
  void ReportDecode(const std::string& name, int code, const std::string& said) {
    if (code != kPictureOk) {
      reporter.Error(name + ": " + PictureResultMessage(code) + (said.empty() ? "" : " (" + said + ")"));
    } else if (!said.empty()) {
      reporter.Notice(
          FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "%1: the decoder said: %2")), {name, said}));
    }
  }

  // The black-and-white road: the picture's bitmap, by the decoders alone
  // when the streamed PNG road has been tried already. False after saying why.
  bool MakeBitmap(const std::string& name, const std::string& source, bool streamTried, BitmapPtr& bitmap) {
    double level = options.threshold;
    std::string said;  // what the decoder printed goes on this picture's line, never on a line of its own
    int code = kPictureOk;
    {
      const DecoderMessages messages;
      code = streamTried ? DecodeToBitmap(source.c_str(), settings, bitmap, level, bandThreads)
                         : PictureToBitmap(source.c_str(), settings, bitmap, level, bandThreads);
      said = messages.Summary();
    }
    ReportDecode(name, code, said);
    if (code != kPictureOk) return false;
    if (settings.automatic) {
      reporter.Notice(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "%1: automatic threshold %2")),
                             {name, ThresholdText(level)}));
    }
    if (options.invert) InvertBitmap(*bitmap);
    return true;
  }

  // Whether the pictures go by TraceWhileDecoding first.
  [[nodiscard]] bool TracesWhileDecoding() const {
    return settings.Plain() && bandThreads >= kThreadsToTraceWhileDecoding;
  }

  // The plain road of a PNG that can be read a row at a time, for a job with
  // cores to spare (TracesWhileDecoding): the page's parts are traced while the rows below them
  // are still being decoded. Null, with bitmap null too, for every picture
  // it leaves to MakeBitmap; a bitmap without a trace when there was no
  // memory for the trace.
  //
  // No more threads than the job has heaps: beyond them, threads wait on
  // each other's heap for potrace's many small blocks, and the decode every
  // part waits for slows down beside them (a 600-dpi page of 12-point text on
  // 15 cores: 0.25 s on 15 threads, 0.22 s on 8; 6-point: 0.34 and 0.31 s).
  PotraceStatePtr TraceWhileDecoding(const std::string& source, BitmapPtr& bitmap) {
    return TraceAsWritten(
        params,
        [&](RowWatcher& watcher) {
          return StreamPngToBitmap(source.c_str(), settings.threshold, options.invert, bitmap, &watcher);
        },
        std::min(bandThreads, static_cast<int>(kHeapsPerJob)));
  }

  // The colour road: the picture reduced to its colours and traced in layers.
  // The decoded picture is let go once reduced, and the reduced one once
  // traced, so a big page holds one of them at a time beside the masks.
  bool TraceColours(const std::string& name, const std::string& source, ColourTrace& trace) {
    ColourPicture reduced;
    int code = kPictureOk;
    std::string said;
    {
      QImage image;
      {
        const DecoderMessages messages;
        DecodeRequest request;
        request.twoLevelBitmap = true;  // every layer's mask is such a bitmap
        code = ReadPicture(source.c_str(), image, request);
        said = messages.Summary();
      }
      ReportDecode(name, code, said);
      if (code != kPictureOk) return false;
      code = ReduceColours(image, *options.colours, reduced, bandThreads);
    }
    if (code == kPictureOk) code = TraceColourLayers(std::move(reduced), params, trace, bandThreads);
    if (code != kPictureOk) {
      reporter.Error(name + ": " + PictureResultMessage(code));
      return false;
    }
    if (*options.colours == kAutomaticColours) {
      reporter.Notice(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "%1: automatic colour count %2")),
                             {name, std::to_string(trace.Colours())}));
    }
    return true;
  }

  Outcome Run(const Job& job) {
    const std::string name = DisplayName(job.picture);
    if (!job.refusal.empty()) {
      reporter.Error(name + ": " + job.refusal);
      return Outcome::kFailed;
    }
    if (job.skip) {
      reporter.Notice(FillIn(
          Tr(QT_TRANSLATE_NOOP("quillform-trace", "%1: \"%2\" exists and is left as it is (--no-clobber)")),
          {name, job.output}));
      return Outcome::kSkipped;
    }
    const std::string source = job.picture == kStandardStream ? stdinPath : job.picture;
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      reporter.Error(name + ": " +
                     Tr(QT_TRANSLATE_NOOP("quillform-trace", "that is a folder, not a picture")));
      return Outcome::kFailed;
    }

    BitmapPtr bitmap;
    PotraceStatePtr trace;
    ColourTrace colourTrace;
    if (options.colours) {
      if (!TraceColours(name, source, colourTrace)) return Outcome::kFailed;
    } else {
      const bool streamTried = TracesWhileDecoding();
      if (streamTried) trace = TraceWhileDecoding(source, bitmap);
      if (bitmap == nullptr && !MakeBitmap(name, source, streamTried, bitmap)) return Outcome::kFailed;
    }

    const bool toStdout = job.output == kStandardStream;
    const std::string target =
        toStdout ? scratch + "/out." + std::string(FileSuffix(job.format)) : job.output;
    // Someone may have made the file while the picture was decoded.
    if (options.noClobber && !toStdout && Exists(target)) {
      reporter.Notice(FillIn(
          Tr(QT_TRANSLATE_NOOP("quillform-trace", "%1: \"%2\" exists and is left as it is (--no-clobber)")),
          {name, job.output}));
      return Outcome::kSkipped;
    }
    const ExportResult result =
        options.colours ? WriteVectorFile(job.format, target, colourTrace)
        : trace != nullptr
            ? WriteVectorFile(job.format, target, bitmap->w, bitmap->h, *trace, bandThreads)
            : WriteVectorFile(job.format, target, *bitmap, params, settings.upscale, bandThreads);
    if (!result) {
      reporter.Error(name + ": " + result.message);
      return Outcome::kFailed;
    }
    if (toStdout) {
      const int error = CopyToStdout(target);
      std::error_code ec;
      fs::remove(target, ec);
      if (error != 0) {
        reporter.Error(
            FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "%1: could not write standard output: %2")),
                   {name, Strerror(error)}));
        return Outcome::kFailed;
      }
    }
    return Outcome::kWritten;
  }

  void Work() {
    while (!stop.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) break;
      started.fetch_add(1);
      const Outcome outcome = Run(jobs[i]);
      reporter.Finished(outcome == Outcome::kFailed);
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
  }
};

// Readies the heaps beside the main thread's for the threads tracing the
// pages. glibc grows such a heap a page at a time, each step an mprotect call
// that holds the whole process's address space while it runs: the small
// blocks potrace takes for every path did that some 13,000 times on one
// 600-dpi page, with every other thread's page faults waiting on it. Each
// heap is grown once here to its whole size, by blocks given back
// at once: the heap keeps the room (no memory, only address space it
// reserved anyway) and later growth within it costs no call. The threads
// hold their blocks until all have one, so each takes a heap of its own.
void GrowHeaps(int heaps) {
  // A heap is at most 64 MiB, and a block comes from it only while the
  // threshold for blocks straight from the system is above the block's size,
  // which may be 32 MiB at most: two blocks a little smaller fill it.
  constexpr std::size_t kBlocks = 2;
  constexpr std::size_t kBlockSize = (std::size_t{32} << 20) - (std::size_t{64} << 10);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  std::atomic<int> holding{0};
  std::atomic<bool> release{false};
  int started = 0;
  {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(std::max(heaps, 0)));
    try {
      for (; started < heaps; ++started) {
        threads.emplace_back([&holding, &release] {
          std::array<void*, kBlocks> blocks{};
          for (void*& block : blocks) {
            block = std::malloc(kBlockSize);
            // Written to, so that the compiler keeps the pair of calls.
            if (block != nullptr) *static_cast<volatile char*>(block) = 0;
          }
          holding.fetch_add(1);
          holding.notify_all();
          release.wait(false);
          for (void* block : blocks) std::free(block);
        });
      }
    } catch (const std::system_error&) {
      // Fewer threads: fewer heaps grown ahead, nothing else changes.
    }
    for (int now = holding.load(); now < started; now = holding.load()) holding.wait(now);
    release.store(true);
    release.notify_all();
  }  // joined
}

// True when the process may hold only so much data or address space.
bool MemoryLimited() {
  for (const int resource : {RLIMIT_DATA, RLIMIT_AS}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

// The heap for pages traced on many threads, set before any worker starts.
// Big blocks (a picture, a bitmap, potrace's copy of a part) come straight
// from the system and go back to it when freed: glibc otherwise raises that
// threshold to the biggest block freed so far, after which such blocks stay
// in the heap of the thread that freed them, a bitmap per thread on a white
// page. And eight heaps per job, which the threads of a page's bands and
// parts share: with a heap per thread, each keeps the most its parts ever
// held, and a page of text was held several times over; with fewer, the
// threads tracing a page's parts wait for each other's small blocks. The
// 6-point 600-dpi page took 0.97 s with two, 0.84 s with four and 0.80 s
// with eight, peaking at 98, 109 and 124 MiB; with the trace's budget
// doubled, eight heaps took it to 0.63 s (four: 0.77 s). Growing the heaps
// ahead (GrowHeaps) took the kernel's share of the 12-point page from 0.49
// to 0.30 CPU-seconds and the batch of 60 pages at -j 8 from 1.9 to 1.0.
void TuneHeap(std::size_t workers) {
  const int heaps = static_cast<int>(std::min<std::size_t>(kHeapsPerJob * workers, kMaxHeaps));
  mallopt(M_ARENA_MAX, heaps + 1);
  // The room counts against a limit on data or address space: where one is
  // set, the heaps grow as glibc grows them, and the pictures keep it.
  if (!MemoryLimited()) GrowHeaps(heaps);
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
}

// Ends the process by the signal that stopped it, as shells expect.
[[noreturn]] void DieBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

// False, after saying why, when the -d folder cannot take the files.
bool OutputFolderUsable(const std::string& directory, Reporter& reporter) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    const int error = errno;
    reporter.Error(
        error == ENOENT
            ? FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "the output folder \"%1\" does not exist")),
                     {directory})
            : FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "the output folder \"%1\" cannot be used: %2")),
                     {directory, Strerror(error)}));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    reporter.Error(FillIn(
        Tr(QT_TRANSLATE_NOOP("quillform-trace", "the output folder \"%1\" is not a folder")), {directory}));
    return false;
  }
  return true;
}

// Reads standard input when a job traces it, and makes the scratch folder
// when a job writes to standard output. False, after saying why, on failure.
bool PrepareStandardStreams(const std::vector<Job>& jobs, StdinPicture& stdinPicture, ScratchFolder& scratch,
                            Reporter& reporter) {
  const bool readsStdin =
      std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.picture == kStandardStream; });
  const bool writesStdout =
      std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.output == kStandardStream; });
  if (readsStdin) {
    if (const int error = stdinPicture.Read(); error != 0) {
      reporter.Error(StdinName() + ": " + Strerror(error));
      return false;
    }
  }
  if (writesStdout) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error to report, not death
    if (const int error = scratch.Make(); error != 0) {
      reporter.Error(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "cannot make a temporary folder: %1")),
                            {Strerror(error)}));
      return false;
    }
  }
  return true;
}

// Each job's share of the cores, and two threads where that share is one
// core and more: with one thread a job, the cores beyond the jobs sat idle,
// since no job's work moved to them. At -j 8 on 15 cores, two threads a job
// instead of one took 60 pages of 1700 x 2200 from 2.10 to 1.72 s (the files
// the same), for 5 % more memory at the peak. Rounding the share up beyond
// that bought nothing: at -j 4, four threads a job instead of three kept the
// time and took half as much memory again.
int BandThreadsPerJob(std::size_t workers) {
  const auto cores = static_cast<std::size_t>(std::max(UsableCores(), 1));
  workers = std::max<std::size_t>(workers, 1);
  std::size_t share = cores / workers;
  if (share < 2 && cores > workers) share = 2;
  return static_cast<int>(std::clamp<std::size_t>(share, 1, kMaxBands));
}

// -j, or one worker per usable core, and never more workers than pictures.
std::size_t WorkerCount(const Options& options, std::size_t pictures) {
  return std::min<std::size_t>(
      options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : static_cast<std::size_t>(UsableCores()),
      std::max<std::size_t>(pictures, 1));
}

// The main thread's part while the workers run: redraws the progress line
// after each picture and every half second, and takes the stop signals. The
// first stops new pictures; the wait then ends once the pictures in progress
// are done. A second ends the process at once. Returns the first stop
// signal, or 0 when every job ran.
int WaitForWorkers(Batch& batch, Reporter& reporter, int signalFd, int wakeFd, ScratchFolder& scratch) {
  int stoppedBy = 0;
  reporter.Draw();
  while (reporter.done() < batch.jobs.size()) {
    if (stoppedBy != 0 && batch.started.load() == reporter.done()) break;
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 500);
    if (ready < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signal = static_cast<int>(info.ssi_signo);
        if (stoppedBy != 0) {  // asked twice: stop at once, but leave no scratch folder behind
          scratch.Remove();
          DieBy(signal);
        }
        stoppedBy = signal;
        batch.stop.store(true);
        reporter.Notice(Tr(QT_TRANSLATE_NOOP(
            "quillform-trace", "stopping after the pictures in progress (once more to stop at once)")));
      }
    }
    reporter.Draw();
  }
  return stoppedBy;
}

}  // namespace

std::vector<Job> PlanJobs(const Options& options) {
  std::vector<Job> jobs;
  std::map<fs::path, std::string> outputs;   // canonical output -> its picture
  std::map<fs::path, std::string> pictures;  // every picture of the run, by canonical name
  for (const std::string& picture : options.pictures) {
    if (picture != kStandardStream) pictures.emplace(Canonical(picture), picture);
  }
  for (const std::string& picture : options.pictures) {
    Job job;
    job.picture = picture;
    if (!options.output.empty()) {
      job.output = options.output;
      job.format = options.format.value_or(options.output == kStandardStream ? VectorFormat::Svg
                                                                             : FormatForName(options.output));
    } else if (picture == kStandardStream) {
      job.output = std::string(kStandardStream);
      job.format = options.format.value_or(VectorFormat::Svg);
    } else {
      job.format = options.format.value_or(VectorFormat::Svg);
      const fs::path source(picture);
      const fs::path folder = options.directory.empty() ? source.parent_path() : fs::path(options.directory);
      if (!source.has_filename() || source.filename() == "." || source.filename() == "..") {
        job.refusal = Tr(QT_TRANSLATE_NOOP("quillform-trace", "that is a folder, not a picture"));
      } else {
        job.output = (folder / source.stem()).string() + "." + std::string(FileSuffix(job.format));
      }
    }
    if (job.refusal.empty() && job.output != kStandardStream) {
      const auto other = pictures.find(Canonical(job.output));
      if (picture != kStandardStream && SameFile(picture, job.output)) {
        job.refusal = Tr(QT_TRANSLATE_NOOP("quillform-trace", "its output would replace the picture itself"));
      } else if (other != pictures.end()) {
        job.refusal =
            FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "its output would replace the picture \"%1\"")),
                   {other->second});
      } else if (const auto [it, fresh] = outputs.emplace(Canonical(job.output), picture); !fresh) {
        job.refusal =
            FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "its output \"%1\" is also the output of \"%2\"")),
                   {job.output, it->second});
      } else if (options.noClobber && Exists(job.output)) {
        job.skip = true;
      }
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

int RunBatch(const Options& options, std::vector<Job> jobs) {
  Reporter reporter(jobs.size(), options.quiet);
  if (!options.directory.empty() && !OutputFolderUsable(options.directory, reporter)) return kExitFailed;
  const PotraceParamPtr params = NewTraceParams(options);
  if (params == nullptr) {
    reporter.Error(Tr(QT_TRANSLATE_NOOP("quillform-trace", "potrace has no memory for its parameters")));
    return kExitFailed;
  }

  // Read before signals are held back, so a control-C at an empty pipe
  // still ends the program at once.
  StdinPicture stdinPicture;
  ScratchFolder scratch;
  if (!PrepareStandardStreams(jobs, stdinPicture, scratch, reporter)) return kExitFailed;

  // The signals that stop the batch are held for a signalfd, in this thread
  // and so in every worker started below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  sigset_t previousMask;
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask);
  UniqueFd signalFd(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
  UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!signalFd.valid() || !wakeFd.valid()) {
    reporter.Error(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "cannot set up: %1")), {Strerror(errno)}));
    return kExitFailed;
  }

  Batch batch(options, jobs, *params, reporter, stdinPicture.path(), scratch.path(), wakeFd.get());
  const std::size_t workerCount = WorkerCount(options, jobs.size());
  TuneHeap(workerCount);
  // The conversion's bands, the trace's parts and the drawing's chunks.
  batch.bandThreads = BandThreadsPerJob(workerCount);
  std::vector<std::thread> workers;
  workers.reserve(workerCount);
  int startError = 0;
  try {
    for (std::size_t i = 0; i < workerCount; ++i) workers.emplace_back([&batch] { batch.Work(); });
  } catch (const std::system_error& e) {
    // The system lends no more threads (a limit on processes, data or
    // address space): the workers started share the pictures.
    startError = e.code().value();
  }
  if (workers.empty()) {
    reporter.Error(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "could not start tracing: %1")),
                          {Strerror(startError)}));
    reporter.End();
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return kExitFailed;
  }

  const int stoppedBy = WaitForWorkers(batch, reporter, signalFd.get(), wakeFd.get(), scratch);
  for (std::thread& worker : workers) worker.join();
  reporter.End();
  wakeFd.reset();
  signalFd.reset();

  const std::size_t failed = reporter.failed();
  if (stoppedBy != 0) {
    const std::size_t left = jobs.size() - reporter.done();
    reporter.Error(
        FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "interrupted: %1 of %2 pictures were not traced")),
               {std::to_string(left), std::to_string(jobs.size())}));
    scratch.Remove();
    DieBy(stoppedBy);
  }
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace quillform::cli
