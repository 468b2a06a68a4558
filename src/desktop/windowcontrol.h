#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWindow>
#include <QSize>
#include <QString>

#include <optional>

namespace varnesk {

// The one owner of the main window's state, so start-up, the single-instance guard, the shell
// and the tray never each reach for the QWindow. Callers exist before the window does: a second
// launch may ask to be shown before QML has built it, so that request is kept and applied after
// attach(). Any other call without a window is a caller's mistake and throws a StateError.
//
// Prevent-close is what lets the application live on in the tray: a close (its button, the
// window manager) becomes closeRequested() and the window stays, so quitting stays the decision
// of whoever owns that signal.
class WindowControl : public QObject
{
    Q_OBJECT

public:
    explicit WindowControl(QObject *parent = nullptr);

    void attach(QWindow *window);
    QWindow *window() const { return m_window; }

    // Set before the first show, so the window never appears with a frame it had before the
    // application took it over.
    void setTitleBarStyleNormal();
    bool isFullScreen() const;
    void setFullScreen(bool fullScreen);
    bool isMaximized() const;
    void unmaximize();
    void maximize();
    bool isMinimized() const;
    void restore();
    void setSize(QSize size);
    void setMinimumSize(QSize size);
    void setTitle(const QString &title);
    void setPreventClose(bool prevent);
    bool isPreventClose() const { return m_preventClose; }
    // A window shown again after hide() comes back where it was, moved onto the screen's
    // available area if it no longer lies there whole.
    void show();
    void hide();
    void minimize();
    void focus();
    void setSkipTaskbar(bool skip);

    // A window hidden to the tray also left the taskbar; bringing it back must undo both, or
    // the user sees a window they cannot switch to.
    void activate();

Q_SIGNALS:
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow &requireWindow() const;

    QPointer<QWindow> m_window;
    bool m_preventClose = false;
    bool m_activationPending = false;
    // Where the frame stood when the window was hidden: the platform may map it elsewhere.
    std::optional<QPoint> m_hiddenAt;
};

// Where a frame goes to lie on the available area: where it is when it lies there whole, else
// moved just far enough; a frame larger than the area keeps its top-left corner on it.
QPoint framePositionOnScreen(QRect frame, QRect available);

} // namespace varnesk
