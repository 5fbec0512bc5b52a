#pragma once
// Sounds the suite plays (a .WAV of the program folder) go through this interface: the programs
// install a player backed by Qt Multimedia, tests install one that records the requests, and
// until then nothing is played.
#include <QString>

namespace zelto {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the file and returns at once; a missing or unplayable file is silent.
    virtual void play(const QString &path) = 0;
};

// The installed player; a silent one while none is installed.
SoundPlayer &soundPlayer();
// Installs a player (not owned); null goes back to the silent one.
void setSoundPlayer(SoundPlayer *player);

} // namespace zelto
