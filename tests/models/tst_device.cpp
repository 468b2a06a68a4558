/*
 * Checks Device as a plain value: comparison, hash, copying, text form and JSON. sample() returns
 * a filled device without discovery methods, and the tests change single fields of it to see what
 * follows. The methods behave as a set, so neither their order nor a repeated insert may affect
 * the result.
 */
#include "framework/errors.h"
#include "models/device.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Leaves signalingId, download and discoveryMethods at their defaults, which appear as null, false
// and an empty list in the JSON expected below.
Device sample()
{
    Device d;
    d.ip = u"192.168.1.20"_s;
    d.version = u"2.1"_s;
    d.port = 53317;
    d.https = true;
    d.fingerprint = u"AB12"_s;
    d.alias = u"Desk"_s;
    d.deviceModel = u"Linux"_s;
    d.deviceType = DeviceType::desktop;
    return d;
}

} // namespace

class TestDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void methodSetsCompareByContent()
    {
        Device a = sample();
        a.discoveryMethods.insert(MulticastDiscovery{});
        a.discoveryMethods.insert(HttpDiscovery{u"10.0.0.1"_s});
        Device b = sample();
        // Same content as in a, but in the opposite order and with one method inserted twice.
        // Equality, hash and text must all ignore that.
        b.discoveryMethods.insert(HttpDiscovery{u"10.0.0.1"_s});
        b.discoveryMethods.insert(MulticastDiscovery{});
        b.discoveryMethods.insert(MulticastDiscovery{});
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(a.toString(), b.toString());

        // A second HttpDiscovery with another ip is a separate element, hence three methods and
        // not two.
        b.discoveryMethods.insert(HttpDiscovery{u"10.0.0.2"_s});
        QCOMPARE(b.discoveryMethods.size(), 3);
        QVERIFY(a != b);
        // The kind of method counts as well as the text it carries.
        QVERIFY(DiscoveryMethod(HttpDiscovery{u"x"_s}) != DiscoveryMethod(SignalingDiscovery{u"x"_s}));
    }

    void copyKeepsOtherFields()
    {
        Device a = sample();
        a.ip = std::nullopt;
        // Returns a changed copy and leaves a as it was. The missing ip checks that an empty
        // optional is carried over too.
        const Device b = a.withDiscoveryMethods({MulticastDiscovery{}});
        QCOMPARE(b.ip, std::nullopt);
        QCOMPARE(b.alias, a.alias);
        QCOMPARE(b.discoveryMethods.size(), 1);
        Device c = b;
        c.discoveryMethods = a.discoveryMethods;
        QCOMPARE(c, a);
    }

    void textForm()
    {
        Device d = sample();
        d.discoveryMethods.insert(HttpDiscovery{u"1.2.3.4"_s});
        QCOMPARE(d.toString(),
                 u"Device(signalingId: null, ip: 192.168.1.20, version: 2.1, port: 53317, "
                 "https: true, fingerprint: AB12, alias: Desk, deviceModel: Linux, "
                 "deviceType: desktop, download: false, discoveryMethods: {HttpDiscovery(ip: 1.2.3.4)})"_s);
        // The extra parentheses keep the comma inside the braces from splitting the arguments of
        // the macro.
        QCOMPARE((DeviceInfoResult{DeviceType::mobile, std::nullopt}).toString(),
                 u"DeviceInfoResult(deviceType: mobile, deviceModel: null)"_s);
    }

    void json()
    {
        Device d = sample();
        const Json json = d.toJson();
        QCOMPARE(serializeJson(json),
                 "{\"signalingId\":null,\"ip\":\"192.168.1.20\",\"version\":\"2.1\",\"port\":53317,"
                 "\"https\":true,\"fingerprint\":\"AB12\",\"alias\":\"Desk\",\"deviceModel\":\"Linux\","
                 "\"deviceType\":\"desktop\",\"download\":false,\"discoveryMethods\":[]}"_ba);
        QCOMPARE(Device::fromJson(json), d);

        // An unknown type name is read as desktop instead of being refused.
        Json unknownType = json;
        unknownType["deviceType"] = "toaster";
        QCOMPARE(Device::fromJson(unknownType).deviceType, DeviceType::desktop);

        d.discoveryMethods.insert(MulticastDiscovery{});
        d.discoveryMethods.insert(HttpDiscovery{u"1.2.3.4"_s});
        const Json withMethods = d.toJson();
        QCOMPARE(withMethods["discoveryMethods"].size(), std::size_t(2));
        // Methods are written but not read back: a list with entries makes fromJson() throw. The
        // round trip above works because its list is empty.
        QVERIFY_THROWS_EXCEPTION(FormatException, Device::fromJson(withMethods));

        Json missing = json;
        // Unlike an unknown type, a missing alias is an error.
        missing.erase("alias");
        QVERIFY_THROWS_EXCEPTION(FormatException, Device::fromJson(missing));
    }
};

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
