#pragma once
// Is the computer on the network before mail is fetched, and if not, can a connection be
// brought up?
//
// Linux has no dial-up connection to bring up: the computer counts as connected when a network
// interface other than loopback is up and running with an address, and a dial request fails as
// an unattended dial that would need the user does. Both go through ConnectionState, which
// tests replace.
#include <QtGlobal>

#include <memory>

namespace InetCheck {

// Dial flags.
constexpr int AutodialForceOnline = 1;     // let the system ask the user
constexpr int AutodialForceUnattended = 2; // fail where the user would have to act

class ConnectionState {
public:
    virtual ~ConnectionState() = default;
    virtual bool connected() = 0;
    virtual bool autodial(int flags) = 0; // true when a connection was brought up
};

// Replaces the connection state (tests); null restores the default.
void SetConnectionState(std::shared_ptr<ConnectionState> state);

bool IsConnected();

// True when connected at the end of the call. Not connected: dials online for a dial mode of -1
// (true), unattended for 0 (false), not at all for any other value; a successful dial plays
// "Online.WAV" of the program folder without waiting for it.
bool CheckConnection(qint16 dialMode);

} // namespace InetCheck
