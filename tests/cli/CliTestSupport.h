// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the quillform-trace tests: running the program as a child and
// small pictures. The scratch folder, the tool check and the blanking of
// cairo's varying fields come from tests/support.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/CairoFields.h"
#include "support/ScratchDir.h"
#include "support/Tools.h"

namespace quillform::test {

namespace fs = std::filesystem;

inline const char* ProgramPath() {
  return QUILLFORM_TRACE_PROGRAM;
}

// prefix + i + suffix, built by appending (GCC 12 at -O3 misreads
// "literal" + std::to_string(i) as an overlapping copy).
inline std::string Numbered(const char* prefix, int i, const char* suffix) {
  std::string name(prefix);
  name.append(std::to_string(i)).append(suffix);
  return name;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ProgramRun {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// A running quillform-trace with its standard output and error captured.
class Child {
 public:
  struct Setup {
    std::string input;                    // written to its standard input, then closed
    std::optional<uid_t> uid;             // run as this user
    bool noDisplay = false;               // without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
    std::vector<std::string> env;         // NAME=VALUE entries set for it
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes
    std::optional<rlim_t> dataLimit;      // RLIMIT_DATA in bytes
    bool holdStdout = false;              // its standard output is not read until ReleaseStdout
  };

  Child(const std::vector<std::string>& args, const Setup& setup) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    std::vector<std::string> argv_s{ProgramPath()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = setup.env;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGPIPE, SIG_DFL);
      // Whatever the test runner ignores: the program must see to it itself.
      ::signal(SIGXFSZ, SIG_DFL);
      for (std::string& entry : env) ::putenv(entry.data());
      if (setup.fileSizeLimit) {
        const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
      }
      if (setup.dataLimit) {
        const rlimit limit{*setup.dataLimit, *setup.dataLimit};
        if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(125);
      }
      if (setup.noDisplay) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
      }
      if (setup.uid && (::setgid(*setup.uid) != 0 || ::setuid(*setup.uid) != 0)) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    input_ = setup.input;
    holdOut_ = setup.holdStdout;
    if (input_.empty()) {
      ::close(in_);
      in_ = -1;
    }
  }

  ~Child() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Kill(int signal) const { ::kill(pid_, signal); }
  // Starts reading standard output that Setup::holdStdout held back.
  void ReleaseStdout() { holdOut_ = false; }

  // Pumps standard input and the outputs until stderr shows `text` (or the
  // child ends). Returns whether it was seen.
  bool WaitForErr(const std::string& text) {
    while (run_.err.find(text) == std::string::npos) {
      if (!PumpOnce(-1)) return run_.err.find(text) != std::string::npos;
    }
    return true;
  }

  ProgramRun Wait() {
    while (PumpOnce(-1)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    if (WIFEXITED(status)) {
      run_.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      run_.signal = WTERMSIG(status);
    }
    return run_;
  }

 private:
  // One poll round; false when both outputs are closed.
  bool PumpOnce(int timeoutMs) {
    if ((out_ < 0 || holdOut_) && err_ < 0) return false;
    pollfd fds[3] = {{holdOut_ ? -1 : out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
    if (::poll(fds, 3, timeoutMs) < 0) return errno == EINTR;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_ : err_;
      if (fd < 0 || fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        (i == 0 ? run_.out : run_.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (in_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(in_, input_.data() + written_, input_.size() - written_);
      if (n > 0) written_ += static_cast<std::size_t>(n);
      if (n < 0 || written_ == input_.size()) {
        ::close(in_);
        in_ = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string input_;
  std::size_t written_ = 0;
  bool waited_ = false;
  bool holdOut_ = false;
  ProgramRun run_;
};

inline ProgramRun RunTrace(const std::vector<std::string>& args, const Child::Setup& setup = {}) {
  Child child(args, setup);
  return child.Wait();
}

// A grey picture as raw PGM bytes (Qt's own decoder reads them).
inline std::string Pgm(int width, int height, const std::vector<std::uint8_t>& pixels) {
  std::string file = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  file.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  return file;
}

// width x height, white, with rectangles of the given grey.
struct Rect {
  int x, y, w, h;
  std::uint8_t grey = 0;
};
inline std::string PgmWithRects(int width, int height, const std::vector<Rect>& rects) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255);
  for (const Rect& r : rects) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) pixels[static_cast<std::size_t>(y * width + x)] = r.grey;
    }
  }
  return Pgm(width, height, pixels);
}

// The SVG rendered at 72 dpi (one point, one pixel) by rsvg-convert (librsvg), or a null image.
inline QImage RenderSvg(const fs::path& svg) {
  const fs::path png = svg.string() + ".png";
  const std::string command = "rsvg-convert -d 72 -p 72 --background-color=white -o '" + png.string() +
                              "' '" + svg.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_Grayscale8);
}

inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
    ++n;
  return n;
}

// The path data of an SVG read by SVG's grammar: how many sub-paths (moves)
// and how many cubic curves it has, whatever its spelling (absolute or
// relative, implicit repetition, separators left out).
struct SvgPathCounts {
  std::size_t moves = 0;
  std::size_t curves = 0;
};
inline SvgPathCounts CountSvgPaths(const std::string& svg) {
  SvgPathCounts counts;
  for (std::size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
    const std::size_t begin = at + 4;
    const std::string data = svg.substr(begin, svg.find('"', begin) - begin);
    char command = 0;
    int numbers = 0;
    bool in_number = false, seen_point = false;
    auto end_number = [&] {
      if (!in_number) return;
      in_number = false;
      ++numbers;
      if ((command == 'c' || command == 'C') && numbers % 6 == 0) ++counts.curves;
    };
    for (const char c : data) {
      if (std::isalpha(static_cast<unsigned char>(c)) != 0 && c != 'e' && c != 'E') {
        end_number();
        command = c;
        numbers = 0;
        if (c == 'm' || c == 'M') ++counts.moves;
      } else if (c == '-' || c == '+') {
        end_number();
        in_number = true;
        seen_point = false;
      } else if (c == '.') {
        if (in_number && seen_point) end_number();
        in_number = true;
        seen_point = true;
      } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
        if (!in_number) seen_point = false;
        in_number = true;
      } else {
        end_number();
      }
    }
    end_number();
  }
  return counts;
}

}  // namespace quillform::test
