#pragma once
// The functions of the Apicrypt client library that the suite calls.  Texts are
// zero-terminated 8-bit strings (paths in the file system's encoding); each call
// returns 0 on success and a positive error number otherwise.
#include <cstdint>

#define DLLAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace apicrypt_standin {
enum Result : int { Ok = 0, BadArgument = 1, InputUnreadable = 2, NotArmoured = 3, OutputUnwritable = 4 };
}

// Decrypts the armoured text in inFile into outFile.
DLLAPI_EXPORT int APICdecrypter3(const char *inFile, const char *outFile, const char *folder, int flags);
// Decrypts every attachment of inFile into outFolder, each under its own plain name.
DLLAPI_EXPORT std::int16_t APIDecrypterPJ(const char *inFile, const char *outFolder, const char *folder, int flags);
// Encrypts the text in inFile for recipient into outFile.
DLLAPI_EXPORT int APICcrypter3(const char *inFile, const char *outFile, const char *userId, const char *folder,
                               const char *recipient, const char *extra1, const char *extra2, int flags);
// Encrypts the file inFile for recipientId into outFile, keeping its name.
DLLAPI_EXPORT int APICrypterPieceJointe2(const char *inFile, const char *outFile, const char *userId,
                                         const char *folder, const char *recipientId, int flag1, int flag2);
