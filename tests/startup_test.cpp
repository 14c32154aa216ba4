// Start-up order, the option and its command-line rules, and every fatal stop.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "mouse_device.h"
#include "run_state.h"
#include "startup.h"

namespace {

// The text has the footer's columns but ends in a line feed, so it stays on the screen. It is 56
// bytes long, the count the attribute checks use.
const std::string Heading = "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY  EnPtPr \r\n";

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFake(); }
};

TEST_F(StartUpTest, RunsItsStepsInOrderAndPrintsTheHeading) {
  ScriptStartUp(777, {500, 400});
  Fake.Frequency = 3579545;
  // A result of -1 means that start-up did not end in ExitProcess.
  EXPECT_EQ(RunStartUp(), -1);

  // The handles come before the steps that may fail, so that a message has somewhere to go.
  // DirectInput wants the data format and the event set before Acquire. The DirectInput object can
  // be released early because the device holds its own reference. The command line is read last,
  // after every step that can stop the run.
  const std::vector<std::string> expected = {
      "GetCurrentProcess",
      "SetPriorityClass(process,0x80)",
      "SetConsoleTitleA(Vantrel)",
      "GetStdHandle(out)",
      "GetStdHandle(err)",
      "SetConsoleMode(out,1)",
      "SetConsoleMode(err,1)",
      "CreateEventA(null,0,0,null)",
      "GetModuleHandleA(null)",
      "DirectInput8Create(module,0x800,IID_IDirectInput8A,null)",
      "CreateDevice(GUID_SysMouse,null)",
      "SetDataFormat(c_dfDIMouse)",
      "SetEventNotification(event)",
      "Release(directinput)",
      "QueryPerformanceFrequency",
      "QueryPerformanceCounter",
      "Acquire",
      "GetCursorPos",
      "SetConsoleTextAttribute(out,0x07)",
      "WriteFile(out,\"" + Heading + "\")",
      "GetCommandLineA",
  };
  // The whole trace is compared, so an added, dropped or moved service call fails here and the
  // list has to change with the code.
  EXPECT_EQ(Fake.Trace, expected);

  EXPECT_EQ(Output(FakeOut), Heading);
  EXPECT_EQ(Attributes(FakeOut), std::vector<WORD>(56, 0x07));
  EXPECT_EQ(RunState.OutHandle, FakeOut);
  EXPECT_EQ(RunState.ErrHandle, FakeErr);
  EXPECT_EQ(RunState.DataEvent, FakeEvent);
  EXPECT_NE(RunState.MouseDevice, nullptr);
  EXPECT_EQ(RunState.CounterFrequency.QuadPart, 3579545);
  EXPECT_EQ(RunState.LastStamp.QuadPart, 777);
  EXPECT_EQ(RunState.LastCursor.x, 500);
  EXPECT_EQ(RunState.LastCursor.y, 400);
  EXPECT_TRUE(RunState.CatchUpAllowed);
  EXPECT_TRUE(RunState.CatchUpActive);
  EXPECT_FALSE(RunState.AccelSeen);
  // One reference to the device stays with RunState for the cycle to use, while the DirectInput
  // object is already gone.
  EXPECT_EQ(Fake.DeviceReferences, 1);
  EXPECT_EQ(Fake.DirectInputReferences, 0);
}

TEST_F(StartUpTest, TheOptionTurnsCatchUpOffFromTheStart) {
  Fake.CommandLine = "vantrel.exe -NoCatchUp";
  RunState.MismatchRun = 5;  // start-up must set the run state, not rely on zeros
  RunState.EqualRun = 6;
  RunState.PrevMatchSign = 1;
  RunState.AccelSeen = true;
  ScriptStartUp();
  EXPECT_EQ(RunStartUp(), -1);
  EXPECT_FALSE(RunState.CatchUpAllowed);
  EXPECT_FALSE(RunState.CatchUpActive);
  EXPECT_EQ(RunState.MismatchRun, 0);
  EXPECT_EQ(RunState.EqualRun, 0);
  EXPECT_EQ(RunState.PrevMatchSign, 0);
  EXPECT_FALSE(RunState.AccelSeen);
}

// The text is the whole line as the system hands it over, program name included. The first token
// never counts, so "-nocatchup" alone does not hold the option.
struct CommandLineCase {
  const char* commandLine;
  bool holdsOption;
};

