#include "qt/qt_transport.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "qt/proxy_rules.h"

namespace vantrel {
namespace {

void Discard(QPointer<QNetworkReply>& reply) {
  if (reply.isNull()) return;
  reply->disconnect();
  reply->abort();
  reply->deleteLater();
  reply.clear();
}

}  // namespace

QtTransport::~QtTransport() { Cancel(); }

void QtTransport::Cancel() {
  Discard(running_);
  Discard(answered_);
}

void QtTransport::Execute(const UploadRequest& request, TransferEvents& events) {
  Cancel();
  const QUrl target(QString::fromStdString(request.url));
  // The proxy variables are read at each upload, as a shell user expects.
  const QNetworkProxy proxy = ProxyFromEnvironment(target).value_or(QNetworkProxy(QNetworkProxy::DefaultProxy));
  if (network_.proxy() != proxy) network_.setProxy(proxy);

  QNetworkRequest post(target);
  post.setRawHeader("Content-Type", QByteArray::fromStdString(std::string(request.content_type)));
  post.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  post.setTransferTimeout(static_cast<int>(request.time_limit.count()));  // silence
  QNetworkReply* reply = network_.post(post, QByteArray::fromStdString(request.body));
  running_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply, &events] { OnFinished(reply, events); });
  // An answer longer than the limit is cut off, never buffered whole.
  const auto limit = static_cast<qint64>(request.answer_limit);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
    if (received > limit || total > limit) reply->abort();
  });
  // The transfer timeout catches silence; this catches an answer that drips
  // in too slowly ever to be silent for long. Aborting ends in OnFinished.
  QTimer::singleShot(request.time_limit, reply, [reply] {
    if (reply->isRunning()) reply->abort();
  });
}

void QtTransport::OnFinished(QNetworkReply* reply, TransferEvents& events) {
  running_.clear();
  answered_ = reply;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = status.isNull() ? 0 : status.toInt();
  // Qt reports an HTTP error status as an error too; that is an answer. Any
  // other error (no connection, a limit, a broken answer) is not.
  const bool answered_with_error_status = code != 0 && (code < 200 || code > 299);
  if (reply->error() != QNetworkReply::NoError && !answered_with_error_status) return events.TransferFailed();
  events.ResponseCompleted(code);
}

std::string QtTransport::GetChunk(std::size_t max_bytes) {
  if (answered_.isNull()) return {};
  return answered_->read(static_cast<qint64>(max_bytes)).toStdString();
}

}  // namespace vantrel
