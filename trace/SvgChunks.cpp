// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/SvgChunks.h"

#include "util/Bands.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quillform {

// Cuts an SVG page into views around its group's content, and runs chunk drawing on a pool. The
// views point into the caller's text, which must outlive them. In the pool, workers claim chunk
// numbers under one mutex and leave each document in its slot, while the calling thread empties
// the slots in order and so lets further chunks begin.
std::optional<SvgPageParts> SplitSvgPage(std::string_view document) {
  // SvgPathData writes the page group's number as 1 in every document.
  constexpr std::string_view kGroup = "<g id=\"surface1\"";
  constexpr std::string_view kClose = "</g>";
  const std::size_t group = document.find(kGroup);
  if (group == std::string_view::npos) return std::nullopt;
  const std::size_t line_end = document.find('\n', group);
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::size_t body = line_end + 1;
  // The last close is taken, so groups nested in the page's stay in the body.
  const std::size_t close = document.rfind(kClose);
  if (close == std::string_view::npos || close < body) return std::nullopt;
  return SvgPageParts{document.substr(0, body), document.substr(body, close - body), document.substr(close)};
}

bool DrawChunksInOrder(std::size_t count, int threads, std::size_t ahead,
                       const std::function<ChunkDocument(std::size_t)>& draw,
                       const std::function<bool(std::size_t, ChunkDocument&)>& take) {
  const std::size_t workers = std::min({static_cast<std::size_t>(threads > 0 ? threads : UsableCores()),
                                        static_cast<std::size_t>(kMaxBands), count});
  const auto one_by_one = [&] {
    for (std::size_t k = 0; k < count; ++k) {
      ChunkDocument document = draw(k);
      if (!take(k, document)) return false;
    }
    return true;
  };
  if (workers <= 1) return one_by_one();
  // With 4 workers this is at least 5: chunks 0 to 4 may begin before any is taken.
  ahead = std::max(ahead, workers + 1);

  std::vector<ChunkDocument> documents(count);
  std::vector<char> done(count, 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;   // the next chunk to draw
  std::size_t taken = 0;  // chunks handed to take
  bool stop = false;

  const auto work = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      // A chunk is begun only while the documents waiting stay few.
      changed.wait(lock, [&] { return stop || next >= count || next < taken + ahead; });
      if (stop || next >= count) return;
      const std::size_t k = next++;
      // Drawing runs unlocked, so draw must bear calls from several threads at once.
      lock.unlock();
      ChunkDocument document = draw(k);
      lock.lock();
      documents[k] = std::move(document);
      done[k] = 1;
      // Workers and the calling thread wait on the same variable for different things, so waking
      // just one could wake the wrong one.
      changed.notify_all();
    }
  };

  bool ok = true;
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    try {
      for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // The threads that did start do the work.
    }
    // Nothing has been drawn yet, so starting from chunk 0 repeats no work.
    if (pool.empty()) return one_by_one();
    for (std::size_t k = 0; k < count && ok; ++k) {
      ChunkDocument document;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done[k] != 0; });
        document = std::move(documents[k]);
      }
      ok = take(k, document);
      const std::lock_guard lock(mutex);
      // Raised only after take returns, so the document being taken still counts towards ahead.
      taken = k + 1;
      if (!ok) stop = true;
      changed.notify_all();
    }
  }  // joined
  return ok;
}

}  // namespace quillform
