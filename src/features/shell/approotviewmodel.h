#pragma once

#include <QObject>
#include <QQmlEngine>

namespace varnesk {

// The home view's choice of shell for the window's size: the desktop shell while isDesktopUi
// holds, else the narrow-screen shell.
class AppRootViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY sizeChanged)
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY sizeChanged)
    Q_PROPERTY(bool isDesktopUi READ isDesktopUi NOTIFY sizeChanged)

public:
    using QObject::QObject;

    qreal width() const { return m_width; }
    qreal height() const { return m_height; }
    void setWidth(qreal width);
    void setHeight(qreal height);
    bool isDesktopUi() const;

Q_SIGNALS:
    void sizeChanged();

private:
    qreal m_width = 0;
    qreal m_height = 0;
};

} // namespace varnesk
