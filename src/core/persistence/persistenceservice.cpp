/*
 * Gives the application's settings typed getters and setters over a key-value store, and looks
 * after the device's stored identity. initialize() builds the service and runs prepare(), which
 * fills in what must exist, such as the alias, the show token and the identity, before anyone gets
 * the service. After that the getters read the store directly and supply defaults without saving
 * them, while the setters are tasks that write to it. The private key is stored in protected form
 * and opened again by getSecurityContext().
 */
#include "core/persistence/persistenceservice.h"

#include "core/persistence/jsonpreferencesstore.h"
#include "core/security/securitycontext.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "framework/text.h"
#include "i18n/localesettings.h"
#include "platform/dataprotection.h"
#include "platform/osname.h"

#include <QRandomGenerator>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("PersistenceService");

// These names are what is found in the store: changing one makes the value saved under the old
// name unreachable.
constexpr std::string_view kVersion = "tv_version";
constexpr std::string_view kLocale = "tv_locale";
constexpr std::string_view kShowToken = "tv_show_token";
constexpr std::string_view kAlias = "tv_alias";
constexpr std::string_view kTheme = "tv_theme";
constexpr std::string_view kColor = "tv_color";
constexpr std::string_view kPort = "tv_port";
constexpr std::string_view kNetworkWhitelist = "tv_network_whitelist";
constexpr std::string_view kNetworkBlacklist = "tv_network_blacklist";
constexpr std::string_view kMulticastGroup = "tv_multicast_group";
constexpr std::string_view kDestination = "tv_destination";
constexpr std::string_view kSaveToGallery = "tv_save_to_gallery";
constexpr std::string_view kSaveToHistory = "tv_save_to_history";
constexpr std::string_view kQuickSave = "tv_quick_save";
constexpr std::string_view kQuickSaveFromFavorites = "tv_quick_save_from_favorites";
constexpr std::string_view kReceiveConfirmPolicy = "tv_receive_confirm_policy";
constexpr std::string_view kReceivePin = "tv_receive_pin";
constexpr std::string_view kAutoFinish = "tv_auto_finish";
constexpr std::string_view kMinimizeToTray = "tv_minimize_to_tray";
constexpr std::string_view kMessageNotifications = "tv_message_notifications";
constexpr std::string_view kHttps = "tv_https";
constexpr std::string_view kSendMode = "tv_send_mode";
constexpr std::string_view kEnableAnimations = "tv_enable_animations";
constexpr std::string_view kDeviceType = "tv_device_type";
constexpr std::string_view kDeviceModel = "tv_device_model";
constexpr std::string_view kShareViaLinkAutoAccept = "tv_share_via_link_auto_accept";
constexpr std::string_view kTimeout = "tv_timeout";
constexpr std::string_view kAdvancedSettings = "tv_advanced_settings";
constexpr std::string_view kSecurityContext = "tv_security_context";
// Takes the text of a damaged identity. There is one slot, so a later damaged identity replaces
// the earlier one.
constexpr std::string_view kSecurityContextBackup = "tv_security_context_backup";
constexpr std::string_view kFavorites = "tv_favorites";

// Raising this makes prepare() run its upgrade step once for each store that holds a lower number.
constexpr qint64 kSchemaVersion = 3;

// The size is spelled out, so change it along with the words: with fewer words than the size, the
// rest would be empty names. 30 adjectives and 30 animals give 900 aliases, so two devices can get
// the same one.
const std::array<QStringView, 30> kAdjectives = {
    u"Adorable", u"Brave", u"Calm", u"Charming", u"Cheerful", u"Clever", u"Cool", u"Curious",
    u"Dazzling", u"Eager", u"Elegant", u"Fancy", u"Fearless", u"Friendly", u"Funny", u"Gentle",
    u"Glad", u"Happy", u"Jolly", u"Joyful", u"Kind", u"Lively", u"Lovely", u"Mighty", u"Nice",
    u"Proud", u"Silly", u"Smart", u"Sweet", u"Wild"};
