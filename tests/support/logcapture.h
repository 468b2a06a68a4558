#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace varnesk::test {

// Records every log line of the process for its lifetime (and still prints it), so a test can
// look for the line a component must write, or must not. Turns FINE lines on for the process.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString logger;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const;
    // Lines of logger whose text starts with prefix.
    int count(const QString &logger, const QString &prefix, std::optional<QtMsgType> type = std::nullopt) const;
    void clear();
};

} // namespace varnesk::test
