#pragma once

#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

class QQuickItem;
class QQuickWindow;

namespace varnesk::test {

// Answers questions about a window, read line by line from standard input, on standard output:
//   "where A/B"  (object names from the outside in) -> "at A/B X Y", the item's centre on the
//                screen, or "none A/B" when no such item is shown;
//   "text T"     -> "at T X Y" for a shown item whose text is exactly T and shows as written
//                (not as markup), or "none T";
//   "words N"    -> "words N C" then, tab-separated, the texts among the C shown text items
//                named N that break a word: a word wider than the item's width, which a
//                wrapping text breaks inside (or lets run over the item's edge).
// Shown means visible, inside the window and not clipped away by a scrolling ancestor. Each
// answer comes after the next frame, so that what has just come is laid out.
class WindowProbe : public QObject
{
    Q_OBJECT

public:
    // A child of the window: it ends with it.
    WindowProbe(QQuickWindow &window, QTextStream &out);

private:
    void read();
    void answer();
    QQuickItem *top() const;

    QQuickWindow &m_window;
    QTextStream &m_out;
    QFile m_in;
    QSocketNotifier m_notifier;
    QStringList m_pending;
};

// The item named name at or below top, along the visual tree; null when there is none.
QQuickItem *findItem(QQuickItem *top, const QString &name);

} // namespace varnesk::test
