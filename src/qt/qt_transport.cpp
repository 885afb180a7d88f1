#include "qt/qt_transport.h"

#include <algorithm>
#include <cstring>

#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "qt/proxy_rules.h"
#include "qt/tls_trust.h"

namespace vantrel {
namespace {

// The upload body, readable once. Qt Network sends a request again on its own
// when a connection ends without an answer; a body that cannot be read a
// second time turns that into a failed transfer, so a POST is never repeated.
class OneShotBody final : public QIODevice {
 public:
  OneShotBody(QByteArray bytes, QObject* parent) : QIODevice(parent), bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly);
  }
  [[nodiscard]] bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }
  [[nodiscard]] bool atEnd() const override { return at_ >= bytes_.size() && QIODevice::atEnd(); }
  bool reset() override { return false; }

 protected:
  qint64 readData(char* data, qint64 max_size) override {
    const qint64 n = std::min(max_size, bytes_.size() - at_);
    std::memcpy(data, bytes_.constData() + at_, static_cast<std::size_t>(n));
    at_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
};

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
  post.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qulonglong>(request.body.size()));
  post.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  // Read at each upload, as the proxy is.
  if (target.scheme() == QStringLiteral("https")) post.setSslConfiguration(TrustedTlsConfiguration());
  auto* body = new OneShotBody(QByteArray::fromStdString(request.body), this);
  QNetworkReply* reply = network_.post(post, body);
  body->setParent(reply);  // lives as long as the request
  running_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply, &events] { OnFinished(reply, events); });
  // An answer longer than the limit is cut off, never buffered whole: Qt's
  // network thread reads no further than the reply's buffer holds, and a
  // buffer filled past the limit ends the transfer. The request starts from
  // the event loop, and only a size set after it has started reaches that
  // thread, so it is set again then.
  const auto limit = static_cast<qint64>(request.answer_limit);
  reply->setReadBufferSize(limit + 1);
  QTimer::singleShot(0, reply, [reply, limit] { reply->setReadBufferSize(limit + 1); });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit] {
    if (reply->bytesAvailable() <= limit) return;
    reply->abort();
    network_.clearConnectionCache();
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
