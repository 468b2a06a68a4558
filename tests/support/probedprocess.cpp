/*
 * Drives a child program through text lines: commands go to its standard input, and its output is
 * gathered in a buffer that the waiting methods search. They all rest on await, which runs the
 * event loop so that the buffer can fill, and rechecks its condition after each wake-up. Questions
 * and answers are matched by subject and by position in the output.
 */
#include "support/probedprocess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace varnesk::test {

ProbedProcess::ProbedProcess(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment, int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
    m_process.setProcessEnvironment(environment);
    // Connected before the start, so that no output goes by unrecorded.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_errors += m_process.readAllStandardError(); });
    m_process.start(program, arguments);
}

ProbedProcess::~ProbedProcess()
{
    // Ended here, while the buffers still exist, because waiting for the end can still deliver
    // output to the handlers above.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(m_timeoutMs);
    }
}

QList<QByteArray> ProbedProcess::lines() const
{
    QList<QByteArray> all = m_output.split('\n');
    // The last piece is whatever follows the final newline: "a\nb" gives only "a" until b's line
    // is complete, and "a\n" drops the empty rest. Callers can thus rely on whole lines.
    all.removeLast();
    return all;
}

QByteArray ProbedProcess::report() const
{
    // Qt Test cuts a long message short: the last lines tell most.
    return "..." + m_output.right(700) + "\n--- standard error ---\n" + m_errors.right(200);
}

bool ProbedProcess::await(const std::function<bool()> &done)
{
    return await(done, QDeadlineTimer(m_timeoutMs));
}

bool ProbedProcess::await(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    // The event loop runs meanwhile: the test's own servers go on answering the program.
    while (!done()) {
        // Tested after done(), so a condition already met counts even if the program has ended or
        // the time is up.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Wakes at least every 200 ms for conditions that do not depend on the program's output;
        // with 50 ms left it waits just those 50.
        QTimer::singleShot(int(qMin<qint64>(deadline.remainingTime(), 200)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool ProbedProcess::awaitLine(const QByteArray &line, qsizetype times)
{
    return await([&] { return count(line) >= times; });
}

ProbedProcess::Answer ProbedProcess::ask(const QString &command, const QString &subject, QDeadlineTimer deadline)
{
    // Noted before the command is written, so an older answer about the same subject is not taken
    // for this one.
    const qsizetype before = lines().size();
    m_process.write((command + subject + u'\n').toUtf8());
    // The closing space keeps subject "save" from matching a line about "save2".
    const QByteArray shown = "at " + subject.toUtf8() + ' ';
    const QByteArray none = "none " + subject.toUtf8();
    Answer answer;
    await([&] {
        const QList<QByteArray> all = lines();
        for (qsizetype i = before; i < all.size(); ++i) {
            if (all[i] == none) {
                answer.answered = true;
                return true;
            }
            if (all[i].startsWith(shown)) {
                const QList<QByteArray> xy = all[i].mid(shown.size()).split(' ');
                // "at save 12 30" leaves "12 30" and gives the point (12, 30). Any other number of
                // parts ends the wait with answered still false, as a timeout does, whereas "none
                // save" is an answer without a point.
                answer.answered = xy.size() == 2;
                if (answer.answered)
                    answer.at = QPoint(xy[0].toInt(), xy[1].toInt());
                return true;
            }
        }
        return false;
    }, deadline);
    return answer;
}

std::optional<ProbedProcess::Words> ProbedProcess::words(const QString &name)
{
    const qsizetype before = lines().size();
    m_process.write((QStringLiteral("words ") + name + u'\n').toUtf8());
    const QByteArray head = "words " + name.toUtf8() + ' ';
    std::optional<Words> answer;
    await([&] {
        const QList<QByteArray> all = lines();
        for (qsizetype i = before; i < all.size(); ++i) {
            if (!all[i].startsWith(head))
                continue;
            // After the head, "7\tone\ttwo" gives the number 7 and the words "one" and "two";
            // without a tab the list is empty.
            const QStringList parts = QString::fromUtf8(all[i].mid(head.size())).split(u'\t');
            answer = Words{parts.constFirst().toLongLong(), parts.sliced(1)};
            return true;
        }
        return false;
    }, QDeadlineTimer(m_timeoutMs));
    return answer;
}

ProbedProcess::Answer ProbedProcess::askUntil(const QString &command, const QString &subject, bool shown)
{
    // One deadline covers all repeats, so asking again does not extend the wait.
    const QDeadlineTimer deadline(m_timeoutMs);
    Answer answer;
    // Asks at least once and stops early when an answer fails to come. At the deadline the last
    // answer is returned even if it differs from shown, so the caller must check it.
    do {
        answer = ask(command, subject, deadline);
    } while (answer.answered && answer.at.has_value() != shown && !deadline.hasExpired());
    return answer;
}

} // namespace varnesk::test
