// The screenshot overlay asks for the window frame under the pointer on every move, with no
// cache. This measures one such query over 40 windows of another program under Xvfb with openbox.
// Goal: a median query of at most 2 ms. For comparison it also times the full list, which asks
// every window everything (about ten requests each) instead of only the windows under the point.
// Usage: bench_window_frames [queries, default 200]
#include "desktop/linux/xcbwindowframes.h"
#include "support/desktopsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {
constexpr int windows = 40;
constexpr double goalMs = 2;
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int queries = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;
    if (QStandardPaths::findExecutable(u"xlogo"_s).isEmpty()) {
        std::puts("skipped: xlogo is not installed");
        return 0;
    }
    test::DesktopSession session;
    if (!session.isReady()) {
        std::printf("skipped: %s\n", qPrintable(session.skipReason()));
        return 0;
    }
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < windows; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(session.environment());
        const QString geometry = u"200x150+%1+%2"_s.arg(20 * (i % 20)).arg(15 * i);
        p->start(u"xlogo"_s, {u"-geometry"_s, geometry});
        programs.push_back(std::move(p));
    }
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(session.display().toLatin1().constData(), nullptr), &xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    XcbWindowFrames frames(connection.get(), root, QPoint(), [] { return XcbWindowFrames::Own{}; });
    // All windows managed before timing.
    const QDeadlineTimer deadline(60000);
    while (frames.candidates().size() < windows && !deadline.hasExpired())
        QThread::msleep(100);

    const auto measure = [queries](const std::function<void(int)> &query) {
        std::vector<double> times;
        QElapsedTimer timer;
        for (int i = 0; i < queries; ++i) {
            timer.start();
            query(i);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        return std::pair(times[times.size() / 2], times.back());
    };
    const auto [median, max] = measure([&](int i) {
        frames.windowFrameAtPhysicalPoint(QPoint(10 + i % 400, 10 + i % 600));
    });
    const auto [fullMedian, fullMax] = measure([&](int) { frames.candidates(); });
    std::printf("windows %lld, queries %d: median %.3f ms, max %.3f ms (goal <= %.1f ms) %s\n",
                qlonglong(frames.candidates().size()), queries, median, max, goalMs,
                median <= goalMs ? "ok" : "MISSED");
    std::printf("full list of every window: median %.3f ms, max %.3f ms\n", fullMedian, fullMax);
    for (auto &p : programs) {
        p->kill();
        p->waitForFinished(5000);
    }
    return 0;
}
