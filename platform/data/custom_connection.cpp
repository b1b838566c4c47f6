/*
 * SetConnected wraps the subclass's connect and disconnect steps in events, and the subclass alone
 * holds the state through GetConnected. The client list is independent of that state; datasets are
 * picked out of it by dynamic type on each call.
 */
#include "platform/data/custom_connection.h"

#include <algorithm>

#include "platform/data/dataset.h"

namespace platform {

namespace {

void Fire(const TNotifyEvent& event, TObject* sender) {
  if (!event) return;
  const TNotifyEvent handler = event;
  handler(sender);
}

}  // namespace

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::SetConnected(bool value) {
  if (GetConnected() == value) return;
  if (value) {
    Fire(BeforeConnect, this);
    // An exception here skips AfterConnect.
    DoConnect();
    Fire(AfterConnect, this);
  } else {
    // During destruction the events stay silent, but the disconnect step still runs.
    if (!Destroying()) Fire(BeforeDisconnect, this);
    DoDisconnect();
    if (!Destroying()) Fire(AfterDisconnect, this);
  }
}

void TCustomConnection::RegisterClient(TObject* client) {
  // Registering a client twice keeps one entry.
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
    clients_.push_back(client);
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

int32_t TCustomConnection::DataSetCount() const {
  return int32_t(std::count_if(clients_.begin(), clients_.end(), [](TObject* client) {
    return dynamic_cast<TDataSet*>(client) != nullptr;
  }));
}

TDataSet* TCustomConnection::DataSets(int32_t index) const {
  for (TObject* client : clients_)
    if (auto* dataSet = dynamic_cast<TDataSet*>(client); dataSet != nullptr && index-- == 0)
      return dataSet;
  return nullptr;
}

}  // namespace platform
