// Reading the report files in log/fixtures for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "analyse/run_report.h"
#include "read/report_file.h"

inline std::string FixturePath(const std::string& name) {
  return std::string(VANTREL_LOG_FIXTURES) + "/" + name;
}

inline std::string FixtureBytes(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open fixture " << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A fixture that must read without fault.
inline ReportFile ReadFixture(const std::string& name) {
  ReportFile file;
  ReadError error;
  EXPECT_TRUE(ReadReportFile(FixtureBytes(name), &file, &error))
      << name << ":" << error.LineNumber << ": " << error.Message;
  return file;
}

// The heading, for a test to put its lines after.
inline const std::string Heading = ReportHeading;

// The report under another name, as the driver names a run.
inline RunReport Named(RunReport report, const std::string& name) {
  report.Name = name;
  return report;
}

// How many times part occurs in text, overlaps counted.
// Text wrapped for the terminal as one line: each line end and the indent
// after it one blank, so that no wrap hides a phrase.
inline std::string Unwrapped(const std::string& text) {
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      flat += text[i];
      continue;
    }
    flat += ' ';
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return flat;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Standard output on a full disk, as the C library's buffered stdout is
// there: every byte taken, and the flush failing with ENOSPC.
class FullDisk : public std::stringbuf {
 protected:
  int sync() override {
    errno = ENOSPC;
    return -1;
  }
};

// A directory of its own under the system's temporary one. The name must be
// new, not just the test's: the mutation runner starts the same tests in
// many copies at once, and with a name shared between them one copy's
// TearDown would remove another's files mid-test.
inline std::filesystem::path NewTempDir(const std::string& stem) {
  std::random_device entropy;
  for (;;) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (stem + "-" + std::to_string(entropy()) + std::to_string(entropy()));
    // create_directory is false when the name was there already: take another.
    if (std::filesystem::create_directory(dir)) return dir;
  }
}

// A directory of its own for each test, removed after it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        NewTempDir(std::string("vantrel-log-test-") + test->test_suite_name() + "-" + test->name());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// A report's cause of a kind, or null; and its lines, 0 when it has none.
inline const Cause* Find(const RunReport& s, CauseKind kind) {
  for (const Cause& cause : s.Causes) {
    if (cause.Kind == kind) return &cause;
  }
  return nullptr;
}

inline int64_t LinesOf(const RunReport& s, CauseKind kind) {
  const Cause* cause = Find(s, kind);
  return cause == nullptr ? 0 : cause->Lines;
}
