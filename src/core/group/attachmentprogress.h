#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace varnesk {

// The bytes of one attachment moved so far toward the owner (sending, or the owner receiving).
struct AttachmentTransferProgress
{
    QString roomId;
    QString attachmentId;
    qint64 transferredBytes = 0;
    qint64 totalBytes = 0;

    bool operator==(const AttachmentTransferProgress &) const = default;
};

struct AttachmentDownloadProgress
{
    QString roomId;
    QString attachmentId;
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;

    bool operator==(const AttachmentDownloadProgress &) const = default;
    // Absent for a total below 1, else received / total clamped to 0..1.
    std::optional<double> fraction() const;
};

// Spaces the progress reports of transfers: a transfer's first report passes, then at most one
// per interval, and the one reaching the total always does.
class ProgressThrottle
{
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    // Without a clock the throttle measures the time since its construction.
    explicit ProgressThrottle(Clock clock = {}, std::chrono::milliseconds interval = std::chrono::milliseconds(100));

    bool admit(const QString &key, qint64 done, qint64 total);

private:
    Clock m_clock;
    std::chrono::milliseconds m_interval;
    QHash<QString, std::chrono::milliseconds> m_last;
};

} // namespace varnesk

Q_DECLARE_METATYPE(varnesk::AttachmentTransferProgress)
Q_DECLARE_METATYPE(varnesk::AttachmentDownloadProgress)
