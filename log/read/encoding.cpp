#include "read/encoding.h"

#include <cstdint>

namespace {

std::nullopt_t RefuseForm(const char* name, std::string* fault) {
  *fault = std::string("the file is ") + name +
           " text, which vantrel-log does not read; it reads what cmd and PowerShell's"
           " > write (the program's bytes, UTF-8, UTF-16LE): save the run again"
           " with  vantrel.exe > run.txt";
  return std::nullopt;
}

std::string CodePointName(uint32_t code) {
  const char hex[] = "0123456789ABCDEF";
  std::string digits;
  int shift = code > 0xfffff ? 20 : code > 0xffff ? 16 : 12;  // four digits at least
  for (; shift >= 0; shift -= 4) digits += hex[(code >> shift) & 15];
  return "U+" + digits;
}

}  // namespace

std::optional<TextForm> FindTextForm(std::string_view start, std::string* fault) {
  auto opens = [&](std::string_view mark) { return start.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (opens("\0\0\xfe\xff"sv)) return RefuseForm("UTF-32BE", fault);
  if (opens("\xff\xfe\0\0"sv)) return RefuseForm("UTF-32LE", fault);
  if (opens("\xfe\xff"sv)) return RefuseForm("UTF-16BE", fault);
  if (opens("\xff\xfe"sv)) return TextForm{true, 2};
  if (opens("\xef\xbb\xbf"sv)) return TextForm{false, 3};
  auto zero = [&](size_t at) { return at < start.size() && start[at] == 0; };
  if (start.size() >= 4 && !zero(0) && zero(1) && zero(2) && zero(3)) {
    return RefuseForm("UTF-32LE", fault);
  }
  if (start.size() >= 4 && zero(0) && zero(1) && zero(2) && !zero(3)) {
    return RefuseForm("UTF-32BE", fault);
  }
  if (start.size() >= 2 && !zero(0) && zero(1)) return TextForm{true, 0};
  if (start.size() >= 2 && zero(0) && !zero(1)) return RefuseForm("UTF-16BE", fault);
  return TextForm{};
}

size_t DecodeUtf16Le(const char* in, size_t size, bool atEnd, char* out, size_t room, size_t* used,
                     std::string* fault) {
  size_t made = 0, at = 0;
  for (; at + 1 < size && made < room; at += 2) {
    uint32_t unit = (uint32_t)(unsigned char)in[at] | (uint32_t)(unsigned char)in[at + 1] << 8;
    if (unit < 0x80) {
      out[made++] = (char)unit;
      continue;
    }
    uint32_t code = unit;
    if (unit >= 0xd800 && unit < 0xdc00) {
      if (at + 3 >= size && !atEnd) break;
      uint32_t low = at + 3 < size ? (uint32_t)(unsigned char)in[at + 2] |
                                         (uint32_t)(unsigned char)in[at + 3] << 8
                                   : 0;
      if (low >= 0xdc00 && low < 0xe000) code = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
    }
    *fault = "the character " + CodePointName(code) +
             " is not ASCII; the program writes nothing but ASCII";
    break;
  }
  if (atEnd && fault->empty() && at + 1 == size) {
    *fault = "the file ends in half a UTF-16 character (an odd number of bytes)";
  }
  *used = at;
  return made;
}
