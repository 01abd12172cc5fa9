#pragma once

// The server's certificate: the site's own, or one made on first use in the
// instrument's folder (the key readable by its owner only).

#include <string>
#include <vector>

namespace zephra::web {

struct CertificateFiles
{
    std::string certificate;
    std::string key;
};

inline constexpr const char *GENERATED_CERT_NAME = "web-cert.pem";
inline constexpr const char *GENERATED_KEY_NAME = "web-key.pem";

// Makes a self-signed certificate for `hosts` (addresses and names) in
// `folder` unless one is there already. Returns the files, or throws
// std::runtime_error saying why it could not.
CertificateFiles ensureGeneratedCertificate(const std::string &folder,
                                            const std::vector<std::string> &hosts);

// The SHA-256 fingerprint of the certificate in a PEM file, as colon-separated
// upper-case hexadecimal pairs; throws std::runtime_error when unreadable.
std::string certificateFingerprint(const std::string &pemFile);

} // namespace zephra::web
