#include "framework/heaptuning.h"
#include "support/procstatus.h"

#include <QCoreApplication>
#include <QtTest>

#include <unistd.h>

#include <memory>
#include <vector>

using namespace varnesk;

namespace {

qint64 anonymousKiB()
{
    return test::procStatusKiB(::getpid(), "RssAnon").value_or(-1);
}

} // namespace

class TestHeapTuning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Many small blocks freed around a few that stay, as a burst of short connections leaves the
    // heap: nothing can shrink from its top, yet the free pages go back.
    void freedPagesGoBackAfterABurst()
    {
        constexpr size_t blocks = 40'000;
        constexpr size_t blockBytes = 1024;
        std::vector<std::unique_ptr<char[]>> heap(blocks);
        for (auto &block : heap) {
            block = std::make_unique<char[]>(blockBytes);
            std::fill_n(block.get(), blockBytes, 'x');
        }
        HeapTrimmer trimmer;
        QVERIFY2(!trimmer.trim(), "gave back while little was free");
        for (size_t i = 0; i < blocks; ++i) {
            if (i % 64 != 0)
                heap[i].reset();
        }
        const qint64 before = anonymousKiB();
        QVERIFY(trimmer.trim());
        const qint64 after = anonymousKiB();
        // About 38 MiB were freed; whole pages of them go back.
        QVERIFY2(before - after > 16 * 1024, qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(after)));
        // Nothing more came free: the next check walks nothing.
        QVERIFY(!trimmer.trim());
    }
};

QTEST_GUILESS_MAIN(TestHeapTuning)
#include "tst_heaptuning.moc"
