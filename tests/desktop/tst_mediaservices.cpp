/*
 * Checks PNG cropping, the primary-screen capture, the image clipboard and the gallery call that
 * goes over a method channel. The crop, capture and clipboard cases build their input in memory
 * from one generated picture, so the expected pixels or bytes come from the same source as the
 * input. The clipboard cases go through real files in a temporary directory and then look at the
 * application's clipboard. The gallery cases share the static handler of one channel name, so a
 * case that sets a handler has to replace it before it ends.
 */
#include "desktop/croppng.h"
#include "desktop/imageclipboardwriter.h"
#include "desktop/mediaplatform.h"
#include "desktop/methodchannel.h"
#include "desktop/screenshotservice.h"
#include "desktop/varneskmedia.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "support/awaitresult.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// Lets the optional be a column type of a test data table, as galleryAnswers uses it.
Q_DECLARE_METATYPE(std::optional<QVariant>)

namespace {

// Encodes in memory: the QBuffer writes straight into bytes. The format is the name of a Qt image
// writer, such as PNG or JPEG.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// 40 x 30 with a distinct colour per pixel, so a crop shows which pixels it took.
QImage gradient()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    // The factors keep each channel within a byte: x reaches 39 and gives 234, y reaches 29 and
    // gives 232. With larger ones the values could wrap and two pixels could share a colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 6, y * 8, 100, 255));
    return image;
}

// Hands out the same bytes at each call, so a test can compare the service's result with them
// exactly.
class FixedCapture : public IScreenCapture
{
public:
    explicit FixedCapture(QByteArray png) : m_png(std::move(png)) {}
    QByteArray capturePrimaryScreenPng() override { return m_png; }

private:
    QByteArray m_png;
};

} // namespace

class MediaServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crop_data()
    {
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<QRect>("taken"); // the source pixels, or empty for the error
        QTest::newRow("inside") << QRectF(5, 4, 10, 6) << QRect(5, 4, 10, 6);
        QTest::newRow("whole image") << QRectF(0, 0, 40, 30) << QRect(0, 0, 40, 30);
        // The region spans x 30 to 80 and y 20 to 70; cut at 40 and 30 it leaves 10 x 10 pixels.
        QTest::newRow("partly outside is cut") << QRectF(30, 20, 50, 50) << QRect(30, 20, 10, 10);
        // The region spans x -10 to 5 and y -10 to 2, so only 5 x 2 pixels at the origin remain.
        // The size shrinks with the corner instead of moving along with it.
        QTest::newRow("negative corner is cut") << QRectF(-10, -10, 15, 12) << QRect(0, 0, 5, 2);
        QTest::newRow("wholly outside") << QRectF(50, 50, 10, 10) << QRect();
        // Only x 39.5 to 40 overlaps, half a pixel, which counts as outside and is not rounded up
        // to a column.
        QTest::newRow("less than a pixel of overlap") << QRectF(39.5, 0, 10, 10) << QRect();
        QTest::newRow("empty") << QRectF(5, 5, 0, 0) << QRect();
    }
    void crop()
    {
        QFETCH(QRectF, region);
        QFETCH(QRect, taken);
        const QImage source = gradient();
        const QByteArray png = encoded(source, "PNG");
        if (taken.isEmpty()) {
            try {
                cropPng(png, region);
                QFAIL("no error");
            } catch (const StateError &error) {
                QCOMPARE(error.message(), u"crop region outside the image"_s);
            }
            return;
        }
        const QImage out = QImage::fromData(cropPng(png, region), "PNG");
        QCOMPARE(out.size(), taken.size());
        // QImage equality also compares the pixel format, and the PNG reader may pick another one
        // than the source has, so both sides are brought to ARGB32 first.
        QCOMPARE(out.convertToFormat(QImage::Format_ARGB32),
                 source.copy(taken).convertToFormat(QImage::Format_ARGB32));
    }

    void cropOfNoImage()
    {
        // The region itself is a plain one, so the error can only come from bytes that do not
        // decode.
        QVERIFY_THROWS_EXCEPTION(StateError, cropPng("not a png", QRectF(0, 0, 5, 5)));
    }

    void captureHandsBackTheBytes()
    {
        const QByteArray png = encoded(gradient(), "PNG");
        ScreenshotService service(std::make_shared<FixedCapture>(png));
        QCOMPARE(test::awaitResult(service.capturePrimaryScreenSilent()), png);
    }

    void captureWithoutScreenFails()
    {
        // Offscreen has no screen to read: the null form.
        ScreenshotService service;
        try {
            test::awaitResult(service.capturePrimaryScreenSilent());
            QFAIL("no error");
        } catch (const StateError &error) {
            // toString() puts "Bad state: " before the text, whereas the message() compared in
            // crop() comes without it.
            QCOMPARE(error.toString(), u"Bad state: screen capture produced no image"_s);
        }
    }

    void clipboardKeepsTheBytes_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("mime");
        QTest::newRow("jpeg") << QByteArray("JPEG") << u"image/jpeg"_s;
        QTest::newRow("png") << QByteArray("PNG") << u"image/png"_s;
    }
    void clipboardKeepsTheBytes()
    {
        QFETCH(QByteArray, format);
        QFETCH(QString, mime);
        QTemporaryDir dir;
        // The suffix says nothing about the format, so the MIME type has to be found from the
        // content.
        const QString path = dir.filePath(u"photo.bin"_s);
        const QByteArray bytes = encoded(gradient(), format.constData());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk before the writer opens the path.
        file.close();

        QVERIFY(test::awaitResult(writeImageFileToClipboard(path)));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // Byte equality rules out a re-encoded copy, which for JPEG would also lose quality.
        QCOMPARE(data->data(mime), bytes);
        QVERIFY(data->hasImage());
    }

    void clipboardRefuses_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("hello, not a picture") << true;
        // The length 16 covers the 8-byte PNG signature, the 7 characters of " broken" and the
        // literal's closing NUL. The signature matches, so the refusal has to come from more than
        // a look at the header.
        QTest::newRow("png header, no picture") << QByteArray("\x89PNG\r\n\x1a\n broken", 16) << true;
    }
    void clipboardRefuses()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"x.png"_s);
        if (present) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // A known text goes in first, so that a refused write which cleared or replaced the
        // clipboard would show.
        QGuiApplication::clipboard()->setText(u"before"_s);
        QVERIFY(!test::awaitResult(writeImageFileToClipboard(path)));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
        // The null clipboard refuses even a picture that is valid.
        QVERIFY(!NullImageClipboard().writeImage(encoded(gradient(), "PNG")));
    }

    void providerHoldsTheWriter()
    {
        ProviderContainer container;
        const ImageClipboardWriter writer = container.read(imageClipboardWriterProvider);
        QVERIFY(writer);
        QVERIFY(!test::awaitResult(writer(u"/nonexistent/a.png"_s)));
    }

    // Needs the channel to have no handler. Qt Test runs the slots in the order they are declared,
    // so this comes before galleryAnswers sets one.
    void galleryWithoutNativeSide()
    {
        try {
            test::awaitResult(VarneskMedia::saveImageToGallery(u"/tmp/a.png"_s));
            QFAIL("no error");
        } catch (const MissingPluginException &error) {
            QCOMPARE(error.toString(),
                     u"MissingPluginException(No implementation found for method "
                     "saveImageToGallery on channel varnesk/media)"_s);
        }
    }

    void galleryAnswers_data()
    {
        QTest::addColumn<std::optional<QVariant>>("reply");
        QTest::addColumn<bool>("saved");
        QTest::newRow("true") << std::optional<QVariant>(true) << true;
        QTest::newRow("false") << std::optional<QVariant>(false) << false;
        // A handler that answers without a value counts as not saved, and is no error.
        QTest::newRow("no value") << std::optional<QVariant>() << false;
    }
    void galleryAnswers()
    {
        QFETCH(std::optional<QVariant>, reply);
        QFETCH(bool, saved);
        QVariant seen;
        MethodChannel::setHandler(u"varnesk/media"_s, [&](QString method, QVariant arguments)
                                      -> QCoro::Task<std::optional<QVariant>> {
            seen = QVariantMap{{u"method"_s, method}, {u"arguments"_s, arguments}};
            co_return reply;
        });
        const bool result = test::awaitResult(VarneskMedia::saveImageToGallery(u"/p/a.png"_s));
        // Replaces the lambda before the locals it captures by reference go away, and ahead of the
        // comparisons, which return from the function when they fail.
        MethodChannel::setHandler(u"varnesk/media"_s, {});
        QCOMPARE(result, saved);
        QCOMPARE(seen.toMap().value(u"method"_s).toString(), u"saveImageToGallery"_s);
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
        QCOMPARE(seen.toMap().value(u"arguments"_s).toMap(),
                 (QVariantMap{{u"filePath"_s, u"/p/a.png"_s}}));
    }
};

// The clipboard needs a GUI application object, which the guiless main would not create.
QTEST_MAIN(MediaServicesTest)
#include "tst_mediaservices.moc"
