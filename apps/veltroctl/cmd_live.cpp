// veltroctl live: a module's live channels, converted, one line per reading,
// or recorded into a data log file.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogrecorder.h"
#include "command.h"
#include "commandline.h"
#include "commandsession.h"
#include "deviceoption.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultIntervalMs = 500;
constexpr int kMinIntervalMs = 10;
constexpr int kMaxIntervalMs = 3600000;
// How long the first reading waits for the module's first poll.
constexpr auto kFirstValuesWait = std::chrono::milliseconds(1000);
// The scan that notices an unplugged or returning module, as the desktop
// application runs it.
constexpr auto kScanPeriod = std::chrono::milliseconds(1000);
constexpr int kPumpSliceMs = 50;

volatile std::sig_atomic_t gStopRequested = 0;
void RequestStop(int) { gStopRequested = 1; }

enum class Format { Text, Csv, Json };

struct ChannelInfo {
  std::uint32_t id = 0;
  std::string name;
  std::uint8_t kind = ckNone;
  std::int32_t decimals = 0;
  bool polled = false;
  bool sourceless = false;  // see TChannelDevice::IsSourceless
};

// One reading: seconds since the first, and a value per channel (none while
// the module is not delivering it).
struct Reading {
  double seconds = 0.0;
  std::vector<std::optional<double>> values;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "veltroctl live: %s\n", message.c_str());
  return 1;
}

std::string KindText(std::uint8_t kind) {
  static const char* const names[] = {"U8", "S8", "U16", "S16", "U32", "S32", "F32", "F64"};
  if (kind < 8) return names[kind];
  return kind == ckNone ? "flag" : "?";
}

// The device's channels. A sourceless one (TChannelDevice::IsSourceless: a
// "Ch ALL" row of a layout without that kind of output, or of a layout that
// could not be read while the module was unreachable) holds 0.0 by design,
// which is what the gauges show, so it has that value whenever its module
// answers.
std::vector<ChannelInfo> ListChannels(TChannelDevice& device) {
  std::vector<ChannelInfo> list;
  auto hold = device.Channels.Hold();
  for (int i = 0; i < device.Channels.Count(); ++i) {
    const TRawChannel* channel = device.Channels.Get(i);
    list.push_back({channel->Id, channel->Name, channel->Kind, channel->Decimals, channel->Polled,
                    TChannelDevice::IsSourceless(*channel)});
  }
  return list;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A channel by its id, or by its name without regard to case.
std::optional<ChannelInfo> Resolve(const std::vector<ChannelInfo>& all, const std::string& word) {
  if (const auto id = CommandLine::ParseInteger(word)) {
    for (const auto& channel : all)
      if (channel.id == *id) return channel;
    return std::nullopt;
  }
  for (const auto& channel : all)
    if (Lower(channel.name) == Lower(word)) return channel;
  return std::nullopt;
}

std::string FormatValue(std::optional<double> value, std::int32_t decimals) {
  if (!value) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), *value);
  return text;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void PrintChannelList(const std::vector<ChannelInfo>& channels, Format format) {
  if (format == Format::Json) {
    QJsonArray array;
    for (const auto& c : channels)
      array.append(QJsonObject{{"id", static_cast<qint64>(c.id)},
                               {"name", QString::fromStdString(c.name)},
                               {"kind", QString::fromStdString(KindText(c.kind))},
                               {"decimals", c.decimals}});
    std::printf("%s", QJsonDocument(array).toJson(QJsonDocument::Indented).constData());
    return;
  }
  if (format == Format::Csv) {
    std::printf("id,name,kind,decimals\n");
    for (const auto& c : channels)
      std::printf("%u,%s,%s,%d\n", c.id, CsvField(c.name).c_str(), KindText(c.kind).c_str(), c.decimals);
    return;
  }
  std::printf("%5s  %-45s %-5s %s\n", "id", "name", "kind", "decimals");
  for (const auto& c : channels)
    std::printf("%5u  %-45s %-5s %d\n", c.id, c.name.c_str(), KindText(c.kind).c_str(), c.decimals);
}

// Prints readings as they come (text, CSV) or gathers them into one JSON
// document printed at the end.
class ReadingPrinter {
 public:
  ReadingPrinter(Format format, const std::vector<ChannelInfo>& channels) : format_(format), channels_(channels) {
    for (const auto& c : channels) widths_.push_back(static_cast<int>(std::max<std::size_t>(c.name.size(), 10)));
  }