// Where these differ from the C runtime's argv: a doubled quote inside
// quotes is dropped rather than kept as a quote, a backslash never escapes,
// and every byte from 1 to 32 separates, not only blank and tab.
const CommandLineCase CommandLineCases[] = {
    {"", false},
    {"vantrel.exe", false},
    {"vantrel.exe -nocatchup", true},
    {"vantrel.exe -NOCATCHUP", true},
    {"vantrel.exe -NoCatchUp", true},
    {"   \t vantrel.exe   -nocatchup   ", true},
    {"vantrel.exe\t-nocatchup", true},
    {"vantrel.exe\x01-nocatchup\x1f", true},
    {"vantrel.exe\x7f-nocatchup", false},
    {"vantrel.exe --nocatchup", false},
    {"vantrel.exe /nocatchup", false},
    {"vantrel.exe nocatchup", false},
    {"vantrel.exe -nocatchup=1", false},
    {"vantrel.exe x-nocatchup", false},
    {"vantrel.exe -nocatchu", false},
    {"vantrel.exe -nocatchup\xC0", false},
    {"vantrel.exe \"-nocatchup\"", true},
    {"vantrel.exe -no\"catch\"up", true},
    {"vantrel.exe \"-nocatchup", true},
    {"vantrel.exe \"-no catchup\"", false},
    {"vantrel.exe \"-nocatchup other\"", false},
    {"vantrel.exe \"-no\"\"catchup\"", true},
    {"vantrel.exe -nocatchup\"\"", true},
    {"vantrel.exe \"\"\"-nocatchup\"", true},
    {"vantrel.exe \\\"-nocatchup\\\"", false},
    {"vantrel.exe \\-nocatchup", false},
    {"vantrel.exe -nocatchup\\", false},
    {"vantrel.exe \"\"", false},
    {"vantrel.exe \"\" -nocatchup", true},
    {"vantrel.exe a -nocatchup b", true},
    {"vantrel.exe -nocatchup -nocatchup", true},
    {"vantrel.exe -nocatchup -NOCATCHUP junk", true},
    {"-nocatchup", false},
    {"-nocatchup x", false},
    {"\"C:\\Program Files\\-nocatchup\" x", false},
    {"\"C:\\Program Files\\vantrel.exe\" -nocatchup", true},
    {"\"C:\\Program Files\\vantrel.exe\"-nocatchup", false},
};

// Three rows traced: in """-nocatchup" the first two quotes are dropped as a pair, the third opens
// quoting and the last closes it, which leaves the bare option. In \"-nocatchup\" the backslashes
// stay in the token, so it does not match. After a quoted program path, a closing quote ends the
// quoting but not the token, so an option without a separator still belongs to the program name.
TEST(CommandLineTest, FindsTheOptionByTheCommandLineRules) {
  for (const CommandLineCase& c : CommandLineCases) {
    EXPECT_EQ(HoldsNoCatchUpOption(c.commandLine), c.holdsOption)
        << "command line: " << c.commandLine;
  }
}

TEST_F(StartUpTest, OtherArgumentsProduceNoOutputAndChangeNothing) {
  // The last argument begins with the option, but only a whole token matches. The quote pair makes
  // an empty argument, which is passed over like the others.
  Fake.CommandLine = "vantrel.exe /? --help -h \"\" -nocatchup=yes";
  ScriptStartUp();
  EXPECT_EQ(RunStartUp(), -1);
  EXPECT_EQ(Output(FakeOut), Heading);
  EXPECT_TRUE(Output(FakeErr).empty());
  EXPECT_TRUE(RunState.CatchUpAllowed);
  EXPECT_TRUE(RunState.CatchUpActive);
}

// The call number counts from 1. The result matters only for DirectInput calls, as other services
// fail in their own way. The releases are 1 as soon as a device was created, even by a call that
// start-up treats as failed.
struct FailureCase {
  const char* service;
  int call;
  HRESULT result;
  const char* message;
  int deviceReleases;
};

