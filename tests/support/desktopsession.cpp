/*
 * Brings up a private X display with a window manager and works the windows on it through
 * command-line tools. The constructor does the whole start in order: tool check, X server, display
 * number, window manager, then a proof that the manager carries out requests. It stops at the
 * first failure with a skip reason, so the ready flag is set only at the very end. Programs of a
 * session pass through start(), which puts the launcher in front, while the free functions take an
 * environment and use no launcher. Answers are parsed from the tools' text output.
 */
#include "support/desktopsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

// Milliseconds for the start as a whole: one deadline made from it is shared by the server
// attempts and the waits for the manager, so a slow server leaves less time for the rest.
constexpr int startTimeout = 20000;

// The number after "label:" in xwininfo's report.
std::optional<int> field(const QString &text, const QString &label)
{
    // The label is escaped to match literally, and a minus sign is accepted because a window can
    // lie partly off the screen: "Absolute upper-left X:  -4" gives -4.
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(label) + u":\\s*(-?\\d+)"_s).match(text);
    return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
}

std::optional<QString> finishProgram(QProcess &process, int timeoutMs)
{
    // This is also false for a program that could not be started, so a missing tool ends in
    // nullopt just as a timeout does.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed program to be gone, so that the caller's QProcess is not destroyed
        // while it still runs.
        process.waitForFinished(5000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

DesktopSession::DesktopSession(QSize screen) : DesktopSession(QStringList(), screen) {}

DesktopSession::DesktopSession(const QStringList &launcher, QSize screen)
    : m_launcher(launcher)
{
    // Looked up on this process's own PATH, not through the launcher, and before anything is
    // started.
    for (const QString &tool : {u"Xvfb"_s, u"openbox"_s, u"wmctrl"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            m_skipReason = tool + u" is not installed (scripts/setup installs it)"_s;
            return;
        }
    }
    const QDeadlineTimer deadline(startTimeout);
    QByteArray out;
    // Xvfb can end at start when servers started beside it race on their compiled keymap
    // ("XKB: Failed to compile keymap"); one that ends before reporting is started again.
    for (int attempt = 0; attempt < 3 && !out.contains('\n') && !deadline.hasExpired(); ++attempt) {
        // A QProcess cannot be started again while it still runs, so the previous server has to be
        // gone first.
        if (attempt > 0)
            m_xvfb.waitForFinished(int(deadline.remainingTime()));
        // -displayfd: the server takes the first free display and writes its number here.
        start(m_xvfb, u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                                 u"%1x%2x24"_s.arg(screen.width()).arg(screen.height()),
                                 u"-nolisten"_s, u"tcp"_s});
        // Output of an ended attempt must not run together with the number the next server writes.
        out.clear();
        // The number can arrive in pieces, so reading goes on until the newline; the wait turns
        // false when the server ends or the time is up.
        while (!out.contains('\n') && m_xvfb.waitForReadyRead(int(deadline.remainingTime())))
            out += m_xvfb.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        m_skipReason = u"Xvfb did not start: "_s + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return;
    }
    m_display = u":"_s + QString::fromLatin1(out.trimmed());
    // Has to come after m_display is set, since environment() reads it: the output "97\n" has
    // become ":97" by now.
    m_windowManager.setProcessEnvironment(environment());
    start(m_windowManager, u"openbox"_s, {u"--sm-disable"_s});
    // The manager is up once it answers for itself.
    while (!deadline.hasExpired()) {
        if (run(u"wmctrl"_s, {u"-m"_s}, 2000))
            break;
        QDeadlineTimer pause(100);
        // Serves as a pause of up to 100 ms that is cut short if the manager ends.
        m_windowManager.waitForFinished(int(pause.remainingTime()));
        if (m_windowManager.state() == QProcess::NotRunning)
            break;
    }
    // Asked again because the loop above is also left when the time runs out or the manager ends.
    if (!run(u"wmctrl"_s, {u"-m"_s}, 2000)) {
        m_skipReason = u"openbox did not start"_s;
        return;
    }
    // It answers before its event loop runs, and what reaches it then is lost (a window mapped
    // then stayed unmapped for good): it is ready once it has carried out a request.
    const auto desktops = [this] {
        // wmctrl -d prints one line per desktop, so the newlines are the count; a failed run
        // counts as 0.
        return run(u"wmctrl"_s, {u"-d"_s}, 2000).value_or(QString()).count(u'\n');
    };
    // Its desktops are there a moment after it first answers.
    qsizetype count = 0;
    while (!deadline.hasExpired() && (count = desktops()) < 1) {
        QDeadlineTimer pause(100);
        m_windowManager.waitForFinished(int(pause.remainingTime()));
    }
    // Sends the request, looks for its effect five times about 100 ms apart, and sends it again if
    // nothing changed, since an early request may be lost.
    const auto setDesktops = [&](qsizetype wanted) {
        while (!deadline.hasExpired()) {
            run(u"wmctrl"_s, {u"-n"_s, QString::number(wanted)}, 2000);
            for (int look = 0; look < 5; ++look) {
                if (desktops() == wanted)
                    return true;
                QDeadlineTimer pause(100);
                m_windowManager.waitForFinished(int(pause.remainingTime()));
            }
        }
        return false;
    };
    // Asking for the present count would seem to succeed without any work done. With 4 desktops it
    // therefore asks for 5, which proves that a request was carried out, and then for 4 to restore
    // the start.
    if (count < 1 || !setDesktops(count + 1) || !setDesktops(count)) {
        m_skipReason = u"openbox did not take requests"_s;
        return;
    }
    m_ready = true;
}

DesktopSession::~DesktopSession()
{
    // The manager goes first, while its X server still runs. Each gets five seconds to end by
    // itself before it is killed.
    for (QProcess *process : {&m_windowManager, &m_xvfb}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

// Works on a copy, so the caller's base stays as it was. WAYLAND_DISPLAY is removed so that a
// program cannot pick the surrounding desktop over this display, and software rendering spares Qt
// Quick the need for a GPU.
QProcessEnvironment DesktopSession::environment(QProcessEnvironment base) const
{
    base.insert(u"DISPLAY"_s, m_display);
    base.remove(u"WAYLAND_DISPLAY"_s);
    base.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    base.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    return base;
}

std::optional<QString> DesktopSession::run(const QString &program, const QStringList &arguments, int timeoutMs,
                                           const std::optional<QProcessEnvironment> &env) const
{
    QProcess process;
    // A given env replaces the default entirely, DISPLAY included, so it should be built from
    // environment() to reach this display.
    process.setProcessEnvironment(env.value_or(environment()));
    start(process, program, arguments);
    return finishProgram(process, timeoutMs);
}

bool movePointer(const Xdotool &xdotool, QPoint at)
{
    const auto location = xdotool({u"getmouselocation"_s, u"--shell"_s});
    if (!location)
        return false;
    // The report has one NAME=value per line, with more lines after Y, so ^ and $ must match at
    // line ends: "X=640\nY=400" is the point (640, 400).
    const QRegularExpression pattern(u"^X=(\\d+)\nY=(\\d+)$"_s, QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(*location);
    if (match.hasMatch() && QPoint(match.captured(1).toInt(), match.captured(2).toInt()) == at)
        return true;
    // Also reached when the report could not be parsed; the move is then simply tried.
    return xdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y())}).has_value();
}

bool clickAt(const Xdotool &xdotool, QPoint at, int button)
{
    return movePointer(xdotool, at) && xdotool({u"click"_s, QString::number(button)}).has_value();
}

bool DesktopSession::click(QPoint at, int button) const
{
    // Handing run() to clickAt makes xdotool go through the launcher and onto this session's
    // display.
    return clickAt([this](const QStringList &arguments) { return run(u"xdotool"_s, arguments); }, at, button);
}

std::optional<QString> runProgram(const QProcessEnvironment &env, const QString &program,
                                  const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    return finishProgram(process, timeoutMs);
}

std::optional<QRect> DesktopSession::viewableRect(const QString &windowId) const
{
    const auto info = run(u"xwininfo"_s, {u"-id"_s, windowId});
    return info ? viewableRectFromWindowInfo(*info) : std::nullopt;
}

int rerunWith(const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // arguments() begins with the program itself, which start() already supplies, so only the rest
    // is passed on. The QCoreApplication must exist before this call.
    child.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

std::optional<QRect> viewableRectFromWindowInfo(const QString &xwininfoOutput)
{
    // A window that is mapped inside an unmapped parent is reported as IsUnviewable, which does
    // not match either.
    if (!xwininfoOutput.contains(u"Map State: IsViewable"_s))
        return std::nullopt;
    const auto x = field(xwininfoOutput, u"Absolute upper-left X"_s);
    const auto y = field(xwininfoOutput, u"Absolute upper-left Y"_s);
    const auto width = field(xwininfoOutput, u"Width"_s);
    const auto height = field(xwininfoOutput, u"Height"_s);
    if (!x || !y || !width || !height)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

// With the launcher "ip netns exec a" and the program xdotool, ip is started with netns, exec, a,
// xdotool and then the arguments. The environment is not touched here, so a caller that needs its
// own sets it on process beforehand.
void DesktopSession::start(QProcess &process, const QString &program, const QStringList &arguments) const
{
    if (m_launcher.isEmpty())
        process.start(program, arguments);
    else
        process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{program} + arguments);
}

quint32 findWindowId(const QProcessEnvironment &env, const QString &title)
{
    const auto out = runProgram(env, u"xdotool"_s,
                                {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + title + u"$"_s}, 5000);
    // Of several matching windows the first one listed is taken; empty or unreadable output turns
    // into 0.
    return out ? out->split(u'\n', Qt::SkipEmptyParts).value(0).toUInt() : 0;
}

QRect measuredWindowFrame(const QProcessEnvironment &env, quint32 id)
{
    const QString window = QString::number(id);
    const QString info = runProgram(env, u"xwininfo"_s, {u"-id"_s, window}, 5000).value_or(QString());
    // The part after "=" lists left, right, top and bottom. Without the property there is no "=",
    // the four values become 0 and the result is the bare client area.
    const QStringList extents = runProgram(env, u"xprop"_s, {u"-id"_s, window, u"_NET_FRAME_EXTENTS"_s}, 5000)
                                    .value_or(QString())
                                    .section(u'=', 1)
                                    .split(u',', Qt::SkipEmptyParts);
    const int l = extents.value(0).trimmed().toInt(), r = extents.value(1).trimmed().toInt();
    const int t = extents.value(2).trimmed().toInt(), b = extents.value(3).trimmed().toInt();
    // A client area at (100, 120) of 800x600 with extents 1, 1, 20, 5 gives a frame at (99, 100)
    // of 802x625. Values that could not be read count as 0, so a failed query yields no error.
    return QRect(field(info, u"Absolute upper-left X"_s).value_or(0) - l,
                 field(info, u"Absolute upper-left Y"_s).value_or(0) - t, field(info, u"Width"_s).value_or(0) + l + r,
                 field(info, u"Height"_s).value_or(0) + t + b);
}

} // namespace varnesk::test
