// What the device update form asks of the main window's channel watch:
// whether the watched module's live values are current, and whether they
// say that the engine runs.
#pragma once

class TEngineWatch {
 public:
  virtual ~TEngineWatch() = default;
  virtual bool Valid() const = 0;
  virtual bool EngineRunning() const = 0;
};
