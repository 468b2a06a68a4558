/*
 * Holds the state behind a region picker drawn over one screenshot and exposes it to QML. Pointer
 * and key calls come in as plain numbers, the overlay's state sits in m_state, and values such as
 * the shown rectangle are worked out from it on each read. The changed signal covers geometry and
 * selection, while textsChanged covers the locale's texts. When finished fires, the outcome is
 * read from result(), because the signal carries no value.
 */
#pragma once

#include "features/media/overlayrules.h"
#include "platform/windowframes.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class LocaleSettings;
class Translations;

// The overlay's fixed texts: its name and its toolbar's two actions.
struct ScreenshotOverlayTexts
{
    // The fields are constant within one value, so QML sees new texts when the view model's texts
    // property delivers a whole new value under textsChanged.
    Q_GADGET
    QML_VALUE_TYPE(screenshotOverlayTexts)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString cancel MEMBER cancel CONSTANT)
    Q_PROPERTY(QString confirm MEMBER confirm CONSTANT)

public:
    QString title;
    QString cancel;
    QString confirm;

    bool operator==(const ScreenshotOverlayTexts &) const = default;
    static ScreenshotOverlayTexts from(const Translations &texts);
};

// The region overlay over one capture. The page feeds it the pointer and the keys; it closes
// (finished) with the chosen region in physical pixels, or with none.
class ScreenshotOverlayViewModel : public QObject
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
    Q_PROPERTY(varnesk::ScreenshotOverlayTexts texts READ texts NOTIFY textsChanged)

public:
    using Clock = std::function<qint64()>;

    // The window frames are shared, so they live at least as long as this object. A default Clock
    // holds no function, and calling it as it stands throws std::bad_function_call.
    ScreenshotOverlayViewModel(QByteArray png, std::shared_ptr<IWindowFrames> frames,
                           Clock clock = {}, QObject *parent = nullptr);

    // The texts follow this locale; without one they are the base locale's.
    void setLocale(LocaleSettings *locale);
    ScreenshotOverlayTexts texts() const;

    bool loaded() const { return m_state.loaded; }
    const QImage &image() const { return m_image; }
    const OverlayState &state() const { return m_state; }
    qreal devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(qreal dpr);
    QSizeF pageSize() const { return m_pageSize; }
    void setPageSize(QSizeF size);
    // Check this before shownRect(): with nothing to show, that getter falls back to a null
    // rectangle at 0,0 instead of reporting absence.
    bool hasShownRect() const { return overlayShownRect(m_state).has_value(); }
    QRectF shownRect() const { return overlayShownRect(m_state).value_or(QRectF()); }
    QString sizeText() const;
    QPointF sizeLabelPosition() const;
    bool hasSelection() const { return m_state.selection.has_value(); }
    QPointF toolbarPosition() const;
    bool isClosed() const { return m_closed; }
    // Empty both while the overlay is open and after it closes without a region; isClosed() tells
    // the two apart.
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
    // Shared NOTIFY of each property but texts, so one emission makes QML re-read them all.
    void changed();
    void textsChanged();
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
    // Turns null by itself if the locale settings are destroyed first.
    QPointer<LocaleSettings> m_locale;
};

} // namespace varnesk
