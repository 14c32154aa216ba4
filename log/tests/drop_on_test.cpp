// The start from Explorer (a file dropped on the exe, or a double click),
// through a fake console: what is written, opened and waited for.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "fixture.h"

namespace {

// The fake's state: plain functions can take no capture.
struct Fake {
  bool Alone = true;
  bool OpenWorks = true;
  std::vector<std::string> Opened;
  int Waits = 0;
  // What had been written when the wait began.
  std::string OutAtWait;
  std::ostringstream* Out = nullptr;
};
Fake fake;

ConsoleStart FakeConsole() {
  return {[] { return fake.Alone; },
          [](const std::string& path) {
            fake.Opened.push_back(path);
            return fake.OpenWorks;
          },
          [] {
            ++fake.Waits;
            if (fake.Out != nullptr) fake.OutAtWait = fake.Out->str();
          }};
}

struct Outcome {
  int code;
  std::string out, err;
};

Outcome Start(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  fake.Out = &out;
  int code = RunVantrelLog(arguments, out, err, FakeConsole());
  return {code, out.str(), err.str()};
}

class DropOn : public TempDirTest {
 protected:
  void SetUp() override {
    fake = Fake();
    TempDirTest::SetUp();
  }
  std::string Copy(const std::string& fixture, const std::string& name) {
    std::filesystem::path to = dir_ / name;
    std::filesystem::copy_file(FixturePath(fixture), to);
    return to.string();
  }
};

const char Prompt[] = "\nPress any key to close this window.\n";

TEST_F(DropOn, ADroppedFileGetsItsPageBesideItOpenedAndAWait) {
  std::string run = Copy("models/scale_0.75.txt", "run.txt");
  Outcome start = Start({run});
  EXPECT_EQ(start.code, 1);  // the verdict's, as from a command line
  EXPECT_TRUE(std::filesystem::exists(run + ".html"));
  ASSERT_EQ(fake.Opened.size(), 1u);
  EXPECT_EQ(fake.Opened[0], run + ".html");
  EXPECT_EQ(fake.Waits, 1);
  // The verdict and the prompt are on the screen before the wait.
  EXPECT_NE(fake.OutAtWait.find("Verdict: not 1:1."), std::string::npos);
  EXPECT_NE(fake.OutAtWait.find("Report page written to " + run + ".html"), std::string::npos);
  EXPECT_EQ(fake.OutAtWait.size() - fake.OutAtWait.rfind(Prompt), sizeof Prompt - 1);
  EXPECT_EQ(start.err, "");
}

TEST_F(DropOn, EveryOtherStartFromExplorerStillWaits) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool openWorks;
    int code;
    const char* says;  // on out or err
    size_t opened;
  };
  std::string good = Copy("wine_run.txt", "good run.txt");
  std::string bad = Copy("malformed/trimmed_blanks.txt", "bad.txt");
  const Case cases[] = {
      {"no file: how to use it", {}, true, 2, "Drop the saved run (run.txt) on vantrel-log.exe", 0},
      {"not a run", {bad}, true, 2, ":3: a report line has", 0},
      {"no such file", {(dir_ / "gone.txt").string()}, true, 2, "cannot read", 0},
      {"two files", {good, good}, true, 2, "one report file at a time", 0},
      {"an option, not a file", {"--help"}, true, 0, "usage: vantrel-log", 0},
      {"no browser", {good}, false, 0, "in a web browser to see it", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake = Fake();
    fake.OpenWorks = c.openWorks;
    Outcome start = Start(c.arguments);
    EXPECT_EQ(start.code, c.code);
    EXPECT_NE((start.out + start.err).find(c.says), std::string::npos) << start.out << start.err;
    EXPECT_EQ(fake.Opened.size(), c.opened);
    EXPECT_EQ(fake.Waits, 1);
    EXPECT_NE(fake.OutAtWait.find(Prompt), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(bad + ".html"));
}

// The window's text lost (its console gone, say): code 2, as from a command
// line, but still the page, opened, and the wait.
TEST_F(DropOn, AStandardOutputThatCannotBeWrittenGivesCode2AndStillWaits) {
  std::string run = Copy("wine_run.txt", "run.txt");
  FullDisk full;
  std::ostream out(&full);
  std::ostringstream err;
  EXPECT_EQ(RunVantrelLog({run}, out, err, FakeConsole()), 2);
  EXPECT_EQ(err.str(), std::string("vantrel-log: cannot write standard output: ") +
                           std::strerror(ENOSPC) + "\n");
  EXPECT_TRUE(std::filesystem::exists(run + ".html"));
  EXPECT_EQ(fake.Opened.size(), 1u);
  EXPECT_EQ(fake.Waits, 1);
}

TEST_F(DropOn, FromACommandLineNothingChanges) {
  std::string run = Copy("wine_run.txt", "run.txt");
  fake.Alone = false;
  Outcome start = Start({run});
  EXPECT_EQ(start.code, 0);
  EXPECT_FALSE(std::filesystem::exists(run + ".html"));
  EXPECT_TRUE(fake.Opened.empty());
  EXPECT_EQ(fake.Waits, 0);
  EXPECT_EQ(start.out.find("Press any key"), std::string::npos);
  EXPECT_EQ(Start({}).code, 2);
  EXPECT_EQ(fake.Waits, 0);
}

// The program's own start (main's): on this system never from Explorer, so
// a run given alone, as a drop would give it, gets no page and no wait.
TEST_F(DropOn, TheSystemStartHereIsACommandLine) {
  const std::string run = Copy("wine_run.txt", "run.txt");
  std::ostringstream out, err;
  EXPECT_EQ(RunVantrelLog({run}, out, err), 0);
  EXPECT_NE(out.str().find("Verdict: 1:1."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(run + ".html"));
  EXPECT_EQ(out.str().find("Press any key"), std::string::npos);
}

}  // namespace
