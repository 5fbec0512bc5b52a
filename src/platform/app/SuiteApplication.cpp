#include "platform/app/SuiteApplication.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <cstdio>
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
        return VbError(InternalError, QStringLiteral("Internal error"));
    }
}

} // namespace

void ReportEscapedError(std::exception_ptr error)
{
    const VbError e = asVbError(error);
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The box itself runs events; one that fails again is told in its own box.
        dialogs::msgBox(e.userText(), dialogs::vbCritical, QStringLiteral("Erreur"));
        return;
    }
    const QByteArray text = e.userText().replace(QStringLiteral("\r\n"), QStringLiteral(" ")).toLocal8Bit();
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), text.constData());
}

} // namespace zelto