  void Header() {
    if (format_ == Format::Json) return;
    if (format_ == Format::Csv) {
      std::printf("time_s");
      for (const auto& c : channels_) std::printf(",%s", CsvField(c.name).c_str());
    } else {
      std::printf("%10s", "time (s)");
      for (std::size_t i = 0; i < channels_.size(); ++i) std::printf("  %*s", widths_[i], channels_[i].name.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  void Add(const Reading& reading) {
    if (format_ == Format::Json) {
      QJsonArray values;
      for (const auto& v : reading.values) values.append(v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null));
      readings_.append(QJsonObject{{"time_s", std::round(reading.seconds * 1000.0) / 1000.0}, {"values", values}});
      return;
    }
    if (format_ == Format::Csv) {
      std::printf("%.3f", reading.seconds);
      for (std::size_t i = 0; i < channels_.size(); ++i)
        std::printf(",%s", FormatValue(reading.values[i], channels_[i].decimals).c_str());
    } else {
      std::printf("%10.3f", reading.seconds);
      for (std::size_t i = 0; i < channels_.size(); ++i) {
        const std::string text = reading.values[i] ? FormatValue(reading.values[i], channels_[i].decimals) : "--";
        std::printf("  %*s", widths_[i], text.c_str());
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  void Finish(const TDeviceID& id) {
    if (format_ != Format::Json) return;
    QJsonArray channels;
    for (const auto& c : channels_)
      channels.append(QJsonObject{{"id", static_cast<qint64>(c.id)},
                                  {"name", QString::fromStdString(c.name)},
                                  {"decimals", c.decimals}});
    const QJsonObject device{{"kind", id.Kind},
                             {"transport", QString::fromStdString(TransportName(id.Transport))},
                             {"address", id.Address}};
    const QJsonObject document{{"device", device}, {"channels", channels}, {"readings", readings_}};
    std::printf("%s", QJsonDocument(document).toJson(QJsonDocument::Indented).constData());
  }

 private:
  Format format_;
  const std::vector<ChannelInfo>& channels_;
  std::vector<int> widths_;
  QJsonArray readings_;
};

// The ids to subscribe for the chosen channels. Whether the module answers
// shows only in its polling, and a channel without a source polls nothing:
// when every chosen channel is one, the module's first polled channel is
// watched besides, unprinted.
std::vector<std::uint32_t> WatchedIds(const std::vector<ChannelInfo>& chosen,
                                      const std::vector<ChannelInfo>& all) {
  std::vector<std::uint32_t> ids;
  for (const auto& c : chosen) ids.push_back(c.id);
  const auto sourceless = [](const ChannelInfo& c) { return c.sourceless; };
  const auto polled = std::find_if(all.begin(), all.end(), [](const ChannelInfo& c) { return c.polled; });
  if (std::all_of(chosen.begin(), chosen.end(), sourceless) && polled != all.end()) ids.push_back(polled->id);
  return ids;
}

// Watches the chosen channels of one module while scanning once a second,
// so that a module unplugged and plugged back in is found again.
class LiveWatch {
 public:
  LiveWatch(CommandSession& session, TChanManager& channels, const TDeviceID& id,
            std::vector<ChannelInfo> chosen, std::vector<std::uint32_t> watched)
      : session_(session),
        manager_(channels),
        id_(id),
        chosen_(std::move(chosen)),
        watched_(std::move(watched)) {
    for (const std::uint32_t channel : watched_) manager_.Subscribe(id_, channel);
  }
  ~LiveWatch() {
    for (const std::uint32_t channel : watched_) manager_.Unsubscribe(id_, channel);
  }
  LiveWatch(const LiveWatch&) = delete;
  LiveWatch& operator=(const LiveWatch&) = delete;

  // Runs the scans due until `until`, or until a stop is requested.
  void WaitUntil(Clock::time_point until) {
    for (auto now = Clock::now(); now < until && !Stopped(); now = Clock::now()) {
      if (!session_.Manager().Scanning() && now >= nextScan_) {
        session_.Manager().StartScan();
        nextScan_ = now + kScanPeriod;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
      session_.Pump(static_cast<int>(std::clamp<long long>(left, 1, kPumpSliceMs)));
    }
  }

  // Waits (up to a limit) until every chosen channel has a value.
  void WaitForFirstValues() {
    const auto limit = Clock::now() + kFirstValuesWait;
    while (Clock::now() < limit && !Stopped() && !AllHaveValues())
      WaitUntil(std::min(limit, Clock::now() + std::chrono::milliseconds(10)));
  }

  // A module that went away and came back held by another program is
  // refused by the session: the readings end, as they would have begun.
  [[nodiscard]] bool Refused() const { return session_.Session().State() == TSessionState::Refused; }
  // Asked to stop, or refused the module.
  [[nodiscard]] bool Stopped() const { return gStopRequested || Refused(); }

  Reading Read(double seconds) {
    Reading reading{seconds, {}};
    const bool updating = manager_.IsUpdating(id_);
    for (const auto& c : chosen_) {
      if (updating && Delivered(c)) {
        reading.values.emplace_back(manager_.GetValue(id_, c.id));
      } else {
        reading.values.emplace_back(std::nullopt);
      }
    }
    return reading;
  }

 private:
  // Whether the channel manager's value of a channel of an answering module
  // is one to print: it stands on received data, or it is the designed 0.0
  // of a channel without a source.
  bool Delivered(const ChannelInfo& c) { return c.sourceless || manager_.HasValue(id_, c.id); }

  bool AllHaveValues() {
    if (!manager_.IsUpdating(id_)) return false;
    return std::all_of(chosen_.begin(), chosen_.end(), [&](const ChannelInfo& c) { return Delivered(c); });
  }

  CommandSession& session_;
  TChanManager& manager_;
  TDeviceID id_;
  std::vector<ChannelInfo> chosen_;
  std::vector<std::uint32_t> watched_;
  Clock::time_point nextScan_ = Clock::now() + kScanPeriod;
};

struct Options {
  Format format = Format::Text;
  long long count = 0;  // 0: until interrupted
  std::optional<int> intervalMs;
  std::optional<std::string> logPath;

  [[nodiscard]] std::chrono::milliseconds Interval() const {
    const auto fallback = logPath ? TDataLogRecorder::DefaultPeriod : std::chrono::milliseconds(kDefaultIntervalMs);
    return intervalMs ? std::chrono::milliseconds(*intervalMs) : fallback;
  }
};

bool ParseOptions(const CommandLine& line, Options& options, std::string& error) {
  if (line.Has("--csv") && line.Has("--json")) {
    error = "--csv and --json exclude each other";
    return false;
  }
  options.logPath = line.Value("--log");
  if (options.logPath && (line.Has("--csv") || line.Has("--json"))) {
    error = "--log writes a file; it excludes --csv and --json";
    return false;
  }
  if (options.logPath && line.Positionals().empty()) {
    error = "--log needs the channels to record";
    return false;
  }
  options.format = line.Has("--json") ? Format::Json : line.Has("--csv") ? Format::Csv : Format::Text;
  if (const auto count = line.Value("--count")) {
    const auto n = CommandLine::ParseInteger(*count);
    if (!n || *n < 1) {
      error = "--count '" + *count + "': expected a number of readings of at least 1";
      return false;
    }
    options.count = *n;
  }
  if (const auto interval = line.Value("--interval-ms")) {
    const auto ms = CommandLine::ParseInteger(*interval);
    if (!ms || *ms < kMinIntervalMs || *ms > kMaxIntervalMs) {
      error = "--interval-ms '" + *interval + "': expected a number of milliseconds " +
              std::to_string(kMinIntervalMs) + "-" + std::to_string(kMaxIntervalMs);
      return false;
    }
    options.intervalMs = static_cast<int>(*ms);
  }
  return true;
}

// Ctrl-C and SIGTERM end the readings instead of the program, for as long
// as the object lives.
class StopSignals {
 public:
  StopSignals() {
    gStopRequested = 0;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
  }
  ~StopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

int Watch(CommandSession& session, TChanManager& channels, const TDeviceID& id, const std::vector<ChannelInfo>& chosen,
          const std::vector<std::uint32_t>& watched, const Options& options) {
  ReadingPrinter printer(options.format, chosen);
  printer.Header();
  bool refused = false;
  {
    StopSignals stopOnSignal;
    LiveWatch watch(session, channels, id, chosen, watched);
    watch.WaitForFirstValues();
    const auto start = Clock::now();
    const auto interval = options.Interval();
    for (long long n = 0; (options.count == 0 || n < options.count) && !watch.Stopped(); ++n) {
      if (n > 0) watch.WaitUntil(start + n * interval);
      if (watch.Stopped()) break;
      printer.Add(watch.Read(std::chrono::duration<double>(Clock::now() - start).count()));
    }
    refused = watch.Refused();
  }
  printer.Finish(id);
  return refused ? Fail(session.RefusalText()) : 0;
}

// Records the chosen channels into the log file on the recorder's thread,
// while this thread keeps scanning so that a module unplugged and plugged
// back in is found again (its rows stay empty meanwhile).
int Record(CommandSession& session, TChanManager& channels, const TDeviceID& id, const std::vector<ChannelInfo>& chosen,
           const std::vector<std::uint32_t>& watched, const Options& options) {
  StopSignals stopOnSignal;
  LiveWatch watch(session, channels, id, chosen, watched);
  watch.WaitForFirstValues();
  std::vector<std::uint32_t> ids;
  for (const auto& c : chosen) ids.push_back(c.id);
  TDataLogRecorder recorder(channels, id, ids);
  recorder.Period = options.Interval();
  recorder.MaxRows = options.count;
  if (recorder.Start(*options.logPath) != DataLogOk) return Fail(recorder.Message());
  while (recorder.Recording() && !watch.Stopped())
    watch.WaitUntil(Clock::now() + std::chrono::milliseconds(kPumpSliceMs));
  if (recorder.Stop() != DataLogOk) return Fail(recorder.Message());
  std::printf("%lld rows recorded into %s\n", static_cast<long long>(recorder.RowCount()), options.logPath->c_str());
  return watch.Refused() ? Fail(session.RefusalText()) : 0;
}

int RunLive(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--csv", "--help"},
                         DeviceOptions::ValueOptions({"--count", "--interval-ms", "--log"}));
  if (line.Has("--help")) {
    std::printf(
        "usage: veltroctl live [CHANNEL...] [--device KIND:TRANSPORT:ADDRESS] [--count N]\n"
        "                      [--interval-ms M] [--csv|--json|--log FILE]\n\n"
        "Prints a module's live values, converted to their units, one line per reading,\n"
        "each with its time in seconds since the first. A CHANNEL is a channel id or a\n"
        "channel name (any case; quote names with spaces). Values the module is not\n"
        "delivering (not connected, not answering) show as -- (empty in CSV, null in\n"
        "JSON). Without a CHANNEL, lists the module's channels: id, name, kind, decimals.\n\n"
        "  --count N                        stop after N readings (default: until Ctrl-C)\n"
        "  --interval-ms M                  time between readings (default %d; with --log, each\n"
        "                                   of the module's polls, every %lld ms, or the poll\n"
        "                                   nearest to each M ms when M is longer)\n"
        "  --csv                            comma-separated values with a header line\n"
        "  --json                           one JSON document at the end\n"
        "  --log FILE                       record the readings into the data log FILE instead\n"
        "                                   of printing them: a header line \"Time (s)\" and\n"
        "                                   \"NAME [ID]\" per channel, then one line per reading\n"
        "                                   with the time since the start in seconds and the\n"
        "                                   values (empty where the module delivered none);\n"
        "                                   the application's logs have the same format\n%s",
        kDefaultIntervalMs, static_cast<long long>(TDataLogRecorder::DefaultPeriod.count()),
        DeviceOptions::Help);
    return 0;
  }
  std::string error = line.Error();
  Options options;
  if (error.empty()) ParseOptions(line, options, error);
  if (!error.empty()) return Fail(error);
  CommandSession session;
  session.TakeModuleUnchecked();
  if (!session.Configure(line, error)) return Fail(error);
  TChanManager channels(&session.Manager(), LookupMatching);
  const std::optional<TDeviceID> id = session.FindModule(error);
  if (!id) return Fail(error);
  TChannelDevice* device = channels.DeviceOf(*id);
  if (!device) return Fail("the " + session.Selector().Describe() + " has no live channels");
  const std::vector<ChannelInfo> all = ListChannels(*device);
  if (line.Positionals().empty()) {
    PrintChannelList(all, options.format);
    return 0;
  }
  std::vector<ChannelInfo> chosen;
  for (const std::string& word : line.Positionals()) {
    const auto channel = Resolve(all, word);
    if (!channel) return Fail("the " + session.Selector().Describe() + " has no channel '" + word + "'");
    chosen.push_back(*channel);
  }
  const std::vector<std::uint32_t> watched = WatchedIds(chosen, all);
  return options.logPath ? Record(session, channels, *id, chosen, watched, options)
                         : Watch(session, channels, *id, chosen, watched, options);
}

const CommandRegistration registration("live", "print or record a module's live channel values", RunLive);

}  // namespace
