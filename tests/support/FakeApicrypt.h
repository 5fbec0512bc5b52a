#pragma once
// An Apicrypt installation made of the stand-in's library and tools, for the tests of
// whatever encrypts or decrypts through an installation folder.
#include "crypt/ApiCrypt.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace zelto::testing {

// Lays out dir as an installation: apib and dapibPJ linked from the build's program
// folder, a copy of the client library (unless withLibrary is false) and the key file
// clefs/<keyFile> (none when keyFile is empty). Failures are fatal to the caller's test
// when it wraps the call in ASSERT_NO_FATAL_FAILURE.
inline void makeFakeApicrypt(const QString &dir, const QString &keyFile, bool withLibrary = true)
{
    const QString programs = QStringLiteral(ZELTO_PROGRAM_DIR_BUILD);
    const QString library = QLatin1String(ApiCrypt::LibraryFileName);
    QDir().mkpath(dir + QStringLiteral("/clefs"));
    ASSERT_TRUE(QFile::link(programs + QStringLiteral("/apib"), dir + QStringLiteral("/apib")));
    ASSERT_TRUE(QFile::link(programs + QStringLiteral("/dapibPJ"), dir + QStringLiteral("/dapibPJ")));
    if (withLibrary) {
        ASSERT_TRUE(QFile::copy(programs + QLatin1Char('/') + library, dir + QLatin1Char('/') + library));
    }
    if (!keyFile.isEmpty()) {
        QFile key(dir + QStringLiteral("/clefs/") + keyFile);
        ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("clef");
    }
}

} // namespace zelto::testing
