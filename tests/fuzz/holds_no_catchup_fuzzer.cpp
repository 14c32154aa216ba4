// The command-line scan against a model of its rules, built another way:
// the whole line is cut into a list of tokens first, by a byte-at-a-time
// state machine, and the option is looked for among the arguments after.
// A disagreement aborts, so libFuzzer keeps the input that shows it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "startup.h"

namespace {

bool Separates(unsigned char c) { return c >= 1 && c <= 32; }

// Outside quotes, runs of bytes 1 to 32 end a token and are skipped. A
// double quote toggles quoting and is dropped, except that two in a row are
// both dropped without toggling. Everything else, backslashes included,
// belongs to the token. A token exists from its first byte on, so a quote
// pair standing alone makes an empty one.
std::vector<std::string> CutTokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::string token;
  bool begun = false;
  bool quoting = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    unsigned char c = (unsigned char)line[i];
    if (c == '"') {
      begun = true;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        ++i;
      } else {
        quoting = !quoting;
      }
    } else if (Separates(c) && !quoting) {
      if (begun) tokens.push_back(token);
      token.clear();
      begun = false;
    } else {
      token.push_back((char)c);
      begun = true;
    }
  }
  if (begun) tokens.push_back(token);
  return tokens;
}

// Only A to Z fold; bytes above 127 stay as they are.
std::string FoldCapitals(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

bool ModelHoldsOption(const std::vector<std::string>& tokens) {
  // The first token is the program's own name, never an argument.
  for (std::size_t i = 1; i < tokens.size(); ++i)
    if (FoldCapitals(tokens[i]) == "-nocatchup") return true;
  return false;
}

void PrintShown(const std::string& text) {
  const std::size_t shown = 200;
  for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 33 && c < 127 && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  if (text.size() > shown) std::fprintf(stderr, "... (%zu bytes)", text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The system hands the program a NUL-terminated line, so a NUL ends it.
  std::size_t length = 0;
  while (length < size && data[length] != 0) ++length;
  std::string line((const char*)data, length);

  // An exact-size copy, so that AddressSanitizer sees any read past the NUL.
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), line.data(), length);
  text[length] = '\0';

  std::vector<std::string> tokens = CutTokens(line);
  bool expected = ModelHoldsOption(tokens);
  bool found = HoldsNoCatchUpOption(text.get());
  if (found != expected) {
    std::fprintf(stderr, "HoldsNoCatchUpOption gave %s, the model %s, for the line\n  ",
                 found ? "true" : "false", expected ? "true" : "false");
    PrintShown(line);
    std::fprintf(stderr, "\nwhich the model cuts into %zu tokens:\n", tokens.size());
    for (std::size_t i = 0; i < tokens.size() && i < 20; ++i) {
      std::fprintf(stderr, "  [%zu] \"", i);
      PrintShown(tokens[i]);
      std::fprintf(stderr, "\"\n");
    }
    std::abort();
  }
  return 0;
}
