// Single-instance guard: the first process to take the lock named after the
// fixed instance name is the first instance; the lock goes with the process,
// so a new start succeeds once the holder has ended (even after a crash).
#pragma once

#include <QString>

#include <memory>

class QLockFile;

class TAppInstance {
 public:
  static constexpr const char* DefaultName = "Vantorq Research, Inc - LFC Control Vidade";

  explicit TAppInstance(const QString& name = QString::fromLatin1(DefaultName));
  ~TAppInstance();
  TAppInstance(const TAppInstance&) = delete;
  TAppInstance& operator=(const TAppInstance&) = delete;

  bool IsFirstInstance() const { return isFirst_; }

  // Where the lock of `name` lives: the user's runtime folder.
  static QString LockPath(const QString& name);

 private:
  std::unique_ptr<QLockFile> lock_;
  bool isFirst_ = false;
};
