/*
 * Holds one current message and a single-shot timer that hides it. A new message replaces the old
 * one and restarts the full time, and hiding clears only the shown flag, so the text stays
 * readable after that.
 */
#include "widgets/toastcenter.h"

#include "framework/logger.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("ToastCenter");
}

ToastCenter::ToastCenter(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ToastCenter::hide);
}

ToastCenter *ToastCenter::of(const QObject *viewObject)
{
    QQmlEngine *engine = viewObject ? qmlEngine(viewObject) : nullptr;
    if (!engine)
        return nullptr;
    // A negative id means the type isn't registered, and the caller gets null.
    const int id = qmlTypeId("Varnesk.Widgets", 1, 0, "ToastCenter");
    return id < 0 ? nullptr : engine->singletonInstance<ToastCenter *>(id);
}

void ToastCenter::show(const QString &message, int durationMs)
{
    m_timer.stop();
    // What the user was told, for a verbose run's record.
    log.fine(u"Shown: "_s + message);
    m_message = message;
    m_shown = true;
    Q_EMIT messageChanged();
    // A negative duration counts as 0, which hides the toast once the event loop runs.
    m_timer.start(std::max(durationMs, 0));
}

void ToastCenter::hide()
{
    m_timer.stop();
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT messageChanged();
}

// With a null center the message is dropped.
void ToastCenter::showWith(const QPointer<ToastCenter> &center, const QString &message,
                           std::chrono::milliseconds duration)
{
    if (center)
        center->show(message, int(duration.count()));
}

} // namespace varnesk
