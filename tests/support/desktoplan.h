#pragma once

#include "support/desktopsession.h"
#include "support/netns.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace varnesk::test {

// Waits generously: two applications, two X servers and the tests around them share a loaded
// machine of two cores.
constexpr int desktopLimitMs = 90'000;

// The programs a desktop LAN runs: the built application and the screen tool.
struct DesktopLanPrograms
{
    QString application;
    QString screentool;
};

// One host of a desktop LAN: an X server with a window manager and the application, all inside
// the host's network namespace, the application in a home of its own.
class DesktopHost
{
public:
    DesktopHost(NetnsLan &lan, int host, const DesktopLanPrograms &programs);
    ~DesktopHost();
    DesktopHost(const DesktopHost &) = delete;
    DesktopHost &operator=(const DesktopHost &) = delete;

    DesktopSession &session() { return *m_session; }
    QString address() const { return NetnsLan::address(m_host); }
    QString namespaceName() const { return m_namespace; }
    // The root of the private home: HOME is home/, the XDG folders are config/, data/, cache/.
    QString home() const { return m_home.path(); }
    QString storeFile() const;
    // The environment the application gets: the display, the private home, English texts and
    // the host's session bus (none unless started).
    QProcessEnvironment environment() const;

    // A session bus of this host's own, with no services to activate; the programs started
    // after it (the application included) get it. Answers its address.
    std::optional<QString> startSessionBus();
    // An accessibility bus of this host's own, as a desktop session has it: the runtime folder
    // private to the host (parallel tests never meet on one bus), a session bus (started if
    // there is none), the at-spi2 bus launcher on it, and the toolkit's bridge always on for
    // the programs started after it. False when at-spi2-core is missing or did not start.
    bool startAccessibility();
    // A long-running program on this display, in this namespace, with the host's environment;
    // it ends with the host.
    QProcess *startProgram(const QString &program, const QStringList &arguments);

    // Starts the application with these preferences and waits for its first frame and its
    // window. extra is added to (and overrides) the environment.
    bool startApplication(const QJsonObject &preferences = {},
                          const QProcessEnvironment &extra = QProcessEnvironment());
    QProcess &application() { return m_application; }
    QByteArray output() const { return m_output; }
    // Waits until the application's output holds text.
    bool awaitOutput(const QByteArray &text, int timeoutMs = desktopLimitMs);
    // Waits until a toast with exactly this message was shown (the application runs verbose).
    bool awaitToast(const QString &message, int timeoutMs = desktopLimitMs);

    std::optional<QString> windowId() const { return m_window; }
    // The application window's client area on the screen.
    std::optional<QRect> windowRect() const;

    // The largest region of exactly this colour (AARRGGBB) on the screen.
    std::optional<QRect> findColour(const QString &argb) const;
    // Waits until such a region at least minimum large shows (other than besides, a region
    // already there).
    std::optional<QRect> awaitColour(const QString &argb, QSize minimum = QSize(1, 1),
                                     const std::optional<QRect> &besides = std::nullopt,
                                     int timeoutMs = desktopLimitMs) const;
    // Waits for a modal dialog (its dim over the rail) and answers its filled button.
    std::optional<QRect> awaitDialogButton(int timeoutMs = desktopLimitMs) const;
    // Waits until no modal dialog dims the window.
    bool awaitNoDialog(int timeoutMs = desktopLimitMs) const;
    // Waits until the rail's row (from 0; owned rooms come first, then by creation) shows a room
    // avatar of this fill (8 px in from its left edge, at mid-height); answers the avatar's
    // centre. Rooms can share a colour, so the row, not the colour, says which room it is.
    std::optional<QPoint> awaitRailAvatar(const QString &argb, int row, int timeoutMs = desktopLimitMs) const;
    std::optional<QString> pixel(QPoint at) const;
    bool awaitPixel(QPoint at, const QString &argb, int timeoutMs = desktopLimitMs) const;
    bool grab(const QString &file) const;

    bool click(QPoint at, int button = 1) const;
    bool type(const QString &text) const;
    bool key(const QString &combo) const;
    // A program on this host's display, inside its namespace.
    std::optional<QString> run(const QString &program, const QStringList &arguments,
                               int timeoutMs = 30000) const;

private:
    int m_host;
    QString m_namespace;
    DesktopLanPrograms m_programs;
    QTemporaryDir m_home;
    std::unique_ptr<DesktopSession> m_session;
    QProcess m_application;
    QByteArray m_output;
    std::optional<QString> m_busAddress;
    bool m_accessible = false;
    QProcess *m_accessibilityLauncher = nullptr;
    std::vector<std::unique_ptr<QProcess>> m_started;
    std::optional<QString> m_window;
};

// Network namespaces on one LAN (netns.h), each host with its own desktop and application.
class DesktopLan
{
public:
    DesktopLan(int hosts, const DesktopLanPrograms &programs);

    bool isReady() const { return m_ready; }
    QString skipReason() const { return m_skipReason; }
    NetnsLan &lan() { return m_lan; }
    DesktopHost &host(int host) { return *m_hosts.at(size_t(host - 1)); }

private:
    NetnsLan m_lan;
    std::vector<std::unique_ptr<DesktopHost>> m_hosts;
    bool m_ready = false;
    QString m_skipReason;
};

// The UI road of a join: the member opens the join dialog from its rail, types the owner's
// address and presses Join, then the owner's approval dialog shows. Answers the owner's
// Allow button (the dialog is left open for the caller's answer).
std::optional<QRect> requestJoinThroughWindows(DesktopHost &member, DesktopHost &owner);
// The same road to its end: Allow, the member's toast, the room in the member's store.
bool joinThroughWindows(DesktopHost &member, DesktopHost &owner, const QString &roomId);
// The room the host's application made for itself, once its store has it.
QString ownedRoom(DesktopHost &host);
// The rail's join button, below rows rooms.
QPoint railJoinButtonCentre(QRect window, int rows);
// Where one presses to write in the open room's send bar.
QPoint messageFieldPoint(QRect window);

// A recording xdg-open in folder, first on the PATH of the environment it answers (empty when
// it could not be written): the links an application started with it opens land one a line
// in openedLinksFile(folder), and no browser starts.
QProcessEnvironment recordingLinkOpener(const QString &folder);
QString openedLinksFile(const QString &folder);

// A colour as the screen tool writes it: AARRGGBB in upper case.
inline QString argbText(quint32 argb)
{
    return QStringLiteral("%1").arg(argb, 8, 16, QChar(u'0')).toUpper();
}

// The accent green of filled buttons (Join, Allow, Send, dialog confirms).
inline const QString filledButtonColour = QStringLiteral("FF0A8243");

} // namespace varnesk::test

#define VARNESK_REQUIRE_DESKTOP_LAN(desktops)                                                      \
    do {                                                                                           \
        if (!(desktops).isReady())                                                                 \
            QSKIP(qPrintable((desktops).skipReason()));                                            \
    } while (false)
