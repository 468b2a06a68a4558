#pragma once

#include "features/media/screenshotoverlayviewmodel.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>

namespace varnesk {

// The capture over the whole page, dimmed except inside the shown rectangle, which gets a 2 px
// green outline. Painted in software.
class ScreenshotOverlayPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(varnesk::ScreenshotOverlayViewModel *model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit ScreenshotOverlayPainter(QQuickItem *parent = nullptr);

    ScreenshotOverlayViewModel *model() const { return m_model; }
    void setModel(ScreenshotOverlayViewModel *model);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void modelChanged();

private:
    QPointer<ScreenshotOverlayViewModel> m_model;
    QMetaObject::Connection m_connection;
};

} // namespace varnesk
