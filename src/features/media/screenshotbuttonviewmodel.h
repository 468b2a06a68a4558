#pragma once

#include "features/media/screenshotflow.h"
#include "features/media/screenshotoverlayviewmodel.h"
#include "platform/windowframes.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

class LocaleSettings;

// The send bar's screenshot button: one flow at a time, the overlay it shows while one runs.
class ScreenshotButtonViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(varnesk::ScreenshotOverlayViewModel *overlay READ overlay NOTIFY overlayChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY toolTipChanged)

public:
    explicit ScreenshotButtonViewModel(QObject *parent = nullptr);
    ~ScreenshotButtonViewModel() override;

    bool busy() const { return m_busy; }
    ScreenshotOverlayViewModel *overlay() const { return m_overlay; }
    QString toolTip() const;

    // Tests replace what the button would find for itself.
    void setEnvironment(ScreenshotFlowEnvironment environment) { m_environment = std::move(environment); }
    void setWindowFrames(std::shared_ptr<IWindowFrames> frames) { m_frames = std::move(frames); }
    // By default the locale of the view's scope, taken when the view completes.
    void setLocale(LocaleSettings *locale);

    void classBegin() override {}
    void componentComplete() override;

    Q_INVOKABLE void capture();

Q_SIGNALS:
    void busyChanged();
    void overlayChanged();
    void toolTipChanged();

private:
    QCoro::Task<void> run();
    QCoro::Task<std::optional<QRectF>> showOverlay(QByteArray png);
    ScreenshotFlowEnvironment environment();

    bool m_busy = false;
    std::optional<ScreenshotFlowEnvironment> m_environment;
    std::shared_ptr<IWindowFrames> m_frames;
    QPointer<ScreenshotOverlayViewModel> m_overlay;
    LocaleSettings *m_locale = nullptr;
};

} // namespace varnesk
