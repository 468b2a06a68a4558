/*
 * Declares the model that the settings view binds to and the value type that carries its fixed
 * texts. Getters compute their answer on read from a few members, and properties with a common
 * source share one notify signal, so a member has to change before its signal is sent. The engine
 * creates the object, assigns properties such as closable and canPop, and then calls
 * componentComplete, which starts the listening. Scope, presenter, toasts and locale are held
 * without ownership; the default folder picker is a member.
 */
#pragma once

#include "desktop/update/updaterules.h"
#include "features/settings/folderpicker.h"
#include "features/settings/settingsrules.h"
#include "models/state/settingsstate.h"

#include <QObject>
#include "widgets/toastcenter.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace varnesk {

// Forward declarations suffice here because these types appear as pointers and references; the
// source file includes what it needs to use them.
class IDialogPresenter;
class LocaleSettings;
class ProviderContainer;

class Translations;

// The settings page's fixed texts: its header, section titles and the names of its rows.
struct SettingsTexts
{
    // A gadget rather than a QObject: QML gets the texts as one value, and a language change
    // replaces that value. The properties can therefore be constant, with textsChanged telling the
    // view to read the whole again.
    Q_GADGET
    QML_VALUE_TYPE(settingsTexts)
    Q_PROPERTY(QString back MEMBER back CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString close MEMBER close CONSTANT)
    Q_PROPERTY(QString generalTitle MEMBER generalTitle CONSTANT)
    Q_PROPERTY(QString networkAlias MEMBER networkAlias CONSTANT)
    Q_PROPERTY(QString brightness MEMBER brightness CONSTANT)
    Q_PROPERTY(QString language MEMBER language CONSTANT)
    Q_PROPERTY(QString notifications MEMBER notifications CONSTANT)
    Q_PROPERTY(QString minimizeToTray MEMBER minimizeToTray CONSTANT)
    Q_PROPERTY(QString receiveTitle MEMBER receiveTitle CONSTANT)
    Q_PROPERTY(QString confirmPolicy MEMBER confirmPolicy CONSTANT)
    Q_PROPERTY(QString destination MEMBER destination CONSTANT)
    Q_PROPERTY(QString autoFinish MEMBER autoFinish CONSTANT)
    Q_PROPERTY(QString saveToHistory MEMBER saveToHistory CONSTANT)
    Q_PROPERTY(QString networkTitle MEMBER networkTitle CONSTANT)
    Q_PROPERTY(QString networkPort MEMBER networkPort CONSTANT)
    Q_PROPERTY(QString httpsEncryption MEMBER httpsEncryption CONSTANT)
    Q_PROPERTY(QString checkForUpdates MEMBER checkForUpdates CONSTANT)

public:
    // The order of these members fixes the order of the initializers in from.
    QString back;
    QString title;
    QString close;
    QString generalTitle;
    QString networkAlias;
    QString brightness;
    QString language;
    QString notifications;
    QString minimizeToTray;
    QString receiveTitle;
    QString confirmPolicy;
    QString destination;
    QString autoFinish;
    QString saveToHistory;
    QString networkTitle;
    QString networkPort;
    QString httpsEncryption;
    QString checkForUpdates;

    bool operator==(const SettingsTexts &) const = default;
    // Looks the texts up once and keeps plain strings, so the result does not follow a later
    // language change; call it again for that.
    static SettingsTexts from(const Translations &texts);
};

