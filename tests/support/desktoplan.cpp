/*
 * Runs the application on several simulated desktops, each with its own network namespace, home
 * folder and session, and drives it with pointer, keys and screen colours. DesktopLan checks the
 * tools and builds the hosts; a host's startApplication() must find the window before calls that
 * need windowRect() can work. run() and startProgram() build the environment afresh on each call,
 * so a bus started earlier reaches later programs. The free functions at the end combine these
 * with reads of the application's database to join rooms.
 */
#include "support/desktoplan.h"

#include "support/filetree.h"
#include "support/sqlitecli.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

// Each namespace has a loopback of its own, so one guard port serves every host.
constexpr int instancePort = 47311;

// The rail: 12 px above the first row, rows of 56 px with the 44 px avatar centred, then 8 px
// and the 44 px join button.
constexpr int railTop = 12;
constexpr int railRow = 56;
constexpr int railCentreX = 34;
// A point of the light rail's own background, below the rooms and above the settings button;
// a modal dialog's dim darkens it.
constexpr int railBackgroundFromBottom = 80;
// Holds only in the light theme, which startApplication() sets unless the caller names another.
const QString railBackground = u"FFF7F8F9"_s;

std::optional<QRect> parseRect(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(u' ', Qt::SkipEmptyParts);
    // The text must be four numbers, x, y, width and height: "10 20 40 30" gives a 40 by 30
    // rectangle at (10, 20). Another count is treated as nothing found.
    if (parts.size() != 4)
        return std::nullopt;
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

} // namespace

DesktopHost::DesktopHost(NetnsLan &lan, int host, const DesktopLanPrograms &programs)
    : m_host(host), m_namespace(lan.hostName(host)), m_programs(programs)
{
    m_session = std::make_unique<DesktopSession>(QStringList{u"ip"_s, u"netns"_s, u"exec"_s, m_namespace});
    for (const char *sub : {"home/Downloads", "home/Documents", "config/varnesk", "data", "cache"})
        QDir().mkpath(m_home.filePath(QString::fromLatin1(sub)));
    // Both channels go into m_output, the text awaitOutput() and awaitToast() search. It grows
    // only while events are processed, which qWaitFor does between its checks.
    m_application.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_application, &QProcess::readyRead, &m_application,
                     [this] { m_output += m_application.readAll(); });
}

DesktopHost::~DesktopHost()
{
    // The application ends first, while the buses it may be connected to are still up.
    if (m_application.state() != QProcess::NotRunning) {
        m_application.kill();
        m_application.waitForFinished(30000);
    }
    // Killed, the launcher would leave its bus daemon running, holding the test's output open.
    if (m_accessibilityLauncher && m_accessibilityLauncher->state() != QProcess::NotRunning) {
        m_accessibilityLauncher->terminate();
        m_accessibilityLauncher->waitForFinished(30000);
    }
    for (auto &process : m_started) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(30000);
        }
    }
}

QString DesktopHost::storeFile() const
{
    return m_home.filePath(u"data/varnesk/varnesk_rooms.sqlite"_s);
}

