// The connection check with the connection state and the sound player replaced.
#include "mailstore/sockets/InetCheck.h"
#include "mailstore/sockets/SoundPlayer.h"
#include "platform/paths/Paths.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Stands in for the connection state. connected() reports isConnected, and autodial() records each
// flag value it receives before answering with dialSucceeds, so a case can check both whether a
// dial happened and which mode it asked for.
class FakeState : public InetCheck::ConnectionState {
public:
    bool connected() override { return isConnected; }
    bool autodial(int flags) override
    {
        dials << flags;
        return dialSucceeds;
    }
    bool isConnected = false;
    bool dialSucceeds = false;
    QList<int> dials;
};

// Keeps the path of each sound it is asked to play instead of playing it.
class RecordingPlayer : public zelto::SoundPlayer {
public:
    void play(const QString &path) override { played << path; }
    QStringList played;
};

TEST(InetCheck, DialsOnlyWhenNotConnectedAndPlaysTheSoundOnSuccess)
{
    // Going by the cases below: when already connected, no dial happens in any mode. Otherwise
    // mode 0 dials with the unattended flag, -1 dials with the force-online flag, and mode 1 does
    // not dial and gives false. Only a successful dial plays the sound.
    struct Case {
        const char *name;
        bool connected;
        qint16 dialMode;
        bool dialSucceeds;
        bool expected;
        QList<int> dials;
        bool sound;
    } cases[] = {
        {"connected, dial mode true", true, -1, true, true, {}, false},
        {"connected, dial mode false", true, 0, true, true, {}, false},
        {"unattended dial needs the user", false, 0, false, false, {InetCheck::AutodialForceUnattended}, false},
        {"dial succeeds", false, -1, true, true, {InetCheck::AutodialForceOnline}, true},
        {"dial fails", false, -1, false, false, {InetCheck::AutodialForceOnline}, false},
        {"other dial mode", false, 1, true, false, {}, false},
    };
    RecordingPlayer player;
    zelto::setSoundPlayer(&player);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, so dials recorded in an earlier case never reach this
        // case's comparison.
        auto state = std::make_shared<FakeState>();
        state->isConnected = c.connected;
        state->dialSucceeds = c.dialSucceeds;
        InetCheck::SetConnectionState(state);
        player.played.clear();

        EXPECT_EQ(InetCheck::IsConnected(), c.connected);
        EXPECT_EQ(InetCheck::CheckConnection(c.dialMode), c.expected);
        EXPECT_EQ(state->dials, c.dials);
        if (c.sound)
            EXPECT_EQ(player.played, QStringList{zelto::paths::programDir() + "/Online.WAV"});
        else
            EXPECT_TRUE(player.played.isEmpty());
    }
    // The player is a local that dies with the test, so both replacements are unset here rather
    // than left pointing at it.
    zelto::setSoundPlayer(nullptr);
    InetCheck::SetConnectionState(nullptr);
}

} // namespace
