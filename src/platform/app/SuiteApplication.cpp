#include "platform/app/SuiteApplication.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <new>

namespace zelto {

namespace {

constexpr int InternalError = 51;

VbError asVbError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VbError &e) {
        return e;
    } catch (const std::bad_alloc &) {
        return VbError(vberr::OutOfMemory, vbErrorDescription(vberr::OutOfMemory));
    } catch (const std::exception &e) {
        return VbError(InternalError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return VbError(InternalError, vbErrorDescription(InternalError));
    }
}

} // namespace

void ReportEscapedError(std::exception_ptr error)
{
    dialogs::msgBox(asVbError(error).userText(), dialogs::vbCritical, QStringLiteral("Erreur"));
}

} // namespace zelto
