// The composer's dialogs, with the program started as its main() does.
#include "apps/sendmail/ComposerFixture.h"

#include "apps/sendmail/CryptPass.h"
#include "apps/sendmail/frmChoixCrypt.h"
#include "apps/sendmail/frmHPRIM.h"
#include "apps/sendmail/frmLogin.h"
#include "apps/sendmail/frmOptionsGeneral.h"
#include "apps/sendmail/frmSelectEmail.h"
#include "apps/sendmail/frmMail.h"
#include "layout/Readable.h"

#include <QComboBox>
#include <QLineEdit>

namespace composer_test {
namespace {

using layout_test::expectReadable;

class ComposerWindows : public Composer {};

TEST_F(ComposerWindows, DialogsOfTheComposingWindow)
{
    // start() returns the composing window that the fixture opened. Every dialog below is built
    // with it as parent.
    frmMail &w = start();
    // The closing notice and the send-all banner wait outside the window until they are needed.
    expectReadable(&w, QStringLiteral("ZeltoSendMail_frmMail"), {QStringLiteral("Frame1"), QStringLiteral("Picture2")});
    // The options window is held in a named unique_ptr rather than passed as a temporary. The
    // login window below takes options.get(), so the options window must outlive that call.
    auto options = std::make_unique<sendmail::frmOptionsGeneral>(&w);
    // These single-name calls check the windows with no parked controls and no start size, at the
    // three default font scales.
    expectReadable(options, QStringLiteral("ZeltoSendMail_frmOptionsGeneral"));
    expectReadable(std::make_unique<sendmail::frmLogin>(options.get(), &w), QStringLiteral("ZeltoSendMail_frmLogin"));
    expectReadable(std::make_unique<CryptPass>(&w), QStringLiteral("ZeltoSendMail_CryptPass"));
    expectReadable(std::make_unique<frmChoixCrypt>(&w), QStringLiteral("ZeltoSendMail_frmChoixCrypt"));
    expectReadable(std::make_unique<sendmail::frmHPRIM>(&w), QStringLiteral("ZeltoSendMail_frmHPRIM"));
    // to and cc live until the end of the test, past the selection window that is given their
    // addresses.
    RecipientCombo to;
    WholeLine cc;
    expectReadable(std::make_unique<frmSelectEmail>(&to, &cc, &w), QStringLiteral("ZeltoSendMail_frmSelectEmail"));
}

} // namespace
} // namespace composer_test
