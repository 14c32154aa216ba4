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

  CauseReader* Causes;
  bool Running = false;
  std::vector<Item> Slots[Batches];
  size_t Filling = 0;  // items in the batch being filled, Slots[Made % Batches]
  // Under the gate: the batches handed over, and judged; the reading's end.
  Gate Handover;
  size_t Sizes[Batches] = {};
  int64_t Made = 0, Judged = 0;
  bool Done = false;
  Thread Judge;
};
