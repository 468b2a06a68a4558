#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QSize>
#include <QString>


namespace varnesk {

// The main window's controls for start-up, the single-instance guard and, later, the shell and
// the tray. It works on a window attached once that exists; an activation asked for before then
// is applied right after attach, once the current work is done. Every other control needs the
// window and throws a StateError without one.
//
// With prevent-close on, a close of the window (its close button, the window manager) is turned
// into closeRequested() and the window stays; the owner of that signal decides what happens.
class WindowControl : public QObject
{
    Q_OBJECT

public:
    explicit WindowControl(QObject *parent = nullptr);

    void attach(QWindow *window);
    QWindow *window() const { return m_window; }

    // The normal frame with title bar and window buttons.
    void setTitleBarStyleNormal();
    bool isFullScreen() const;
    void setFullScreen(bool fullScreen);
    bool isMaximized() const;
    void unmaximize();
    bool isMinimized() const;
    void restore();
    void setSize(QSize size);
    void setMinimumSize(QSize size);
    void setTitle(const QString &title);
    void setPreventClose(bool prevent);
    bool isPreventClose() const { return m_preventClose; }
    void show();
    void hide();
    void minimize();
    void focus();
    void setSkipTaskbar(bool skip);

    // Shows the window, puts it back on the taskbar and focuses it.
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
};

} // namespace varnesk
