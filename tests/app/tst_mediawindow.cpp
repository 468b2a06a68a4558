// The screenshot overlay and the image preview of the application, in real windows under Xvfb
// with a window manager at scale 1.5. Input goes through the X server (xdotool) at the places
// where the items show; the clipboard is read back by another program (xclip).
#include "app/entrypoint.h"
#include "app/platformfacilities.h"
#include "core/persistence/persistenceservice.h"
#include "i18n/localesettings.h"
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "desktop/multiwindow.h"
#include "desktop/windowcontrol.h"
#include "features/media/imagepreviewwindow.h"
#include "features/media/screenshotoverlayviewmodel.h"
#include "framework/provider/providercontainer.h"
#include "providers/databaseproviders.h"
#include "support/awaitresult.h"
#include "support/desktopsession.h"
#include "support/loopbackports.h"
#include "support/ownnetns.h"
#include "support/tempenv.h"
#include "tools/shell_harness/shellharness.h"
#include "widgets/toastcenter.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr int waitMs = 30000;
const char *childFlag = "VARNESK_MEDIA_WINDOW_CHILD";
constexpr qreal scale = 1.5;
// Large enough for the main window's minimum size and the preview window at scale 1.5.
const QSize screenSize(2560, 1600);
const QString roomId = u"pictures"_s;

std::optional<QString> tool(const QString &program, const QStringList &arguments)
{
    return test::runProgram(QProcessEnvironment::systemEnvironment(), program, arguments, waitMs);
}

bool xdotool(const QStringList &arguments)
{
    return tool(u"xdotool"_s, arguments).has_value();
}

std::optional<QString> runXdotool(const QStringList &arguments)
{
    return tool(u"xdotool"_s, arguments);
}

bool moveTo(QPoint at)
{
    return test::movePointer(runXdotool, at);
}

bool clickAt(QPoint at)
{
    return test::clickAt(runXdotool, at);
}

// Where an item shows on the screen, in the X server's pixels.
QPoint screenCentre(const QQuickItem *item)
{
    const QPointF logical = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2));
    const qreal dpr = item->window()->devicePixelRatio();
    return QPoint(int(std::lround(logical.x() * dpr)), int(std::lround(logical.y() * dpr)));
}

QRect physical(const QRectF &logical)
{
    return QRect(QPoint(int(std::lround(logical.left() * scale)), int(std::lround(logical.top() * scale))),
                 QPoint(int(std::lround(logical.right() * scale)) - 1,
                        int(std::lround(logical.bottom() * scale)) - 1));
}

} // namespace

class TestMediaWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempEnv> m_env;
    std::unique_ptr<EntryPoint> m_entry;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QStringList m_toasts;
    QRect m_upper;

    QQuickWindow *window() const { return m_entry->mainWindow(); }
    QQuickItem *item(const QString &name) const
    {
        return test::findItem(window()->contentItem(), name);
    }

    // Starts a program on the display; its window is awaited by title.
    bool startProgram(const QString &program, const QStringList &arguments, const QString &title)
    {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        m_programs.push_back(std::move(process));
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!QTest::qWaitFor([&] { return test::findWindowId(env, title) != 0; }, waitMs))
            return false;
        const QString id = QString::number(test::findWindowId(env, title));
        return QTest::qWaitFor(
            [&] {
                return tool(u"xprop"_s, {u"-id"_s, id, u"_NET_FRAME_EXTENTS"_s}).value_or(QString()).contains(u'=');
            },
            waitMs);
    }

    // Clicks the send bar's button and waits until the overlay covers the full-screen window
    // with the capture decoded and the keyboard focus taken.
    ScreenshotOverlayViewModel *startScreenshot()
    {
        QQuickItem *button = item(u"screenshotButton"_s);
        if (!button || !button->isVisible() || !clickAt(screenCentre(button)))
            return nullptr;
        ScreenshotOverlayViewModel *model = nullptr;
        const auto ready = [&] {
            QQuickItem *loader = item(u"screenshotOverlayLoader"_s);
            auto *page = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
            model = page ? qobject_cast<ScreenshotOverlayViewModel *>(page->property("model").value<QObject *>())
                         : nullptr;
            return model && model->loaded() && window()->isExposed()
                && (window()->windowStates() & Qt::WindowFullScreen)
                && window()->geometry() == window()->screen()->geometry()
                && page->size() == QSizeF(window()->size()) && QGuiApplication::focusWindow() == window();
        };
        if (!QTest::qWaitFor(ready, waitMs)) {
            qWarning() << "overlay model" << model << (model && model->loaded()) << "exposed"
                       << window()->isExposed() << window()->windowStates() << window()->geometry()
                       << window()->screen()->geometry() << "focus" << QGuiApplication::focusWindow();
            return nullptr;
        }
        return model;
    }

    // Waits until the overlay has gone and the window is back out of full screen.
    bool awaitRestored(const std::function<bool()> &also = [] { return true; })
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem *loader = item(u"screenshotOverlayLoader"_s);
                return loader && !loader->property("active").toBool() && window()->isVisible()
                    && !(window()->windowStates() & Qt::WindowFullScreen) && also();
            },
            waitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::inOwnNetworkNamespace())
            QSKIP("ip netns is unavailable (needs root and iproute2): the application is not started");
        m_env = std::make_unique<test::TempEnv>();
        // The capture shows two overlapping windows of another program.
        QVERIFY(startProgram(u"xlogo"_s, {u"-geometry"_s, u"300x300+300+300"_s, u"-title"_s, u"lower"_s},
                             u"lower"_s));
        QVERIFY(startProgram(u"xlogo"_s, {u"-geometry"_s, u"300x300+360+360"_s, u"-title"_s, u"upper"_s},
                             u"upper"_s));
        m_upper = test::measuredWindowFrame(QProcessEnvironment::systemEnvironment(),
                                            test::findWindowId(QProcessEnvironment::systemEnvironment(),
                                                               u"upper"_s));
        QVERIFY(m_upper.width() >= 300);

        registerPlatformFacilities(platformFacilities());
        EntryPoint::Options options;
        options.instanceHost = QHostAddress(QHostAddress::LocalHost);
        options.instancePort = test::freeLoopbackPort();
        options.selectDatabaseBinding = [] { selectSqliteBinding(); };
        options.initializePreferences = [] { return PersistenceService::initialize(LocaleSettings::instance()); };
        m_entry = std::make_unique<EntryPoint>(options);
        QCOMPARE(test::awaitResult(m_entry->main({})), EntryPoint::Result::MainWindowStarted);
        QVERIFY(QTest::qWaitForWindowExposed(window(), waitMs));
        QCOMPARE(window()->devicePixelRatio(), scale);

        ToastCenter *toasts = ToastCenter::of(m_entry->rootItem());
        QVERIFY(toasts);
        connect(toasts, &ToastCenter::messageChanged, this, [this, toasts] {
            if (toasts->shown())
                m_toasts.append(toasts->message());
        });

        // A room of this device, whose chat pane holds the send bar.
        const auto db = m_entry->providerScope()->read(appDatabaseProvider);
        auto room = RoomsCompanion::insert(roomId, u"OWNER-1"_s, 1, LocalRole::Member);
        room.name = u"Pictures"_s;
        room.ownerAlias = std::optional<QString>(u"Ann"_s);
        test::awaitResult(db->upsertRoom(room));
        auto owner = RoomMembersCompanion::insert(roomId, u"OWNER-1"_s, MemberRole::Owner, 1);
        owner.alias = u"Ann"_s;
        owner.memberStatus = MemberStatus::Offline;
        test::awaitResult(db->upsertMember(owner));
        QTRY_VERIFY_WITH_TIMEOUT(item(u"room-rail-item-"_s + roomId)
                                     && item(u"room-rail-item-"_s + roomId)->isVisible(),
                                 waitMs);
        QVERIFY(clickAt(screenCentre(item(u"room-rail-item-"_s + roomId))));
        QTRY_VERIFY_WITH_TIMEOUT(item(u"screenshotButton"_s) && item(u"screenshotButton"_s)->isVisible(),
                                 waitMs);
    }

    void cleanupTestCase()
    {
        m_entry.reset();
        for (auto &p : m_programs) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    void init() { m_toasts.clear(); }

    // Hover highlights the window under the pointer, a click selects it and Enter copies that
    // frame of the capture, which another program reads back as a PNG of the frame's size.
    void windowToClipboard()
    {
        ScreenshotOverlayViewModel *overlay = startScreenshot();
        QVERIFY2(overlay, "the overlay did not cover the screen");
        QVERIFY(moveTo({20, 20}));
        QVERIFY(moveTo(m_upper.center()));
        QTRY_VERIFY_WITH_TIMEOUT(overlay->hasShownRect(), waitMs);
        QCOMPARE(physical(overlay->shownRect()), m_upper);
        QVERIFY(xdotool({u"click"_s, u"1"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(overlay->hasSelection(), waitMs);
        QVERIFY(item(u"overlayToolbar"_s)->isVisible());
        // Each of the toolbar's buttons tells what it does.
        for (const auto &[button, tip] : {std::pair{u"overlayCancel"_s, u"Cancel"_s}, std::pair{u"overlayConfirm"_s, u"Confirm"_s}}) {
            QVERIFY(moveTo(screenCentre(item(button))));
            QObject *toolTip = item(button)->findChild<QObject *>(button + u"Tip"_s);
            QVERIFY(toolTip);
            QTRY_VERIFY_WITH_TIMEOUT(toolTip->property("visible").toBool(), waitMs);
            QCOMPARE(toolTip->property("label").toString(), tip);
        }
        QVERIFY(xdotool({u"key"_s, u"Return"_s}));

        QTRY_COMPARE_WITH_TIMEOUT(m_toasts, QStringList{u"Screenshot copied to clipboard"_s}, waitMs);
        QVERIFY(awaitRestored());
        // The clipboard's owner is this process, which must go on answering while xclip asks.
        QProcess xclip;
        xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"image/png"_s, u"-o"_s});
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, waitMs);
        QCOMPARE(xclip.exitCode(), 0);
        const QByteArray png = xclip.readAllStandardOutput();
        QVERIFY(png.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(png, "PNG").size(), m_upper.size());
    }

    // The size label reads physical pixels: a drag of 100 x 50 logical pixels is 150 x 75 here.
    // Escape with a selection goes back to choosing, and again closes without a message.
    void dragLabelAndCancel()
    {
        ScreenshotOverlayViewModel *overlay = startScreenshot();
        QVERIFY2(overlay, "the overlay did not cover the screen");
        const QPoint start(1200, 900);
        QVERIFY(moveTo(start));
        QVERIFY(xdotool({u"mousedown"_s, u"1"_s}));
        QVERIFY(moveTo(start + QPoint(60, 30)));
        QVERIFY(moveTo(start + QPoint(150, 75)));
        QQuickItem *label = item(u"overlaySizeText"_s);
        QVERIFY(label);
        QTRY_COMPARE_WITH_TIMEOUT(label->property("text").toString(), u"150 × 75"_s, waitMs);
        QVERIFY(label->isVisible());
        QVERIFY(xdotool({u"mouseup"_s, u"1"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(overlay->hasSelection(), waitMs);
        QCOMPARE(overlay->shownRect(), QRectF(800, 600, 100, 50));
        QCOMPARE(label->property("text").toString(), u"150 × 75"_s);

        QVERIFY(xdotool({u"key"_s, u"Escape"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->hasSelection() && !overlay->hasShownRect(), waitMs);
        QVERIFY(xdotool({u"key"_s, u"Escape"_s}));
        QVERIFY(awaitRestored());
        QCOMPARE(m_toasts, QStringList());
    }

    // A window that was maximised before the capture is maximised again once the overlay closes,
    // by the manager's own account (_NET_WM_STATE), not only in Qt's.
    void maximisedWindowComesBackMaximised()
    {
        const QString id = QString::number(window()->winId());
        const auto managerSaysMaximised = [&] {
            const QString state = tool(u"xprop"_s, {u"-id"_s, id, u"_NET_WM_STATE"_s}).value_or(QString());
            return state.contains(u"_NET_WM_STATE_MAXIMIZED_VERT"_s) && state.contains(u"_NET_WM_STATE_MAXIMIZED_HORZ"_s);
        };
        window()->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(managerSaysMaximised() && window()->width() > 1600, waitMs);
        // The send bar's button is clicked where the maximised layout has drawn it.
        QSignalSpy drawn(window(), &QQuickWindow::frameSwapped);
        window()->update();
        QVERIFY(drawn.wait(waitMs));

        ScreenshotOverlayViewModel *overlay = startScreenshot();
        QVERIFY2(overlay, "the overlay did not cover the screen");
        QVERIFY(xdotool({u"key"_s, u"Escape"_s}));
        // Qt too, so that the request for the normal state below is sent at all.
        QVERIFY(awaitRestored([&] { return managerSaysMaximised() && window()->windowStates() & Qt::WindowMaximized; }));

        window()->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!managerSaysMaximised(), waitMs);
    }

    // The preview of a 4000 x 3000 picture: about 1133 x 906 logical pixels, centred on the
    // screen, titled with the name; a click on the picture closes it.
    void previewWindowGeometry()
    {
        const QString name = u"big photo.png"_s;
        const QString path = m_env->filePath(name);
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x80, 0xc0));
        QVERIFY(image.save(path, "PNG"));
        test::awaitResult(ImagePreviewWindow::open(&m_entry->multiWindow(), name, path));
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QTRY_VERIFY_WITH_TIMEOUT(test::findWindowId(env, name) != 0, waitMs);
        const QString id = QString::number(test::findWindowId(env, name));
        const QRegularExpression pattern(u"Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"_s,
                                         QRegularExpression::DotMatchesEverythingOption);
        const auto placed = [&]() -> std::optional<QRect> {
            const auto match =
                pattern.match(tool(u"xdotool"_s, {u"getwindowgeometry"_s, id}).value_or(QString()));
            if (!match.hasMatch())
                return std::nullopt;
            return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                         match.captured(4).toInt());
        };
        // The manager may place the window a moment after it is mapped.
        QRect shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = placed().value_or(QRect())).isValid()
                                     && std::abs(shown.center().x() - screenSize.width() / 2) <= 3,
                                 waitMs);
        QVERIFY2(std::abs(shown.width() / scale - 1133.33) <= 1, qPrintable(QString::number(shown.width())));
        QVERIFY2(std::abs(shown.height() / scale - 906) <= 1, qPrintable(QString::number(shown.height())));
        // The manager places the frame where the window was asked to be, so the client may sit
        // lower by its title bar.
        const int titleBar = test::measuredWindowFrame(env, id.toUInt()).height() - shown.height();
        QVERIFY2(shown.center().y() - screenSize.height() / 2 >= -3
                     && shown.center().y() - screenSize.height() / 2 <= titleBar + 3,
                 qPrintable(u"%1, title bar %2"_s.arg(shown.center().y()).arg(titleBar)));
        QCOMPARE(tool(u"xdotool"_s, {u"getwindowname"_s, id}).value_or(QString()).trimmed(), name);

        QVERIFY(clickAt(shown.center()));
        QTRY_COMPARE_WITH_TIMEOUT(m_entry->multiWindow().window(1), nullptr, waitMs);
    }
};

int main(int argc, char **argv)
{
    if (const auto code = test::rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    if (qEnvironmentVariableIsSet(childFlag)) {
        QApplication app(argc, argv);
        TestMediaWindow test;
        return QTest::qExec(&test, argc, argv);
    }
    // The parent makes the session and runs the tests in a child on it, at scale 1.5.
    QCoreApplication app(argc, argv);
    for (const QString &name : {u"xdotool"_s, u"xclip"_s, u"xlogo"_s, u"xprop"_s, u"xwininfo"_s}) {
        if (QStandardPaths::findExecutable(name).isEmpty()) {
            qInfo("SKIP: %s is not installed (scripts/setup installs it)", qPrintable(name));
            return 0;
        }
    }
    test::DesktopSession session(screenSize);
    if (!session.isReady()) {
        qInfo("SKIP: %s", qPrintable(session.skipReason()));
        return 0;
    }
    QProcess child;
    QProcessEnvironment env = session.environment();
    env.insert(QString::fromLatin1(childFlag), u"1"_s);
    env.insert(u"QT_SCALE_FACTOR"_s, QString::number(scale));
    // No session bus: no keyring is touched, the sealing key goes into a private file.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

#include "tst_mediawindow.moc"
