/*
 * Pins down the locale registry and the rules that turn a language tag into one of its entries.
 * The tables feed tags to the parser and compare the chosen locale, while a generated table sends
 * every registered locale through its own tag and back. Parent links, which lead from a locale to
 * a more general one, are checked apart from parsing. The cases share no state, so they can run in
 * any order.
 */
#include "i18n/applocale.h"

#include "support/applocaletest.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestAppLocale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registry()
    {
        const QList<AppLocale> &all = allAppLocales();
        QCOMPARE(all.size(), 53);
        QCOMPARE(all.first(), AppLocale::en);
        // Positions are part of the check, so inserting or reordering locales means updating these
        // indexes along with the two sizes.
        QCOMPARE(all[44], AppLocale::enIn);
        QCOMPARE(all.last(), AppLocale::zhTw);
        QCOMPARE(appLocaleText(AppLocale::zhCn), u"AppLocale.zhCn"_s);
        QCOMPARE(AppLocaleUtils::supportedLocales().size(), 53);
        QCOMPARE(AppLocaleUtils::supportedLocales()[49].script(), QLocale::CyrillicScript);
    }

    void ownTagParsesBack_data()
    {
        QTest::addColumn<AppLocale>("locale");
        // Rows come from the registry itself, so a new locale is covered without editing this
        // table.
        for (AppLocale l : allAppLocales())
            QTest::newRow(qPrintable(languageTag(l))) << l;
    }

    void ownTagParsesBack()
    {
        QFETCH(AppLocale, locale);
        QCOMPARE(AppLocaleUtils::parse(languageTag(locale)), locale);
    }

    void tags_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("tag");
        QTest::newRow("en") << AppLocale::en << u"en"_s;
        QTest::newRow("vi") << AppLocale::vi << u"vi"_s;
        QTest::newRow("enIn") << AppLocale::enIn << u"en-IN"_s;
        QTest::newRow("filPh") << AppLocale::filPh << u"fil-PH"_s;
        QTest::newRow("srCyrl") << AppLocale::srCyrl << u"sr-Cyrl"_s;
        QTest::newRow("zhCn") << AppLocale::zhCn << u"zh-CN"_s;
        QTest::newRow("zhTw") << AppLocale::zhTw << u"zh-TW"_s;
    }

    void tags()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, tag);
        QCOMPARE(languageTag(locale), tag);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<AppLocale>("expected");
        QTest::newRow("zh-CN") << u"zh-CN"_s << AppLocale::zhCn;
        QTest::newRow("zh_CN") << u"zh_CN"_s << AppLocale::zhCn;
        // A bare language picks one regional variant: zh gives zhCn, and further down pt gives
        // ptBr and es gives esEs.
        QTest::newRow("zh") << u"zh"_s << AppLocale::zhCn;
        QTest::newRow("zh-Hant-TW") << u"zh-Hant-TW"_s << AppLocale::zhTw;
        QTest::newRow("zh-Hans-SG") << u"zh-Hans-SG"_s << AppLocale::zhCn;
        QTest::newRow("sr") << u"sr"_s << AppLocale::sr;
        QTest::newRow("sr-Cyrl") << u"sr-Cyrl"_s << AppLocale::srCyrl;
        // Script case is forgiven here, unlike the case of the language and region in the rows
        // near the end.
        QTest::newRow("sr-cyrl") << u"sr-cyrl"_s << AppLocale::srCyrl;
        QTest::newRow("sr-Latn") << u"sr-Latn"_s << AppLocale::sr;
        QTest::newRow("pt") << u"pt"_s << AppLocale::ptBr;
        QTest::newRow("pt-PT") << u"pt-PT"_s << AppLocale::ptPt;
        QTest::newRow("es") << u"es"_s << AppLocale::esEs;
        // A region without its own entry falls back to the language's variant, so es-MX and es-419
        // both end at esEs.
        QTest::newRow("es-MX") << u"es-MX"_s << AppLocale::esEs;
        QTest::newRow("es-419") << u"es-419"_s << AppLocale::esEs;
        QTest::newRow("en-US") << u"en-US"_s << AppLocale::en;
        QTest::newRow("en-IN") << u"en-IN"_s << AppLocale::enIn;
        QTest::newRow("de-CH") << u"de-CH"_s << AppLocale::de;
        QTest::newRow("ca-ES") << u"ca-ES"_s << AppLocale::ca;
        QTest::newRow("fil") << u"fil"_s << AppLocale::filPh;
        // With an unknown language the region decides: xx-CN gives zhCn. A region that helps no
        // further, or no region, ends at English.
        QTest::newRow("unknown, CN") << u"xx-CN"_s << AppLocale::zhCn;
        QTest::newRow("unknown, PH") << u"xx-PH"_s << AppLocale::filPh;
        QTest::newRow("unknown, US") << u"xx-US"_s << AppLocale::en;
        QTest::newRow("unknown alone") << u"xx"_s << AppLocale::en;
        QTest::newRow("upper-case language") << u"EN"_s << AppLocale::en;
        // An upper-case language rejects the whole tag. The region is not tried either, or CN
        // would give zhCn as it does for xx-CN.
        QTest::newRow("upper-case zh") << u"ZH-CN"_s << AppLocale::en;
        QTest::newRow("empty") << QString() << AppLocale::en;
        // A malformed region does not fall back to the language: zh alone would give zhCn, yet the
        // result is English.
        QTest::newRow("lower-case region") << u"zh-cn"_s << AppLocale::en;
        QTest::newRow("four-letter language") << u"deut"_s << AppLocale::en;
        QTest::newRow("trailing separator") << u"de-"_s << AppLocale::en;
        QTest::newRow("too many parts") << u"zh-Hant-TW-x"_s << AppLocale::en;
        // The parser does not strip a codeset, so a POSIX name has to be converted to a tag first;
        // otherwise German is lost and English comes out.
        QTest::newRow("posix codeset") << u"de_DE.UTF-8"_s << AppLocale::en;
    }

    void parse()
    {
        QFETCH(QString, tag);
        QFETCH(AppLocale, expected);
        QCOMPARE(AppLocaleUtils::parse(tag), expected);
    }

    void parents_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<std::optional<AppLocale>>("parent");
        // English is the root of the chain and has no parent.
        QTest::newRow("en") << AppLocale::en << std::optional<AppLocale>();
        QTest::newRow("sr") << AppLocale::sr << std::optional(AppLocale::en);
        // Parents form a chain: srCyrl leads to sr, sr to en, and en to nothing.
        QTest::newRow("srCyrl") << AppLocale::srCyrl << std::optional(AppLocale::sr);
        // The parent is English, not another Chinese variant, although the language is shared.
        QTest::newRow("zhHk") << AppLocale::zhHk << std::optional(AppLocale::en);
    }

    void parents()
    {
        QFETCH(AppLocale, locale);
        QFETCH(std::optional<AppLocale>, parent);
        QCOMPARE(parentLocale(locale), parent);
    }
};

QTEST_GUILESS_MAIN(TestAppLocale)
#include "tst_applocale.moc"
