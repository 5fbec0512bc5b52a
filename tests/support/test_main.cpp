// Shared main of the test programs: Qt offscreen, settings and install-wide files in
// temporary folders, and the scripted dialog answerer in place of real boxes.
#include "platform/app/SuiteApplication.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ResetDialogs : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        zelto::testing::scriptedDialogs().reset();
        // Each test is a program that has not decided to end.
        zelto::dialogs::setProgramEnding(false);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    const QString root = home.path();
    QDir().mkpath(root + "/config");
    QDir().mkpath(root + "/windows");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(root + "/windows"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root));

    // The programs' own application object, so that what escapes a handler in a test
    // reaches the error box as it does in the programs.
    zelto::SuiteApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZeltoTest"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetDialogs);
    zelto::dialogs::setBackend(&zelto::testing::scriptedDialogs());
    const int rc = RUN_ALL_TESTS();
    zelto::dialogs::setBackend(nullptr);
    return rc;
}
