/*
 * Creates a certificate signed with its own key on first use, and computes fingerprints of
 * certificate files. A pair already on disk is returned unchanged, even for different hosts; if
 * either file is missing, both are replaced, because a certificate works only with its matching
 * key. Failures are thrown as std::runtime_error.
 */
#include "web/tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra::web {
namespace {

template<auto Free> struct Deleter
{
    template<typename T> void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;

[[noreturn]] void failed(const std::string &what)
{
    throw std::runtime_error(what);
}

bool exists(const std::string &path)
{
    struct stat info
    {
    };
    // lstat does not follow links, so a dangling link also counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

// Opens a new file of the given mode for writing; never through a link.
FILE *createFile(const std::string &path, mode_t mode)
{
    // O_EXCL makes this fail if the name is already taken, so an old file must be removed first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        failed("cannot create " + path);
    FILE *file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        failed("cannot write " + path);
    }
    return file;
}

std::string subjectAltNames(const std::vector<std::string> &hosts)
{
    std::string names = "DNS:localhost";
    for (const std::string &host : hosts) {
        // Hex digits alone are not enough: "cafe" has no dot or colon and stays a DNS name, while
        // "::1" becomes an IP entry.
        const bool address = host.find_first_not_of("0123456789.:abcdefABCDEF") == std::string::npos
            && (host.find('.') != std::string::npos || host.find(':') != std::string::npos);
        names += (address ? ",IP:" : ",DNS:") + host;
    }
    return names;
}

Cert makeCertificate(EVP_PKEY *key, const std::vector<std::string> &hosts)
{
    Cert cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    FILE *random = std::fopen("/dev/urandom", "rb");
    if (!random || std::fread(serial, 1, sizeof serial, random) != sizeof serial)
        failed("cannot read random bits for the certificate");
    std::fclose(random);
    // Clearing the top bit keeps the serial within 16 bytes when encoded as a positive integer: a
    // first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Validity starts a minute in the past, which tolerates a client clock that runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("zephra-web"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::string names = subjectAltNames(hosts);
    X509_EXTENSION *extension
        = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.c_str());
    if (!extension)
        failed("cannot name the certificate's hosts: " + names);
    // The certificate takes its own copy, so the extension must still be freed here.
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
    // Signing comes last because the signature covers the fields set above.
    if (X509_sign(cert.get(), key, EVP_sha256()) == 0)
        failed("cannot sign the certificate");
    return cert;
}

} // namespace

CertificateFiles ensureGeneratedCertificate(const std::string &folder,
                                            const std::vector<std::string> &hosts)
{
    CertificateFiles files {folder + "/" + GENERATED_CERT_NAME, folder + "/" + GENERATED_KEY_NAME};
    if (exists(files.certificate) && exists(files.key))
        return files;
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        failed("cannot make a key for the certificate");
    // Both objects are built before the old files are removed, so a failure up to here leaves the
    // folder as it was.
    Cert cert = makeCertificate(key.get(), hosts);
    ::unlink(files.key.c_str());
    ::unlink(files.certificate.c_str());
    FILE *keyFile = createFile(files.key, 0600);
    const bool keyWritten
        = PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose flushes, so it can fail after a good write; testing it first closes the file either
    // way.
    if (std::fclose(keyFile) != 0 || !keyWritten)
        failed("cannot write " + files.key);
    FILE *certFile = createFile(files.certificate, 0644);
    const bool certWritten = PEM_write_X509(certFile, cert.get()) == 1;
    if (std::fclose(certFile) != 0 || !certWritten)
        failed("cannot write " + files.certificate);
    return files;
}

std::string certificateFingerprint(const std::string &pemFile)
{
    FILE *file = std::fopen(pemFile.c_str(), "r");
    if (!file)
        failed("cannot read the certificate " + pemFile);
    Cert cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (!cert)
        failed(pemFile + " holds no certificate");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_digest(cert.get(), EVP_sha256(), digest, &size);
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < size; ++i) {
        // Each pair but the last gets a colon, so bytes 0x0A and 0xFF give "0A:FF"; four chars
        // hold two digits, the colon and the terminator.
        std::snprintf(pair, sizeof pair, i + 1 < size ? "%02X:" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

} // namespace zephra::web
