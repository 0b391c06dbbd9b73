// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into quillform-trace by a test: every Nth allocation that
// potrace's own code asks for fails (N from QUILLFORM_FAIL_EVERY), as it
// would with too little memory left, while every other library allocates
// as usual.
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// glibc's own allocator, under the names it exports for such wrappers.
extern "C" {
void* __libc_malloc(std::size_t size);                     // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(std::size_t count, std::size_t size);  // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* block, std::size_t size);       // NOLINT(bugprone-reserved-identifier)
}

namespace {

std::uintptr_t g_code_begin = 0;
std::uintptr_t g_code_end = 0;
std::atomic<unsigned long> g_calls{0};

int FindPotrace(dl_phdr_info* info, std::size_t, void*) {
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libpotrace.so") == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
      g_code_begin = info->dlpi_addr + segment.p_vaddr;
      g_code_end = g_code_begin + segment.p_memsz;
    }
  }
  return 1;
}

// The rate, once the environment can be read: the first allocations come
// before the C library has it.
unsigned long Every() {
  static std::atomic<long> every{-1};
  long known = every.load();
  if (known < 0) {
    const char* text = std::getenv("QUILLFORM_FAIL_EVERY");
    if (text == nullptr) return 0;
    known = std::strtol(text, nullptr, 10);
    every.store(known);
  }
  return static_cast<unsigned long>(known);
}

bool Fails(void* caller) {
  const unsigned long every = Every();
  if (every == 0) return false;
  // Looked for until found: the first allocations come before potrace is loaded.
  if (g_code_end == 0) dl_iterate_phdr(FindPotrace, nullptr);
  const auto from = reinterpret_cast<std::uintptr_t>(caller);
  if (from < g_code_begin || from >= g_code_end) return false;
  return g_calls.fetch_add(1) % every == every - 1;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return Fails(__builtin_return_address(0)) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  return Fails(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  return Fails(__builtin_return_address(0)) ? nullptr : __libc_realloc(block, size);
}

}  // extern "C"