const std::array<QStringView, 30> kAnimals = {
    u"Panda", u"Tiger", u"Dolphin", u"Eagle", u"Falcon", u"Koala", u"Lion", u"Otter", u"Owl",
    u"Panther", u"Penguin", u"Rabbit", u"Raccoon", u"Fox", u"Robin", u"Seal", u"Shark",
    u"Sparrow", u"Squirrel", u"Turtle", u"Whale", u"Wolf", u"Zebra", u"Bear", u"Badger", u"Hawk",
    u"Heron", u"Lynx", u"Moose", u"Orca"};

// The setters run as coroutines and take an owned string, which this makes from the constant.
std::string key(std::string_view k)
{
    return std::string(k);
}

// Falls back both when nothing is stored and when the stored name is not one of E's. The stored
// text is left as it is.
template <typename E>
E readEnum(const PreferencesStore &store, std::string_view k, E fallback)
{
    const auto text = store.getString(k);
    return text ? enumByName<E>(*text).value_or(fallback) : fallback;
}

// Tells a plain key from a protected one. The two cannot be confused, as '-' does not occur in the
// base64 that storeNewIdentity() writes.
bool isPem(QStringView text)
{
    return text.startsWith(u"-----BEGIN");
}

// The device's name when it can be had, otherwise a random alias, so a failing lookup does not
// stop the start.
QCoro::Task<QString> seedAlias()
{
    try {
        co_return co_await PersistenceService::getDeviceName();
    } catch (const std::exception &e) {
        log.warning(u"No device name; using a random alias"_s, e);
        co_return PersistenceService::generateRandomAlias();
    }
}

// The identity as stored: the JSON reader's errors tell a damaged text.
StoredSecurityContext parseStoredIdentity(const QString &text)
{
    return StoredSecurityContext::fromJson(
        decodeJsonObject(text.toUtf8(), u"StoredSecurityContext"));
}

