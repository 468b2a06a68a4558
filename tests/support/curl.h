#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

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

} // namespace varnesk::test
