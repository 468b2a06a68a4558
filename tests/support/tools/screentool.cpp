// Looks at an X display for the window tests and the screenshot script:
//   varnesk_screentool grab FILE.png [X Y W H]  the whole screen, or a part of it, into a PNG
//   varnesk_screentool find AARRGGBB         "x y width height" of the largest 4-connected
//                                            region of exactly that colour; exit 1 when none
//   varnesk_screentool window ID FILE.png    one X window (decimal or 0x id) into a PNG
//   varnesk_screentool pixel X Y             the colour at one screen point, as AARRGGBB
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <cstdio>
#include <vector>

namespace {

QImage grab(WId window = 0)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window).toImage().convertToFormat(QImage::Format_ARGB32)
                  : QImage();
}

QRect largestRegion(const QImage &image, QRgb colour)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    QRect best;
    qint64 bestCount = 0;
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || image.pixel(x, y) != colour)
                continue;
            qint64 count = 0;
            QRect box(x, y, 1, 1);
            stack.assign(1, QPoint(x, y));
            seen[size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++count;
                box = box.united(QRect(p, QSize(1, 1)));
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h)
                        continue;
                    char &mark = seen[size_t(q.y()) * w + q.x()];
                    if (mark || image.pixel(q) != colour)
                        continue;
                    mark = 1;
                    stack.push_back(q);
                }
            }
            if (count > bestCount) {
                bestCount = count;
                best = box;
            }
        }
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("grab"))
        return grab().save(args[2], "PNG") ? 0 : 1;
    if (args.size() == 7 && args[1] == QLatin1String("grab")) {
        const QRect part(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt());
        const QImage screen = grab();
        return !part.isEmpty() && screen.rect().contains(part) && screen.copy(part).save(args[2], "PNG") ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("window")) {
        bool ok = false;
        const WId id = WId(args[2].toULongLong(&ok, 0));
        return ok && grab(id).save(args[3], "PNG") ? 0 : 1;
    }
    if (args.size() == 3 && args[1] == QLatin1String("find")) {
        bool ok = false;
        const QRgb colour = QRgb(args[2].toUInt(&ok, 16));
        if (!ok)
            return 2;
        const QRect region = largestRegion(grab(), colour);
        if (region.isEmpty())
            return 1;
        std::printf("%d %d %d %d\n", region.x(), region.y(), region.width(), region.height());
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("pixel")) {
        bool okX = false;
        bool okY = false;
        const QPoint at(args[2].toInt(&okX), args[3].toInt(&okY));
        const QImage image = grab();
        if (!okX || !okY || !image.rect().contains(at))
            return 2;
        std::printf("%08X\n", unsigned(image.pixel(at)));
        return 0;
    }
    std::fprintf(stderr, "usage: varnesk_screentool grab FILE [X Y W H] | find AARRGGBB | window ID FILE | pixel X Y\n");
    return 2;
}
