#pragma once

#include "features/shell/shelllisteners.h"
#include "features/shell/shellrules.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace varnesk {

class ProviderContainer;

// The narrow-screen shell: the layout for the view's size, the selected room, and the order of
// its navigation (the slide-in drawer closes before the settings page or the join dialog
// opens). Its listeners are the desktop shell's; it has no foreground flag and no close
// handling.
class MobileShellViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY sizeChanged)
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY sizeChanged)
    Q_PROPERTY(bool sideBySide READ sideBySide NOTIFY layoutChanged)
    Q_PROPERTY(int paneWidth READ paneWidth CONSTANT)
    Q_PROPERTY(int drawerWidth READ drawerWidth CONSTANT)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY selectionChanged)
    Q_PROPERTY(bool hasRoom READ hasRoom NOTIFY selectionChanged)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)

public:
    static constexpr int fixedPaneWidth = 280;
    static constexpr int slideInWidth = 304;

    explicit MobileShellViewModel(QObject *parent = nullptr);
    ~MobileShellViewModel() override;

    // Tests may set the scope before the view completes; by default the engine's.
    void setScope(ProviderContainer *scope) { m_scope = scope; }
    void classBegin() override {}
    void componentComplete() override;

    qreal width() const { return m_width; }
    qreal height() const { return m_height; }
    void setWidth(qreal width);
    void setHeight(qreal height);
    MobileLayout layout() const { return mobileLayout(m_width, m_height); }
    bool sideBySide() const { return layout() == MobileLayout::sideBySide; }
    int paneWidth() const { return fixedPaneWidth; }
    int drawerWidth() const { return slideInWidth; }
    QString selectedRoomId() const { return m_selected.value_or(QString()); }
    bool hasRoom() const { return m_selected.has_value(); }
    QString themeMode() const { return m_listeners.themeMode(); }

    // The drawer's settings button, or the chat pane's settings action beside the fixed pane.
    Q_INVOKABLE void openSettings();
    // The drawer's join tile.
    Q_INVOKABLE void openJoin();
    // A room tile was tapped (the drawer selected it): the slide-in drawer steps back.
    Q_INVOKABLE void roomChosen();

Q_SIGNALS:
    void sizeChanged();
    void layoutChanged();
    void selectionChanged();
    void themeModeChanged();
    void closeDrawerRequested();
    void settingsPageRequested();
    void joinDialogRequested();
    void receiveRequestOpened(varnesk::ReceiveRequestViewModel *request);
    void joinRequestOpened(varnesk::RoomJoinRequestViewModel *request);

private:
    void resized(MobileLayout before);
    void closeSlideIn();

    ProviderContainer *m_scope = nullptr;
    ShellListeners m_listeners;
    qreal m_width = 0;
    qreal m_height = 0;
    std::optional<QString> m_selected;
};

} // namespace varnesk
