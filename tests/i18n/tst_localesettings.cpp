/*
 * Drives the locale setting through its asynchronous switches and checks the current locale, the
 * loaded translations and the change signals. Scripted steps run one after another, so each
 * outcome depends on the steps before it. Other cases start several switches without waiting, look
 * at the state while a load is pending, or destroy the object before its load ends. A fixed device
 * locale, set once before the cases run, makes the results independent of the machine.
 */
#include "i18n/localesettings.h"

#include <QSignalSpy>
#include "support/applocaletest.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// One scripted action. The locale matters to set alone, and the tag to raw and deviceChange; the
// other kinds leave the defaults in place.
struct Step
{
    enum Kind { set, raw, device, deviceChange } kind;
    AppLocale locale = AppLocale::en;
    QString tag = {};
};

Step pick(AppLocale locale) { return {Step::set, locale}; }
Step pickTag(const QString &tag) { return {Step::raw, AppLocale::en, tag}; }
Step followDevice() { return {Step::device}; }
Step deviceNowPrefers(const QString &tag) { return {Step::deviceChange, AppLocale::en, tag}; }

// Hands back the task of the chosen call without awaiting it, so the caller decides when to wait.
QCoro::Task<void> run(LocaleSettings &s, const Step &step)
{
    switch (step.kind) {
    case Step::set:
        return s.setLocale(step.locale);
    case Step::raw:
        return s.setLocaleRaw(step.tag);
    case Step::device:
        return s.useDeviceLocale();
    case Step::deviceChange:
        return s.onDeviceLocalesChanged({step.tag});
    }
    Q_UNREACHABLE();
}

} // namespace

// Lets a list of steps travel through QVariant as a test data column.
Q_DECLARE_METATYPE(QList<Step>)

class TestLocaleSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The spies store the signal's argument as a QVariant, from which the cases read an
        // AppLocale back.
        qRegisterMetaType<AppLocale>();
        // The device locale of these cases; nothing else reads the variables here.
        qunsetenv("LANGUAGE");
        // LC_ALL and LC_MESSAGES come before LANG, so a leftover value would override the German
        // set below.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        // Source of the L::de in the expected reports: following the device resolves de_DE.UTF-8
        // to German.
        qputenv("LANG", "de_DE.UTF-8");
    }

    // Each step is awaited before the next; the reports are the localeChanged values.
    void steps_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<AppLocale>>("reports");
        QTest::addColumn<AppLocale>("current");
        QTest::addColumn<bool>("follows");
        using L = AppLocale;
        // Three steps but two reports: the second zhCn changes nothing and stays silent.
        QTest::newRow("same locale twice, then English")
            << QList<Step>{pick(L::zhCn), pick(L::zhCn), pick(L::en)}
            << QList<L>{L::zhCn, L::en} << L::en << false;
        // A new object already stands at English, so picking it sends no signal.
        QTest::newRow("English at first is no change")
            << QList<Step>{pick(L::en)} << QList<L>{} << L::en << false;
        QTest::newRow("raw tag") << QList<Step>{pickTag(u"pt"_s)}
                                 << QList<L>{L::ptBr} << L::ptBr << false;
        // An unparsable tag resolves to English, which is already current, so nothing is reported.
        QTest::newRow("unparsable raw tag") << QList<Step>{pickTag(u"??"_s)}
                                            << QList<L>{} << L::en << false;
        QTest::newRow("device locale, then its change")
            << QList<Step>{followDevice(), deviceNowPrefers(u"fr-CA"_s)}
            << QList<L>{L::de, L::fr} << L::fr << true;
        // Picking a locale ends following: the report list stops at ja, and the later Italian
        // preference is ignored.
        QTest::newRow("a picked locale ignores device changes")
            << QList<Step>{followDevice(), pick(L::ja),
                           deviceNowPrefers(u"it"_s)}
            << QList<L>{L::de, L::ja} << L::ja << false;
        QTest::newRow("before following, device changes are ignored")
            << QList<Step>{deviceNowPrefers(u"it"_s)} << QList<L>{} << L::en << false;
        // Following starts with the device's present locale, German, and takes up Italian when the
        // preference changes.
        QTest::newRow("system setting again follows")
            << QList<Step>{pick(L::ja), followDevice(),
                           deviceNowPrefers(u"it"_s)}
            << QList<L>{L::ja, L::de, L::it} << L::it << true;
    }

    void steps()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<AppLocale>, reports);
        QFETCH(AppLocale, current);
        QFETCH(bool, follows);
        LocaleSettings settings;
        QSignalSpy spy(&settings, &LocaleSettings::localeChanged);
        for (const Step &step : std::as_const(steps))
            QCoro::waitFor(run(settings, step));
        // Collects the reported locales in order, so an extra, missing or swapped signal fails the
        // comparison.
        QList<AppLocale> seen;
        for (const QList<QVariant> &args : std::as_const(spy))
            seen.append(args.at(0).value<AppLocale>());
        QCOMPARE(seen, reports);
        QCOMPARE(settings.currentLocale(), current);
        QCOMPARE(settings.translations().locale(), current);
        QCOMPARE(settings.followsDeviceLocale(), follows);
    }

    void englishWhileLoading()
    {
        LocaleSettings settings;
        QSignalSpy spy(&settings, &LocaleSettings::localeChanged);
        // The load has started but the event loop has not run yet, so the two checks below see the
        // state in between: English texts still in use, and no Chinese ones available.
        auto task = settings.setLocale(AppLocale::zhCn);
        QCOMPARE(settings.translations().locale(), AppLocale::en);
        QCOMPARE(settings.loadedTranslations(AppLocale::zhCn), nullptr);
        QCoro::waitFor(std::move(task));
        QCOMPARE(settings.translations().locale(), AppLocale::zhCn);
        // Compares addresses: the active translations are the loaded object itself.
        QCOMPARE(settings.loadedTranslations(AppLocale::zhCn), &settings.translations());
        QCOMPARE(spy.size(), 1);
    }

    // Overlapping calls: the last choice stands, whichever load ends first, and a second call
    // for a locale in flight completes only once it is switched.
    void overlapping_data()
    {
        QTest::addColumn<QList<AppLocale>>("choices");
        QTest::addColumn<QList<AppLocale>>("reports");
        using L = AppLocale;
        // English needs no switch from the starting state, and the overtaken Chinese load must not
        // report when it finishes, so the list stays empty.
        QTest::newRow("loading, then English") << QList<L>{L::zhCn, L::en} << QList<L>{};
        QTest::newRow("two loads") << QList<L>{L::de, L::fr} << QList<L>{L::fr};
        QTest::newRow("same locale twice") << QList<L>{L::ja, L::ja} << QList<L>{L::ja};
        // The first ko is overtaken by de, then chosen again; a single report must come out, with
        // none for de.
        QTest::newRow("back and forth") << QList<L>{L::ko, L::de, L::ko} << QList<L>{L::ko};
    }

    void overlapping()
    {
        QFETCH(QList<AppLocale>, choices);
        QFETCH(QList<AppLocale>, reports);
        LocaleSettings settings;
        QSignalSpy spy(&settings, &LocaleSettings::localeChanged);
        std::vector<QCoro::Task<void>> tasks;
        for (AppLocale l : std::as_const(choices))
            tasks.push_back(settings.setLocale(l));
        // The last task is awaited first, so the two checks after it prove that its completion
        // alone is enough, without waiting for the earlier ones.
        QCoro::waitFor(std::move(tasks.back()));
        QCOMPARE(settings.currentLocale(), choices.last());
        QCOMPARE(settings.translations().locale(), choices.last());
        // This task was moved from above, so it must leave the list before the loop awaits the
        // rest.
        tasks.pop_back();
        for (auto &task : tasks)
            QCoro::waitFor(std::move(task));
        // Checked again because the overtaken loads have now finished too and must not have
        // replaced the last choice.
        QCOMPARE(settings.currentLocale(), choices.last());
        QList<AppLocale> seen;
        for (const QList<QVariant> &args : std::as_const(spy))
            seen.append(args.at(0).value<AppLocale>());
        QCOMPARE(seen, reports);
    }

    void destroyedWhileLoading()
    {
        // Kept on the heap so that it can be destroyed while the task is still held; the case
        // passes when that task completes anyway.
        auto settings = std::make_unique<LocaleSettings>();
        auto task = settings->setLocale(AppLocale::fr);
        settings.reset();
        QCoro::waitFor(std::move(task));
    }

    void processInstance()
    {
        // t() must hand out the shared instance's own translations, not a copy, hence the
        // comparison by address.
        QCOMPARE(&t(), &LocaleSettings::instance().translations());
        QCOMPARE(&LocaleSettings::instance(), &LocaleSettings::instance());
    }
};

QTEST_GUILESS_MAIN(TestLocaleSettings)
#include "tst_localesettings.moc"
