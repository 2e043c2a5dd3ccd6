// HttpTrust: certificates trusted for one host only, beside the default trust store,
// for example the private certificate authority of the bundled local speech service
// for 127.0.0.1. Registered on the main thread before the first connection; read by
// every connecting thread under a lock.
#pragma once

#include <QString>

struct ssl_ctx_st;

namespace HttpTrust {

// Trusts the PEM certificates in pemFile for connections to host (compared without
// regard to case), in addition to the default trust store.
void AddCertificatesForHost(const QString &pemFile, const QString &host);
// Loads the certificates registered for host into a TLS context; false when a
// registered file cannot be loaded.
[[nodiscard]] bool ApplyTo(ssl_ctx_st *context, const QString &host);

} // namespace HttpTrust
