#pragma once
// The Kerberos side of a GSSAPI bind that the settings give a client keytab: the service's
// initial ticket is obtained from the keytab into a ticket cache in memory, shared by the
// process's binds and renewed when it runs out, and the thread that binds uses that cache (MIT
// Kerberos keeps the GSSAPI default cache per thread), so no environment variable of the process
// changes. Without a client keytab the bind uses the service's usual credentials (its ticket
// cache, KRB5CCNAME, KRB5_CLIENT_KTNAME).

#include <string>

class CKerberosClient
{
public:
    // Makes the calling thread's GSSAPI binds use the keytab's initial ticket; this asks the KDC
    // when the cache holds no ticket that is still good. Throws std::runtime_error with the
    // reason.
    static void UseKeytabOnThisThread(const std::string& clientKeytab);
    // The KDC that a bind with the keytab (or, without one, of the default realm) asks, as the
    // administrator looks it up: "the Kerberos KDC of realm R (host:port, ...)".
    static std::string DescribeKdc(const std::string& clientKeytab);
};
