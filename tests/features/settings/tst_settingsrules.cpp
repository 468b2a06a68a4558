/*
 * Tables of inputs and expected results pin down the pure rules behind the settings screen. Each
 * slot ending in _data fills rows, and the slot of the same name without that ending runs once per
 * row, fetching cells by column name. The texts are compared against real translations, English
 * throughout and Chinese for the policy hints.
 */
#include "features/settings/settingsrules.h"
#include "i18n/translations.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// A cell must be streamed with exactly its column's type, so the rows below spell out
// std::optional<...> even for a plain value.
Q_DECLARE_METATYPE(std::optional<AppLocale>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestSettingsRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<Translations> m_en = buildTranslations(AppLocale::en);
    std::unique_ptr<Translations> m_zh = buildTranslations(AppLocale::zhCn);

private Q_SLOTS:
    // The first two columns are inputs, the other four the expected header. A back button appears
    // only without onClose and with something to pop; inset follows it and gap is its opposite.
    void header_data()
    {
        QTest::addColumn<bool>("onClose");
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("inset");
        QTest::addColumn<bool>("gap");
        QTest::newRow("desktop shell") << true << false << true << false << false << true;
        QTest::newRow("close wins over pop") << true << true << true << false << false << true;
        QTest::newRow("pushed") << false << true << false << true << true << false;
        QTest::newRow("nothing to pop") << false << false << false << false << false << true;
    }
    void header()
    {
        QFETCH(bool, onClose);
        QFETCH(bool, canPop);
        QFETCH(bool, close);
        QFETCH(bool, back);
        QFETCH(bool, inset);
        QFETCH(bool, gap);
        // The braces fill the struct by position, so the four bools must keep this order: a swap
        // would still compile.
        QCOMPARE(settingsHeader(onClose, canPop), (SettingsHeader{close, back, inset, gap}));
    }

    void policyHint_data()
    {
        // The policy travels as an int and is cast back when the row is run.
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("all") << int(ReceiveConfirmPolicy::autoSaveAll)
                             << u"Save every file directly to the download folder"_s
                             << u"所有文件直接保存到下载目录"_s;
        QTest::newRow("within limit") << int(ReceiveConfirmPolicy::autoSaveWithinLimit)
                                      << u"Auto-save under 150 MB; larger files need confirmation"_s
                                      << u"150MB 以内直接保存，超出需手动确认"_s;
        QTest::newRow("always") << int(ReceiveConfirmPolicy::alwaysConfirm)
                                << u"Show a confirmation dialog for every transfer"_s << u"每次接收都弹出确认框"_s;
    }
    void policyHint()
    {
        QFETCH(int, policy);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        QCOMPARE(receivePolicyHint(*m_en, ReceiveConfirmPolicy(policy)), en);
        QCOMPARE(receivePolicyHint(*m_zh, ReceiveConfirmPolicy(policy)), zh);
    }

    void destination_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << std::optional<QString>() << u"(Downloads)"_s;
        // An optional holding an empty string is not an empty optional, yet both must show the
        // default label.
        QTest::newRow("empty") << std::optional<QString>(QString()) << u"(Downloads)"_s;
        QTest::newRow("folder") << std::optional<QString>(u"/home/u/In"_s) << u"/home/u/In"_s;
    }
    void destination()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, label);
        QCOMPARE(destinationLabel(*m_en, stored), label);
    }

    void language_data()
    {
        QTest::addColumn<std::optional<AppLocale>>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("system") << std::optional<AppLocale>() << 0 << u"System"_s;
        QTest::newRow("english") << std::optional<AppLocale>(AppLocale::en) << 1 << u"English"_s;
        QTest::newRow("chinese") << std::optional<AppLocale>(AppLocale::zhCn) << 2 << u"Simplified Chinese"_s;
        // A stored locale outside the offered choices selects no entry, hence -1, and shows its
        // bare tag.
        QTest::newRow("german: its tag, nothing checked") << std::optional<AppLocale>(AppLocale::de) << -1 << u"de"_s;
        QTest::newRow("zh-TW") << std::optional<AppLocale>(AppLocale::zhTw) << -1 << languageTag(AppLocale::zhTw);
    }
    void language()
    {
        QFETCH(std::optional<AppLocale>, stored);
        QFETCH(int, index);
        QFETCH(QString, text);
        QCOMPARE(languageField(*m_en, stored), (LanguageField{index, text}));
    }

    void languageChoices()
    {
        // The outer optional says whether the index is a choice at all, the inner one which locale
        // it stores. Index 0 is a valid choice with an empty inner value, so it must differ from a
        // refused index.
        QCOMPARE(languageChoice(0), std::optional<std::optional<AppLocale>>(std::optional<AppLocale>()));
        QCOMPARE(languageChoice(1), std::optional<std::optional<AppLocale>>(AppLocale::en));
        QCOMPARE(languageChoice(2), std::optional<std::optional<AppLocale>>(AppLocale::zhCn));
        // These test the outer optional: -1 is what languageField gives for an unlisted locale, 3
        // is one past the last choice.
        QVERIFY(!languageChoice(-1));
        QVERIFY(!languageChoice(3));
    }

    void version()
    {
        // Without version data the label is empty, with no stray plus sign.
        QCOMPARE(versionLabel(std::nullopt), QString());
        QCOMPARE(versionLabel(AppVersion{u"1.2.0"_s, u"15"_s}), u"1.2.0+15"_s);
    }
};

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"
