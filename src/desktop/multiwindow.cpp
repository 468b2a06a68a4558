/*
 * Hands out window ids, passes each with its arguments to the launcher, and steers by id the
 * windows that come back. createWindow() merely reserves an id; the controls find a window once
 * adopt() has entered it. The map and the mark on the window are guarded pointers, so neither side
 * keeps the other alive.
 */
#include "desktop/multiwindow.h"

#include <QScreen>
#include <QVariant>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

constexpr const char *ownerProperty = "varneskMultiWindow";

} // namespace

MultiWindow *MultiWindow::owning(QWindow *window)
{
    if (!window)
        return nullptr;
    // An unmarked window gives an empty variant and so nullptr, as does a mark whose facility is
    // already destroyed.
    return qobject_cast<MultiWindow *>(window->property(ownerProperty).value<QPointer<QObject>>());
}

MultiWindow::MultiWindow(Launcher launcher, QObject *parent)
    : QObject(parent)
    , m_launcher(std::move(launcher))
{
}

QStringList MultiWindow::arguments(qint64 id, const QString &argumentText)
{
    return {u"multi_window"_s, QString::number(id), argumentText};
}

qint64 MultiWindow::createWindow(const QString &argumentText)
{
    // Taken before the launcher runs, so the launcher may call adopt() with this id before it
    // returns.
    const qint64 id = ++m_lastId;
    m_launcher(arguments(id, argumentText));
    return id;
}

void MultiWindow::adopt(qint64 id, QWindow *window)
{
    m_windows.insert(id, window);
    window->setProperty(ownerProperty, QVariant::fromValue(QPointer<QObject>(this)));
    connect(window, &QObject::destroyed, this, [this, id] { m_windows.remove(id); });
}

QWindow *MultiWindow::window(qint64 id) const
{
    return m_windows.value(id);
}

void MultiWindow::setFrame(qint64 id, QRect frame)
{
    if (QWindow *w = window(id))
        w->setGeometry(frame);
}

void MultiWindow::center(qint64 id)
{
    QWindow *w = window(id);
    if (!w || !w->screen())
        return;
    QRect frame = w->geometry();
    // Moves without resizing: a 400x300 window on an available area of 1920x1040 at (0,0) has its
    // centre put at (959,519) and its corner at (760,370).
    frame.moveCenter(w->screen()->availableGeometry().center());
    w->setGeometry(frame);
}

void MultiWindow::setTitle(qint64 id, const QString &title)
{
    if (QWindow *w = window(id))
        w->setTitle(title);
}

void MultiWindow::show(qint64 id)
{
    if (QWindow *w = window(id))
        w->show();
}

void MultiWindow::close(qint64 id)
{
    if (QWindow *w = window(id))
        w->close();
}

} // namespace varnesk
