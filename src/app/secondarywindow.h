#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace varnesk {

// What the entry point reads from the secondary-window arguments: "multi_window", the window id
// as decimal text (0 when missing or not a number) and a JSON object text with "filePath" and
// "fileName" (the empty text when missing or null). Anything but an object is a FormatException.
struct SecondaryWindowArguments
{
    qint64 windowId = 0;
    QString filePath;
    QString fileName;

    bool operator==(const SecondaryWindowArguments &) const = default;

    static bool matches(const QStringList &arguments);
    static SecondaryWindowArguments parse(const QStringList &arguments);
};

// One secondary window of the process with an engine of its own and no services: it shows the
// image preview root and deletes itself once its window is hidden or closed.
class SecondaryWindow : public QObject
{
    Q_OBJECT

public:
    explicit SecondaryWindow(const SecondaryWindowArguments &arguments, QObject *parent = nullptr);
    ~SecondaryWindow() override;

    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *rootItem() const { return m_root.get(); }

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace varnesk
