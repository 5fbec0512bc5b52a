#include "platform/app/SuiteApplication.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

namespace zelto {

void ReportEscapedError(std::exception_ptr error)
{
    dialogs::msgBox(toVbError(error).userText(), dialogs::vbCritical, QStringLiteral("Erreur"));
}

} // namespace zelto
