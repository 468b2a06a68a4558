/*
 * Follows the device's language from POSIX environment variables to one supported locale. One
 * table checks how a single POSIX name becomes a language tag, another how an ordered list of tags
 * resolves to a locale. The last sets the variables for real and checks which tags are collected
 * and in what order. That case depends on a scoped guard, because the environment is shared by the
 * whole process.
 */
#include "i18n/devicelocale.h"

#include "support/applocaletest.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Sets the locale variables for one case and puts the old values back afterwards.
class LocaleEnv
{
public:
    // Variables missing from values are unset, not left alone, so the language of the machine
    // running the test cannot leak into a case.
    LocaleEnv(const QMap<QByteArray, QByteArray> &values)
    {
        for (const char *name : names) {
            // Records a value only when the variable exists, so the destructor can tell an empty
            // variable, which it sets again, from an absent one, which it unsets.
            if (qEnvironmentVariableIsSet(name))
                m_saved.insert(name, qgetenv(name));
            if (values.contains(name))
                qputenv(name, values.value(name));
            else
                qunsetenv(name);
        }
    }
    ~LocaleEnv()
    {
        for (const char *name : names) {
            if (m_saved.contains(name))
                qputenv(name, m_saved.value(name));
            else
                qunsetenv(name);
        }
    }

private:
    // The constructor and destructor both walk this list, so a name added here is saved, cleared
    // and restored together.
    static constexpr const char *names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    QMap<QByteArray, QByteArray> m_saved;
};

} // namespace

class TestDeviceLocale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void posixTag_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tag");
        QTest::newRow("codeset") << u"de_DE.UTF-8"_s << u"de-DE"_s;
        // The modifier turns into a script and moves between language and region: sr_RS@latin
        // becomes sr-Latn-RS. A modifier that names no script, such as euro below, is dropped.
        QTest::newRow("latin") << u"sr_RS@latin"_s << u"sr-Latn-RS"_s;
        QTest::newRow("cyrillic, codeset") << u"sr_RS.UTF-8@cyrillic"_s << u"sr-Cyrl-RS"_s;
        QTest::newRow("other modifier") << u"de_DE@euro"_s << u"de-DE"_s;
        QTest::newRow("language only") << u"fr"_s << u"fr"_s;
        // C and POSIX name no language, so they give an empty tag, with or without a codeset.
        QTest::newRow("C") << u"C"_s << QString();
        QTest::newRow("C.UTF-8") << u"C.UTF-8"_s << QString();
        QTest::newRow("POSIX") << u"POSIX"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void posixTag()
    {
        QFETCH(QString, name);
        QFETCH(QString, tag);
        QCOMPARE(posixLocaleTag(name), tag);
    }

    void resolve_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<AppLocale>("expected");
        QTest::newRow("fr-CA, en-US") << QStringList{u"fr-CA"_s, u"en-US"_s} << AppLocale::fr;
        // Order beats exactness: en-GB has to settle for en, yet it wins over the exact match
        // zh-CN that follows.
        QTest::newRow("en-GB, zh-CN") << QStringList{u"en-GB"_s, u"zh-CN"_s} << AppLocale::en;
        // A tag that matches neither by language nor by region is passed over rather than answered
        // with English, so the next preference gets its turn.
        QTest::newRow("unknown, de-DE") << QStringList{u"xx-YY"_s, u"de-DE"_s} << AppLocale::de;
        QTest::newRow("malformed, ja") << QStringList{u"??"_s, u"ja"_s} << AppLocale::ja;
        QTest::newRow("en_IN") << QStringList{u"en_IN"_s} << AppLocale::enIn;
        QTest::newRow("empty") << QStringList() << AppLocale::en;
    }

    void resolve()
    {
        QFETCH(QStringList, tags);
        QFETCH(AppLocale, expected);
        QCOMPARE(resolveDeviceLocale(tags), expected);
    }

    void environment_data()
    {
        QTest::addColumn<QMap<QByteArray, QByteArray>>("variables");
        QTest::addColumn<QStringList>("tags");
        // LANGUAGE holds a colon-separated list, so it yields two tags here before LANG adds a
        // third.
        QTest::newRow("LANGUAGE first")
            << QMap<QByteArray, QByteArray>{{"LANGUAGE", "pt_BR:fr"}, {"LANG", "de_DE.UTF-8"}}
            << QStringList{u"pt-BR"_s, u"fr"_s, u"de-DE"_s};
        // Expected order is LC_ALL, LC_MESSAGES, LANG. The map sorts its keys differently, with
        // LANG first, so the result cannot come from the order in which they were set.
        QTest::newRow("order of the variables")
            << QMap<QByteArray, QByteArray>{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "sv_SE"},
                                            {"LC_ALL", "nl_NL"}}
            << QStringList{u"nl-NL"_s, u"sv-SE"_s, u"de-DE"_s};
        QTest::newRow("C skipped")
            << QMap<QByteArray, QByteArray>{{"LC_ALL", "C"}, {"LANG", "sr_RS@latin"}}
            << QStringList{u"sr-Latn-RS"_s};
        QTest::newRow("nothing set") << QMap<QByteArray, QByteArray>() << QStringList();
    }

    void environment()
    {
        using Variables = QMap<QByteArray, QByteArray>;
        QFETCH(Variables, variables);
        QFETCH(QStringList, tags);
        // Must be built before deviceLocaleTags() is called and outlive it. A failed QCOMPARE
        // returns early, and the destructor still restores the variables.
        const LocaleEnv env(variables);
        QCOMPARE(deviceLocaleTags(), tags);
    }
};

QTEST_GUILESS_MAIN(TestDeviceLocale)
#include "tst_devicelocale.moc"
