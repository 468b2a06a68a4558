#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace varnesk {

// Whether the timeline follows its newest message, decided from the list view's geometry.
// The view binds its geometry and state to the inputs, reports the user's movements, and
// answers jumpRequested by laying out its end (positionViewAtEnd) and then setting its
// contentY to originY - topMargin + maxExtent; olderWanted by reading the page above.
// The list is pinned while it shows its end: a change of the rows then brings the new end
// into view, unless the user holds the list.
class TimelineFollower : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A new key (the room) starts over: not yet positioned, pinned.
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY geometryChanged)
    Q_PROPERTY(qreal contentY READ contentY WRITE setContentY NOTIFY geometryChanged)
    Q_PROPERTY(qreal originY READ originY WRITE setOriginY NOTIFY geometryChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight WRITE setContentHeight NOTIFY geometryChanged)
    Q_PROPERTY(qreal topMargin READ topMargin WRITE setTopMargin NOTIFY geometryChanged)
    Q_PROPERTY(qreal bottomMargin READ bottomMargin WRITE setBottomMargin NOTIFY geometryChanged)
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY geometryChanged)
    // The list is flicked or dragged, or its scroll bar is held.
    Q_PROPERTY(bool moving READ moving WRITE setMoving NOTIFY geometryChanged)
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY geometryChanged)
    // No older page is left, and the view is placing rows just read above the row it holds.
    Q_PROPERTY(bool atStart READ atStart WRITE setAtStart NOTIFY geometryChanged)
    Q_PROPERTY(bool holdingTop READ holdingTop WRITE setHoldingTop NOTIFY geometryChanged)
    Q_PROPERTY(qreal maxExtent READ maxExtent NOTIFY geometryChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)
    Q_PROPERTY(bool positioned READ positioned NOTIFY stateChanged)
    Q_PROPERTY(bool heldAtEnd READ heldAtEnd NOTIFY stateChanged)

public:
    explicit TimelineFollower(QObject *parent = nullptr);

    QString key() const { return m_key; }
    void setKey(const QString &key);
    int count() const { return m_count; }
    void setCount(int count);
    qreal contentY() const { return m_contentY; }
    void setContentY(qreal y);
    qreal originY() const { return m_originY; }
    void setOriginY(qreal y);
    qreal contentHeight() const { return m_contentHeight; }
    void setContentHeight(qreal height);
    qreal topMargin() const { return m_topMargin; }
    void setTopMargin(qreal margin);
    qreal bottomMargin() const { return m_bottomMargin; }
    void setBottomMargin(qreal margin);
    qreal height() const { return m_height; }
    void setHeight(qreal height);
    bool moving() const { return m_moving; }
    void setMoving(bool moving);
    bool held() const { return m_held; }
    void setHeld(bool held);
    bool atStart() const { return m_atStart; }
    void setAtStart(bool atStart);
    bool holdingTop() const { return m_holdingTop; }
    void setHoldingTop(bool holding);

    qreal maxExtent() const;
    bool pinned() const { return m_pinned; }
    bool positioned() const { return m_positioned; }
    bool heldAtEnd() const { return m_heldAtEnd; }

    // Whether the list shows its end now.
    Q_INVOKABLE bool pinnedNow() const;
    // Before the rows change: the pin they are judged by.
    Q_INVOKABLE void takePin();
    // Rows changed in place; a pinned list follows what they make.
    Q_INVOKABLE void rowsChanged();
    Q_INVOKABLE void movementStarted();
    Q_INVOKABLE void movementEnded();
    // The end, laid out now; pinned until the user moves the list.
    Q_INVOKABLE void jumpToEnd();
    // Focus came to the field: a pinned list is brought to its end once the window settled.
    Q_INVOKABLE void focusEntered();
    Q_INVOKABLE void focusSettled();
    // After a change of the rows or of the end: the end is brought into view if pinned (with
    // jump, laid out again even where the list seems to stand at it).
    Q_INVOKABLE void follow(bool jump = false);

Q_SIGNALS:
    void keyChanged();
    void geometryChanged();
    void pinnedChanged();
    void stateChanged();
    void jumpRequested();
    void olderWanted();

private:
    qreal offset() const { return m_contentY - m_originY; }
    void setPinned(bool pinned);
    void setHeldAtEnd(bool held);
    void setPositioned(bool positioned);
    void letGo();
    void followLater(bool jump = false);
    void nearOldest();
    // Sets a geometry input; true when it changed.
    template<typename T>
    bool update(T &field, T value);

    QString m_key;
    int m_count = 0;
    qreal m_contentY = 0;
    qreal m_originY = 0;
    qreal m_contentHeight = 0;
    qreal m_topMargin = 0;
    qreal m_bottomMargin = 0;
    qreal m_height = 0;
    bool m_moving = false;
    bool m_held = false;
    bool m_atStart = true;
    bool m_holdingTop = false;
    // False until the list has stood at its end once for this key, or the user moved it.
    bool m_positioned = false;
    bool m_pinned = true;
    // From a jump, or a follow that found the list at its end, until the user moves the list.
    // Real bubble heights that move the end after it are the layout's doing, not the user's:
    // the list stays pinned.
    bool m_heldAtEnd = false;
    bool m_followQueued = false;
    bool m_jumpQueued = false;
    bool m_focusPin = false;
};

} // namespace varnesk
