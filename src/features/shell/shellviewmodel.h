#pragma once

#include "features/shell/shelllisteners.h"
#include "features/shell/shellrules.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <qcoro/qcorotask.h>

namespace varnesk {

class ProviderContainer;
class WindowControl;

// The desktop shell: which pane shows beside the rail, the theme mode, the main window's
// foreground flag and close handling, and a receive dialog for every new waiting offer. It
// keeps the LAN services and the rooms running from its first build on.
class ShellViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString paneKind READ paneKindName NOTIFY stateChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen NOTIFY stateChanged)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY stateChanged)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)

public:
    explicit ShellViewModel(QObject *parent = nullptr);
    ~ShellViewModel() override;

    // Tests may set the scope before the view completes; by default the engine's.
    void setScope(ProviderContainer *scope) { m_scope = scope; }
    void classBegin() override {}
    void componentComplete() override;

    PaneKind pane() const;
    QString paneKindName() const;
    bool settingsOpen() const { return m_settingsOpen; }
    QString selectedRoomId() const { return m_selected.value_or(QString()); }
    QString themeMode() const { return m_listeners.themeMode(); }

    Q_INVOKABLE void toggleSettings();
    Q_INVOKABLE void closeSettings();
    // The rail chose a room: it leaves the settings page.
    Q_INVOKABLE void roomChosen(const QString &roomId);

    QCoro::Task<void> handleClose();

Q_SIGNALS:
    void stateChanged();
    void themeModeChanged();
    // A new waiting offer: the view opens its dialog on this model.
    void receiveRequestOpened(varnesk::ReceiveRequestViewModel *request);
    // A new pending join request: the view opens the approval dialog on this model.
    void joinRequestOpened(varnesk::RoomJoinRequestViewModel *request);

private:
    void start();
    void watchWindow(WindowControl *window);
    void setForeground(WindowEvent event);

    ProviderContainer *m_scope = nullptr;
    QPointer<WindowControl> m_window;
    bool m_settingsOpen = false;
    std::optional<QString> m_selected;
    ShellRoomList m_rooms;
    bool m_quitting = false;
    ShellListeners m_listeners;
};

} // namespace varnesk