QProcessEnvironment DesktopHost::environment() const
{
    QProcessEnvironment env = m_session->environment();
    env.insert(u"HOME"_s, m_home.filePath(u"home"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
    env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
    env.insert(u"XDG_DOWNLOAD_DIR"_s, m_home.filePath(u"home/Downloads"_s));
    env.insert(u"XDG_DOCUMENTS_DIR"_s, m_home.filePath(u"home/Documents"_s));
    // Without accessibility the variable is removed, so that programs do not find the sockets in
    // the runtime folder of the user running the tests.
    if (m_accessible) {
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    } else {
        env.remove(u"XDG_RUNTIME_DIR"_s);
    }
    env.insert(u"LANGUAGE"_s, u"en"_s);
    env.insert(u"LANG"_s, u"C.UTF-8"_s);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so inherited values could change the
    // language of the texts the tests look for.
    env.remove(u"LC_ALL"_s);
    env.remove(u"LC_MESSAGES"_s);
    env.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(instancePort));
    // Without a bus of the host's, no keyring is touched: the sealing key goes into a file.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress.value_or(u"unix:path=/nonexistent"_s));
    return env;
}

std::optional<QString> DesktopHost::startSessionBus()
{
    const QString dir = m_home.filePath(u"bus"_s);
    QDir().mkpath(dir);
    // A path socket, not an abstract one: those belong to one network namespace.
    const QByteArray config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir="
                              + dir.toUtf8()
                              + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                "<allow own=\"*\"/></policy></busconfig>\n";
    QFile file(dir + u"/bus.conf"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return std::nullopt;
    file.close();
    QProcess *daemon = startProgram(u"dbus-daemon"_s, {u"--config-file="_s + file.fileName(), u"--nofork"_s,
                                                       u"--nopidfile"_s, u"--print-address=1"_s});
    // With unix:dir= the daemon picks the socket's name itself, so the address is known only from
    // the line it prints.
    const auto address = waitForLine(*daemon, [](const QString &line) { return line.startsWith(u"unix:"_s); },
                                     desktopLimitMs);
    if (address)
        m_busAddress = *address;
    return address;
}

bool DesktopHost::startAccessibility()
{
    const QString launcher = u"/usr/libexec/at-spi-bus-launcher"_s;
    if (!QFileInfo::exists(launcher)) {
        qWarning("%s is missing (scripts/setup installs at-spi2-core)", qPrintable(launcher));
        return false;
    }
    // The launcher puts the bus's socket in the runtime folder, which must be the user's alone.
    const QString runtime = m_home.filePath(u"runtime"_s);
    if (!QDir().mkpath(runtime)
        || !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    // Set before the launcher starts, because environment() reads it for each program: the
    // launcher and the application need the runtime folder made above.
    m_accessible = true;
    if (!m_busAddress && !startSessionBus())
        return false;
    m_accessibilityLauncher = startProgram(launcher, {u"--launch-immediately"_s});
    // Up once it answers for the bus on the session bus.
    const bool up = QTest::qWaitFor([&] {
        return run(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                    u"org.a11y.Bus.GetAddress"_s}, 10000).has_value();
    }, desktopLimitMs);
    if (!up)
        qWarning("host %d: the accessibility bus did not start", m_host);
    return up;
}

// The host owns the process and ends it in its destructor, so callers must not delete the pointer.
// It stays valid as the list grows, since the list holds pointers to the processes. Standard error
// goes to the test's own, while standard output stays readable by the caller.
QProcess *DesktopHost::startProgram(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_session->start(*process, program, arguments);
    m_started.push_back(std::move(process));
    return m_started.back().get();
}

bool DesktopHost::startApplication(const QJsonObject &preferences, const QProcessEnvironment &extra)
{
    QJsonObject prefs = preferences;
    if (!prefs.contains(u"tv_theme"_s))
        prefs.insert(u"tv_theme"_s, u"light"_s);
    QFile file(m_home.filePath(u"config/varnesk/preferences.json"_s));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(prefs).toJson());
    file.close();
    // The caller's variables are laid over the host's last and win, as the PATH of
    // recordingLinkOpener() must.
    QProcessEnvironment env = environment();
    for (const QString &name : extra.keys())
        env.insert(name, extra.value(name));
    m_application.setProcessEnvironment(env);
    m_session->start(m_application, m_programs.application, {u"--verbose"_s});
    if (!awaitOutput("Startup: First frame rendered in")) {
        qWarning("host %d: no first frame:\n%s", m_host, m_output.constData());
        return false;
    }
    (void)QTest::qWaitFor(
        [&] {
            if (const auto list = run(u"wmctrl"_s, {u"-l"_s})) {
                // A line such as "0x01200007 0 host Varnesk" ends with the title, and its first
                // field, 0x01200007, is the window id that windowRect() needs.
                for (const QString &line : list->split(u'\n'))
                    if (line.endsWith(u" Varnesk"_s))
                        m_window = line.section(u' ', 0, 0);
            }
            return m_window.has_value();
        },
        desktopLimitMs);
    if (!m_window)
        qWarning("host %d: the window manager lists no window of the application", m_host);
    return m_window.has_value();
}

// Looks through everything collected in m_output, also what came before the call. It stops early
// when the application has ended, and the second check then tells whether the text came before
// that end.
bool DesktopHost::awaitOutput(const QByteArray &text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_output.contains(text) || m_application.state() == QProcess::NotRunning; },
                           timeoutMs)
        && m_output.contains(text);
}

bool DesktopHost::awaitToast(const QString &message, int timeoutMs)
{
    // The newline makes the match cover the whole message: waiting for "Joined" does not accept
    // "Joined the shared group".
    const QByteArray line = (u"ToastCenter: Shown: "_s + message + u'\n').toUtf8();
    if (awaitOutput(line, timeoutMs))
        return true;
    qWarning("host %d: no toast \"%s\"; toasts shown: %s", m_host, qPrintable(message),
             qPrintable(QString::fromUtf8(m_output).split(u'\n').filter(u"ToastCenter:"_s).join(u" | "_s)));
    return false;
}

std::optional<QRect> DesktopHost::windowRect() const
{
    return m_window ? m_session->viewableRect(*m_window) : std::nullopt;
}

