/*
 * Runs the screenshot flow on a real window with a fake screen and clipboard, first by itself and
 * then through the button that starts it. The flow hides the window, captures, lets the overlay
 * choose a region, crops, writes to the clipboard, reports the result in a toast and shows the
 * window again. The first test replaces the overlay with a coroutine that returns the row's
 * region; the others open the button's own overlay and end it with Escape or by destroying the
 * button. Those steps run through the event loop, so the tests wait for each state before going
 * on.
 */
#include "desktop/windowcontrol.h"
#include "features/media/screenshotbuttonviewmodel.h"
#include "features/media/screenshotflow.h"
#include "framework/errors.h"
#include "gen/textkeys.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "support/awaitresult.h"
#include "support/pngbytes.h"
#include "support/viewtexts.h"
#include "widgets/toastcenter.h"

#include <QImage>
#include <QWindow>
#include <QtTest>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Region = std::optional<QRectF>;
Q_DECLARE_METATYPE(Region)
Q_DECLARE_METATYPE(varnesk::TextKey)

namespace {

// A still of the given size (or a failed capture) and a clipboard that takes it or not, both
// recorded. While it lives, the fake holds keep, so a test can see when the last user let go.
class FakeScreenshotDevices : public IScreenshotDevices
{
public:
    FakeScreenshotDevices(QSize still, std::function<void()> capturing = {})
        : m_still(still)
        , m_capturing(std::move(capturing))
    {
    }
    QCoro::Task<QByteArray> capture() override
    {
        // Counted before anything can fail, so a failed capture is included.
        ++captures;
        // The callback runs at the very moment of the capture, which lets a test look at the
        // window as the screen would show it.
        if (m_capturing)
            m_capturing();
        // Thrown inside a coroutine, the error is kept in the task and comes out where the caller
        // awaits it, not at the call.
        if (captureFails)
            throw StateError(u"screen capture produced no image"_s);
        co_return test::pngBytes(m_still);
    }
    QCoro::Task<bool> copyImage(QByteArray png) override
    {
        // The picture is recorded even when the clipboard is set to refuse it, so a test can tell
        // a refused write from one that was not tried.
        written << png;
        co_return takes;
    }

    int captures = 0;
    bool captureFails = false;
    bool takes = true;
    QList<QByteArray> written;
    std::shared_ptr<int> keep;

private:
    QSize m_still;
    std::function<void()> m_capturing;
};

} // namespace

class ScreenshotFlowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Translations> m_texts = buildTranslations(AppLocale::en);