// The settings page: the stored settings it shows and changes, the three switches that only
// the page keeps (on at every open, since each open makes a new view-model), the version and the
// manual update check. Everything stored goes through the settings notifier.
class SettingsViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool closable READ closable WRITE setClosable NOTIFY headerChanged)
    Q_PROPERTY(bool canPop READ canPop WRITE setCanPop NOTIFY headerChanged)
    Q_PROPERTY(bool showClose READ showClose NOTIFY headerChanged)
    Q_PROPERTY(bool showBack READ showBack NOTIFY headerChanged)
    Q_PROPERTY(bool topInset READ topInset NOTIFY headerChanged)
    Q_PROPERTY(bool leadingGap READ leadingGap NOTIFY headerChanged)
    Q_PROPERTY(varnesk::SettingsTexts texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QString alias READ alias NOTIFY settingsChanged)
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY settingsChanged)
    Q_PROPERTY(QStringList themeOptions READ themeOptions NOTIFY textsChanged)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY languageChanged)
    Q_PROPERTY(QString languageText READ languageText NOTIFY languageChanged)
    Q_PROPERTY(QStringList languageOptions READ languageOptions NOTIFY textsChanged)
    Q_PROPERTY(bool messageNotifications READ messageNotifications NOTIFY settingsChanged)
    Q_PROPERTY(bool minimizeToTray READ minimizeToTray NOTIFY settingsChanged)
    Q_PROPERTY(int policyIndex READ policyIndex NOTIFY settingsChanged)
    Q_PROPERTY(QStringList policyOptions READ policyOptions NOTIFY textsChanged)
    Q_PROPERTY(QString policyHint READ policyHint NOTIFY settingsChanged)
    Q_PROPERTY(QString destinationLabel READ destinationLabel NOTIFY settingsChanged)
    Q_PROPERTY(bool autoFinish READ autoFinish WRITE setAutoFinish NOTIFY localFlagsChanged)
    Q_PROPERTY(bool saveToHistory READ saveToHistory WRITE setSaveToHistory NOTIFY localFlagsChanged)
    Q_PROPERTY(bool httpsEncryption READ httpsEncryption WRITE setHttpsEncryption NOTIFY localFlagsChanged)
    Q_PROPERTY(QString port READ port CONSTANT)
    Q_PROPERTY(bool checking READ checking NOTIFY updateStateChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY versionChanged)
    Q_PROPERTY(QString chevronGlyph READ chevronGlyph CONSTANT)
    Q_PROPERTY(QString updateGlyph READ updateGlyph CONSTANT)
    Q_PROPERTY(QString backGlyph READ backGlyph CONSTANT)
    Q_PROPERTY(QString closeGlyph READ closeGlyph CONSTANT)

