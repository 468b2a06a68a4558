#include "support/curl.h"

#include <QProcess>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace varnesk::test {

CurlAnswer curl(const QString &url, const QStringList &options, int maxSeconds)
{
    QTemporaryFile body;
    if (!body.open())
        return {};
    QProcess process;
    process.start(u"curl"_s, QStringList{u"-sS"_s, u"--insecure"_s, u"--noproxy"_s, u"*"_s,
                                          u"--max-time"_s, QString::number(maxSeconds), u"-o"_s,
                                          body.fileName(), u"-w"_s, u"%{http_code}\n%{certs}"_s}
                                 + options + QStringList{url});
    if (!process.waitForFinished((maxSeconds + 5) * 1000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype lineEnd = out.indexOf('\n');
    CurlAnswer answer;
    answer.ran = true;
    answer.status = out.left(lineEnd).toInt();
    answer.certificates = QSslCertificate::fromData(out.mid(lineEnd + 1), QSsl::Pem);
    answer.body = body.readAll();
    return answer;
}

} // namespace varnesk::test