std::optional<QRect> DesktopHost::findColour(const QString &argb) const
{
    return parseRect(run(m_programs.screentool, {u"find"_s, argb}));
}

std::optional<QRect> DesktopHost::awaitColour(const QString &argb, QSize minimum,
                                              const std::optional<QRect> &besides, int timeoutMs) const
{
    std::optional<QRect> found;
    const bool seen = QTest::qWaitFor(
        [&] {
            // Each try looks for the colour afresh. With a minimum of 40 by 30, an area of 44 by
            // 20 is passed over, and so is one equal to besides, which lets a caller wait for an
            // area that is new or has moved. An empty besides rules nothing out.
            found = findColour(argb);
            return found && found->width() >= minimum.width() && found->height() >= minimum.height()
                && found != besides;
        },
        timeoutMs);
    return seen ? found : std::nullopt;
}

std::optional<QRect> DesktopHost::awaitDialogButton(int timeoutMs) const
{
    // One deadline covers both waits: if the dim takes 3 s of 10, the button has 7 s left.
    const QDeadlineTimer deadline(timeoutMs);
    const auto window = windowRect();
    if (!window)
        return std::nullopt;
    const QPoint rail(window->left() + 4, window->bottom() - railBackgroundFromBottom);
    // A pixel that cannot be read counts as the plain background, so a failed read is not taken
    // for a dialog.
    if (!QTest::qWaitFor([&] { return pixel(rail).value_or(railBackground) != railBackground; },
                         int(deadline.remainingTime()))) {
        qWarning("host %d: no dialog dims the window", m_host);
        return std::nullopt;
    }
    const auto button = awaitColour(filledButtonColour, QSize(40, 30), std::nullopt, int(deadline.remainingTime()));
    if (!button)
        qWarning("host %d: the dialog shows no filled button", m_host);
    return button;
}

// False also when the window's place is unknown. The pixel must be read and equal the light
// background, so a failed read does not pass for a closed dialog.
bool DesktopHost::awaitNoDialog(int timeoutMs) const
{
    const auto window = windowRect();
    return window && awaitPixel(QPoint(window->left() + 4, window->bottom() - railBackgroundFromBottom),
                                railBackground, timeoutMs);
}

std::optional<QPoint> DesktopHost::awaitRailAvatar(const QString &argb, int row, int timeoutMs) const
{
    // The window is looked up each time: a manager can still be placing it.
    std::optional<QPoint> centre;
    std::optional<QString> colour;
    const bool seen = QTest::qWaitFor([&] {
        const auto window = windowRect();
        if (!window)
            return false;
        // Row 0 has its centre at 12 + 0 + 28 = 40 px below the window's top, row 1 at 12 + 56 +
        // 28 = 96.
        centre = window->topLeft() + QPoint(railCentreX, railTop + row * railRow + railRow / 2);
        // The sample lies 14 px left of the centre, which is 8 px inside the edge of an avatar
        // with a radius of 22 px, so the colour is read near the edge and not in the middle.
        colour = pixel(*centre - QPoint(22 - 8, 0));
        return colour == argb.toUpper();
    }, timeoutMs);
    if (!seen) {
        qWarning("host %d: row %d of the rail shows %s, not an avatar of %s", m_host, row,
                 qPrintable(colour.value_or(u"?"_s)), qPrintable(argb));
        return std::nullopt;
    }
    return centre;
}

std::optional<QString> DesktopHost::pixel(QPoint at) const
{
    const auto colour = run(m_programs.screentool, {u"pixel"_s, QString::number(at.x()), QString::number(at.y())});
    return colour ? std::optional(colour->trimmed()) : std::nullopt;
}

bool DesktopHost::awaitPixel(QPoint at, const QString &argb, int timeoutMs) const
{
    QString last = u"?"_s;
    const bool seen = QTest::qWaitFor(
        [&] {
            const std::optional<QString> colour = pixel(at);
            last = colour.value_or(u"?"_s);
            return colour == argb.toUpper();
        },
        timeoutMs);
    if (!seen)
        qWarning("host %d: (%d, %d) is %s, not %s", m_host, at.x(), at.y(), qPrintable(last), qPrintable(argb));
    return seen;
}

bool DesktopHost::grab(const QString &file) const
{
    return run(m_programs.screentool, {u"grab"_s, file}).has_value();
}

bool DesktopHost::click(QPoint at, int button) const
{
    return clickAt([this](const QStringList &arguments) { return run(u"xdotool"_s, arguments); }, at, button);
}

bool DesktopHost::type(const QString &text) const
{
    return run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"30"_s, text}).has_value();
}

