#pragma once
// The upload's transport on Qt Network: an asynchronous POST whose end is
// reported from the event loop. Redirects are never followed.

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include "client/transport.h"

class QNetworkReply;

namespace vantrel {

class QtTransport final : public QObject, public Transport {
  Q_OBJECT

 public:
  QtTransport() = default;
  ~QtTransport() override;

  void Execute(const UploadRequest& request, TransferEvents& events) override;
  std::string GetChunk(std::size_t max_bytes) override;
  void Cancel() override;
  [[nodiscard]] bool Pending() const override { return !running_.isNull(); }

 private:
  void OnFinished(QNetworkReply* reply, TransferEvents& events);

  QNetworkAccessManager network_;
  QPointer<QNetworkReply> running_;   // sent, not yet ended
  QPointer<QNetworkReply> answered_;  // ended with an answer being read
};

}  // namespace vantrel
