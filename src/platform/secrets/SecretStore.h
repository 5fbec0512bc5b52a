#pragma once
// Secrets at rest (POP3 passwords, correspondents' pass codes): sealed with
// libsodium's secretbox under a key file, 0600. The install-wide key (made by root) is
// used only while it and its folder belong to root and no one else may write them;
// otherwise each user's own key.  A stored value is Prefix followed by
// base64(nonce | sealed bytes); a value without the prefix is an old clear value.
#include <QString>
#include <optional>

namespace zelto {

class SecretStore {
public:
    static const QString Prefix; // "zsb1:"

    // The value to store for a secret; an empty secret stays empty.  Creates the key
    // file when none exists; throws VbError when no key file can be read or made.
    static QString protect(const QString &secret);

    // The secret a stored value holds.  A clear value (no prefix) is returned as it
    // is; nullopt when a sealed value opens with no key file (tampered, or sealed by
    // another installation).
    static std::optional<QString> reveal(const QString &stored);

    static bool isProtected(const QString &stored);

    // Where the key lives: "secrets.key" in the Windows folder, or in the user's
    // $XDG_CONFIG_HOME/zelto/ when there is no trusted install-wide one.
    static QString installKeyFile();
    static QString userKeyFile();
};

} // namespace zelto
