#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace varnesk {

// Loads and checks Qt's TLS backend, raising a TlsException "No TLS backend is available ..."
// when it cannot: at start, never in the middle of a run. Both configurations below call it.
void requireTlsBackend();

// The server side of our TLS: our certificate and key from PEM, TLS 1.2 or newer, and a client
// certificate asked for but never required nor validated (peers are self-signed; callers compare
// fingerprints instead). A PEM text the TLS library rejects raises a TlsException.
QSslConfiguration serverTlsConfiguration(const QByteArray &privateKeyPem,
                                         const QByteArray &certificatePem);

// The client side: our certificate and key from PEM, presented as client certificate. Peers are
// self-signed, so the caller decides on the server's certificate by its fingerprint. A PEM text
// the TLS library rejects raises a TlsException.
QSslConfiguration clientTlsConfiguration(const QByteArray &privateKeyPem, const QByteArray &certificatePem);

// Upper-case hexadecimal SHA-256 of a certificate's DER form: how a peer is known.
QString certificateFingerprint(QByteArrayView der);

} // namespace varnesk
