/*
 * Both public show methods derive an id from a key and go through show(), which awaits init() and
 * then hands the texts to the backend if it reported itself available. The outcome of the single
 * backend initialisation is shared through m_initialized and m_available, so a notification may be
 * requested before anyone has called init(). Activations travel the other way, from the backend's
 * signal through handleResponse() to onRoomTap, until dispose() closes that path.
 */
#include "platform/localnotificationservice.h"

#include "framework/async/completer.h"
#include "framework/logger.h"
#include "framework/text.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("LocalNotificationService");

// An absent value leaves the text alone, while a present but empty string does overwrite it.
void replace(QString &text, const std::optional<QString> &given)
{
    if (given)
        text = *given;
}

} // namespace

struct LocalNotificationService::Initialization
{
    SharedFuture<void> done;
};

LocalNotificationService::LocalNotificationService(std::unique_ptr<INotificationBackend> backend,
                                                   QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_messageChannelName(u"Group messages"_s)
    , m_messageChannelDescription(u"Notifications for new group messages"_s)
    , m_memberChannelName(u"Room members"_s)
    , m_memberChannelDescription(u"Notifications for new devices joining"_s)
{
    connect(m_backend.get(), &INotificationBackend::activated, this,
            &LocalNotificationService::handleResponse);
}

LocalNotificationService::~LocalNotificationService() = default;

quint32 LocalNotificationService::notificationId(QStringView key)
{
    // Room ids and peer ids share one number space: equal keys give equal ids, and the later
    // notification then replaces the earlier one.
    return stableTextHash(key);
}

QCoro::Task<void> LocalNotificationService::init(NotificationChannelTexts texts)
{
    if (!m_initialized) {
        // Recorded before anything is awaited, so a second caller in this turn finds it.
        Completer<void> done;
        m_initialized = std::make_unique<Initialization>(Initialization{done.future()});
        replace(m_messageChannelName, texts.channelName);
        replace(m_messageChannelDescription, texts.channelDescription);
        replace(m_memberChannelName, texts.memberChannelName);
        replace(m_memberChannelDescription, texts.memberChannelDescription);
        // runInit() turns backend exceptions into a warning, so `done` completes after a failure
        // too and waiting callers go on. Only the local `done` is used after the wait, never a
        // member, because the service may be gone by then.
        auto running = runInit();
        co_await std::move(running);
        done.complete();
        co_return;
    }
    // The copy lives in the coroutine frame, so the wait does not depend on m_initialized, which
    // dies with the service.
    const SharedFuture<void> initialized = m_initialized->done;
    co_await initialized;
}

QCoro::Task<void> LocalNotificationService::runInit()
{
    // Becomes null if the service is destroyed during the wait; m_available may be written only
    // while it is set.
    QPointer self(this);
    try {
        auto initializing = m_backend->initialize();
        const bool available = co_await std::move(initializing);
        if (!self)
            co_return;
        m_available = available;
        if (!available)
            log.warning(u"Local notifications failed to initialize"_s);
    } catch (...) {
        if (self)
            m_available = false;
        log.warning(u"Local notification initialization failed"_s, std::current_exception());
    }
}

QCoro::Task<void> LocalNotificationService::showRoomMessage(QString title, QString body, QString roomId)
{
    // Computed before the call because roomId is moved into an argument there, and the evaluation
    // order of arguments is not fixed.
    const quint32 id = notificationId(roomId);
    auto showing = show(id, std::move(title), std::move(body), std::move(roomId),
                        u"Failed to show notification"_s);
    co_await std::move(showing);
}

QCoro::Task<void> LocalNotificationService::showRoomMemberJoined(QString title, QString body,
                                                                 QString peerId, QString roomId)
{
    // The key is the device but the payload is the room: a device joining a second room replaces
    // its earlier notice, and a tap then reports the second room.
    const quint32 id = notificationId(peerId);
    auto showing = show(id, std::move(title), std::move(body), std::move(roomId),
                        u"Failed to show member-joined notification"_s);
    co_await std::move(showing);
}

QCoro::Task<void> LocalNotificationService::show(quint32 id, QString title, QString body,
                                                 QString payload, QString failure)
{
    QPointer self(this);
    // If this is the first init(), it carries no texts: the constructor's channel names stay, and
    // an init() with texts that comes later no longer changes them.
    auto initializing = init();
    co_await std::move(initializing);
    if (!self || !m_available)
        co_return;
    try {
        auto showing = m_backend->show(id, std::move(title), std::move(body), std::move(payload));
        co_await std::move(showing);
    } catch (...) {
        // `failure` belongs to the coroutine frame and `log` to the file, so this needs no check
        // that the service still exists.
        log.warning(failure, std::current_exception());
    }
}

void LocalNotificationService::dispose()
{
    m_disposed = true;
}

NotificationChannelTexts LocalNotificationService::channelTexts() const
{
    return {m_messageChannelName, m_messageChannelDescription, m_memberChannelName,
            m_memberChannelDescription};
}

void LocalNotificationService::handleResponse(const QString &payload)
{
    // The payload is the room id, so without one there is no room to report.
    if (payload.isEmpty() || m_disposed)
        return;
    Q_EMIT onRoomTap(payload);
}

} // namespace varnesk
