// Throttle calibration: the closed-throttle and wide-open-throttle readings
// of the module's throttle signal. The module measures its throttle either
// as the sensor voltage (channel 117, the "TPS" block's end points in
// millivolts) or as the injector pulse width (channel 277, the "Pulse Width
// Tuning" block's end points in microseconds); the "System" block says
// which. The user takes the live reading into the two fields with "<" and
// ">", or lets "Reset" track the extremes, and "OK" writes them.
//
// The System block and the end points are read as session jobs when the
// dialog shows; "OK" stays disabled until they have answered, and a write
// that fails leaves the dialog open with the values entered.
#pragma once

#include "device/blocks/configblocks.h"
#include "dialogs/baseform.h"
#include "dialogs/livechannels.h"

#include <cstdint>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TDigitalGauge;
class TPositionIndicator;
class TShadowLabel;

class TFormTPS : public TFormBase {
  Q_OBJECT

 public:
  static constexpr std::uint32_t VoltageChannel = 117;     // "TPS (V)"
  static constexpr std::uint32_t PulseWidthChannel = 277;  // "Ch ALL - Pulse Width Out (mS)"
  static constexpr int TimerMs = 20;

  TFormTPS(QWidget* owner, TModuleSessionQt& session, TChanManager* chanManager);
  ~TFormTPS() override;

  // Unsubscribes the channel in use and subscribes `id` (0: none).
  void SetChannel(std::uint32_t id);
  void SetMethod(blocks::TpsMethod method);
  // The end points of the current method in the edits and the indicator.
  void UpdateDisplay();

  blocks::TpsMethod Method() const { return method_; }
  std::uint32_t Channel() const { return channel_; }
  bool Tracking() const { return tracking_; }

  TShadowLabel* LabelChannel() const { return labelChannel_; }
  TShadowLabel* LabelMin() const { return labelMin_; }
  TShadowLabel* LabelMax() const { return labelMax_; }
  TDigitalGauge* DigitalGaugeChannel() const { return gauge_; }
  QLineEdit* EditMin() const { return editMin_; }
  QLineEdit* EditMax() const { return editMax_; }
  QPushButton* ButtonLeft() const { return buttonLeft_; }
  QPushButton* ButtonRight() const { return buttonRight_; }
  QPushButton* ButtonReset() const { return buttonReset_; }
  QPushButton* ButtonOK() const { return buttonOK_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }
  TPositionIndicator* Indicator() const { return indicator_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void MethodRead(const blocks::SystemBlock& system);
  // Reads the end points of the current method into `stored`.
  template <class Block>
  void ReadEndPoints(Block& stored);
  void TimerChannelTimer();
  void ButtonLeftClick();
  void ButtonRightClick();
  void ButtonResetClick();
  void ButtonOKClick();
  // Writes the edits' end points into the block of the current method.
  // The two edits when both lie on the scale and the minimum is below the
  // maximum; otherwise the user is told and the result is false.
  bool ReadEndPointEdits(double& minimum, double& maximum);
  // Writes `stored` with the end points in fields of type Field
  // (thousandths); `stored` takes the block once the module has.
  template <class Field, class Block>
  void WriteEndPoints(Block& stored, double minimum, double maximum);
  // The live reading is there: the module is updating and a channel is
  // subscribed.
  bool Live() const;
  double CurrentValue() const;
  void PlaceIndicator();

  blocks::TpsMethod method_ = blocks::TpsMethod::None;
  std::uint32_t channel_ = 0;
  bool tracking_ = false;
  blocks::TPSBlock tpsBlock_;
  blocks::PulseWidthTuningBlock pulseWidthBlock_;
  TLiveChannels live_;

  QGroupBox* groupBoxData_;
  TShadowLabel* labelChannel_;
  TShadowLabel* labelMin_;
  TShadowLabel* labelMax_;
  TDigitalGauge* gauge_;
  QLineEdit* editMin_;
  QLineEdit* editMax_;
  QPushButton* buttonLeft_;
  QPushButton* buttonRight_;
  QPushButton* buttonReset_;
  QPushButton* buttonOK_;
  QPushButton* buttonCancel_;
  QTimer* timerChannel_;
  std::unique_ptr<TPositionIndicator> indicator_;
};
