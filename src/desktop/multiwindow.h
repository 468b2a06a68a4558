#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QRect>
#include <QStringList>

#include <functional>


namespace varnesk {

// The secondary top-level windows of this process (image previews). createWindow() hands the
// secondary-window arguments to the launcher, which is the application's entry point: it builds
// the window with an engine of its own and gives it back through adopt(). The main window is id 0,
// so secondary ids start at 1. Controls on an id without a live window do nothing.
class MultiWindow : public QObject
{
    Q_OBJECT

public:
    using Launcher = std::function<void(QStringList arguments)>;

    explicit MultiWindow(Launcher launcher, QObject *parent = nullptr);

    // Starts a window for the argument text and answers its id.
    qint64 createWindow(const QString &argumentText);
    void adopt(qint64 id, QWindow *window);
    QWindow *window(qint64 id) const;

    void setFrame(qint64 id, QRect frame);
    void center(qint64 id);
    void setTitle(qint64 id, const QString &title);
    void show(qint64 id);
    void close(qint64 id);

    // The facility that adopted window, so a secondary window can close itself; nullptr for a
    // window it does not know.
    static MultiWindow *owning(QWindow *window);

    // The arguments the entry point receives for a secondary window.
    static QStringList arguments(qint64 id, const QString &argumentText);

private:
    Launcher m_launcher;
    qint64 m_lastId = 0;
    QHash<qint64, QPointer<QWindow>> m_windows;
};

} // namespace varnesk
