#include "app/secondarywindow.h"

#include "app/qmlroot.h"
#include "framework/json.h"
#include "framework/logger.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("ImagePreview");

} // namespace

bool SecondaryWindowArguments::matches(const QStringList &arguments)
{
    return !arguments.isEmpty() && arguments.first() == u"multi_window";
}

SecondaryWindowArguments SecondaryWindowArguments::parse(const QStringList &arguments)
{
    SecondaryWindowArguments result;
    if (arguments.size() >= 2) {
        bool ok = false;
        const qint64 id = arguments[1].toLongLong(&ok);
        result.windowId = ok ? id : 0;
    }
    const QString text = arguments.size() >= 3 ? arguments[2] : QString();
    if (!text.isEmpty()) {
        const Json object = decodeJsonObject(text.toUtf8(), u"secondary window arguments");
        result.filePath = optionalString(object, "filePath").value_or(QString());
        result.fileName = optionalString(object, "fileName").value_or(QString());
    }
    return result;
}

SecondaryWindow::SecondaryWindow(const SecondaryWindowArguments &arguments, QObject *parent)
    : QObject(parent)
    , m_engine(std::make_unique<QQmlEngine>())
    , m_window(std::make_unique<QQuickWindow>())
{
    m_root = createQmlRoot(*m_engine, *m_window, u"ImagePreviewWindowApp.qml"_s,
                           {{u"filePath"_s, arguments.filePath},
                            {u"fileName"_s, arguments.fileName},
                            {u"windowId"_s, arguments.windowId}});
    // Without a receiver Qt aborts the process, main window included; only this window goes.
    // Queued: the window is not closed from inside its own rendering.
    connect(
        m_window.get(), &QQuickWindow::sceneGraphError, this,
        [this](QQuickWindow::SceneGraphError, const QString &message) {
            log.warning(u"The preview window cannot be drawn"_s, message);
            m_window->close();
        },
        Qt::QueuedConnection);
    // A preview is not hidden for later: once its window is gone, so is the preview.
    connect(m_window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            deleteLater();
    });
}

SecondaryWindow::~SecondaryWindow()
{
    // The view goes before its window, and both before the engine that built the view.
    m_root.reset();
    m_window.reset();
}

} // namespace varnesk