// The rows follow the order of start-up. Every step of opening the device shares one message. The
// S_FALSE rows show that only DI_OK counts as success: a test with SUCCEEDED would let them pass.
// The first GetStdHandle call is missing because its message goes to an invalid handle, which has
// a test of its own below.
const FailureCase FailureCases[] = {
    {"GetStdHandle", 2, FakeFailure, "ERROR: GetErrHandle", 0},
    {"CreateEventA", 1, FakeFailure, "ERROR: DirectInputCreate", 0},
    {"DirectInput8Create", 1, FakeFailure, "ERROR: DirectInputCreate", 0},
    {"DirectInput8Create", 1, 1 /* S_FALSE */, "ERROR: DirectInputCreate", 0},
    {"CreateDevice", 1, FakeFailure, "ERROR: DirectInputCreate", 0},
    {"CreateDevice", 1, 1 /* S_FALSE: the device was made, and is released */,
     "ERROR: DirectInputCreate", 1},
    {"SetDataFormat", 1, FakeFailure, "ERROR: DirectInputCreate", 1},
    {"SetDataFormat", 1, 1 /* S_FALSE */, "ERROR: DirectInputCreate", 1},
    {"SetEventNotification", 1, FakeFailure, "ERROR: DirectInputCreate", 1},
    {"SetEventNotification", 1, 1 /* S_FALSE */, "ERROR: DirectInputCreate", 1},
    {"QueryPerformanceFrequency", 1, FakeFailure, "ERROR: QueryPerformanceFrequency", 1},
    {"QueryPerformanceCounter", 1, FakeFailure, "ERROR: QueryPerformanceCounter", 1},
    {"Acquire", 1, FakeFailure, "ERROR: DirectInput.Acquire", 1},
    {"Acquire", 1, 1 /* S_FALSE: a success code, still a failure here */,
     "ERROR: DirectInput.Acquire", 1},
    {"GetCursorPos", 1, FakeFailure, "ERROR: GetCursorPos", 1},
};

TEST_F(StartUpTest, EveryFailingServiceStopsWithItsMessageAlone) {
  for (const FailureCase& c : FailureCases) {
    SCOPED_TRACE(std::string(c.service) + " fails");
    // Each row needs a fresh fake, or the failure set for the previous row and its call counts
    // would still apply.
    ResetFake();
    ScriptStartUp();
    Fake.FailAt[c.service] = c.call;
    Fake.FailureResult = c.result;

    EXPECT_EQ(RunStartUp(), 1);

    // The message alone, bright red, then the normal attribute set back.
    std::string message = c.message;
    // The heading must not appear: it is printed only after the last step that can fail. The
    // message itself has no line end.
    EXPECT_EQ(Output(FakeOut), message);
    EXPECT_EQ(Attributes(FakeOut), std::vector<WORD>(message.size(), 0x0C));
    EXPECT_EQ(Fake.ConsoleAttribute, 0x07);
    EXPECT_TRUE(Output(FakeErr).empty());
    EXPECT_EQ(Fake.Trace.back(), "ExitProcess(1)");
    EXPECT_EQ(TraceOf("ExitProcess").size(), 1u);
    // Reading the command line is the last step of start-up, so its absence shows that nothing
    // went on after the failure.
    EXPECT_EQ(TraceOf("GetCommandLineA").size(), 0u);

    EXPECT_EQ(Fake.DeviceReleases, c.deviceReleases);
    EXPECT_EQ(Fake.DeviceReferences, 0);
    EXPECT_EQ(Fake.DirectInputReferences, 0);
    // The pointer is cleared along with the release, so a later release finds nothing to release a
    // second time.
    EXPECT_EQ(RunState.MouseDevice, nullptr);
  }
}

TEST_F(StartUpTest, AFailedOpenStopsBeforeTheClockIsRead) {
  // No counter reading or cursor position is queued, because a run that stops here never asks for
  // one.
  Fake.FailAt["CreateEventA"] = 1;
  EXPECT_EQ(RunStartUp(), 1);
  // Without an event nothing of DirectInput is touched.
  EXPECT_TRUE(TraceOf("DirectInput8Create").empty());
  // The prefix covers both the frequency and the counter query.
  EXPECT_TRUE(TraceOf("QueryPerformance").empty());
}

