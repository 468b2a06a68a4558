#pragma once

#include "features/settings/ifolderpicker.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace varnesk {

// The folder picker a view shows: one open request at a time, published as properties that a
// FolderDialog binds; the view answers with accept or reject. A new request cancels the open one.
class FolderPickerBridge : public QObject, public IFolderPicker
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its view-model")
    Q_PROPERTY(bool open READ isOpen NOTIFY requestChanged)
    Q_PROPERTY(QUrl currentFolder READ currentFolder NOTIFY requestChanged)
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY requestChanged)

public:
    explicit FolderPickerBridge(QObject *parent = nullptr);
    ~FolderPickerBridge() override;

    QCoro::Task<std::optional<QString>> pickFolder(std::optional<QString> start, QString acceptLabel) override;

    bool isOpen() const { return m_pending != nullptr; }
    QUrl currentFolder() const { return m_currentFolder; }
    QString acceptLabel() const { return m_acceptLabel; }

    Q_INVOKABLE void accept(const QUrl &folder);
    Q_INVOKABLE void reject();

Q_SIGNALS:
    void requestChanged();

private:
    struct Pending;
    void finish(std::optional<QString> path);

    QUrl m_currentFolder;
    QString m_acceptLabel;
    std::shared_ptr<Pending> m_pending;
};

} // namespace varnesk