bool DesktopHost::key(const QString &combo) const
{
    return run(u"xdotool"_s, {u"key"_s, combo}).has_value();
}

std::optional<QString> DesktopHost::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    return m_session->run(program, arguments, timeoutMs, environment());
}

DesktopLan::DesktopLan(int hosts, const DesktopLanPrograms &programs)
    : m_lan(hosts)
{
    // The first obstacle ends the constructor before m_ready is set and keeps its reason, so a
    // test can skip. Hosts made before it stay in m_hosts.
    for (const QString &tool : {u"xdotool"_s, u"xwininfo"_s, u"sqlite3"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            m_skipReason = tool + u" is not installed (scripts/setup installs it)"_s;
            return;
        }
    }
    if (!m_lan.isReady()) {
        m_skipReason = u"network namespaces unavailable: "_s + m_lan.skipReason();
        return;
    }
    for (int i = 1; i <= hosts; ++i) {
        m_hosts.push_back(std::make_unique<DesktopHost>(m_lan, i, programs));
        if (!m_hosts.back()->session().isReady()) {
            m_skipReason = m_hosts.back()->session().skipReason();
            return;
        }
    }
    m_ready = true;
}

// For a window at (0, 0) of 1000 by 700, x is 68 + 932 / 2 = 534 and y is 699 - 30 = 669, since
// QRect's bottom() is the last row inside.
QPoint messageFieldPoint(QRect window)
{
    // The send bar is the pane's bottom 60 px; the field fills it but for the buttons.
    return QPoint(window.left() + 68 + (window.width() - 68) / 2, window.bottom() - 30);
}

// The room's row may not be written yet when the window shows, so the database is asked until it
// is there. An empty id means that none came in time.
QString ownedRoom(DesktopHost &host)
{
    QString id;
    (void)QTest::qWaitFor([&] {
        id = sqliteRows(host.storeFile(), u"SELECT room_id FROM rooms WHERE local_role = 'owner'"_s).value(0);
        return !id.isEmpty();
    }, desktopLimitMs);
    return id;
}

bool joinThroughWindows(DesktopHost &member, DesktopHost &owner, const QString &roomId)
{
    const auto allow = requestJoinThroughWindows(member, owner);
    if (!allow || !owner.click(allow->center()) || !member.awaitToast(u"Joined the shared group"_s))
        return false;
    // The toast does not name the room, so the database must show this very room as active with
    // the member role.
    return QTest::qWaitFor([&] {
        return !sqliteRows(member.storeFile(), u"SELECT 1 FROM rooms WHERE status = 'active' AND local_role = "
                                               u"'member' AND room_id = '"_s + roomId + u"'"_s).isEmpty();
    }, desktopLimitMs);
}

// With one row the centre is 12 + 56 + 8 + 22 = 98 px below the top, with two rows 154: the button
// moves down with each room.
QPoint railJoinButtonCentre(QRect window, int rows)
{
    return window.topLeft() + QPoint(railCentreX, railTop + rows * railRow + 8 + 22);
}

// Asks to join but leaves the answer open: it returns the place of the filled button in the
// owner's dialog, so the caller decides whether to click it.
std::optional<QRect> requestJoinThroughWindows(DesktopHost &member, DesktopHost &owner)
{
    const auto window = member.windowRect();
    if (!window)
        return std::nullopt;
    const int rows = int(sqliteRows(member.storeFile(), u"SELECT room_id FROM rooms WHERE status = 'active'"_s).size());
    if (!member.click(railJoinButtonCentre(*window, rows)))
        return std::nullopt;
    // The dialog's Join button; the field has the focus once the dialog is open.
    const auto join = member.awaitDialogButton();
    if (!join || !member.type(owner.address()) || !member.click(join->center()))
        return std::nullopt;
    return owner.awaitDialogButton();
}

QString openedLinksFile(const QString &folder)
{
    return folder + u"/opened.txt"_s;
}

// An empty environment means failure. The result holds only PATH, to be laid over the host's
// environment by startApplication(). With the folder's bin first, a program that looks up xdg-open
// finds the script, which adds its arguments to opened.txt as one line.
QProcessEnvironment recordingLinkOpener(const QString &folder)
{
    const QString bin = folder + u"/bin"_s;
    const QString opener = bin + u"/xdg-open"_s;
    if (!QDir().mkpath(bin)
        || !writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + openedLinksFile(folder).toUtf8() + "'\n")
        || !QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return {};
    QProcessEnvironment env;
    env.insert(u"PATH"_s, bin + u':' + qEnvironmentVariable("PATH"));
    return env;
}

} // namespace varnesk::test
