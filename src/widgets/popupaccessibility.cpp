#include "widgets/popupaccessibility.h"

#include <QQuickItem>

namespace varnesk {

namespace {

// The toolkit's Accessible attached object of an item, if it has one.
QObject *accessibleOf(const QQuickItem *item)
{
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

QQuickItem *contentOf(QObject *popup)
{
    return popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
}

// The popup's content is a child of the item that stands for the popup.
QQuickItem *itemOf(QObject *popup)
{
    QQuickItem *content = contentOf(popup);
    return content ? content->parentItem() : nullptr;
}

} // namespace

void PopupAccessibility::name(QObject *popup, const QString &name) const
{
    QQuickItem *item = itemOf(popup);
    if (QObject *accessible = item ? accessibleOf(item) : nullptr)
        accessible->setProperty("name", name);
}

void PopupAccessibility::standIn(QObject *popup) const
{
    QQuickItem *content = contentOf(popup);
    QQuickItem *item = itemOf(popup);
    // The content declares its Accessible; its type makes the popup item's.
    const QObject *declared = content ? accessibleOf(content) : nullptr;
    if (!item || !declared)
        return;
    QObject *accessible =
        qmlAttachedPropertiesObject(item, qmlAttachedPropertiesFunction(item, declared->metaObject()), true);
    if (accessible)
        accessible->setProperty("ignored", true);
}

} // namespace varnesk
