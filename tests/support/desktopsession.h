#pragma once

#include <QProcess>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk::test {

// Runs a short program in env and answers its standard output, or nothing when it failed or did
// not end within timeoutMs.
std::optional<QString> runProgram(const QProcessEnvironment &env, const QString &program,
                                  const QStringList &arguments, int timeoutMs = 15000);
// The id of the shown window whose title matches ^title$ (xdotool's pattern), or 0.
quint32 findWindowId(const QProcessEnvironment &env, const QString &title);
// A window's frame in root pixels: its rectangle as xwininfo gives it, widened by the manager's
// _NET_FRAME_EXTENTS.
QRect measuredWindowFrame(const QProcessEnvironment &env, quint32 id);

// Runs xdotool with these arguments on some display: its standard output, or nothing on failure.
using Xdotool = std::function<std::optional<QString>(const QStringList &arguments)>;
// Moves the pointer there; false when that failed. Left out when the pointer is there already:
// mousemove --sync waits for a move, so it never ends then.
bool movePointer(const Xdotool &xdotool, QPoint at);
// Moves the pointer there and presses the button (1 the left one, 5 the wheel down).
bool clickAt(const Xdotool &xdotool, QPoint at, int button = 1);

// An X server of its own (Xvfb on the first free display number, which it picks itself) with
// the openbox window manager, for tests that run the application in a real window. Both end
// with the object. A launcher (e.g. "ip netns exec NAME") goes in front of every program the
// session starts, its own tools included, so that all of them run in one network namespace.
class DesktopSession
{
public:
    explicit DesktopSession(const QStringList &launcher = {}, QSize screen = QSize(1280, 800));
    explicit DesktopSession(QSize screen);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // False when Xvfb or openbox is missing or did not start; skipReason says why.
    bool isReady() const { return m_ready; }
    QString skipReason() const { return m_skipReason; }
    QString display() const { return m_display; }

    // The environment for a program on this display.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // Runs a short program on this display (in env, if given, else environment()) and answers
    // its standard output, or nothing when it failed or did not end within timeoutMs.
    std::optional<QString> run(const QString &program, const QStringList &arguments, int timeoutMs = 15000,
                               const std::optional<QProcessEnvironment> &env = std::nullopt) const;

    // Moves the pointer there and presses the button (1 the left one, 5 the wheel down) with
    // xdotool; false when that failed.
    bool click(QPoint at, int button = 1) const;

    // Starts program through the launcher; the caller owns process.
    void start(QProcess &process, const QString &program, const QStringList &arguments) const;

    // The on-screen rectangle of a mapped X window (an id in any base xwininfo reads), or
    // nothing when it is not viewable.
    std::optional<QRect> viewableRect(const QString &windowId) const;

    quint32 windowId(const QString &title) const { return findWindowId(environment(), title); }
    QRect measuredFrame(quint32 id) const { return measuredWindowFrame(environment(), id); }

private:
    QStringList m_launcher;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QString m_display;
    bool m_ready = false;
    QString m_skipReason;
};

// Runs this test executable again with the environment given (its arguments passed on, its
// output shown) and gives the child's exit code, 1 when it did not end normally.
int rerunWith(const QProcessEnvironment &environment);

// The rectangle of an X window from xwininfo's report of it, or nothing when it is not viewable.
std::optional<QRect> viewableRectFromWindowInfo(const QString &xwininfoOutput);

} // namespace varnesk::test
