/*
 * Checks how C errno values map to the suite's error numbers and the French text shown for them:
 * "Erreur : ", the number, a CRLF, then the description.
 */
#include "platform/error/VbError.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace zelto;

TEST(VbError, ErrnoMapsToSuiteNumbers)
{
    // EISDIR is left out here and checked below, where it maps to 75.
    struct Case { int err; int number; } cases[] = {
        {ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EEXIST, 58}, {EINVAL, 52}, {ENOSPC, 61}, {EMFILE, 67},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vbErrorFromErrno(c.err), c.number) << c.err;
}

TEST(VbError, UserTextAsTheSuiteShowsIt)
{
    VbError e = vbErrorFromErrnoValue(ENOENT, QStringLiteral("OperationFichier.ReadWholeFile"));
    EXPECT_EQ(e.number(), 53);
    EXPECT_EQ(e.source(), QStringLiteral("OperationFichier.ReadWholeFile"));
    EXPECT_EQ(e.userText(), QStringLiteral("Erreur : 53\r\nFichier introuvable"));
}

TEST(VbError, SystemErrorsReadInFrench)
{
    struct Case { int err; const char *text; } cases[] = {
        {EACCES, "Erreur : 70\r\nPermission refusée"},
        {ENOTDIR, "Erreur : 76\r\nChemin d'accès introuvable"},
        {ENOSPC, "Erreur : 61\r\nDisque plein"},
        {EEXIST, "Erreur : 58\r\nCe fichier existe déjà"},
        {EISDIR, "Erreur : 75\r\nErreur d'accès au chemin ou au fichier"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vbErrorFromErrnoValue(c.err).userText(), QString::fromUtf8(c.text)) << c.err;
    EXPECT_EQ(vbErrorDescription(vberr::PrinterError), QStringLiteral("Erreur d'imprimante"));
    // A number with no description of its own gets the generic application-defined text.
    EXPECT_EQ(vbErrorDescription(12345), QStringLiteral("Erreur définie par l'application ou par l'objet"));
}
