/*
 * Checks how a text key becomes a text: from the locale's own table, from a parent locale or from
 * English, with links followed on the way. Most tests read through of(), which takes its tables
 * from one static LocaleSettings that must have loaded every locale before the first read. chain()
 * instead hands resolveText() small tables made on the spot, and currentLocale() uses settings of
 * its own. The data functions supply one row per case, and those of parameterised() already build
 * the texts that the test then compares.
 */
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "i18n/texttable.h"
#include "i18n/translations.h"
#include "support/applocaletest.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// Test columns keep their values in the meta-type system, so TextKey has to be known there. The
// macro specialises a Qt template and must stand outside any namespace.
Q_DECLARE_METATYPE(varnesk::TextKey)

namespace {

// The keys that every table but the two base ones translates.
const QList<TextKey> sharedKeys = {
    TextKey::appName, TextKey::generalCancel, TextKey::generalClose, TextKey::generalConfirm,
    TextKey::generalCopiedToClipboard, TextKey::generalOpen, TextKey::generalCopy,
    TextKey::generalDelete, TextKey::generalSettings, TextKey::settingsTabTitle,
    TextKey::settingsTabGeneralTitle, TextKey::settingsTabGeneralBrightness,
    TextKey::settingsTabGeneralBrightnessOptionsSystem,
    TextKey::settingsTabGeneralBrightnessOptionsLight,
    TextKey::settingsTabGeneralBrightnessOptionsDark, TextKey::settingsTabGeneralLanguage,
    TextKey::settingsTabGeneralLanguageOptionsSystem, TextKey::settingsTabGeneralMinimizeToTray,
    TextKey::settingsTabReceiveTitle, TextKey::settingsTabReceiveDestination,
    TextKey::settingsTabReceiveDownloads, TextKey::settingsTabReceiveAutoFinish,
    TextKey::settingsTabReceiveSaveToHistory, TextKey::settingsTabNetworkTitle,
    TextKey::settingsTabNetworkAlias, TextKey::settingsTabNetworkPort, TextKey::trayOpen,
    TextKey::trayClose,
};

// Every locale's texts, loaded once for the whole run.
LocaleSettings &loadedSettings()
{
    // Both statics are set up on the first call and kept until the program ends. The order
    // matters: the lambda that fills settings needs it to exist already.
    static LocaleSettings settings;
    static const bool loaded = [] {
        // setLocale() is asynchronous, so each load is waited for before the next starts.
        // Afterwards the current locale is simply the last of allAppLocales(); tests that read
        // through this object must name their locale.
        for (AppLocale l : allAppLocales())
            QCoro::waitFor(settings.setLocale(l));
        return true;
    }();
    Q_UNUSED(loaded);
    return settings;
}

// Dereferences the result without a check, which holds because loadedSettings() has gone through
// allAppLocales() first. The reference stays good for the whole run, since the settings are
// static.
const Translations &of(AppLocale locale)
{
    return *loadedSettings().loadedTranslations(locale);
}

// Relies on the TextKey values running from 0 to textKeyCount - 1 without gaps, since each number
// is cast straight to a key.
QList<TextKey> allKeys()
{
    QList<TextKey> keys;
    for (int i = 0; i < textKeyCount; ++i)
        keys.append(static_cast<TextKey>(i));
    return keys;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Besides a text that is not empty, each key needs the right source: a Chinese text missing
    // from its table could otherwise hide behind the English one. The path check goes both ways,
    // from key to path and back to the same key.
    void baseLocalesHoldEveryKey()
    {
        // A default-constructed Translations is the English one and needs no loading.
        const Translations english;
        const Translations &chinese = of(AppLocale::zhCn);
        for (TextKey key : allKeys()) {
            const QString path = textKeyPath(key).toString();
            QCOMPARE(textKeyFromPath(path), std::optional(key));
            QVERIFY2(!english.text(key).isEmpty(), qPrintable(path));
            QVERIFY2(!chinese.text(key).isEmpty(), qPrintable(path));
            QCOMPARE(english.textSource(key), AppLocale::en);
            QCOMPARE(chinese.textSource(key), AppLocale::zhCn);
        }
        // Fixes the number of keys, so adding or removing one means changing this number as well.
        QCOMPARE(textKeyCount, 189);
    }

    // The table that supplies each key, after following links: the locale's own for the shared
    // keys (mn has no tray.close) and for the English links to them, English for the rest.
    void coverage_data()
    {
        QTest::addColumn<AppLocale>("locale");
        for (AppLocale l : allAppLocales()) {
            // The two base locales are left out because they hold every key themselves, which
            // baseLocalesHoldEveryKey() checks.
            if (l != AppLocale::en && l != AppLocale::zhCn)
                QTest::newRow(qPrintable(languageTag(l))) << l;
        }
    }

    void coverage()
    {
        QFETCH(AppLocale, locale);
        const Translations &tr = of(locale);
        QCOMPARE(tr.locale(), locale);
        // Keys outside sharedKeys whose English entry is a link to a shared key. The link is read
        // again from the locale, so the text comes from there although its table lacks the key.
        const QList<TextKey> links{TextKey::desktopShellCancel, TextKey::mobileShellSettings};
        for (TextKey key : allKeys()) {
            // For de, generalCopy must come from de and generalBack from English. For mn,
            // trayClose is shared but must come from English. For sr-Cyrl a shared key has to come
            // from its own table; a text taken from its parent sr would fail too.
            const bool own = (sharedKeys.contains(key) || links.contains(key))
                && !(locale == AppLocale::mn && key == TextKey::trayClose);
            QVERIFY2(tr.textSource(key) == (own ? locale : AppLocale::en),
                     qPrintable(textKeyPath(key).toString()));
            QVERIFY(!tr.text(key).isEmpty());
        }
        QCOMPARE(tr.text(TextKey::appName), u"Varnesk"_s);
        // A link and its target must read the same in every locale tested here.
        QCOMPARE(tr.text(TextKey::trayOpen), tr.text(TextKey::generalOpen));
        QCOMPARE(tr.text(TextKey::desktopShellCancel), tr.text(TextKey::generalCancel));
        QCOMPARE(tr.text(TextKey::mobileShellSettings), tr.text(TextKey::generalSettings));
    }

    // Texts that must read exactly so.
    void texts_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<TextKey>("key");
        QTest::addColumn<QString>("expected");
        using L = AppLocale;
        using K = TextKey;
        // Names each row after its locale and key, so a failure shows which text is wrong without
        // looking up the row.
        const auto row = [](AppLocale l, TextKey k, const QString &text) {
            QTest::addRow("%s %s", qPrintable(languageTag(l)), qPrintable(textKeyPath(k).toString()))
                << l << k << text;
        };
        row(L::en, K::generalSelectAll, u"Select All"_s);
        row(L::en, K::trayClose, u"Quit Varnesk"_s);
        row(L::zhCn, K::trayClose, u"退出 Varnesk"_s);
        row(L::en, K::trayOpen, u"Open"_s);
        row(L::zhCn, K::trayOpen, u"打开"_s);
        row(L::zhCn, K::desktopShellCancel, u"取消"_s);
        row(L::zhCn, K::mobileShellSettings, u"设置"_s);
        // The name of the English choice stays in English in the Chinese table too.
        row(L::zhCn, K::settingsTabGeneralLanguageOptionsEnglish, u"English"_s);
        row(L::en, K::settingsTabGeneralLanguageOptionsEnglish, u"English"_s);
        row(L::zhCn, K::desktopShellJoinSharedGroup, u"加入设备"_s);
        row(L::zhCn, K::desktopShellJoinDeviceTitle, u"加入设备"_s);
        // Ends in the single ellipsis character, while the downloading text below ends in three
        // full stops. The comparison tells them apart, so neither may be turned into the other.
        row(L::en, K::desktopShellRoomJoinWaitingForApproval,
            u"Waiting for the group owner to approve\u2026"_s);
        row(L::en, K::settingsTabUpdateDownloading, u"Downloading..."_s);
        // The line break is part of the text and has to sit at exactly this place.
        row(L::en, K::chatEmptySubtitle,
            u"Tap + below to send a file\nor type to start the first message"_s);
        row(L::zhCn, K::chatEmptySubtitle, u"点击下方 + 发送文件\n或输入文字，开始第一条消息"_s);
        row(L::de, K::trayOpen, u"Öffnen"_s);
        row(L::de, K::desktopShellCancel, u"Abbrechen"_s);
        row(L::de, K::mobileShellSettings, u"Einstellungen"_s);
        // Not a shared key, so German falls back to English here and in the next two rows.
        row(L::de, K::settingsTabUpdateCheckForUpdates, u"Check for Updates"_s);
        row(L::de, K::notificationsNewMessage, u"New message"_s);
        row(L::de, K::settingsTabNetworkAliasDialogApply, u"Apply"_s);
        row(L::fr, K::desktopShellRoomJoinJoined, u"Joined the shared group"_s);
        row(L::fr, K::desktopShellCancel, u"Annuler"_s);
        row(L::mn, K::trayOpen, u"Нээх"_s);
        // The one shared key that mn lacks; the English text is expected in its place.
        row(L::mn, K::trayClose, u"Quit Varnesk"_s);
        row(L::fi, K::trayOpen, u"Avaa"_s);
        row(L::ml, K::trayOpen, u"തുറക്കുക"_s);
        row(L::ta, K::trayOpen, u"திற"_s);
        row(L::zhHk, K::generalSettings, u"設定"_s);
        row(L::zhHk, K::settingsTabTitle, u"設定"_s);
        // The sr rows are in Latin script and the sr-Cyrl rows in Cyrillic, so a sr-Cyrl text
        // wrongly taken from its parent would show up.
        row(L::sr, K::generalCopy, u"Kopiraj"_s);
        row(L::sr, K::settingsTabNetworkPort, u"Port"_s);
        row(L::sr, K::settingsTabReceiveDownloads, u"(Downloads)"_s);
        row(L::srCyrl, K::generalCopy, u"Копирај"_s);
        row(L::srCyrl, K::settingsTabNetworkPort, u"Порт"_s);
        // Neither sr-Cyrl nor its parent sr supplies this key, so the lookup runs on to English.
        row(L::srCyrl, K::generalBack, u"Back"_s);
        row(L::enIn, K::settingsTabReceiveDestination, u"Destination"_s);
        row(L::enIn, K::settingsTabGeneralMinimizeToTray, u"Quit: Minimize to Tray/Menu Bar"_s);
        row(L::enIn, K::settingsTabReceiveDownloads, u"(Downloads)"_s);
        // Right-to-left texts are stored in logical order, so an editor may draw the app name on
        // the other side of the words than the bytes suggest.
        row(L::ar, K::trayClose, u"أنهِ Varnesk"_s);
        row(L::az, K::trayClose, u"Varnesk-dən çıx"_s);
        row(L::bg, K::trayClose, u"Излезте от Varnesk"_s);
        row(L::bn, K::trayClose, u"Varnesk থেকে বের হোন"_s);
        row(L::ca, K::trayClose, u"Surt del Varnesk"_s);
        row(L::cs, K::trayClose, u"Ukončit Varnesk"_s);
        row(L::da, K::trayClose, u"Afslut Varnesk"_s);
        row(L::de, K::trayClose, u"Varnesk beenden"_s);
        row(L::el, K::trayClose, u"Έξοδος από το Varnesk"_s);
        row(L::et, K::trayClose, u"Sulge Varnesk"_s);
        row(L::eu, K::trayClose, u"Itxi Varnesk"_s);
        row(L::fa, K::trayClose, u"خروج از Varnesk"_s);
        row(L::fi, K::trayClose, u"Lopeta Varnesk"_s);
        row(L::fr, K::trayClose, u"Quitter Varnesk"_s);
        row(L::gl, K::trayClose, u"Saír de Varnesk"_s);
        row(L::gu, K::trayClose, u"Varnesk બંધ કરો"_s);
        row(L::he, K::trayClose, u"צא מ-Varnesk"_s);
        row(L::hi, K::trayClose, u"Varnesk बंद करें"_s);
        // One of two closing texts without the app name; the other is the ml row. A check that
        // each such text contains the name would therefore be wrong.
        row(L::hu, K::trayClose, u"Kilépés"_s);
        row(L::id, K::trayClose, u"Tutup Varnesk"_s);
        row(L::it, K::trayClose, u"Esci da Varnesk"_s);
        row(L::ja, K::trayClose, u"Varneskを終了"_s);
        row(L::km, K::trayClose, u"ចាកចេញពីកម្មវិធី Varnesk"_s);
        row(L::ko, K::trayClose, u"Varnesk 종료하기"_s);
        row(L::ml, K::trayClose, u"ഈ അപ്പ്ലിക്കേഷനിൽ നിന്നും പുറത്തു കടക്കുക"_s);
        row(L::ms, K::trayClose, u"Keluar Varnesk"_s);
        row(L::ne, K::trayClose, u"Varnesk बन्द गर्नुहोस्"_s);
        row(L::nl, K::trayClose, u"Varnesk afsluiten"_s);
        row(L::pl, K::trayClose, u"Zakończ Varnesk"_s);
        row(L::ro, K::trayClose, u"Închide Varnesk"_s);
        row(L::ru, K::trayClose, u"Выйти из Varnesk"_s);
        row(L::si, K::trayClose, u"Varnesk වෙතින් ඉවත් වෙන්න"_s);
        row(L::sk, K::trayClose, u"Ukončiť Varnesk"_s);
        row(L::sl, K::trayClose, u"Zapri Varnesk"_s);
        row(L::sr, K::trayClose, u"Napusti Varnesk"_s);
        row(L::sv, K::trayClose, u"Avsluta Varnesk"_s);
        row(L::ta, K::trayClose, u"Varnesk-ஐ நிறுத்து"_s);
        row(L::th, K::trayClose, u"ออกจากแอป Varnesk"_s);
        row(L::tr, K::trayClose, u"Varnesk'den çık"_s);
        row(L::uk, K::trayClose, u"Вийти з Varnesk"_s);
        row(L::ur, K::trayClose, u"چھوڑو Varnesk"_s);
        row(L::vi, K::trayClose, u"Đóng Varnesk"_s);
        // Reads the same as English, so this row cannot tell an own text from a fallback.
        // coverage() can, because it asks for the source of the text.
        row(L::enIn, K::trayClose, u"Quit Varnesk"_s);
        row(L::esEs, K::trayClose, u"Cerrar Varnesk"_s);
        row(L::filPh, K::trayClose, u"Isara ang Varnesk"_s);
        row(L::ptBr, K::trayClose, u"Sair do Varnesk"_s);
        row(L::ptPt, K::trayClose, u"Fechar o Varnesk"_s);
        row(L::srCyrl, K::trayClose, u"Напусти Varnesk"_s);
        row(L::zhHk, K::trayClose, u"退出 Varnesk"_s);
        row(L::zhTw, K::trayClose, u"退出 Varnesk"_s);
        // From here on come the locales in which the two "System" choices differ, then those in
        // which the two settings titles differ. They match the lists in sameTexts_data(), so a
        // change to one place needs a look at the other.
        row(L::ar, K::settingsTabGeneralBrightnessOptionsSystem, u"نظام"_s);
        row(L::ar, K::settingsTabGeneralLanguageOptionsSystem, u"النظام"_s);
        row(L::et, K::settingsTabGeneralBrightnessOptionsSystem, u"Süsteemi kujundus"_s);
        row(L::et, K::settingsTabGeneralLanguageOptionsSystem, u"Süsteemi keel"_s);
        row(L::ru, K::settingsTabGeneralBrightnessOptionsSystem, u"Системная"_s);
        row(L::ru, K::settingsTabGeneralLanguageOptionsSystem, u"Системный"_s);
        row(L::sk, K::settingsTabGeneralBrightnessOptionsSystem, u"Systémová"_s);
        row(L::sk, K::settingsTabGeneralLanguageOptionsSystem, u"Systémový"_s);
        row(L::sr, K::settingsTabGeneralBrightnessOptionsSystem, u"Sistemska"_s);
        row(L::sr, K::settingsTabGeneralLanguageOptionsSystem, u"Sistemski"_s);
        row(L::ta, K::settingsTabGeneralBrightnessOptionsSystem, u"கணினி தீம்"_s);
        row(L::ta, K::settingsTabGeneralLanguageOptionsSystem, u"கணினி மொழி"_s);
        row(L::tr, K::settingsTabGeneralBrightnessOptionsSystem, u"Sistem teması"_s);
        row(L::tr, K::settingsTabGeneralLanguageOptionsSystem, u"Sistem dili"_s);
        row(L::srCyrl, K::settingsTabGeneralBrightnessOptionsSystem, u"Системска"_s);
        row(L::srCyrl, K::settingsTabGeneralLanguageOptionsSystem, u"Системски"_s);
        row(L::az, K::generalSettings, u"Parametrlər"_s);
        row(L::az, K::settingsTabTitle, u"Tənzimləmələr"_s);
        row(L::eu, K::generalSettings, u"Aukerak"_s);
        row(L::eu, K::settingsTabTitle, u"Ezarpenak"_s);
        row(L::ml, K::generalSettings, u"സജ്ജീകരണങ്ങൾ"_s);
        row(L::ml, K::settingsTabTitle, u"ക്രമീകരണങ്ങൾ"_s);
        row(L::th, K::generalSettings, u"ตั้งค่า"_s);
        row(L::th, K::settingsTabTitle, u"การตั้งค่า"_s);
    }

