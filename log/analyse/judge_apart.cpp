/*
 * Passes lines from the reading thread to a judging thread through a ring of batches. AddLine and
 * Barrier fill the current slot without the gate, and Publish hands it over under the gate;
 * JudgeBatches then replays the slots in order into the CauseReader. With no thread running, both
 * calls go straight to the CauseReader.
 */
#include "analyse/judge_apart.h"

JudgeApart::JudgeApart(CauseReader* causes, bool apart) : Causes(causes) {
  if (!apart) return;
  for (std::vector<Item>& slot : Slots) slot.resize(BatchLines);
  Filling = Slots[0].data();
  Running = Judge.Start(Run, this);
  if (!Running) {
    for (std::vector<Item>& slot : Slots) std::vector<Item>().swap(slot);
  }
}

JudgeApart::~JudgeApart() { Finish(); }

void JudgeApart::AddLine(const ReportLine& line, double rawLength, double pointerLength) {
  if (!Running) {
    Causes->AddLine(line, rawLength, pointerLength);
    return;
  }
  Item& item = Filling[Filled];
  item.Line = line;
  item.RawLength = rawLength;
  item.PointerLength = pointerLength;
  if (++Filled == BatchLines) Publish();
}

void JudgeApart::Barrier() {
  if (!Running) {
    Causes->Barrier();
    return;
  }
  Filling[Filled].Line = ReportLine();
  if (++Filled == BatchLines) Publish();
}

void JudgeApart::Publish() {
  Handover.Enter();
  Sizes[Made % Batches] = Filled;
  ++Made;
  Handover.WakeAll();
  // The next batch's slot is free once the judge is done with what it held.
  while (Made - Judged >= Batches) Handover.Wait();
  // After the fourth batch Made is 4, so slot 0 comes next, and the wait above holds until Judged
  // reaches 1.
  Filling = Slots[Made % Batches].data();
  Handover.Leave();
  Filled = 0;
}

void JudgeApart::Finish() {
  if (!Running) return;
  if (Filled > 0) Publish();
  Handover.Enter();
  Done = true;
  Handover.WakeAll();
  Handover.Leave();
  Judge.Join();
  Running = false;
}

void JudgeApart::Run(void* self) { static_cast<JudgeApart*>(self)->JudgeBatches(); }

void JudgeApart::JudgeBatches() {
  // Read once: the reading writes its own fields beside them on every line.
  CauseReader* const causes = Causes;
  for (;;) {
    Handover.Enter();
    while (Judged == Made && !Done) Handover.Wait();
    // Done alone does not end the loop: batches handed over but not yet judged are worked through
    // first.
    if (Judged == Made) {
      Handover.Leave();
      return;
    }
    const Item* const slot = Slots[Judged % Batches].data();
    const size_t size = Sizes[Judged % Batches];
    Handover.Leave();
    // Read outside the gate: Judged rises only after this loop, so Publish cannot give the slot
    // out for refilling yet.
    for (size_t k = 0; k < size; ++k) {
      const Item& item = slot[k];
      if (item.Line.LineNumber == 0) {
        causes->Barrier();
      } else {
        causes->AddLine(item.Line, item.RawLength, item.PointerLength);
      }
    }
    Handover.Enter();
    ++Judged;
    Handover.WakeAll();
    Handover.Leave();
  }
}
