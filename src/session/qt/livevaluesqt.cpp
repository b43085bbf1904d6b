/*
 * Wraps a TLiveValues and re-emits each batch of its changes as the ValuesChanged Qt signal.
 */
#include "session/qt/livevaluesqt.h"

TLiveValuesQt::TLiveValuesQt(TChanManager& channels, TDispatcher& owner, QObject* parent)
    : QObject(parent), live_(std::make_unique<TLiveValues>(channels, owner)) {
  live_->OnChanged = [this](const std::vector<TLiveChange>& changes) { emit ValuesChanged(changes); };
}

TLiveValuesQt::~TLiveValuesQt() = default;
