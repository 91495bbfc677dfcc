/*
 * Streams one HTTP GET into a sink and reports how it went. start checks the address and connects
 * the reply's signals, readAvailable moves body blocks to the sink, and replyFinished judges the
 * complete reply. Outcomes pass through end, where m_ended makes sure that finished is emitted at
 * most once.
 */
#include "host/platform/update/UpdateTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>

namespace host {

UpdateTransfer::UpdateTransfer(QNetworkAccessManager& network, Request request, Sink sink,
                               QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_request(std::move(request))
    , m_sink(std::move(sink)) {}

UpdateTransfer::~UpdateTransfer() {
    // Disconnected before the abort, because abort makes the reply emit finished, which would call
    // back into an object being destroyed. No outcome is reported from here.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void UpdateTransfer::start() {
    // A request without a trust check is refused. The outcome is emitted from inside start, so
    // listeners must be connected before the call.
    if (!m_request.trusted || !m_request.trusted(m_request.url)) {
        end(Outcome::untrustedOrigin);
        return;
    }
    QNetworkRequest request(m_request.url);
    // Each hop is checked before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(static_cast<int>(m_request.inactivity.count()));
    // The archive's bytes are signed as they are stored; no transfer encoding in between.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        // Qt holds the redirect until redirectAllowed is emitted, so a refused target is never
        // requested.
        if (m_request.trusted(target)) {
            Q_EMIT m_reply->redirectAllowed();
        } else {
            end(Outcome::untrustedOrigin);
        }
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        // An announced length over the cap ends the transfer before any of it is stored.
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // A reply may carry no length at all; the running count in readAvailable then enforces the
        // cap.
        if (length.isValid() && length.toULongLong() > m_request.largest) {
            end(Outcome::oversized);
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateTransfer::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateTransfer::replyFinished);
}

void UpdateTransfer::cancel() {
    end(Outcome::cancelled);
}

void UpdateTransfer::readAvailable() {
    if (m_ended || !m_reply) {
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        // Redirect bodies and error pages are not the file.
        m_reply->readAll();
        return;
    }
    // A progress listener may call cancel, which clears m_reply, so m_ended is tested first on
    // each round.
    while (!m_ended && m_reply->bytesAvailable() > 0) {
        const QByteArray block = m_reply->read(1 << 20);
        // Tested before the write, so the sink never gets more than the cap: with a cap of 1000
        // and 900 received, a block of 100 passes and one of 101 ends the transfer unstored.
        if (m_received + std::uint64_t(block.size()) > m_request.largest) {
            end(Outcome::oversized);
            return;
        }
        const int error = m_sink(block.constData(), block.size());
        if (error != 0) {
            end(error == ENOSPC || error == EDQUOT ? Outcome::diskFull : Outcome::writeFailed);
            return;
        }
        m_received += std::uint64_t(block.size());
        Q_EMIT progress(m_received, m_request.largest);
    }
}

void UpdateTransfer::replyFinished() {
    if (m_ended || !m_reply) {
        return;
    }
    // Takes bytes still buffered in the reply. This can itself end the transfer, hence the second
    // look at m_ended.
    if (m_reply->error() == QNetworkReply::NoError) {
        readAvailable();
    }
    if (m_ended) {
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() != QNetworkReply::NoError) {
        // An HTTP error page also sets error(), so the status tells the cases apart: 404 is
        // badStatus, while 0 (no response) or a break after 200 is networkFailed.
        end(status != 0 && status != 200 ? Outcome::badStatus : Outcome::networkFailed);
    } else if (status != 200) {
        end(Outcome::badStatus);
    } else if (m_request.exact && m_received != m_request.largest) {
        // The cap was enforced on the way in, so a difference here means too few bytes, such as
        // 900 of 1000.
        end(Outcome::truncated);
    } else {
        end(Outcome::completed);
    }
}

void UpdateTransfer::end(Outcome outcome) {
    if (m_ended) {
        return;
    }
    // Set before anything else, so calls that come back in during the abort or the signal return
    // at once.
    m_ended = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        // end can run inside one of the reply's own signals, so the reply must not be deleted on
        // the spot.
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    Q_EMIT finished(outcome);
}

} // namespace host
