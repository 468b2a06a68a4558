#pragma once

#include <QFont>
#include <QObject>
#include <QQmlEngine>

namespace varnesk {

// What a wrapped text needs so that no word of it breaks inside: the width of its widest run
// that a line may not break (a word; in CJK text a character), laid out as a Text item lays
// it out. A row that shares its width with another view leaves the text at least that much.
class TextFit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static qreal widestWord(const QString &text, const QFont &font);
};

} // namespace varnesk
