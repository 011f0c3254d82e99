#pragma once
// Why a server's certificate is refused, in words for the administrator. libldap (built with
// GnuTLS) reports a refused certificate only as "(unknown error code)"; this check names the
// reason: a name that is not the server's, an issuer that is not trusted, a certificate out of
// its validity.

#include <string>

struct CTlsTrust
{
    // The trusted authorities as libldap is set up with them; both empty: the system's.
    std::string caFile;
    std::string caFolder;
};

// The problems of the server certificate (DER) for the host name, separated by "; "; empty when
// the certificate is fine or cannot be read.
std::string FindCertificateProblems(const std::string& der, const std::string& host, const CTlsTrust& trust);
