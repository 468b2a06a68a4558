#include "tools/window_probe/windowprobe.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

// A text item that may render its text as markup does not show it as written.
bool showsLiterally(const QQuickItem *item, const QString &text)
{
    const QVariant format = item->property("textFormat");
    if (!format.isValid())
        return true;
    const int value = format.toInt();
    return value == Qt::PlainText || (value == Qt::AutoText && !Qt::mightBeRichText(text));
}

// The first item at or below top that matches, depth first along the visual tree (delegates,
// loaded items and popups have no object parent to search); a subtree that descend refuses is
// left out.
QQuickItem *findFirst(QQuickItem *top, const std::function<bool(const QQuickItem *)> &matches,
                      const std::function<bool(const QQuickItem *)> &descend)
{
    if (!top || !descend(top))
        return nullptr;
    if (matches(top))
        return top;
    const QList<QQuickItem *> children = top->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findFirst(child, matches, descend))
            return found;
    return nullptr;
}

QQuickItem *findText(QQuickItem *top, const QString &text)
{
    return findFirst(
        top,
        [&](const QQuickItem *item) {
            const QVariant value = item->property("text");
            return value.typeId() == QMetaType::QString && value.toString() == text && showsLiterally(item, text);
        },
        [](const QQuickItem *item) { return item->isVisible() && item->opacity() > 0.0; });
}

// The item's centre in the window when it can be seen there: inside the window and inside
// every ancestor that clips (a scrolled-away row is not shown).
std::optional<QPointF> visibleCentre(const QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QQuickWindow *window = item->window();
    if (!window || !QRectF(QPointF(0, 0), window->size()).contains(centre))
        return std::nullopt;
    for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem())
        if (at->clip() && !at->contains(at->mapFromScene(centre)))
            return std::nullopt;
    return centre;
}

// Every item named name at or below top, along the visual tree.
void findAll(QQuickItem *top, const QString &name, QList<QQuickItem *> &found)
{
    if (top->objectName() == name)
        found.append(top);
    const QList<QQuickItem *> children = top->childItems();
    for (QQuickItem *child : children)
        findAll(child, name, found);
}

// Whether a line of the text, wrapped between words only at the item's width, runs over it:
// then a word does not fit, and a text that may wrap anywhere breaks it inside.
bool breaksAWord(const QQuickItem *item)
{
    QTextLayout layout(item->property("text").toString(), item->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    // As Text items lay out with the default rendering.
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    bool over = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(item->width());
        over = over || line.naturalTextWidth() > item->width() + 0.5;
    }
    layout.endLayout();
    return over;
}

} // namespace

QQuickItem *findItem(QQuickItem *top, const QString &name)
{
    return findFirst(
        top, [&](const QQuickItem *item) { return item->objectName() == name; },
        [](const QQuickItem *) { return true; });
}

WindowProbe::WindowProbe(QQuickWindow &window, QTextStream &out)
    : QObject(&window), m_window(window), m_out(out), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    // Unbuffered: a second line read ahead would wait unseen by the notifier.
    m_in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered);
    connect(&m_notifier, &QSocketNotifier::activated, this, &WindowProbe::read);
    connect(&window, &QQuickWindow::frameSwapped, this, &WindowProbe::answer, Qt::QueuedConnection);
}

QQuickItem *WindowProbe::top() const
{
    // Popups live in the overlay, beside the content item.
    QQuickItem *content = m_window.contentItem();
    return content->parentItem() ? content->parentItem() : content;
}

void WindowProbe::read()
{
    const QByteArray line = m_in.readLine();
    if (line.isEmpty()) {
        m_notifier.setEnabled(false);
        return;
    }
    const QString text = QString::fromUtf8(line).chopped(line.endsWith('\n') ? 1 : 0);
    if (!text.startsWith(u"where "_s) && !text.startsWith(u"text "_s) && !text.startsWith(u"words "_s))
        return;
    m_pending.append(text);
    m_window.update();
}

void WindowProbe::answer()
{
    for (const QString &request : std::exchange(m_pending, {})) {
        QQuickItem *item = nullptr;
        QString asked;
        if (request.startsWith(u"words "_s)) {
            asked = request.mid(6).trimmed();
            QList<QQuickItem *> named;
            findAll(top(), asked, named);
            QStringList broken;
            qsizetype shown = 0;
            for (const QQuickItem *label : std::as_const(named)) {
                if (!label->isVisible() || !visibleCentre(label))
                    continue;
                ++shown;
                if (breaksAWord(label))
                    broken.append(label->property("text").toString());
            }
            m_out << "words " << asked << ' ' << shown;
            for (const QString &text : std::as_const(broken))
                m_out << '\t' << text;
            m_out << Qt::endl;
            continue;
        }
        if (request.startsWith(u"text "_s)) {
            asked = request.mid(5);
            item = findText(top(), asked);
        } else {
            asked = request.mid(6).trimmed();
            const QStringList names = asked.split(u'/');
            item = findItem(top(), names.constFirst());
            for (const QString &name : names.sliced(1))
                item = item ? findItem(item, name) : nullptr;
            if (item && !item->isVisible())
                item = nullptr;
        }
        const std::optional<QPointF> centre = item ? visibleCentre(item) : std::nullopt;
        if (!centre) {
            m_out << "none " << asked << Qt::endl;
            continue;
        }
        const QPoint at = m_window.mapToGlobal(*centre).toPoint();
        m_out << "at " << asked << ' ' << at.x() << ' ' << at.y() << Qt::endl;
    }
}

} // namespace varnesk::test