    void texts()
    {
        QFETCH(AppLocale, locale);
        QFETCH(TextKey, key);
        QFETCH(QString, expected);
        // An exact comparison of the resolved text, whichever table it came from; the source is
        // left to coverage().
        QCOMPARE(of(locale).text(key), expected);
    }

    // The two "System" choices, and the two settings titles, read alike but in the listed locales.
    void sameTexts_data()
    {
        QTest::addColumn<TextKey>("a");
        QTest::addColumn<TextKey>("b");
        QTest::addColumn<QList<AppLocale>>("differ");
        using L = AppLocale;
        // The list must be complete in both directions: a locale that differs but is not listed
        // fails, and so does a listed one that reads alike.
        QTest::newRow("system choices")
            << TextKey::settingsTabGeneralBrightnessOptionsSystem
            << TextKey::settingsTabGeneralLanguageOptionsSystem
            << QList<L>{L::ar, L::et, L::ru, L::sk, L::sr, L::ta, L::tr, L::srCyrl};
        QTest::newRow("settings") << TextKey::generalSettings << TextKey::settingsTabTitle
                                  << QList<L>{L::az, L::eu, L::ml, L::th};
    }

    void sameTexts()
    {
        QFETCH(TextKey, a);
        QFETCH(TextKey, b);
        QFETCH(QList<AppLocale>, differ);
        for (AppLocale l : allAppLocales()) {
            const bool same = of(l).text(a) == of(l).text(b);
            // For de the texts are the same and the locale is not listed, true against false,
            // which passes. For ru they differ and it is listed, false against true, which passes
            // as well. Equal values on both sides mean that the list and the tables disagree.
            QVERIFY2(same != differ.contains(l), qPrintable(languageTag(l)));
        }
    }

