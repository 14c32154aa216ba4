#include "analyse/judge_apart.h"

JudgeApart::JudgeApart(CauseReader* causes, bool apart) : Causes(causes) {
  if (!apart) return;
  for (std::vector<Item>& slot : Slots) slot.resize(BatchLines);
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
  Item& item = Slots[Made % Batches][Filling];
  item.Line = line;
  item.RawLength = rawLength;
  item.PointerLength = pointerLength;
  if (++Filling == BatchLines) Publish();
}

void JudgeApart::Barrier() {
  if (!Running) {
    Causes->Barrier();
    return;
  }
  Item& item = Slots[Made % Batches][Filling];
  item.Line = ReportLine();
  if (++Filling == BatchLines) Publish();
}

void JudgeApart::Publish() {
  Handover.Enter();
  Sizes[Made % Batches] = Filling;
  ++Made;
  Handover.WakeAll();
  // The next batch's slot is free once the judge is done with what it held.
  while (Made - Judged >= Batches) Handover.Wait();
  Handover.Leave();
  Filling = 0;
}

void JudgeApart::Finish() {
  if (!Running) return;
  if (Filling > 0) Publish();
  Handover.Enter();
  Done = true;
  Handover.WakeAll();
  Handover.Leave();
  Judge.Join();
  Running = false;
}

void JudgeApart::Run(void* self) { static_cast<JudgeApart*>(self)->JudgeBatches(); }

void JudgeApart::JudgeBatches() {
  for (;;) {
    Handover.Enter();
    while (Judged == Made && !Done) Handover.Wait();
    if (Judged == Made) {
      Handover.Leave();
      return;
    }
    const std::vector<Item>& slot = Slots[Judged % Batches];
    const size_t size = Sizes[Judged % Batches];
    Handover.Leave();
    for (size_t k = 0; k < size; ++k) {
      const Item& item = slot[k];
      if (item.Line.LineNumber == 0) {
        Causes->Barrier();
      } else {
        Causes->AddLine(item.Line, item.RawLength, item.PointerLength);
      }
    }
    Handover.Enter();
    ++Judged;
    Handover.WakeAll();
    Handover.Leave();
  }
}
