#include "platform/filemanager.h"

#include "framework/errors.h"

#include <QDir>
#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace varnesk {

// Started directly, never through a command interpreter; its exit code says nothing useful.
QCoro::Task<void> showInFileManager(QString path)
{
    auto process = std::make_unique<QProcess>();
    process->start(u"explorer.exe"_s, {u"/select,"_s, QDir::toNativeSeparators(path)});
    if (!co_await qCoro(*process).waitForStarted())
        throw VarneskException(u"explorer.exe: "_s + process->errorString());
    co_await qCoro(*process).waitForFinished(-1);
}

} // namespace varnesk
