#pragma once

#include "core/protocol/messages.h"
#include "core/receive/receivesessionstate.h"
#include "framework/async/completer.h"
#include "models/persistence/favoritedevice.h"
#include "models/state/settingsstate.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class HttpRequest;

// Time limits of the receive controller.
struct ReceiveLimits
{
    // How long the user has to answer an offer put to them.
    std::chrono::milliseconds decisionTimeout = std::chrono::seconds(120);
    // A sending session with no upload under way this long gives way to the next offer.
    std::chrono::milliseconds idleSession = std::chrono::minutes(5);
    // Wrong PINs from one address within pinWindow before it is refused for pinLockout.
    int pinAttempts = 5;
    std::chrono::milliseconds pinWindow = std::chrono::minutes(1);
    std::chrono::milliseconds pinLockout = std::chrono::minutes(1);
};

// The receiving side of a LAN transfer: decides on offers, hands out one token per accepted
// file, saves each upload and keeps the one session. Every operation runs on the event loop;
// coroutines keep the controller alive while they run.
class ReceiveController : public std::enable_shared_from_this<ReceiveController>
{
public:
    // File id to the name to save it under; absent means declined.
    using Answer = std::optional<QHash<QString, QString>>;

    // What the controller reads and where it publishes, supplied by its provider.
    struct Environment
    {
        std::function<SettingsState()> settings;
        // May throw when a stored entry is damaged.
        std::function<QList<FavoriteDevice>()> favorites;
        std::function<void(const std::optional<ReceiveSessionState> &)> publish;
    };

    using Limits = ReceiveLimits;

    // Offers with a total above this are put to the user under autoSaveWithinLimit.
    static constexpr qint64 autoSaveLimit = 157286400;

    // Starts removing the part files that saves of earlier runs left behind (removeLeftoverPartFiles).
    explicit ReceiveController(Environment environment, Limits limits = Limits());

    // The paths of those leftovers, once removed.
    QFuture<QStringList> leftoversRemoved() const { return m_leftoversRemoved; }

    const std::optional<ReceiveSessionState> &state() const { return m_session; }

    QCoro::Task<std::optional<PrepareUploadResponseDto>> handlePrepareUpload(bool https, qint64 port,
                                                                             HttpRequest &request);
    QCoro::Task<void> handleUpload(HttpRequest &request, bool isV2);
    QCoro::Task<void> handleCancel(HttpRequest &request, bool isV2);

    void acceptFileRequest(QHash<QString, QString> files);
    void declineFileRequest();
    void closeSession();
    QCoro::Task<QString> resolveDestinationDirectory();

private:
    struct Decision
    {
        QString sessionId;
        QHash<QString, QString> files;
    };

    QCoro::Task<std::optional<Decision>> requestIncomingFiles(QString directory,
                                                              QList<FileDto> files, Device sender);
    void updateFile(const QString &fileId, const std::function<void(ReceivingFile &)> &change);
    void maybeFinish();
    void answer(Answer value);
    bool givesWay(const ReceiveSessionState &session) const;
    bool pinLocked(const QString &ip);
    void pinMissed(const QString &ip);
    QString resolveSenderAlias(const Device &sender) const;

    Environment m_env;
    Limits m_limits;
    std::optional<ReceiveSessionState> m_session;
    std::optional<Completer<Answer>> m_answer;
    int m_uploadsRunning = 0;
    QElapsedTimer m_idleSince;
    QElapsedTimer m_clock;
    QHash<QString, QList<qint64>> m_pinMisses;
    QHash<QString, qint64> m_pinLockedUntil;
    QFuture<QStringList> m_leftoversRemoved;
};

// Equal texts in time that depends only on their lengths' digest, not on where they differ.
bool constantTimeEquals(const QString &a, const QString &b);

} // namespace varnesk
