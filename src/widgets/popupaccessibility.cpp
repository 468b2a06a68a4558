#include "widgets/popupaccessibility.h"

#include <QAccessible>
#include <QQuickItem>

namespace varnesk {

namespace {

// The toolkit's Accessible attached object of an item, made when accessibility came on.
QObject *accessibleOf(const QQuickItem *item)
{
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

} // namespace

void PopupAccessibility::present(QObject *popup, int role, const QString &name) const
{
    if (!popup)
        return;
    // The popup's content is a child of the item that stands for the popup.
    const auto *content = popup->property("contentItem").value<QQuickItem *>();
    QQuickItem *item = content ? content->parentItem() : nullptr;
    QObject *accessible = item ? accessibleOf(item) : nullptr;
    if (!accessible)
        return;
    accessible->setProperty("role", QVariant::fromValue(QAccessible::Role(role)));
    if (!name.isEmpty())
        accessible->setProperty("name", name);
}

} // namespace varnesk
