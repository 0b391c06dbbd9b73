# SPDX-License-Identifier: GPL-3.0-or-later
# AddressSanitizer and UndefinedBehaviorSanitizer, switched on by
# QUILLFORM_SANITIZE (the asan-ubsan preset). Every UB report aborts, so a
# test that triggers one fails instead of printing and passing.
option(QUILLFORM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
add_library(quillform_sanitizers INTERFACE)
if(QUILLFORM_SANITIZE)
  target_compile_options(quillform_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quillform_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer, switched on by QUILLFORM_TSAN (the tsan preset), for the
# batch tool's worker threads. It cannot be combined with AddressSanitizer.
option(QUILLFORM_TSAN "Build with ThreadSanitizer" OFF)
if(QUILLFORM_TSAN)
  if(QUILLFORM_SANITIZE)
    message(FATAL_ERROR "QUILLFORM_TSAN and QUILLFORM_SANITIZE cannot be used together")
  endif()
  target_compile_options(quillform_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quillform_sanitizers INTERFACE -fsanitize=thread)
endif()

# libFuzzer: the fuzz targets link -fsanitize=fuzzer themselves; everything
# they call is built with coverage hooks so the fuzzer sees inside it.
option(QUILLFORM_LIBFUZZER "Build libFuzzer binaries (clang only)" OFF)
if(QUILLFORM_LIBFUZZER)
  target_compile_options(quillform_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
