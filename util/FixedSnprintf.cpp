// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the programs (never into the core library): a definition of
// glibc's __snprintf_chk, the call a fortified snprintf becomes, which the
// dynamic linker binds ahead of libc's for every library the program loads.
// Cairo prints each coordinate with snprintf(buffer, size, "%f", value), or
// "%.18f" and "%.*f" for small ones and in PDF operators; those three forms,
// for finite values, are written by PrintFixed, character for character what
// glibc writes, with the locale's decimal point. Everything else goes on to
// glibc's own __vsnprintf_chk, checks and all.
#include <langinfo.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "util/PrintFixed.h"

// glibc's names, which is the point of this file.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
int __vsnprintf_chk(char* s, std::size_t maxlen, int flag, std::size_t slen, const char* format, va_list ap);
[[noreturn]] void __chk_fail();
int __snprintf_chk(char* s, std::size_t maxlen, int flag, std::size_t slen, const char* format, ...);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

enum class Fixed { kNo, kDefault, kStar, kGiven };

// Which of the fixed forms `format` is, and its decimals when they are given.
Fixed FixedForm(const char* format, int& decimals) {
  if (format[0] != '%') return Fixed::kNo;
  if (format[1] == 'f' && format[2] == '\0') return Fixed::kDefault;
  if (format[1] != '.') return Fixed::kNo;
  if (format[2] == '*' && format[3] == 'f' && format[4] == '\0') return Fixed::kStar;
  int given = 0;
  int i = 2;
  for (; format[i] >= '0' && format[i] <= '9' && i < 4; ++i) given = given * 10 + (format[i] - '0');
  if (i == 2 || format[i] != 'f' || format[i + 1] != '\0') return Fixed::kNo;
  decimals = given;
  return Fixed::kGiven;
}

// printf writes the numeric locale's decimal point (the programs take the
// locale from the environment, and cairo turns the point back into '.'):
// that point when it is one character, which then takes the place of
// PrintFixed's '.', else 0 and the number is left to printf.
char DecimalPoint() {
  const char* const point =
      ::nl_langinfo(RADIXCHAR);  // localeconv's decimal_point, without filling the whole record
  return point[0] != '\0' && point[1] == '\0' ? point[0] : '\0';
}

}  // namespace

extern "C" int __snprintf_chk(char* s, std::size_t maxlen, int flag, std::size_t slen, const char* format,
                              ...) {
  int decimals = 6;  // printf's default
  const Fixed form = FixedForm(format, decimals);
  va_list args;
  va_start(args, format);
  int written = -1;
  const char point = form == Fixed::kNo ? '\0' : DecimalPoint();
  if (point != '\0') {
    if (maxlen > slen) __chk_fail();
    if (form == Fixed::kStar) decimals = va_arg(args, int);
    written = quillform::PrintFixed(s, maxlen, va_arg(args, double), decimals);
    if (written > 0 && point != '.' && maxlen > 0) {
      char* const dot = static_cast<char*>(
          std::memchr(s, '.', std::min<std::size_t>(static_cast<std::size_t>(written), maxlen - 1)));
      if (dot != nullptr) *dot = point;
    }
    if (written < 0) {
      // Not one it takes: printf reads the arguments from the start.
      va_end(args);
      va_start(args, format);
    }
  }
  if (written < 0) written = __vsnprintf_chk(s, maxlen, flag, slen, format, args);
  va_end(args);
  return written;
}
