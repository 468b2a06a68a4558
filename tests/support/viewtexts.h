#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QVariant>

namespace varnesk::test {

// One fixed text of a view-model as its view reads it (`vm.texts.<name>`), so a test catches a
// text that QML would not find under that name.
inline QString viewText(const QObject *viewModel, const char *name)
{
    const QVariant texts = viewModel->property("texts");
    const QMetaObject *meta = texts.metaType().metaObject();
    if (!meta)
        return QStringLiteral("<no texts>");
    const int index = meta->indexOfProperty(name);
    if (index < 0)
        return QStringLiteral("<no text named so>");
    return meta->property(index).readOnGadget(texts.constData()).toString();
}

} // namespace varnesk::test
