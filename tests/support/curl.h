#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace varnesk::test {

struct CurlAnswer
{
    bool ran = false; // curl ran and got an answer of the server
    int status = 0;
    QByteArray body;
    QList<QSslCertificate> certificates; // the server's, as curl saw them
};

// One request through curl, as a peer outside would make it. Self-signed certificates are not
// verified; the caller compares them with what it expects. maxSeconds bounds the whole request.
CurlAnswer curl(const QString &url, const QStringList &options = {}, int maxSeconds = 10);

// The same request running while this process goes on, for a server in this very process:
// finish() waits for the answer with the event loop turning (or blocked, for a server elsewhere).
class CurlRequest
{
public:
    CurlRequest(const QString &url, const QStringList &options = {}, int maxSeconds = 10);
    bool isRunning() const;
    CurlAnswer finish(bool turnEventLoop = true);

private:
    std::unique_ptr<QTemporaryFile> m_body;
    std::unique_ptr<QProcess> m_process;
    int m_maxSeconds;
};

} // namespace varnesk::test
