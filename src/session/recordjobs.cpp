/*
 * Implements the record jobs that are not templates: the identity records and the error log. Each
 * one builds its result in a shared_ptr that both the worker lambda and the completion lambda
 * capture. The worker fills it, and the data is still alive when the completion callback reads it.
 * The completion callback then passes the status it receives together with that result to `done`.
 */
#include "session/recordjobs.h"

#include "device/drivers/do5.h"
#include "device/drivers/driverstatus.h"
#include "device/drivers/identityrecords.h"
#include "device/errors/do5errorcodemanager.h"

namespace recordjobs {

namespace {

// Runs the reads of Device Information in their order, each putting its
// record into `identity` when it succeeds. Stops at a module that does not
// answer: every further read would wait out its time-out as well.
int ReadIdentityRecords(TZR5& driver, TModuleIdentity& identity) {
  // An array of closures keeps the reads in order and lets one loop apply the stop rule. Each
  // closure writes into `identity` only when its status is 0, so a refused record stays an empty
  // optional.
  const std::function<int()> reads[] = {
      [&] {
        identity::HardwareInfo hardware;
        const int status = identity::ReadHardwareInfo(driver, hardware);
        if (status == 0) {
          identity.HardwareVersion = hardware.HardwareVersion;
          identity.BootloaderVersion = hardware.BootloaderVersion;
        }
        return status;
      },
      [&] {
        identity::FirmwareInfo firmware;
        const int status = identity::ReadFirmwareInfo(driver, firmware);
        if (status == 0) identity.FirmwareVersion = firmware.FirmwareVersion;
        return status;
      },
      [&] {
        std::array<std::uint32_t, 4> guid{};
        const int status = identity::ReadGuid(driver, guid);
        if (status == 0) identity.Guid = guid;
        return status;
      },
      [&] {
        std::string serial;
        const int status = identity::ReadSerialNumber(driver, serial);
        if (status == 0) identity.SerialNumber = serial;
        return status;
      },
      [&] {
        identity::ModelInfo model;
        const int status = identity::ReadModelInfo(driver, model);
        if (status == 0) {
          identity.ModelNumber = model.ModelNumber;
          identity.MapType = model.MapType;
        }
        return status;
      },
  };
  for (const auto& read : reads)
    if (const int status = read(); NoAnswer(status)) return status;
  return 0;
}

}  // namespace

bool NoAnswer(int status) { return Unanswered(status); }

bool ReadIdentity(TModuleSession& session, std::function<void(int status, const TModuleIdentity& identity)> done) {
  auto identity = std::make_shared<TModuleIdentity>();
  return session.Submit(
      "Read identity",
      [identity](TJobContext& context) {
        TZR5* driver = context.Driver();
        // Without a driver the job fails with DriverNoLink and every field of `identity` stays
        // empty.
        return driver ? ReadIdentityRecords(*driver, *identity) : DriverNoLink;
      },
      [identity, done = std::move(done)](int status) { done(status, *identity); });
}

bool ReadErrorLog(TModuleSession& session,
                  std::function<void(int status, const std::vector<TErrorLogEntry>& entries)> done) {
  auto entries = std::make_shared<std::vector<TErrorLogEntry>>();
  return session.Submit(
      "Read error log",
      [entries](TJobContext& context) {
        TZR5ErrorCodeManager reader(&context.Devices(), &context.Module());
        // A failed refresh returns its status at once, so `done` gets that status with an empty
        // list.
        if (const int status = reader.Refresh(); status != 0) return status;
        TZR5ErrorCodeList& codes = reader.Codes;
        // Count and Get are called only between LockList and UnlockList; entries are copied in
        // index order.
        codes.LockList();
        for (int i = 0; i < codes.Count(); ++i) {
          const TZR5ErrorCode& code = *codes.Get(i);
          // Only the English texts of the description and the severity are kept.
          entries->push_back({code.Code(), code.Description().English(), code.Timestamp(), code.SeverityText().English()});
        }
        codes.UnlockList();
        return 0;
      },
      [entries, done = std::move(done)](int status) { done(status, *entries); });
}

}  // namespace recordjobs
