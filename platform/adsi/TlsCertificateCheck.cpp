/*
 * Parses a DER certificate with GnuTLS, checks its names against the host, then verifies it
 * against a trust list built from CTlsTrust. Each problem found is collected as text joined by ";
 * ". A failure to create or import the certificate returns an empty text, which looks the same as
 * a certificate with no problems.
 */
#include "platform/adsi/TlsCertificateCheck.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>

namespace
{
struct CertificateDeleter
{
    void operator()(gnutls_x509_crt_int* certificate) const { gnutls_x509_crt_deinit(certificate); }
};
struct TrustListDeleter
{
    // The flag 1 also frees the authority certificates that were added to the list.
    void operator()(gnutls_x509_trust_list_st* list) const { gnutls_x509_trust_list_deinit(list, 1); }
};

std::unique_ptr<gnutls_x509_trust_list_st, TrustListDeleter> LoadTrust(const CTlsTrust& trust)
{
    gnutls_x509_trust_list_t list = nullptr;
    if (gnutls_x509_trust_list_init(&list, 0) < 0)
        return nullptr;
    std::unique_ptr<gnutls_x509_trust_list_st, TrustListDeleter> owned(list);
    if (!trust.caFile.empty())
        gnutls_x509_trust_list_add_trust_file(list, trust.caFile.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0);
    if (!trust.caFolder.empty())
        gnutls_x509_trust_list_add_trust_dir(list, trust.caFolder.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0,
                                             0);
    // The system's authorities are loaded only when neither a file nor a folder is given.
    if (trust.caFile.empty() && trust.caFolder.empty())
        gnutls_x509_trust_list_add_system_trust(list, 0, 0);
    return owned;
}

void Append(std::string& problems, const std::string& problem)
{
    // Appending "b" to "a" gives "a; b"; the first problem gets no separator.
    problems += (problems.empty() ? "" : "; ") + problem;
}
} // namespace

std::string FindCertificateProblems(const std::string& der, const std::string& host, const CTlsTrust& trust)
{
    gnutls_x509_crt_t raw = nullptr;
    if (gnutls_x509_crt_init(&raw) < 0)
        return std::string();
    const std::unique_ptr<gnutls_x509_crt_int, CertificateDeleter> certificate(raw);
    gnutls_datum_t data = {reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                           static_cast<unsigned int>(der.size())};
    if (gnutls_x509_crt_import(raw, &data, GNUTLS_X509_FMT_DER) < 0)
        return std::string();

    std::string problems;
    // An empty host skips the name check; gnutls_x509_crt_check_hostname returns 0 when no name
    // matches.
    if (!host.empty() && gnutls_x509_crt_check_hostname(raw, host.c_str()) == 0)
        Append(problems,
               "the certificate's names do not include the server's name " + host + " (hostname mismatch)");
    const auto list = LoadTrust(trust);
    unsigned int status = 0;
    // A zero return means verification ran, and status then holds the reasons for refusal as
    // flags. When the list could not be created, no trust problem is reported.
    if (list && gnutls_x509_trust_list_verify_crt(list.get(), &raw, 1, 0, &status, nullptr) == 0 &&
        status != 0)
    {
        gnutls_datum_t text = {nullptr, 0};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0 && text.data)
        {
            std::string printed(reinterpret_cast<const char*>(text.data), text.size);
            // The printed status can end in blanks or a NUL, which would otherwise land in the
            // joined text.
            while (!printed.empty() && (printed.back() == ' ' || printed.back() == '\0'))
                printed.pop_back();
            Append(problems, printed);
            gnutls_free(text.data);
        }
    }
    return problems;
}
