#include "support/desktopsession.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

constexpr int startTimeout = 20000;

int field(const QString &text, const QString &label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + u":\\s*(-?\\d+)"_s);
    return pattern.match(text).captured(1).toInt();
}

} // namespace

DesktopSession::DesktopSession(QSize screen)
{
    for (const QString &tool : {u"Xvfb"_s, u"openbox"_s, u"wmctrl"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            m_skipReason = tool + u" is not installed (scripts/setup installs it)"_s;
            return;
        }
    }
    // -displayfd: the server takes the first free display and writes its number here.
    m_xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                             u"%1x%2x24"_s.arg(screen.width()).arg(screen.height()),
                             u"-nolisten"_s, u"tcp"_s});
    const QDeadlineTimer deadline(startTimeout);
    QByteArray out;
    while (!out.contains('\n') && m_xvfb.waitForReadyRead(int(deadline.remainingTime())))
        out += m_xvfb.readAllStandardOutput();
    if (!out.contains('\n')) {
        m_skipReason = u"Xvfb did not start: "_s + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return;
    }
    m_display = u":"_s + QString::fromLatin1(out.trimmed());
    m_windowManager.setProcessEnvironment(environment());
    m_windowManager.start(u"openbox"_s, {u"--sm-disable"_s});
    // The manager is up once it answers for itself.
    while (!deadline.hasExpired()) {
        if (run(u"wmctrl"_s, {u"-m"_s}, 2000))
            break;
        QDeadlineTimer pause(100);
        m_windowManager.waitForFinished(int(pause.remainingTime()));
        if (m_windowManager.state() == QProcess::NotRunning)
            break;
    }
    if (!run(u"wmctrl"_s, {u"-m"_s}, 2000)) {
        m_skipReason = u"openbox did not start"_s;
        return;
    }
    m_ready = true;
}

DesktopSession::~DesktopSession()
{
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

QProcessEnvironment DesktopSession::environment(QProcessEnvironment base) const
{
    base.insert(u"DISPLAY"_s, m_display);
    base.remove(u"WAYLAND_DISPLAY"_s);
    base.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    base.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    return base;
}

std::optional<QString> DesktopSession::run(const QString &program, const QStringList &arguments,
                                           int timeoutMs) const
{
    return runProgram(environment(), program, arguments, timeoutMs);
}

std::optional<QString> runProgram(const QProcessEnvironment &env, const QString &program,
                                  const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

quint32 findWindowId(const QProcessEnvironment &env, const QString &title)
{
    const auto out = runProgram(env, u"xdotool"_s,
                                {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + title + u"$"_s}, 5000);
    return out ? out->split(u'\n', Qt::SkipEmptyParts).value(0).toUInt() : 0;
}

QRect measuredWindowFrame(const QProcessEnvironment &env, quint32 id)
{
    const QString window = QString::number(id);
    const QString info = runProgram(env, u"xwininfo"_s, {u"-id"_s, window}, 5000).value_or(QString());
    const QStringList extents = runProgram(env, u"xprop"_s, {u"-id"_s, window, u"_NET_FRAME_EXTENTS"_s}, 5000)
                                    .value_or(QString())
                                    .section(u'=', 1)
                                    .split(u',', Qt::SkipEmptyParts);
    const int l = extents.value(0).trimmed().toInt(), r = extents.value(1).trimmed().toInt();
    const int t = extents.value(2).trimmed().toInt(), b = extents.value(3).trimmed().toInt();
    return QRect(field(info, u"Absolute upper-left X"_s) - l, field(info, u"Absolute upper-left Y"_s) - t,
                 field(info, u"Width"_s) + l + r, field(info, u"Height"_s) + t + b);
}

} // namespace varnesk::test
