// The judge beside the reading: the lines reach the CauseReader in order,
// in batches, on a thread of its own, so that one line is read and counted
// while the lines before it are judged. It is handed the same lines in the
// same order as inline, so it finds the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "judge/causes.h"
#include "read/report_file.h"
#include "threads.h"

class JudgeApart {
 public:
  // apart false, or no second thread to be had: each line is judged as it
  // is handed over.
  JudgeApart(CauseReader* causes, bool apart);
  ~JudgeApart();
  JudgeApart(const JudgeApart&) = delete;
  JudgeApart& operator=(const JudgeApart&) = delete;

  // As CauseReader's own.
  void AddLine(const ReportLine& line, double rawLength, double pointerLength);
  void Barrier();
  // Returns once every line handed over is judged: the CauseReader is the
  // caller's alone again. Lines handed over after it are judged inline.
  void Finish();
  bool Apart() const { return Running; }

  // A few thousand lines a batch keeps the hand-overs rare; a few batches
  // let either side run ahead a little. About a MiB in all.
  static const size_t BatchLines = 4096;
  static const int64_t Batches = 4;

 private:
  struct Item {
    ReportLine Line;  // LineNumber 0: a barrier
    double RawLength = 0, PointerLength = 0;
  };
  void Publish();
  static void Run(void* self);
  void JudgeBatches();

  // The reading's own, touched on every line.
  CauseReader* Causes;
  bool Running = false;
  std::vector<Item> Slots[Batches];
  Item* Filling = nullptr;  // the batch being filled, Slots[Made % Batches]
  size_t Filled = 0;        // items in it
  // Under the gate, once a batch: the batches handed over, and judged; the
  // reading's end. On cache lines of their own, as is the judge (see
  // RunAnalyser): two threads that write one line tug it to and fro, and a
  // line that costs 100 ns would then cost several times that.
  alignas(64) Gate Handover;
  size_t Sizes[Batches] = {};
  int64_t Made = 0, Judged = 0;
  bool Done = false;
  alignas(64) Thread Judge;
};
