/*
 * Opens a URL or file with the desktop's application for it. open() reports only whether Qt could
 * pass the URL on; openChecked() runs xdg-open where it is found, waits up to m_grace and returns
 * an empty text for success or the reason for failure.
 */
#include "desktop/desktopdocumentopener.h"

#include "framework/async/signalwait.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

using namespace Qt::StringLiterals;

namespace varnesk {

DesktopDocumentOpener::DesktopDocumentOpener(std::chrono::milliseconds grace)
    : m_grace(grace)
{
}

bool DesktopDocumentOpener::open(const QUrl &url, QString *error)
{
    if (QDesktopServices::openUrl(url))
        return true;
    if (error)
        *error = u"no application took "_s + url.toString(QUrl::PreferLocalFile);
    return false;
}

QCoro::Task<QString> DesktopDocumentOpener::openChecked(QUrl url)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString launcher = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (!launcher.isEmpty()) {
        // Lives as long as xdg-open, which may outlast this wait.
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        const auto startFailure = std::make_shared<QString>();
        QObject::connect(process, &QProcess::errorOccurred, process, [process, startFailure](QProcess::ProcessError e) {
            // A process that failed to start never emits finished(), so it is deleted here; after
            // other errors, such as a crash, the connection below does it.
            if (e != QProcess::FailedToStart)
                return;
            *startFailure = process->errorString();
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // The wait is set up before start(), so a quick exit is not missed. The result has two
        // levels: no outer value when no ending was seen, no inner value after a crash, else the
        // exit code.
        auto ending = awaitSignal(process, &QProcess::finished, m_grace, [](int code, QProcess::ExitStatus status) {
            return status == QProcess::NormalExit ? std::optional(code) : std::nullopt;
        });
        // A local file goes as its path: no argument of ours starts with "-".
        process->start(launcher, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
        const auto ended = co_await std::move(ending);
        // Tested first, because without an ending the next test would take a failed start for
        // success.
        if (!startFailure->isEmpty())
            co_return u"xdg-open did not start: "_s + *startFailure;
        if (!ended || *ended == 0)
            co_return QString();
        if (!*ended)
            co_return u"xdg-open crashed"_s;
        co_return u"xdg-open found no application to take it (exit code %1)"_s.arg(**ended);
    }
#endif
    // Reached on other platforms and where xdg-open is not installed.
    auto opening = IDocumentOpener::openChecked(std::move(url));
    co_return co_await std::move(opening);
}

void installDesktopDocumentOpener(PlatformRegistry &registry)
{
    registry.setDocumentOpener(std::make_shared<DesktopDocumentOpener>());
}

} // namespace varnesk
