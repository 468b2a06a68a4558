/*
 * Steers one attached main window: its state flags, size, title, visibility, focus and closing.
 * Calls that act on the window go through requireWindow and throw StateError while none is
 * attached; activate instead notes the request, and attach carries it out later. hide and show
 * work together to bring the window back where it was. An event filter turns a close into
 * closeRequested while closing is prevented.
 */
#include "desktop/windowcontrol.h"

#include "desktop/taskbarhint.h"
#include "framework/errors.h"

#include <QCloseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

WindowControl::WindowControl(QObject *parent)
    : QObject(parent)
{
}

void WindowControl::attach(QWindow *window)
{
    // Otherwise closing the previous window would still be caught by this object's filter.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    // After the current work, so that whoever attached can set the window up before it shows.
    if (std::exchange(m_activationPending, false))
        QMetaObject::invokeMethod(this, &WindowControl::activate, Qt::QueuedConnection);
}

QWindow &WindowControl::requireWindow() const
{
    if (!m_window)
        throw StateError(u"The main window does not exist yet"_s);
    return *m_window;
}

void WindowControl::setTitleBarStyleNormal()
{
    QWindow &w = requireWindow();
    // setFlags replaces the whole set, so a hint given earlier, such as a frameless one, is
    // dropped.
    w.setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
               | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
}

bool WindowControl::isFullScreen() const
{
    return requireWindow().windowStates() & Qt::WindowFullScreen;
}

void WindowControl::setFullScreen(bool fullScreen)
{
    QWindow &w = requireWindow();
    // Only the full-screen bit changes, so a maximized window is still maximized afterwards.
    w.setWindowStates(fullScreen ? w.windowStates() | Qt::WindowFullScreen
                                 : w.windowStates() & ~Qt::WindowFullScreen);
}

bool WindowControl::isMaximized() const
{
    return requireWindow().windowStates() & Qt::WindowMaximized;
}

void WindowControl::maximize()
{
    QWindow &w = requireWindow();
    // A window with both bits set stays minimized, so that bit has to go.
    w.setWindowStates((w.windowStates() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void WindowControl::unmaximize()
{
    QWindow &w = requireWindow();
    w.setWindowStates(w.windowStates() & ~Qt::WindowMaximized);
}

bool WindowControl::isMinimized() const
{
    return requireWindow().windowStates() & Qt::WindowMinimized;
}

void WindowControl::restore()
{
    QWindow &w = requireWindow();
    w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
}

void WindowControl::setSize(QSize size)
{
    requireWindow().resize(size);
}

void WindowControl::setMinimumSize(QSize size)
{
    requireWindow().setMinimumSize(size);
}

void WindowControl::setTitle(const QString &title)
{
    requireWindow().setTitle(title);
}

void WindowControl::setPreventClose(bool prevent)
{
    m_preventClose = prevent;
}

void WindowControl::show()
{
    QWindow &w = requireWindow();
    // Set before showing, so the window does not appear elsewhere and jump. A window never hidden
    // through hide() has no stored position and is left to the platform.
    if (!w.isVisible() && m_hiddenAt) {
        const QRect frame(*m_hiddenAt, w.frameGeometry().size());
        const QScreen *screen = w.screen();
        w.setFramePosition(screen ? framePositionOnScreen(frame, screen->availableGeometry()) : frame.topLeft());
    }
    w.show();
}

void WindowControl::hide()
{
    QWindow &w = requireWindow();
    // A second hide() must not overwrite the position stored by the first.
    if (w.isVisible())
        m_hiddenAt = w.framePosition();
    w.hide();
}

void WindowControl::minimize()
{
    QWindow &w = requireWindow();
    w.setWindowStates(w.windowStates() | Qt::WindowMinimized);
}

void WindowControl::focus()
{
    QWindow &w = requireWindow();
    // Focusing an iconified window brings it back first, as desktops expect.
    if (w.windowStates() & Qt::WindowMinimized)
        w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
    w.raise();
    w.requestActivate();
}

void WindowControl::setSkipTaskbar(bool skip)
{
    setSkipTaskbarHint(requireWindow(), skip);
}

void WindowControl::activate()
{
    // Several early calls collapse into this one flag, and so into one activation.
    if (!m_window) {
        m_activationPending = true;
        return;
    }
    show();
    setSkipTaskbar(false);
    focus();
}

QPoint framePositionOnScreen(QRect frame, QRect available)
{
    if (available.isEmpty())
        return frame.topLeft();
    // right() is x + width - 1, hence the + 1. On a screen from 0 to 1919, a frame 800 wide at
    // 1500 moves to 1120. One 2000 wide would land at -80, and the outer max brings it to 0, so
    // the left and top edges win when the frame does not fit.
    const int x = std::max(std::min(frame.x(), available.right() + 1 - frame.width()), available.x());
    const int y = std::max(std::min(frame.y(), available.bottom() + 1 - frame.height()), available.y());
    return {x, y};
}

bool WindowControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        // ignore() marks the close as refused, and returning true keeps the event from the window
        // itself.
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnesk
