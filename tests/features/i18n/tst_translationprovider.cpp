/*
 * Checks that texts follow the chosen locale wherever they are read. Each test changes a
 * LocaleSettings of its own and looks for the new text in one of three ways: from the provider
 * itself, through a QML binding on it, or through the I18n singleton, which gets its locale from
 * the engine's provider scope. The settings are declared first in each test, so they outlive the
 * provider, scope and engine that use them.
 */
#include "features/common/providerscope.h"
#include "features/i18n/i18nmodule.h"
#include "features/i18n/translationprovider.h"
#include "framework/provider/providercontainer.h"
#include "providers/settingsproviders.h"
#include "support/applocaletest.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestTranslationProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each step picks a locale; the provider reports only when the translations change.
    void changes_data()
    {
        QTest::addColumn<QList<AppLocale>>("choices");
        QTest::addColumn<int>("reports");
        QTest::addColumn<QString>("open");
        using L = AppLocale;
        QTest::newRow("one change") << QList<L>{L::de} << 1 << u"Öffnen"_s;
        QTest::newRow("same locale twice") << QList<L>{L::zhCn, L::zhCn} << 1 << u"打开"_s;
        // New settings are already in English, so choosing it changes nothing and reports nothing.
        QTest::newRow("English first") << QList<L>{L::en} << 0 << u"Open"_s;
        QTest::newRow("there and back") << QList<L>{L::mn, L::en} << 2 << u"Open"_s;
    }

    void changes()
    {
        QFETCH(QList<AppLocale>, choices);
        QFETCH(int, reports);
        QFETCH(QString, open);
        LocaleSettings settings;
        TranslationProvider provider(settings);
        // Kept for its address: going back to English must hand out this same object, not merely
        // one with equal texts.
        TranslationsView *first = provider.translations();
        QVERIFY(first);
        QSignalSpy spy(&provider, &TranslationProvider::translationsChanged);
        // Each change is waited for before the next begins, so the reports of two choices cannot
        // merge or overlap.
        for (AppLocale l : std::as_const(choices))
            QCoro::waitFor(settings.setLocale(l));
        QCOMPARE(spy.size(), reports);
        QCOMPARE(provider.translations()->text(u"tray.open"_s), open);
        // last() needs a list that is not empty, so a row has to name at least one locale.
        QCOMPARE(provider.translations()->localeTag(), languageTag(choices.last()));
        if (choices.last() == AppLocale::en)
            QCOMPARE(provider.translations(), first);
    }

    // A binding that reads the texts through the provider is evaluated again on a change.
    void qmlBinding()
    {
        LocaleSettings settings;
        TranslationProvider provider(settings);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The binding depends on the translations property, whose change signal makes it call
        // text() again; a method call alone would give QML nothing to watch.
        component.setData("import QtQml\nQtObject {\n  required property QtObject provider\n"
                          "  property string open: provider.translations.text(\"tray.open\")\n}\n",
                          QUrl());
        // A required property must get its value at creation, so a plain create() would fail.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"provider"_s, QVariant::fromValue(static_cast<QObject *>(&provider))}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("open").toString(), u"Open"_s);
        QCoro::waitFor(settings.setLocale(AppLocale::fi));
        QCOMPARE(object->property("open").toString(), u"Avaa"_s);
    }

    // An engine given a scope but no texts of its own reads them in the scope's locale.
    void singletonFollowsTheScopesLocale()
    {
        LocaleSettings settings;
        ProviderContainer scope({localeSettingsProvider.overrideWithValue(&settings)});
        QQmlEngine engine;
        registerI18nModule(engine);
        // The QML below names no provider, so the scope is its way to these settings and is set
        // before the component is created.
        setProviderScope(engine, &scope);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Varnesk.I18n\n"
                          "QtObject {\n  property string open: I18n.translations.text(\"tray.open\")\n}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("open").toString(), u"Open"_s);
        QCoro::waitFor(settings.setLocale(AppLocale::fi));
        QCOMPARE(object->property("open").toString(), u"Avaa"_s);
    }
};

QTEST_GUILESS_MAIN(TestTranslationProvider)
#include "tst_translationprovider.moc"
