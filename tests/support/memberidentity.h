#pragma once

#include "models/device.h"
#include "models/persistence/storedsecuritycontext.h"
#include "support/fakeowner.h"
#include "support/testtls.h"

namespace varnesk::test {

// Test identity index as this device's identity.
inline StoredSecurityContext testIdentity(int index)
{
    const TestTlsPair &pair = testTlsPair(index);
    return StoredSecurityContext{QString::fromLatin1(pair.keyPem), QString(), QString::fromLatin1(pair.certificatePem),
                                 pair.fingerprint};
}

// The owner device that reaches owner, named fingerprint (its own unless told otherwise).
inline Device ownerDevice(const FakeOwner &owner, std::optional<QString> fingerprint = std::nullopt)
{
    Device device;
    device.ip = QStringLiteral("127.0.0.1");
    device.version = QStringLiteral("2.1");
    device.port = owner.port();
    device.https = owner.https();
    device.fingerprint = fingerprint.value_or(owner.fingerprint());
    device.alias = QStringLiteral("Owner");
    return device;
}

} // namespace varnesk::test
