#pragma once

#include "features/media/overlayrules.h"
#include "platform/windowframes.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class LocaleSettings;
class ToastCenter;
class Translations;
class WindowControl;

// The region overlay over one capture. The page feeds it the pointer and the keys; it closes
// (finished) with the chosen region in physical pixels, or with none.
class ScreenshotOverlayModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screenshot button for each capture")
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY changed)
    Q_PROPERTY(QSizeF pageSize READ pageSize WRITE setPageSize NOTIFY changed)
    Q_PROPERTY(bool hasShownRect READ hasShownRect NOTIFY changed)
    Q_PROPERTY(QRectF shownRect READ shownRect NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(QPointF sizeLabelPosition READ sizeLabelPosition NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QPointF toolbarPosition READ toolbarPosition NOTIFY changed)

public:
    using Clock = std::function<qint64()>;

    ScreenshotOverlayModel(QByteArray png, std::shared_ptr<IWindowFrames> frames,
                           Clock clock = {}, QObject *parent = nullptr);

    bool loaded() const { return m_state.loaded; }
    const QImage &image() const { return m_image; }
    const OverlayState &state() const { return m_state; }
    qreal devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(qreal dpr);
    QSizeF pageSize() const { return m_pageSize; }
    void setPageSize(QSizeF size);
    bool hasShownRect() const { return overlayShownRect(m_state).has_value(); }
    QRectF shownRect() const { return overlayShownRect(m_state).value_or(QRectF()); }
    QString sizeText() const;
    QPointF sizeLabelPosition() const;
    bool hasSelection() const { return m_state.selection.has_value(); }
    QPointF toolbarPosition() const;
    bool isClosed() const { return m_closed; }
    std::optional<QRectF> result() const { return m_result; }

    // buttons: Qt::MouseButtons as the pointer reports them.
    Q_INVOKABLE void press(qreal x, qreal y, int buttons);
    Q_INVOKABLE void move(qreal x, qreal y, int buttons);
    Q_INVOKABLE void release(qreal x, qreal y);
    // Qt::Key; auto-repeats are the caller's to drop.
    Q_INVOKABLE void key(int key);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    void finished();

private:
    void apply(OverlayInput input, QPointF position);

    QByteArray m_png;
    std::shared_ptr<IWindowFrames> m_frames;
    Clock m_clock;
    QImage m_image;
    OverlayState m_state;
    qreal m_dpr = 1;
    QSizeF m_pageSize;
    bool m_closed = false;
    std::optional<QRectF> m_result;
};

// The capture over the whole page, dimmed except inside the shown rectangle, which gets a 2 px
// green outline. Painted in software.
class ScreenshotOverlayPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(varnesk::ScreenshotOverlayModel *model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit ScreenshotOverlayPainter(QQuickItem *parent = nullptr);

    ScreenshotOverlayModel *model() const { return m_model; }
    void setModel(ScreenshotOverlayModel *model);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void modelChanged();

private:
    QPointer<ScreenshotOverlayModel> m_model;
    QMetaObject::Connection m_connection;
};

// Where a screenshot comes from and where its chosen region goes. PlatformScreenshotDevices
// is the desktop's; tests hand in fakes.
class IScreenshotDevices
{
public:
    virtual ~IScreenshotDevices() = default;
    // The primary screen as PNG; throws when there is no image.
    virtual QCoro::Task<QByteArray> capture() = 0;
    // Writes PNG bytes to the clipboard; false or a throw is a failure.
    virtual QCoro::Task<bool> copyImage(QByteArray png) = 0;
};

// The screen capture and image clipboard of this desktop.
class PlatformScreenshotDevices : public IScreenshotDevices
{
public:
    QCoro::Task<QByteArray> capture() override;
    QCoro::Task<bool> copyImage(QByteArray png) override;
};

// What the screenshot flow works with.
struct ScreenshotFlowEnvironment
{
    QPointer<WindowControl> window;
    std::shared_ptr<IScreenshotDevices> devices;
    QPointer<ToastCenter> toasts;
    // The texts of the flow's messages; MUST outlive the flow.
    const Translations *texts = nullptr;
    std::chrono::milliseconds hideDelay{350};
};

// Shows the overlay over the (full-screen) main window and answers its result.
using ScreenshotOverlayShower = std::function<QCoro::Task<std::optional<QRectF>>(QByteArray png)>;

// Hides the window, captures the primary screen, shows the overlay full screen on that screen,
// then restores the window (its screen, geometry and maximised state) and copies the chosen
// region. Outcomes are toasts; failures of the window calls reach the caller.
QCoro::Task<void> runScreenshotFlow(ScreenshotFlowEnvironment environment, ScreenshotOverlayShower showOverlay);

// The send bar's screenshot button: one flow at a time, the overlay it shows while one runs.
class ScreenshotButtonModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(varnesk::ScreenshotOverlayModel *overlay READ overlay NOTIFY overlayChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY toolTipChanged)

public:
    explicit ScreenshotButtonModel(QObject *parent = nullptr);
    ~ScreenshotButtonModel() override;

    bool busy() const { return m_busy; }
    ScreenshotOverlayModel *overlay() const { return m_overlay; }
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
    QPointer<ScreenshotOverlayModel> m_overlay;
    LocaleSettings *m_locale = nullptr;
};

} // namespace varnesk
