/*
 * Runs one curl process per request and turns its exit state, output and body file into an answer.
 * The constructor starts curl at once; finish() waits, with or without the event loop, and reads
 * the result.
 */
#include "support/curl.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

CurlAnswer answerOf(QProcess &process, QTemporaryFile &body)
{
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::UnknownError
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QByteArray out = process.readAllStandardOutput();
    // The -w text has the status on its first line and the PEM certificates after it. A 404 there
    // still gives ran true and status 404, since curl by default exits with 0 for HTTP errors.
    const qsizetype lineEnd = out.indexOf('\n');
    CurlAnswer answer;
    answer.ran = true;
    answer.status = out.left(lineEnd).toInt();
    answer.certificates = QSslCertificate::fromData(out.mid(lineEnd + 1), QSsl::Pem);
    body.seek(0);
    answer.body = body.readAll();
    return answer;
}

} // namespace

CurlRequest::CurlRequest(const QString &url, const QStringList &options, int maxSeconds)
    : m_body(std::make_unique<QTemporaryFile>()), m_process(std::make_unique<QProcess>()), m_maxSeconds(maxSeconds)
{
    // Opening is what gives the temporary file the name passed to -o.
    if (!m_body->open())
        return;
    m_process->start(u"curl"_s, QStringList{u"-sS"_s, u"--insecure"_s, u"--noproxy"_s, u"*"_s, u"--max-time"_s,
                                             QString::number(maxSeconds), u"-o"_s, m_body->fileName(), u"-w"_s,
                                             u"%{http_code}\n%{certs}"_s}
                                     + options + QStringList{url});
}

bool CurlRequest::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

CurlAnswer CurlRequest::finish(bool turnEventLoop)
{
    // With maxSeconds 10 this allows 15 s, so curl's own limit normally ends the request first.
    QDeadlineTimer deadline((m_maxSeconds + 5) * 1000);
    if (!turnEventLoop)
        m_process->waitForFinished(int(deadline.remainingTime()));
    while (isRunning() && !deadline.hasExpired()) {
        QEventLoop loop;
        QObject::connect(m_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        // The 50 ms timer ends each turn, so that the deadline is checked again even if finished()
        // does not come.
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (isRunning()) {
        m_process->kill();
        m_process->waitForFinished();
        return {};
    }
    return answerOf(*m_process, *m_body);
}

CurlAnswer curl(const QString &url, const QStringList &options, int maxSeconds)
{
    CurlRequest request(url, options, maxSeconds);
    return request.finish(false);
}

} // namespace varnesk::test