public:
    using VersionSource = std::function<QCoro::Task<AppVersion>()>;

    explicit SettingsViewModel(QObject *parent = nullptr);
    ~SettingsViewModel() override;

    // Tests may set these before the view completes; by default the engine's and the platform's.
    void setScope(ProviderContainer *scope) { m_scope = scope; }
    // Not owned. When left null, componentComplete looks one up from this object.
    void setPresenter(IDialogPresenter *presenter) { m_presenter = presenter; }
    void setToasts(ToastCenter *toasts) { m_toasts = toasts; }
    // Replaces the built-in picker and takes no ownership, so the picker must live as long as a
    // folder may be asked for. With null, choosing a folder does nothing.
    void setFolderPicker(IFolderPicker *picker) { m_picker = picker; }
    // Has an effect only before componentComplete, which calls the source once.
    void setVersionSource(VersionSource source) { m_versionSource = std::move(source); }
    // With a locale set, componentComplete does not read one from the scope, but still connects to
    // its changes.
    void setLocale(LocaleSettings *locale) { m_locale = locale; }
    // Empty because the properties are not assigned yet at this stage; the setup waits for
    // componentComplete.
    void classBegin() override {}
    // Called by the QML engine once the initial properties are set. Code that creates this object
    // in C++ must call it too, or the page keeps its default values. A second call would connect
    // and listen again.
    void componentComplete() override;

    bool closable() const { return m_closable; }
    void setClosable(bool value);
    bool canPop() const { return m_canPop; }
    void setCanPop(bool value);
    // Worked out from closable and canPop on each read, so the four header properties agree with
    // each other. This is why they and both inputs share headerChanged.
    SettingsHeader header() const { return settingsHeader(m_closable, m_canPop); }
    bool showClose() const { return header().closeButton; }
    bool showBack() const { return header().backButton; }
    bool topInset() const { return header().topInset; }
    bool leadingGap() const { return header().leadingGap; }
    // Builds a new set on each read, in the language current at that moment.
    SettingsTexts texts() const { return SettingsTexts::from(translations()); }

    QString alias() const { return m_settings.alias; }
    // The enum's number is the index into themeOptions, so the two must keep the same order.
    int themeIndex() const { return int(m_settings.theme); }
    QStringList themeOptions() const;
    int languageIndex() const;
    QString languageText() const;
    QStringList languageOptions() const;
    bool messageNotifications() const { return m_settings.messageNotifications; }
    bool minimizeToTray() const { return m_settings.minimizeToTray; }
    // The enum's number is the index into policyOptions.
    int policyIndex() const { return int(m_settings.receiveConfirmPolicy); }
    QStringList policyOptions() const;
    QString policyHint() const;
    QString destinationLabel() const;
    bool autoFinish() const { return m_autoFinish; }
    void setAutoFinish(bool value);
    bool saveToHistory() const { return m_saveToHistory; }
    void setSaveToHistory(bool value);
    bool httpsEncryption() const { return m_https; }
    void setHttpsEncryption(bool value);
    // Shown whatever port is stored or bound.
    QString port() const { return QStringLiteral("53317"); }
    // True from the moment the update listener sees a running check, whoever started it, since the
    // status comes from the shared provider.
    bool checking() const { return m_updateStatus == UpdateStatus::checking; }
    QString footerText() const { return QStringLiteral("Varnesk v") + versionLabel(m_version); }
    QString chevronGlyph() const;
    QString updateGlyph() const;
    QString backGlyph() const;
    QString closeGlyph() const;

    Q_INVOKABLE void editAlias();
    Q_INVOKABLE void chooseTheme(int index);
    Q_INVOKABLE void chooseLanguage(int index);
    Q_INVOKABLE void setNotifications(bool value);
    Q_INVOKABLE void setTrayOnClose(bool value);
    Q_INVOKABLE void choosePolicy(int index);
    Q_INVOKABLE void pickDownloadDirectory();
    Q_INVOKABLE void checkUpdate();

    // The awaitable forms of pickDownloadDirectory and checkUpdate, which run them detached.
    QCoro::Task<void> pickDownloadDirectoryFlow();
    QCoro::Task<void> checkUpdateFlow();

Q_SIGNALS:
    void headerChanged();
    // Sent for a new settings state and also for a language change, because some properties it
    // covers are translated.
    void settingsChanged();
    // Sent when the stored choice changes and when the language in use does: the first can move
    // the index, the second changes the text shown for System.
    void languageChanged();
    void textsChanged();
    // One signal for the three page-only switches; a change to one makes the view read them all
    // again.
    void localFlagsChanged();
    void updateStateChanged();
    void versionChanged();
    // A newer release was found: the view shows the update dialog.
    void updateDialogRequested();

private:
    QCoro::Task<void> loadVersion();
    const Translations &translations() const;

    ProviderContainer *m_scope = nullptr;
    IDialogPresenter *m_presenter = nullptr;
    // A QPointer, so it turns null if the toast center is destroyed while an update check is still
    // waiting.
    QPointer<ToastCenter> m_toasts;
    FolderPicker m_folderPicker;
    // Points into this object by default, which holds because a QObject is not copied or moved.
    // The folder flow always goes through this pointer, so a replacement takes full effect.
    IFolderPicker *m_picker = &m_folderPicker;
    LocaleSettings *m_locale = nullptr;
    VersionSource m_versionSource;
    bool m_closable = false;
    bool m_canPop = false;
    // Holds the type's defaults until the settings listener first delivers a state, and for good
    // when there is no scope.
    SettingsState m_settings;
    // Empty means that the system's language is followed.
    std::optional<AppLocale> m_storedLocale;
    // Just the status is kept, for checking and for noticing a change; the update flow reads the
    // rest from the provider when it needs it.
    UpdateStatus m_updateStatus = UpdateStatus::idle;
    // Empty until loadVersion has finished, and it stays empty if the page is gone by then.
    std::optional<AppVersion> m_version;
    bool m_autoFinish = true;
    bool m_saveToHistory = true;
    bool m_https = true;
};

} // namespace varnesk
