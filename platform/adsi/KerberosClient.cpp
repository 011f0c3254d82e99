/*
 * Gets a Kerberos initial ticket from a client keytab into one named in-memory ticket cache and
 * points the calling thread's GSSAPI at that cache. It also builds a text that names the KDCs a
 * bind would ask. UseKeytabOnThisThread reads the keytab's first principal and checks the cache
 * under a process-wide mutex. It asks the KDC only when no good ticket is there. CKerberosObjects
 * frees every library object on each way out, including the throws raised by Check. DescribeKdc
 * never throws and falls back to shorter texts.
 */
#include "platform/adsi/KerberosClient.h"

#include <gssapi/gssapi_krb5.h>
#include <krb5.h>
#include <profile.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace
{
// Every call resolves this same name, so all threads of the process share one cache and one
// ticket.
constexpr const char* kCacheName = "MEMORY:vyr-directory";
// A ticket that runs out sooner is renewed before the bind, not during it.
constexpr krb5_timestamp kMinimumLife = 120;

// Deleter for Context: the context is freed on every path out, including exceptions.
struct ContextCloser
{
    void operator()(krb5_context context) const { krb5_free_context(context); }
};
using Context = std::unique_ptr<std::remove_pointer_t<krb5_context>, ContextCloser>;

Context OpenContext()
{
    krb5_context raw = nullptr;
    if (krb5_init_context(&raw) != 0)
        throw std::runtime_error("Kerberos cannot be set up (krb5.conf)");
    return Context(raw);
}

std::string Message(krb5_context context, krb5_error_code code)
{
    // The library's text is copied and then freed, so the returned string owns its characters;
    // without text, code 5 gives "Kerberos error 5".
    const char* text = krb5_get_error_message(context, code);
    std::string message = text ? text : "Kerberos error " + std::to_string(code);
    krb5_free_error_message(context, text);
    return message;
}

// Frees what the Kerberos library handed out, whichever way the function is left.
class CKerberosObjects
{
public:
    // The context must outlive this object; UseKeytabOnThisThread declares the context first, so
    // the context is destroyed after this object.
    explicit CKerberosObjects(krb5_context context) : m_context(context) {}
    ~CKerberosObjects()
    {
        // creds starts zeroed and is freed only once CredsFilled has marked it as filled.
        if (m_credsFilled)
            krb5_free_cred_contents(m_context, &creds);
        if (principal)
            krb5_free_principal(m_context, principal);
        if (cache)
            krb5_cc_close(m_context, cache);
        if (keytab)
            krb5_kt_close(m_context, keytab);
    }
    CKerberosObjects(const CKerberosObjects&) = delete;
    CKerberosObjects& operator=(const CKerberosObjects&) = delete;

    void CredsFilled() { m_credsFilled = true; }

    krb5_keytab keytab = nullptr;
    krb5_ccache cache = nullptr;
    krb5_principal principal = nullptr;
    krb5_creds creds{};

private:
    krb5_context m_context;
    bool m_credsFilled = false;
};

// Turns a nonzero code into std::runtime_error "action: library message"; zero passes through.
void Check(krb5_context context, krb5_error_code code, const std::string& action)
{
    if (code != 0)
        throw std::runtime_error(action + ": " + Message(context, code));
}

// The principal of the keytab's first entry: a client keytab holds the keys of one principal.
krb5_principal FirstPrincipal(krb5_context context, krb5_keytab keytab, const std::string& path)
{
    // The cursor is ended before the result of the read is checked, so it is closed either way.
    // The entry's principal is copied because the entry is freed next, and the caller owns the
    // copy.
    krb5_kt_cursor cursor;
    Check(context, krb5_kt_start_seq_get(context, keytab, &cursor), "the keytab " + path + " cannot be read");
    krb5_keytab_entry entry;
    const krb5_error_code next = krb5_kt_next_entry(context, keytab, &entry, &cursor);
    krb5_kt_end_seq_get(context, keytab, &cursor);
    Check(context, next, "the keytab " + path + " holds no key");
    krb5_principal principal = nullptr;
    const krb5_error_code copied = krb5_copy_principal(context, entry.principal, &principal);
    krb5_free_keytab_entry_contents(context, &entry);
    Check(context, copied, "the keytab " + path + " cannot be read");
    return principal;
}

// Whether the cache holds the principal's initial ticket for a while yet.
bool HoldsGoodTicket(krb5_context context, krb5_ccache cache, krb5_principal principal)
{
    // An empty cache, or one that holds another principal, fails here and gets a fresh ticket.
    krb5_principal holder = nullptr;
    if (krb5_cc_get_principal(context, cache, &holder) != 0)
        return false;
    const bool same = krb5_principal_compare(context, holder, principal);
    krb5_free_principal(context, holder);
    if (!same)
        return false;
    krb5_creds wanted{};
    wanted.client = principal;
    krb5_principal service = nullptr;
    // The ticket looked up is the realm's ticket-granting ticket, krbtgt/REALM@REALM, for this
    // client.
    const krb5_data& realm = *krb5_princ_realm(context, principal);
    if (krb5_build_principal_ext(context, &service, realm.length, realm.data, KRB5_TGS_NAME_SIZE,
                                 KRB5_TGS_NAME, realm.length, realm.data, 0) != 0)
        return false;
    wanted.server = service;
    krb5_creds found{};
    const bool present = krb5_cc_retrieve_cred(context, cache, 0, &wanted, &found) == 0;
    krb5_free_principal(context, service);
    if (!present)
        return false;
    // With 1000 s left the ticket is kept; with 100 s left, 100 > 120 is false and a new ticket is
    // fetched.
    const bool good = found.times.endtime - static_cast<krb5_timestamp>(std::time(nullptr)) > kMinimumLife;
    krb5_free_cred_contents(context, &found);
    return good;
}
} // namespace

