// TCustomConnection: a component with a connected state, the connect and disconnect events around
// the subclass's own steps, and the list of its clients (datasets among them). Clients are
// non-owning and unregister themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/component.h"

namespace platform {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  // BeforeConnect, DoConnect, AfterConnect / BeforeDisconnect, DoDisconnect, AfterDisconnect;
  // nothing when the state is already the one asked for.
  virtual void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Clients in registration order; the datasets among them.
  void RegisterClient(TObject* client);
  void UnRegisterClient(TObject* client);
  int32_t ClientCount() const { return int32_t(clients_.size()); }
  TObject* Clients(int32_t index) const { return clients_[size_t(index)]; }
  int32_t DataSetCount() const;
  TDataSet* DataSets(int32_t index) const;

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const = 0;

 private:
  std::vector<TObject*> clients_;
};

}  // namespace platform
