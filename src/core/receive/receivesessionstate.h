#pragma once

#include "core/protocol/filedto.h"
#include "core/protocol/messages.h"
#include "models/device.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace varnesk {

// One file of an incoming transfer.
struct ReceivingFile
{
    FileDto file;
    FileStatus status = FileStatus::queue;
    std::optional<QString> token;
    std::optional<QString> desiredName;
    std::optional<QString> path;
    bool savedToGallery = false;
    std::optional<QString> errorMessage;

    bool operator==(const ReceivingFile &) const = default;
    QString toString() const;
    Json toJson() const;
};

// One incoming transfer. files keeps the order of the offer, keyed by each file's own id.
// hasResponseHandler is true while the session waits for the user's answer; the answer channel
// itself belongs to the controller.
struct ReceiveSessionState
{
    QString sessionId;
    SessionStatus status = SessionStatus::waiting;
    Device sender;
    QString senderAlias;
    QList<std::pair<QString, ReceivingFile>> files;
    std::optional<qint64> startTime;
    std::optional<qint64> endTime;
    QString destinationDirectory;
    QString cacheDirectory;
    bool saveToGallery = false;
    QSet<QString> createdDirectories;
    bool hasResponseHandler = false;

    bool operator==(const ReceiveSessionState &) const = default;
    QString toString() const;
    Json toJson() const;

    // The text of a one-file text offer: that file's preview.
    std::optional<QString> message() const;
    const ReceivingFile *file(const QString &id) const;
    ReceivingFile *file(const QString &id);
};

} // namespace varnesk