// The protected bytes of a stored private key that is not PEM.
QByteArray sealedKey(const QString &privateKey)
{
    // Strict decoding: by default Qt skips characters that are not base64 and would give wrong
    // bytes instead of an error. Characters outside Latin-1 become '?' and fail here too.
    auto sealed = QByteArray::fromBase64Encoding(privateKey.toLatin1(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    // ensureIdentity() takes this exception as damage and replaces the identity.
    if (!sealed)
        throw FormatException(u"privateKey is neither PEM nor protected data"_s);
    return std::move(*sealed);
}

} // namespace

// Keeps only the address of locales, which must outlive the service. Nothing is read or seeded
// here; that is left to initialize().
PersistenceService::PersistenceService(std::shared_ptr<PreferencesStore> store,
                                       std::shared_ptr<DataProtection> protection,
                                       LocaleSettings &locales)
    : m_store(std::move(store))
    , m_protection(std::move(protection))
    , m_locales(&locales)
{
}

// Uses the platform's own store and data protection, then goes on as the overload below.
QCoro::Task<std::shared_ptr<PersistenceService>> PersistenceService::initialize(LocaleSettings &locales)
{
    std::shared_ptr<PreferencesStore> store = co_await SharedPreferencesStore::open();
    std::shared_ptr<DataProtection> protection = createDataProtection();
    co_return co_await initialize(std::move(store), std::move(protection), locales);
}

QCoro::Task<std::shared_ptr<PersistenceService>> PersistenceService::initialize(
    std::shared_ptr<PreferencesStore> store, std::shared_ptr<DataProtection> protection,
    LocaleSettings &locales)
{
    auto service = std::make_shared<PersistenceService>(std::move(store), std::move(protection),
                                                        locales);
    // Awaited before the service is returned, so callers do not meet a store without an identity.
    co_await service->prepare();
    co_return service;
}

// Brings the store to the state the getters expect. Apart from the upgrade step it writes only
// what is missing, so a later start keeps the token, alias and colour.
QCoro::Task<void> PersistenceService::prepare()
{
    PreferencesStore &store = *m_store;
    // A store without a version is new: it gets the current number, and its alias is seeded
    // further down because none is stored.
    if (const auto version = store.getInt(kVersion); !version) {
        co_await store.setInt(key(kVersion), kSchemaVersion);
    } else if (*version < kSchemaVersion) {
        // A store at version 2 gets a newly seeded alias in place of its old one, then version 3;
        // one already at 3 keeps its alias. The version comes last, so a start cut short in
        // between repeats the step.
        co_await store.setString(key(kAlias), co_await seedAlias());
        co_await store.setInt(key(kVersion), kSchemaVersion);
    }

    // Applying a stored locale runs on in the background and a failure is only logged; the
    // device's locale is waited for.
    if (const auto tag = store.getString(kLocale))
        detached(m_locales->setLocaleRaw(*tag), log, u"The stored locale could not be applied"_s);
    else
        co_await m_locales->useDeviceLocale();

    // Made once and then kept, so the token stays the same over restarts.
    if (!store.getString(kShowToken))
        co_await store.setString(key(kShowToken), QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!store.getString(kAlias))
        co_await store.setString(key(kAlias), co_await seedAlias());
    co_await ensureIdentity();
    if (!store.getString(kColor))
        co_await store.setString(key(kColor), enumName(ColorMode::trelvo));
}

// Leaves a usable identity alone and makes a new one when none is stored or the stored one is
// damaged. One that merely cannot be opened at the moment is kept, because a new one would make
// this device a different one to its peers.
QCoro::Task<void> PersistenceService::ensureIdentity()
{
    const auto stored = m_store->getString(kSecurityContext);
    if (!stored) {
        co_await storeNewIdentity();
        co_return;
    }

    QString damage;
    try {
        const StoredSecurityContext context = parseStoredIdentity(*stored);
        // A key in plain PEM needs no unprotecting and stays stored as it is.
        if (isPem(context.privateKey))
            co_return;
        const QByteArray sealed = sealedKey(context.privateKey);
        co_await m_protection->prepare(sealed);
        try {
            // The result is dropped; what counts is whether the key opens. A FormatException means
            // damaged data and goes on to the outer catch, while other errors keep the identity.
            m_protection->unprotect(sealed);
            co_return;
        } catch (const FormatException &) {
            throw;
        } catch (const std::exception &e) {
            // A locked or missing keyring: the identity may open another day, so keep it.
            log.warning(u"The stored identity cannot be unprotected now; it is kept and tried again at the next start"_s,
                        e);
            co_return;
        }
    } catch (const std::exception &e) {
        // Only the text is carried out of the handler, since C++ does not allow co_await inside a
        // catch block and the replacement needs it.
        damage = errorText(e);
    }

    log.warning(u"The stored identity or its key is damaged; it is kept as "_s
                    + QString::fromLatin1(kSecurityContextBackup) + u" and a new one is made"_s,
                damage);
    // The backup is written before the new identity replaces the original, so the old text is in
    // the store throughout.
    co_await m_store->setString(key(kSecurityContextBackup), *stored);
    co_await storeNewIdentity();
}

// Generates an identity and stores it in place of any present one. A failure before the last line
// leaves the stored one untouched.
QCoro::Task<void> PersistenceService::storeNewIdentity()
{
    co_await m_protection->prepare(std::nullopt);
    StoredSecurityContext context = co_await generateSecurityContextInBackground();
    // The plain key is replaced before the context is serialized, so it does not reach the store.
    // Base64 turns the protected bytes into text that JSON can hold; sealedKey() reverses it.
    context.privateKey = QString::fromLatin1(m_protection->protect(context.privateKey.toLatin1()).toBase64());
    co_await m_store->setString(key(kSecurityContext), QString::fromUtf8(serializeJson(context.toJson())));
}

QCoro::Task<QString> PersistenceService::getDeviceName()
{
    co_return operatingSystemName();
}

QString PersistenceService::generateRandomAlias()
{
    // bounded() excludes its argument, so the indexes run from 0 to 29. Indexes 1 and 2 give
    // "Brave Dolphin".
    auto *random = QRandomGenerator::global();
    const QStringView adjective = kAdjectives[random->bounded(int(kAdjectives.size()))];
    const QStringView animal = kAnimals[random->bounded(int(kAnimals.size()))];
    return adjective + u' ' + animal;
}

// Absent means that the device's locale is followed.
std::optional<AppLocale> PersistenceService::getLocale() const
{
    const auto tag = m_store->getString(kLocale);
    return tag ? std::optional(AppLocaleUtils::parse(*tag)) : std::nullopt;
}

// The fallback is a different token on each call; prepare() avoids that by storing one.
QString PersistenceService::getShowToken() const
{
    return m_store->getString(kShowToken).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Without a stored alias each call may give another name, as the random one is not saved.
QString PersistenceService::getAlias() const
{
    if (auto alias = m_store->getString(kAlias))
        return *alias;
    return generateRandomAlias();
}

ThemeMode PersistenceService::getTheme() const
{
    return readEnum(*m_store, kTheme, ThemeMode::system);
}

ColorMode PersistenceService::getColorMode() const
{
    return readEnum(*m_store, kColor, ColorMode::trelvo);
}

// The default stands in only for a missing value; a stored 0 comes back as 0.
qint64 PersistenceService::getPort() const
{
    return m_store->getInt(kPort).value_or(53317);
}

// Absent when no list is stored, which callers can tell from an empty list.
std::optional<QStringList> PersistenceService::getNetworkWhitelist() const
{
    return m_store->getStringList(kNetworkWhitelist);
}

std::optional<QStringList> PersistenceService::getNetworkBlacklist() const
{
    return m_store->getStringList(kNetworkBlacklist);
}

QString PersistenceService::getMulticastGroup() const
{
    return m_store->getString(kMulticastGroup).value_or(u"224.0.0.167"_s);
}

std::optional<QString> PersistenceService::getDestination() const
{
    return m_store->getString(kDestination);
}

bool PersistenceService::isSaveToGallery() const
{
    return m_store->getBool(kSaveToGallery).value_or(true);
}

bool PersistenceService::isSaveToHistory() const
{
    return m_store->getBool(kSaveToHistory).value_or(true);
}

bool PersistenceService::isQuickSave() const
{
    return m_store->getBool(kQuickSave).value_or(false);
}

bool PersistenceService::isQuickSaveFromFavorites() const
{
    return m_store->getBool(kQuickSaveFromFavorites).value_or(false);
}

// Without a stored policy the quick-save switch decides: on gives autoSaveAll, off gives
// autoSaveWithinLimit. Once a policy is stored the switch no longer counts, and an unknown name
// gives autoSaveWithinLimit even with quick save on.
ReceiveConfirmPolicy PersistenceService::getReceiveConfirmPolicy() const
{
    const auto text = m_store->getString(kReceiveConfirmPolicy);
    if (!text)
        return isQuickSave() ? ReceiveConfirmPolicy::autoSaveAll : ReceiveConfirmPolicy::autoSaveWithinLimit;
    return enumByName<ReceiveConfirmPolicy>(*text).value_or(ReceiveConfirmPolicy::autoSaveWithinLimit);
}

std::optional<QString> PersistenceService::getReceivePin() const
{
    return m_store->getString(kReceivePin);
}

bool PersistenceService::isAutoFinish() const
{
    return m_store->getBool(kAutoFinish).value_or(false);
}

bool PersistenceService::isMinimizeToTray() const
{
    return m_store->getBool(kMinimizeToTray).value_or(true);
}

bool PersistenceService::isMessageNotificationsEnabled() const
{
    return m_store->getBool(kMessageNotifications).value_or(true);
}

bool PersistenceService::isHttps() const
{
    return m_store->getBool(kHttps).value_or(true);
}

SendMode PersistenceService::getSendMode() const
{
    return readEnum(*m_store, kSendMode, SendMode::single);
}

bool PersistenceService::getEnableAnimations() const
{
    return m_store->getBool(kEnableAnimations).value_or(true);
}

// Absent both when nothing is stored and when the stored name is unknown.
std::optional<DeviceType> PersistenceService::getDeviceType() const
{
    const auto text = m_store->getString(kDeviceType);
    return text ? enumByName<DeviceType>(*text) : std::nullopt;
}

std::optional<QString> PersistenceService::getDeviceModel() const
{
    return m_store->getString(kDeviceModel);
}

bool PersistenceService::getShareViaLinkAutoAccept() const
{
    return m_store->getBool(kShareViaLinkAutoAccept).value_or(false);
}

qint64 PersistenceService::getDiscoveryTimeout() const
{
    return m_store->getInt(kTimeout).value_or(500);
}

bool PersistenceService::getAdvancedSettingsEnabled() const
{
    return m_store->getBool(kAdvancedSettings).value_or(false);
}

// Gives the identity with its key in plain form. It can throw when the stored text is damaged or
// the key cannot be unprotected, a case in which ensureIdentity() may have kept the identity.
StoredSecurityContext PersistenceService::getSecurityContext() const
{
    const auto stored = m_store->getString(kSecurityContext);
    // This identity is not saved, so a further call would make another one.
    if (!stored)
        return generateSecurityContext();
    StoredSecurityContext context = parseStoredIdentity(*stored);
    if (isPem(context.privateKey))
        return context;
    context.privateKey = requireUtf8(m_protection->unprotect(sealedKey(context.privateKey)),
                                     u"privateKey");
    return context;
}

// Each list item is a JSON object of its own, and the stored order is kept. An item that cannot be
// decoded ends the call with its exception, so no partial list is returned.
QList<FavoriteDevice> PersistenceService::getFavorites() const
{
    QList<FavoriteDevice> favorites;
    const QStringList entries = m_store->getStringList(kFavorites).value_or(QStringList());
    favorites.reserve(entries.size());
    for (const QString &entry : entries)
        favorites << FavoriteDevice::fromJson(decodeJsonObject(entry.toUtf8(), u"FavoriteDevice"));
    return favorites;
}

QCoro::Task<void> PersistenceService::setAlias(QString alias)
{
    co_await m_store->setString(key(kAlias), std::move(alias));
}

QCoro::Task<void> PersistenceService::setTheme(ThemeMode theme)
{
    co_await m_store->setString(key(kTheme), enumName(theme));
}

// Leaves the quick-save switch as it is, but from now on getReceiveConfirmPolicy() goes by this
// value.
QCoro::Task<void> PersistenceService::setReceiveConfirmPolicy(ReceiveConfirmPolicy policy)
{
    co_await m_store->setString(key(kReceiveConfirmPolicy), enumName(policy));
}

QCoro::Task<void> PersistenceService::setMinimizeToTray(bool value)
{
    co_await m_store->setBool(key(kMinimizeToTray), value);
}

QCoro::Task<void> PersistenceService::setMessageNotificationsEnabled(bool value)
{
    co_await m_store->setBool(key(kMessageNotifications), value);
}

QCoro::Task<void> PersistenceService::setDestination(std::optional<QString> path)
{
    co_await setOptString(key(kDestination), std::move(path));
}

QCoro::Task<void> PersistenceService::setLocale(std::optional<AppLocale> locale)
{
    // Removing the key, not storing a tag, is what makes prepare() follow the device's locale at
    // later starts too.
    if (!locale) {
        co_await m_store->remove(key(kLocale));
        co_await m_locales->useDeviceLocale();
        co_return;
    }
    // The choice is stored before it is applied, so it is kept even if applying it fails. The task
    // completes without waiting for the new locale to take effect.
    co_await m_store->setString(key(kLocale), languageTag(*locale));
    detached(m_locales->setLocale(*locale), log, u"The chosen locale could not be applied"_s);
}

// An absent value removes the key, so the getter reports it as absent again and not as an empty
// string.
QCoro::Task<void> PersistenceService::setOptString(std::string k, std::optional<QString> value)
{
    if (value)
        co_await m_store->setString(std::move(k), std::move(*value));
    else
        co_await m_store->remove(std::move(k));
}

} // namespace varnesk
