#include "platform/adsi/LdapSocketLayers.h"

#include <sys/socket.h>

namespace
{
// Above the socket's own layer (which libldap installs at the provider level) and below TLS.
constexpr int QuietSendLevel = LBER_SBIOD_LEVEL_PROVIDER + 1;
constexpr int ReadAheadLevel = LBER_SBIOD_LEVEL_PROVIDER + 2;

int PassControl(Sockbuf_IO_Desc* layer, int option, void* argument)
{
    return LBER_SBIOD_CTRL_NEXT(layer, option, argument);
}

ber_slen_t PassRead(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length)
{
    return LBER_SBIOD_READ_NEXT(layer, buffer, length);
}

int KeepCounter(Sockbuf_IO_Desc* layer, void* sends)
{
    layer->sbiod_pvt = sends;
    return 0;
}

ber_slen_t SendQuietly(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length)
{
    if (layer->sbiod_pvt)
        ++*static_cast<std::atomic<unsigned long>*>(layer->sbiod_pvt);
    ber_socket_t descriptor = -1;
    ber_sockbuf_ctrl(layer->sbiod_sb, LBER_SB_OPT_GET_FD, &descriptor);
    return send(descriptor, buffer, length, MSG_NOSIGNAL);
}

Sockbuf_IO QuietSend = {KeepCounter, nullptr, PassControl, PassRead, SendQuietly, nullptr};
} // namespace

bool CLdapSocketLayers::Install(Sockbuf* socket, std::atomic<unsigned long>* sends)
{
    if (ber_sockbuf_add_io(socket, &QuietSend, QuietSendLevel, sends) != 0)
        return false;
    // Without the buffer every read goes to the socket as before.
    ber_sockbuf_add_io(socket, &ber_sockbuf_io_readahead, ReadAheadLevel, nullptr);
    return true;
}
