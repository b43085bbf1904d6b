// The exchanges of the tool dialogs and the information windows as jobs of
// the module session: configuration records read or written, the module's
// identity records and its error log. Each call queues one job and returns
// false when the session has no usable module (nothing is queued then);
// `done` runs on the session's owner thread with the job's status:
//   0         every exchange succeeded;
//   negative  the driver's status of the first exchange that failed (the
//             ones after it are not made). NoAnswer tells the status of a
//             module that did not answer in time, or that went away.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/blocks/configblocks.h"
#include "device/drivers/driverstatus.h"
#include "device/drivers/records.h"
#include "session/modulesession.h"

namespace recordjobs {

// The module did not answer in time (or is no longer there).
bool NoAnswer(int status);

// What Device Information shows; a record the module could not give stays
// empty.
struct TModuleIdentity {
  std::optional<std::uint32_t> HardwareVersion;
  std::optional<std::uint32_t> BootloaderVersion;
  std::optional<std::uint32_t> FirmwareVersion;
  std::optional<std::array<std::uint32_t, 4>> Guid;
  std::optional<std::string> SerialNumber;
  std::optional<std::string> ModelNumber;
  std::optional<std::int16_t> MapType;
};

// One entry of the module's error log, as the error list shows it.
struct TErrorLogEntry {
  int Code = 0;
  std::string Description;
  std::uint32_t Timestamp = 0;  // milliseconds
  std::string Severity;
};

template <class... Records>
using TReadDone = std::function<void(int status, const Records&... records)>;
using TWriteDone = std::function<void(int status)>;

namespace detail {

// On the worker: one record through the job's driver.
template <class Record>
int ReadOne(TJobContext& context, Record& record) {
  TZR5* driver = context.Driver();
  return driver ? blocks::ReadRecord(*driver, record) : DriverNoLink;
}

template <class Record>
int WriteOne(TJobContext& context, const Record& record) {
  TZR5* driver = context.Driver();
  return driver ? blocks::WriteRecord(*driver, record) : DriverNoLink;
}

}  // namespace detail

// Reads the records in the order given, as one job. `done` gets them as
// read; those after a failed one keep their default values.
template <class... Records>
bool Read(TModuleSession& session, std::type_identity_t<TReadDone<Records...>> done) {
  auto records = std::make_shared<std::tuple<Records...>>();
  return session.Submit(
      "Read configuration",
      [records](TJobContext& context) {
        int status = 0;
        std::apply([&](Records&... each) { ((status = status != 0 ? status : detail::ReadOne(context, each)), ...); },
                   *records);
        return status;
      },
      [records, done = std::move(done)](int status) {
        std::apply([&](const Records&... each) { done(status, each...); }, *records);
      });
}

// Writes the records in the order given, as one job; a failed write stops
// the ones after it, so the status tells whether all of them were written.
template <class... Records>
bool Write(TModuleSession& session, TWriteDone done, const Records&... records) {
  return session.Submit(
      "Write configuration",
      [records...](TJobContext& context) {
        int status = 0;
        ((status = status != 0 ? status : detail::WriteOne(context, records)), ...);
        return status;
      },
      std::move(done));
}

// Reads the identity records in the order Device Information lists them.
// A record the module refuses is left out and the next one is read; a
// module that does not answer is not asked for the rest (NoAnswer status).
bool ReadIdentity(TModuleSession& session, std::function<void(int status, const TModuleIdentity& identity)> done);

// Reads the module's error log, the newest entry first.
bool ReadErrorLog(TModuleSession& session,
                  std::function<void(int status, const std::vector<TErrorLogEntry>& entries)> done);

}  // namespace recordjobs
