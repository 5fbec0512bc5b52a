#pragma once
// Declaring the process aware of the screen's DPI.

namespace DPIAware {

// Qt scales for the screen's DPI by itself: the declaration always succeeds.
bool SetDPIAware();

} // namespace DPIAware
