/*
 * Qt scales for DPI itself, so the declaration always reports success.
 */
#include "common/misc/DPIAware.h"

namespace DPIAware {

bool SetDPIAware()
{
    return true;
}

} // namespace DPIAware
