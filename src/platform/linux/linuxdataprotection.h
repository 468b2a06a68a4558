#pragma once

#include "platform/dataprotection.h"

#include <QString>

#include <chrono>
#include <map>

namespace varnesk {

// A random 256-bit key seals data with AES-256-GCM. The key lives in the Secret Service; where
// none answers it lives in a file readable only by this user (said once as a WARNING). A sealed
// value records which of the two holds its key, so a later start looks there whatever else is
// available that day.
//
// A key that is out of reach (no Secret Service, a locked keyring, a missing key file) makes
// unprotect() throw a StateError: the value may open another day. A key that is there but
// damaged, or a value that does not open with its key, makes it throw a FormatException: the
// value never opens again. A damaged key file that a new key must replace is kept aside first.
class LinuxDataProtection : public DataProtection
{
public:
    enum class KeyPlace : quint8 { secretService = 1, file = 2 };

    struct Options
    {
        QString service = QStringLiteral("Varnesk");
        QString entry = QStringLiteral("identity-sealing-key");
        QString keyFilePath; // default: the application's config folder
        std::chrono::milliseconds keyringTimeout{60'000};
    };

    LinuxDataProtection();
    explicit LinuxDataProtection(Options options);

    QCoro::Task<void> prepare(std::optional<QByteArray> sealed) override;
    QByteArray protect(QByteArrayView plain) const override;
    QByteArray unprotect(QByteArrayView sealed) const override;

    // Where a sealed value's key lives, or absent when the value is not one of ours.
    static std::optional<KeyPlace> keyPlaceOf(QByteArrayView sealed);
    std::optional<KeyPlace> sealingPlace() const { return m_sealingPlace; }

private:
    QCoro::Task<void> load(KeyPlace place, bool create);
    QCoro::Task<bool> secretServiceAnswers();
    QCoro::Task<QByteArray> keyringKey(bool create);
    QByteArray fileKey(bool create);

    Options m_options;
    std::map<KeyPlace, QByteArray> m_keys;
    struct Failure
    {
        QString text;
        bool damaged = false;
    };
    std::map<KeyPlace, Failure> m_failures;
    std::optional<KeyPlace> m_sealingPlace;
};

} // namespace varnesk