private Q_SLOTS:
    void flow_data()
    {
        QTest::addColumn<bool>("captureFails");
        QTest::addColumn<Region>("region");
        QTest::addColumn<bool>("writerTakes");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QSize>("copied");

        // The still is 200 x 100, and the region lies fully inside, so the copy has the region's
        // own size.
        QTest::newRow("copied") << false << Region(QRectF(10, 20, 30, 40)) << true << false
                                << u"Screenshot copied to clipboard"_s << QSize(30, 40);
        // The region reaches to (230, 140), beyond the still. What is left is 200 - 180 = 20 by
        // 100 - 90 = 10.
        QTest::newRow("cut to the image") << false << Region(QRectF(180, 90, 50, 50)) << true << true
                                          << u"Screenshot copied to clipboard"_s << QSize(20, 10);
        // No region means the user cancelled. The invalid QSize stands for nothing written to the
        // clipboard.
        QTest::newRow("cancelled: no message") << false << Region() << true << true << QString()
                                               << QSize();
        QTest::newRow("outside the image") << false << Region(QRectF(300, 300, 10, 10)) << true << false
            << u"Screenshot failed: Bad state: crop region outside the image"_s << QSize();
        // The size is given although the toast reports a failure, because the fake records the
        // write before refusing it.
        QTest::newRow("clipboard refuses") << false << Region(QRectF(0, 0, 5, 5)) << false << false
            << u"Screenshot failed: Bad state: the clipboard did not take the image"_s << QSize(5, 5);
        QTest::newRow("capture fails") << true << Region() << true << true
            << u"Screenshot failed: Bad state: screen capture produced no image"_s << QSize();
    }
    void flow()
    {
        QFETCH(bool, captureFails);
        QFETCH(Region, region);
        QFETCH(bool, writerTakes);
        QFETCH(bool, maximized);
        QFETCH(QString, toast);
        QFETCH(QSize, copied);

        QWindow window;
        window.resize(400, 300);
        WindowControl control;
        control.attach(&window);
        control.show();
        if (maximized)
            control.maximize();
        ToastCenter toasts;
        QStringList steps;
        // The callback refers to window and steps, so both are declared before the devices and
        // outlive them.
        auto devices = std::make_shared<FakeScreenshotDevices>(QSize(200, 100), [&] {
            steps << (window.isVisible() ? u"capture shown"_s : u"capture hidden"_s);
        });
        devices->captureFails = captureFails;
        devices->takes = writerTakes;
        const QList<QByteArray> &written = devices->written;

        ScreenshotFlowEnvironment env;
        env.window = &control;
        env.toasts = &toasts;
        env.texts = m_texts.get();
        env.hideDelay = std::chrono::milliseconds(0);
        env.devices = devices;
        // A coroutine lambda keeps its captures in the closure object, not in its own frame. The
        // named variable lives until the flow is over; a temporary closure could be gone by the
        // time the coroutine resumes.
        const auto showOverlay = [&](QByteArray) -> QCoro::Task<std::optional<QRectF>> {
            steps << u"overlay"_s;
            // Even a delay of zero suspends the coroutine, so the flow has to cope with an overlay
            // that answers later, from the event loop.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_return region;
        };
        test::awaitResult(runScreenshotFlow(env, showOverlay));

        // value(0) gives an empty string if no capture took place, so the comparison fails cleanly
        // instead of reading past the end.
        QCOMPARE(steps.value(0), u"capture hidden"_s);
        if (!captureFails)
            QCOMPARE(steps.mid(1), QStringList{u"overlay"_s});
        else
            QCOMPARE(steps.size(), 1);
        QCOMPARE(toasts.message(), toast);
        // The window has to come back on every way out, including a cancel and a failed capture.
        QVERIFY(window.isVisible());
        if (copied.isValid()) {
            QCOMPARE(written.size(), 1);
            QCOMPARE(QImage::fromData(written.first(), "PNG").size(), copied);
        } else {
            QVERIFY(written.isEmpty());
        }
    }

    void buttonIgnoresTapsWhileBusy()
    {
        QWindow window;
        WindowControl control;
        control.attach(&window);
        ScreenshotButtonViewModel button;
        auto devices = std::make_shared<FakeScreenshotDevices>(QSize(50, 50));
        const int &captures = devices->captures;
        ScreenshotFlowEnvironment env;
        env.window = &control;
        env.texts = m_texts.get();
        env.hideDelay = std::chrono::milliseconds(0);
        env.devices = devices;
        button.setEnvironment(env);
        button.setWindowFrames(std::make_shared<NullWindowFrames>());
        button.capture();
        button.capture();
        // The button is busy as soon as capture() returns, before the event loop runs. That is
        // what makes the second tap have no effect.
        QVERIFY(button.busy());
        QTRY_VERIFY(button.overlay());
        QCOMPARE(captures, 1);
        // Escape with no selection cancels: the flow ends without a message.
        QTRY_VERIFY(button.overlay()->loaded());
        // The overlay takes no input while loading. Sent earlier, this Escape would be lost and
        // the wait below would time out.
        button.overlay()->key(Qt::Key_Escape);
        QTRY_VERIFY(!button.busy());
        QVERIFY(!button.overlay());
        QVERIFY(window.isVisible());
    }

    // The overlay's texts, under the names its page reads, are the button's locale's and follow
    // a change of it.
    void overlayTextsFollowTheButtonsLocale_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<TextKey>("key");
        QTest::newRow("title") << "title"_ba << TextKey::chatScreenshot;
        QTest::newRow("cancel") << "cancel"_ba << TextKey::generalCancel;
        QTest::newRow("confirm") << "confirm"_ba << TextKey::generalConfirm;
    }

    void overlayTextsFollowTheButtonsLocale()
    {
        QFETCH(QByteArray, name);
        QFETCH(TextKey, key);
        // The button gets Chinese while the environment carries English texts, so a Chinese
        // overlay proves that the button's locale is the one used.
        LocaleSettings own;
        test::awaitResult(own.setLocale(AppLocale::zhCn));
        QWindow window;
        WindowControl control;
        control.attach(&window);
        ScreenshotButtonViewModel button;
        button.setLocale(&own);
        ScreenshotFlowEnvironment env;
        env.window = &control;
        env.texts = m_texts.get();
        env.hideDelay = std::chrono::milliseconds(0);
        env.devices = std::make_shared<FakeScreenshotDevices>(QSize(50, 50));
        button.setEnvironment(env);
        button.setWindowFrames(std::make_shared<NullWindowFrames>());
        button.capture();
        QTRY_VERIFY(button.overlay());
        ScreenshotOverlayViewModel *overlay = button.overlay();
        // Kept as a copy, because the texts of own change with the locale further down.
        const QString chinese = own.translations().text(key);
        QCOMPARE(test::viewText(overlay, name.constData()), chinese);

        QSignalSpy changed(overlay, &ScreenshotOverlayViewModel::textsChanged);
        test::awaitResult(own.setLocale(AppLocale::en));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(test::viewText(overlay, name.constData()), own.translations().text(key));
        // If both languages had the same text, the comparisons above would pass without any change
        // having happened.
        QVERIFY(own.translations().text(key) != chinese);
        QTRY_VERIFY(overlay->loaded());
        // Ending the flow here keeps it from outliving the window, control and locale that it
        // uses.
        overlay->key(Qt::Key_Escape);
        QTRY_VERIFY(!button.busy());
    }

    // The pane that holds the button goes while the overlay is open: the flow still ends, as a
    // cancel, with the window shown.
    void buttonGoneWhileTheOverlayIsOpen()
    {
        QWindow window;
        WindowControl control;
        control.attach(&window);
        auto button = std::make_unique<ScreenshotButtonViewModel>();
        ScreenshotFlowEnvironment env;
        env.window = &control;
        env.texts = m_texts.get();
        env.hideDelay = std::chrono::milliseconds(0);
        const auto sentinel = std::make_shared<int>(0);
        {
            // The inner scope ends the test's own hold on the devices, so that their lifetime
            // depends on the button and the flow.
            auto devices = std::make_shared<FakeScreenshotDevices>(QSize(50, 50));
            devices->keep = sentinel;
            env.devices = std::move(devices);
        }
        button->setEnvironment(env);
        // The local environment still shares the devices. Left as it was, it would keep the
        // sentinel's count at 2 for the whole test.
        env = {};
        button->setWindowFrames(std::make_shared<NullWindowFrames>());
        button->capture();
        QTRY_VERIFY(button->overlay() && button->overlay()->loaded());
        button.reset();
        // The flow's frame, which holds the capture, is gone once the flow has ended.
        QTRY_COMPARE(sentinel.use_count(), 1);
        QVERIFY(window.isVisible());
    }
};

// QWindow needs a GUI application, so the variant without one would not do here.
QTEST_MAIN(ScreenshotFlowTest)
#include "tst_screenshotflow.moc"
