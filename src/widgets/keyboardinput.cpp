/*
 * Observes the input of the whole application through an event filter and remembers whether the
 * last press was a key. The filter returns false on every path, so events go on to their receivers
 * untouched.
 */
#include "widgets/keyboardinput.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace varnesk {

KeyboardInput::KeyboardInput(QObject *parent)
    : QObject(parent)
{
    // A filter on the application object sees events before their receivers do; Qt drops it when
    // this object is destroyed.
    if (qApp)
        qApp->installEventFilter(this);
}

bool KeyboardInput::opensMenu(int key, int modifiers)
{
    // The keypad flag tells where a key sits, not what is held, so it must not spoil the exact
    // comparison.
    const auto held = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    return (key == Qt::Key_Menu && held == Qt::NoModifier) || (key == Qt::Key_F10 && held == Qt::ShiftModifier);
}

bool KeyboardInput::eventFilter(QObject *watched, QEvent *event)
{
    // The window receives each input event once; the items it hands it to receive it again.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            break;
        default:
            setLastPress(true);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setLastPress(false);
        break;
    default:
        break;
    }
    return false;
}

void KeyboardInput::setLastPress(bool key)
{
    if (m_lastPress == key)
        return;
    m_lastPress = key;
    Q_EMIT lastPressChanged();
}

} // namespace varnesk
