/*
 * Decides whether the machine is online and, if not, asks the current connection state to dial. A
 * process-wide shared pointer holds that state: it is created on first use as an interface scan,
 * and SetConnectionState can swap it. CheckConnection asks connected() first, then maps the dial
 * mode to a flag for autodial, and on success plays a sound through the installed sound player.
 */
#include "mailstore/sockets/InetCheck.h"

#include "mailstore/sockets/SoundPlayer.h"
#include "platform/paths/Paths.h"

#include <QString>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace InetCheck {

namespace {

class InterfaceState : public ConnectionState {
public:
    bool connected() override
    {
        ifaddrs *list = nullptr;
        // If the interface list cannot be read, the machine counts as offline.
        if (::getifaddrs(&list) != 0)
            return false;
        bool found = false;
        for (const ifaddrs *i = list; i && !found; i = i->ifa_next) {
            // Entries without an address or with a non-IP family, such as link-layer entries, are
            // skipped; one qualifying interface is enough, because the loop stops once found is
            // set.
            if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
                continue;
            const unsigned flags = i->ifa_flags;
            found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
        }
        ::freeifaddrs(list);
        return found;
    }
    bool autodial(int) override { return false; }
};

// A null set through SetConnectionState leaves state empty, so the next call here makes a new
// interface scanner; that is how null restores the default.
std::shared_ptr<ConnectionState> &current()
{
    static std::shared_ptr<ConnectionState> state;
    if (!state)
        state = std::make_shared<InterfaceState>();
    return state;
}

} // namespace

void SetConnectionState(std::shared_ptr<ConnectionState> state)
{
    current() = std::move(state);
}

bool IsConnected()
{
    return current()->connected();
}

bool CheckConnection(qint16 dialMode)
{
    if (IsConnected())
        return true;
    int flags;
    if (dialMode == -1)
        flags = AutodialForceOnline;
    else if (dialMode == 0)
        flags = AutodialForceUnattended;
    else
        return false;
    if (!current()->autodial(flags))
        return false;
    zelto::soundPlayer().play(zelto::paths::findCaseInsensitive(zelto::paths::programDir(), QStringLiteral("Online.WAV")));
    return true;
}

} // namespace InetCheck
