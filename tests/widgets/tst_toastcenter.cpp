#include "widgets/toastcenter.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestToastCenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A second message replaces the first at once; the first does not come back when its own
    // time would have ended.
    void replaces()
    {
        ToastCenter center;
        center.show(u"first"_s, 50);
        center.show(u"second"_s, 400);
        QCOMPARE(center.message(), u"second"_s);
        QVERIFY(center.shown());
        QSignalSpy changes(&center, &ToastCenter::messageChanged);
        QVERIFY(changes.wait(5000));
        QVERIFY(!center.shown());
        QCOMPARE(center.message(), u"second"_s);
        QVERIFY(!changes.wait(200));
    }

    // A message area taken before an await and gone after it shows nothing.
    void vanishedArea()
    {
        auto *center = new ToastCenter;
        const QPointer<ToastCenter> taken(center);
        delete center;
        ToastCenter::showWith(taken, u"late"_s);
        QVERIFY(!taken);
    }
};

QTEST_GUILESS_MAIN(TestToastCenter)
#include "tst_toastcenter.moc"