TEST_F(StartUpTest, OpeningAgainReleasesTheHeldDeviceOnceBeforeCreatingTheNewOne) {
  // The first call only sets the scene: it leaves a device in RunState for the second to replace.
  ASSERT_TRUE(OpenMouseDevice());
  Fake.Trace.clear();
  EXPECT_TRUE(OpenMouseDevice());
  // The held device is released only once a new DirectInput object exists, and before CreateDevice
  // stores the new pointer over the old one.
  const std::vector<std::string> expected = {
      "CreateEventA(null,0,0,null)",
      "GetModuleHandleA(null)",
      "DirectInput8Create(module,0x800,IID_IDirectInput8A,null)",
      "Release(device)",
      "CreateDevice(GUID_SysMouse,null)",
      "SetDataFormat(c_dfDIMouse)",
      "SetEventNotification(event)",
      "Release(directinput)",
  };
  EXPECT_EQ(Fake.Trace, expected);
  EXPECT_EQ(Fake.DeviceReleases, 1);
  EXPECT_EQ(Fake.DeviceReferences, 1);

  // Without a DirectInput object nothing is created, so the held device
  // stays until the end of the run.
  Fake.FailAt["DirectInput8Create"] = 3;
  // This is the third DirectInput8Create since the reset. Clearing the trace did not clear the
  // call counts, so the earlier two opens still count.
  EXPECT_FALSE(OpenMouseDevice());
  EXPECT_EQ(Fake.DeviceReleases, 1);
  EXPECT_NE(RunState.MouseDevice, nullptr);
  ReleaseMouseDevice();
  EXPECT_EQ(Fake.DeviceReferences, 0);
}

TEST_F(StartUpTest, AnInvalidOutputHandleStillGetsTheMessage) {
  // The first call asks for the output handle. Start-up stops before asking for the error handle,
  // and the message is still tried on the invalid handle, where the fake records the call but no
  // bytes.
  Fake.FailAt["GetStdHandle"] = 1;
  EXPECT_EQ(RunStartUp(), 1);
  EXPECT_EQ(TraceOf("GetStdHandle").size(), 1u);
  EXPECT_EQ(TraceOf("WriteFile"),
            std::vector<std::string>{"WriteFile(invalid,\"ERROR: GetStdHandle\")"});
  EXPECT_TRUE(Fake.Written.empty());
  EXPECT_TRUE(TraceOf("CreateEventA").empty());
}

TEST_F(StartUpTest, ANullHandleIsAccepted) {
  // Only INVALID_HANDLE_VALUE is a failure of GetStdHandle; a program
  // started without a standard error has a null one and goes on.
  Fake.StdError = NULL;
  ScriptStartUp();
  EXPECT_EQ(RunStartUp(), -1);
  EXPECT_EQ(RunState.ErrHandle, nullptr);
  EXPECT_EQ(Output(FakeOut), Heading);
  EXPECT_TRUE(RunState.CatchUpActive);
}

TEST_F(StartUpTest, ARedirectedOutputGetsThePlainHeading) {
  // Setting the attribute now fails on the output handle. Start-up carries on, and the heading is
  // written without a colour.
  Fake.OutIsConsole = false;
  ScriptStartUp();
  EXPECT_EQ(RunStartUp(), -1);
  EXPECT_EQ(Output(FakeOut), Heading);
  EXPECT_EQ(Attributes(FakeOut), std::vector<WORD>(56, NoAttribute));
  EXPECT_EQ(Fake.ConsoleAttribute, 0x1E);  // the console behind err was not touched
}

TEST_F(StartUpTest, FatalErrorAfterStartUpReleasesTheDeviceOnce) {
  ScriptStartUp();
  ASSERT_EQ(RunStartUp(), -1);
  // The direct call stands for a failure in the running cycle. The fake's ExitProcess throws, so
  // control leaves FatalError by the exception, and reaching FAIL means it came back.
  try {
    FatalError("ERROR: GetCursorPos");
    FAIL() << "FatalError returned";
  } catch (const FakeExit& exit) {
    EXPECT_EQ(exit.code, 1u);
  }
  // The heading from the successful start-up stays, and the message follows it directly.
  EXPECT_EQ(Output(FakeOut), Heading + "ERROR: GetCursorPos");
  EXPECT_EQ(Fake.DeviceReleases, 1);
  EXPECT_EQ(Fake.DeviceReferences, 0);
  EXPECT_EQ(RunState.MouseDevice, nullptr);
}

}  // namespace