void CKerberosClient::UseKeytabOnThisThread(const std::string& clientKeytab)
{
    // One ticket for every bind of the process: two binds must not fill the cache at once.
    static std::mutex cacheLock;
    const Context context = OpenContext();
    CKerberosObjects objects(context.get());
    Check(context.get(), krb5_kt_resolve(context.get(), ("FILE:" + clientKeytab).c_str(), &objects.keytab),
          "the keytab " + clientKeytab + " cannot be used");
    objects.principal = FirstPrincipal(context.get(), objects.keytab, clientKeytab);
    Check(context.get(), krb5_cc_resolve(context.get(), kCacheName, &objects.cache),
          "no ticket cache in memory");
    {
        // The check and the refill share one lock, so no thread can re-initialise the cache and
        // wipe a ticket another thread has just stored.
        const std::lock_guard<std::mutex> lock(cacheLock);
        if (!HoldsGoodTicket(context.get(), objects.cache, objects.principal))
        {
            Check(context.get(),
                  krb5_get_init_creds_keytab(context.get(), &objects.creds, objects.principal, objects.keytab,
                                             0, nullptr, nullptr),
                  "no initial ticket from the keytab " + clientKeytab);
            objects.CredsFilled();
            // Initialising the cache empties it and sets its principal; only then is the new
            // ticket stored.
            Check(context.get(), krb5_cc_initialize(context.get(), objects.cache, objects.principal),
                  "the ticket cannot be kept");
            Check(context.get(), krb5_cc_store_cred(context.get(), objects.cache, &objects.creds),
                  "the ticket cannot be kept");
        }
    }
    OM_uint32 minor = 0;
    // This must run on the thread that binds afterwards.
    if (gss_krb5_ccache_name(&minor, kCacheName, nullptr) != GSS_S_COMPLETE)
        throw std::runtime_error("the ticket cache cannot be given to GSSAPI");
}

// Each failure falls back to a shorter text: no realm gives "the Kerberos KDC", and no profile or
// no kdc values gives the realm alone.
std::string CKerberosClient::DescribeKdc(const std::string& clientKeytab)
{
    try
    {
        const Context context = OpenContext();
        std::string realm;
        if (!clientKeytab.empty())
        {
            CKerberosObjects objects(context.get());
            // A keytab that cannot be resolved is passed over and the default realm is used. A
            // keytab without keys throws in FirstPrincipal and ends in the catch.
            if (krb5_kt_resolve(context.get(), ("FILE:" + clientKeytab).c_str(), &objects.keytab) == 0)
            {
                objects.principal = FirstPrincipal(context.get(), objects.keytab, clientKeytab);
                const krb5_data& data = *krb5_princ_realm(context.get(), objects.principal);
                realm.assign(data.data, data.length);
            }
        }
        if (realm.empty())
        {
            char* defaultRealm = nullptr;
            if (krb5_get_default_realm(context.get(), &defaultRealm) != 0)
                return "the Kerberos KDC";
            realm = defaultRealm;
            krb5_free_default_realm(context.get(), defaultRealm);
        }
        std::string text = "the Kerberos KDC of realm " + realm;
        profile_t profile = nullptr;
        if (krb5_get_profile(context.get(), &profile) != 0)
            return text;
        // Reads the kdc values under the realm's entry in [realms]; kdc lines a:88 and b:88 give
        // "the Kerberos KDC of realm R (a:88, b:88)".
        const char* names[] = {"realms", realm.c_str(), "kdc", nullptr};
        char** values = nullptr;
        if (profile_get_values(profile, names, &values) == 0 && values)
        {
            std::string kdcs;
            for (char** value = values; *value; ++value)
                kdcs += (kdcs.empty() ? "" : ", ") + std::string(*value);
            text += " (" + kdcs + ")";
            profile_free_list(values);
        }
        profile_release(profile);
        return text;
    }
    catch (const std::exception&)
    {
        return "the Kerberos KDC";
    }
}
