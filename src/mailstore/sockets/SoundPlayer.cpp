/*
 * Holds a process-wide pointer to the installed player and falls back to a static player whose
 * play does nothing.
 */
#include "mailstore/sockets/SoundPlayer.h"

namespace zelto {

namespace {

class SilentPlayer : public SoundPlayer {
public:
    void play(const QString &) override {}
};

SilentPlayer silent;
SoundPlayer *installed = nullptr;

} // namespace

SoundPlayer &soundPlayer()
{
    return installed ? *installed : silent;
}

void setSoundPlayer(SoundPlayer *player)
{
    installed = player;
}

} // namespace zelto
