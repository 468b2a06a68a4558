#pragma once

#include <QObject>
#include <QQmlEngine>

namespace varnesk {

// Whether the user's last press, over all windows of the application, was a key (not a pointer
// button or a touch), so that a view opened by it can show the focus ring only to keyboard
// users. Modifier keys alone do not count: Shift held for a click is still a click.
// Also says which keys open a context menu, for every view that has one.
class KeyboardInput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool lastPress READ lastPress NOTIFY lastPressChanged)

public:
    explicit KeyboardInput(QObject *parent = nullptr);

    bool lastPress() const { return m_lastPress; }
    // The keys that open a context menu: the menu key, and Shift+F10 where a keyboard has none.
    Q_INVOKABLE static bool opensMenu(int key, int modifiers);

Q_SIGNALS:
    void lastPressChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setLastPress(bool key);

    bool m_lastPress = false;
};

} // namespace varnesk