    // Values are joined as they are: a "%1" or a "{room}" in a value stays literal.
    void parameterised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The texts are built while the rows are made, so the locales have to be loaded by now;
        // of() sees to that on its first call.
        const Translations &en = of(AppLocale::en);
        const Translations &zh = of(AppLocale::zhCn);
        const Translations &de = of(AppLocale::de);
        QTest::newRow("version, zh") << texts::settingsTabUpdateVersion(zh, u"1.2.3"_s)
                                     << u"版本: 1.2.3"_s;
        // German has no text for this key, so the value is joined into the English one.
        QTest::newRow("version, de falls back")
            << texts::settingsTabUpdateVersion(de, u"1.2.3"_s) << u"Version: 1.2.3"_s;
        // The count arrives as finished text, not as a number, and is put in unchanged.
        QTest::newRow("file count, en") << texts::chatReceiveRequestFileCount(en, u"3"_s)
                                        << u"3 files"_s;
        QTest::newRow("file count, zh") << texts::chatReceiveRequestFileCount(zh, u"3"_s)
                                        << u"共 3 个文件"_s;
        // If values were put in one after another with QString::arg(), a marker brought in by one
        // value could be replaced by the next. Here the alias "%1" and the room "%2 {room}" must
        // both come out untouched, each in its own place.
        QTest::newRow("alias holding %1")
            << texts::notificationsMemberJoinedBody(en, u"%1"_s, u"%2 {room}"_s)
            << u"%1 joined \"%2 {room}\""_s;
        // The markers are swapped against the order of the arguments: the first value, "%2", still
        // belongs to the device and the second, "%1", to the group.
        QTest::newRow("alias holding %1, zh")
            << texts::desktopShellRoomJoinApprovalMessage(zh, u"%2"_s, u"%1"_s)
            << u"设备\u201c%2\u201d申请加入共享群\u201c%1\u201d\u3002"_s;
        QTest::newRow("error with a line break")
            << texts::desktopShellRoomJoinCameraUnavailable(en, u"busy"_s)
            << u"Camera unavailable: busy\nGo back and enter the owner IP manually instead."_s;
        // The leading line break belongs to the text; trimming the result would fail this row.
        QTest::newRow("more files begins with a line break")
            << texts::chatAndMoreFiles(zh, u"4"_s) << u"\n\u2026等 4 个文件"_s;
        // The label has a full-width colon while the one inside the value stays an ASCII colon.
        QTest::newRow("full-width colon") << texts::settingsTabNetworkAliasDialogUpdateFailed(
                                                 zh, u"Bad state: x"_s)
                                          << u"更新设备名称失败：Bad state: x"_s;
        QTest::newRow("member summary") << texts::chatMemberSummary(en, u"2"_s, u"10.0.0.2"_s)
                                        << u"2 devices \u00b7 10.0.0.2"_s;
        // A null value adds nothing and leaves the text around it in place: "Sending ", nothing,
        // then "%".
        QTest::newRow("empty values") << texts::chatSendingPercent(en, QString()) << u"Sending %"_s;
    }

    void parameterised()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Needs no lookup, since the row already holds the finished text.
        QCOMPARE(text, expected);
    }

    void byPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested") << u"settingsTab.general.brightnessOptions.dark"_s << u"深色"_s;
        QTest::newRow("link") << u"tray.open"_s << u"打开"_s;
        // A group is the front part of several paths but no key itself, so it is treated like an
        // unknown path: the path comes back unchanged, with a warning.
        QTest::newRow("group") << u"settingsTab.general"_s << u"settingsTab.general"_s;
        QTest::newRow("unknown") << u"general.nope"_s << u"general.nope"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void byPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Rows that expect their own path back are the ones not found, the empty path among them.
        // The expected warning must be announced before the call, and the test fails if it does
        // not come.
        if (expected == path)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Unknown text key"_s));
        QCOMPARE(of(AppLocale::zhCn).text(path), expected);
    }

    // The lookup order over hand-made tables: the locale, then sr, then English; a link is read
    // again from the locale.
    void chain_data()
    {
        QTest::addColumn<TextKey>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own text") << TextKey::generalOpen << u"own open"_s;
        QTest::newRow("parent text") << TextKey::generalCopy << u"parent copy"_s;
        QTest::newRow("English text") << TextKey::generalCut << u"English cut"_s;
        // Neither the locale nor its parent holds trayOpen. The English entry links to
        // generalOpen, and the search for that starts over at the locale, giving "own open" rather
        // than "English open".
        QTest::newRow("English link to own text") << TextKey::trayOpen << u"own open"_s;
        // The parent holds the link. Its target generalSettings is in neither the locale nor the
        // parent, so the English table supplies it.
        QTest::newRow("parent link to English text") << TextKey::mobileShellSettings
                                                     << u"English settings"_s;
        QTest::newRow("no table holds it") << TextKey::chatLocal << QString();
    }

    void chain()
    {
        QFETCH(TextKey, key);
        QFETCH(QString, expected);
        using K = TextKey;
        // The second key of an entry is where its text is read: the same key means the text stands
        // here, another key makes the entry a link with an empty text.
        static constexpr TextEntry own[] = {{K::generalOpen, K::generalOpen, u"own open"}};
        static constexpr TextEntry parent[] = {
            {K::generalOpen, K::generalOpen, u"parent open"},
            {K::generalCopy, K::generalCopy, u"parent copy"},
            {K::mobileShellSettings, K::generalSettings, {}},
        };
        static constexpr TextEntry english[] = {
            {K::generalOpen, K::generalOpen, u"English open"},
            {K::generalCopy, K::generalCopy, u"English copy"},
            {K::generalCut, K::generalCut, u"English cut"},
            {K::generalSettings, K::generalSettings, u"English settings"},
            {K::trayOpen, K::generalOpen, {}},
        };
        const TextTable tables[] = {
            {AppLocale::srCyrl, AppLocale::sr, own, std::size(own)},
            {AppLocale::sr, AppLocale::en, parent, std::size(parent)},
            {AppLocale::en, std::nullopt, english, std::size(english)},
        };
        // The order of the pointers is the order of the search, from the locale to English.
        const TextTable *chain[] = {&tables[0], &tables[1], &tables[2]};
        const TextEntry *found = resolveText(chain, key);
        // A null result means that no table holds the key; it is turned into an empty string so
        // that it can be compared with the row.
        QCOMPARE(found ? found->text.toString() : QString(), expected);
    }

    void rootTypes()
    {
        const std::unique_ptr<Translations> cyrillic = buildTranslations(AppLocale::srCyrl);
        QVERIFY(dynamic_cast<TranslationsSrCyrl *>(cyrillic.get()));
        // The class for sr-Cyrl also has to be a kind of TranslationsSr, which mirrors the parent
        // given by parentLocale(). The check on zh-TW below shows that this does not hold for just
        // any locale.
        QVERIFY(dynamic_cast<TranslationsSr *>(cyrillic.get()));
        QCOMPARE(cyrillic->meta().locale, AppLocale::srCyrl);
        QCOMPARE(parentLocale(AppLocale::srCyrl), std::optional(AppLocale::sr));
        const std::unique_ptr<Translations> taiwan = buildTranslations(AppLocale::zhTw);
        QVERIFY(dynamic_cast<TranslationsZhTw *>(taiwan.get()));
        QVERIFY(!dynamic_cast<TranslationsSr *>(taiwan.get()));
        QCOMPARE(buildTranslations(AppLocale::en)->locale(), AppLocale::en);
    }

    // Links follow the current locale of the settings they are read through.
    void currentLocale_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("cancel");
        // Both keys are links in the English table, so the texts show that the targets are read
        // from the current locale and not from English.
        QTest::newRow("mn") << AppLocale::mn << u"Нээх"_s << u"Цуцлах"_s;
        QTest::newRow("de") << AppLocale::de << u"Öffnen"_s << u"Abbrechen"_s;
        QTest::newRow("en") << AppLocale::en << u"Open"_s << u"Cancel"_s;
    }

    void currentLocale()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, open);
        QFETCH(QString, cancel);
        // Settings of its own keep the change of locale away from the shared object, and no other
        // locale has been selected here before the read.
        LocaleSettings settings;
        QCoro::waitFor(settings.setLocale(locale));
        QCOMPARE(settings.translations().text(TextKey::trayOpen), open);
        QCOMPARE(settings.translations().text(TextKey::desktopShellCancel), cancel);
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
