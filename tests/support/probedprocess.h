#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace varnesk::test {

// A program with a window probe (tests/tools/window_probe), followed through what it prints on
// its standard output and asked where its items and texts show on the screen.
class ProbedProcess
{
public:
    ProbedProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  int timeoutMs = 60000);
    ~ProbedProcess();
    ProbedProcess(const ProbedProcess &) = delete;
    ProbedProcess &operator=(const ProbedProcess &) = delete;

    QProcess &process() { return m_process; }
    // The lines printed so far, without one still being written.
    QList<QByteArray> lines() const;
    qsizetype count(const QByteArray &line) const { return lines().count(line); }
    // Whether either output holds the text.
    bool printed(const QByteArray &part) const { return m_output.contains(part) || m_errors.contains(part); }
    // The end of both outputs, for a failure's message.
    QByteArray report() const;

    // Runs the event loop until done holds; false when the program ended or it took too long.
    bool await(const std::function<bool()> &done);
    bool awaitLine(const QByteArray &line, qsizetype times = 1);

    struct Answer
    {
        bool answered = false;
        std::optional<QPoint> at;
    };
    // Where the item of that path of object names shows.
    Answer where(const QString &path) { return ask(QStringLiteral("where "), path, QDeadlineTimer(m_timeoutMs)); }
    // Where a shown item with exactly that text is.
    Answer text(const QString &text) { return ask(QStringLiteral("text "), text, QDeadlineTimer(m_timeoutMs)); }
    // Asks until it shows, all within the time limit: a view that has just been asked for may
    // still be coming.
    Answer awaitWhere(const QString &path) { return askUntil(QStringLiteral("where "), path, true); }
    Answer awaitText(const QString &text) { return askUntil(QStringLiteral("text "), text, true); }
    // Asks until the text shows no more (a dialog that closes); true when it went.
    bool awaitTextGone(const QString &text)
    {
        const Answer answer = askUntil(QStringLiteral("text "), text, false);
        return answer.answered && !answer.at;
    }

    // The shown text items of that object name, and the texts among them that break a word
    // (none when no answer came).
    struct Words
    {
        qsizetype shown = 0;
        QStringList broken;
    };
    std::optional<Words> words(const QString &name);

private:
    bool await(const std::function<bool()> &done, QDeadlineTimer deadline);
    // One question, its answer awaited until the deadline.
    Answer ask(const QString &command, const QString &subject, QDeadlineTimer deadline);
    Answer askUntil(const QString &command, const QString &subject, bool shown);

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
    int m_timeoutMs;
};

} // namespace varnesk::test
