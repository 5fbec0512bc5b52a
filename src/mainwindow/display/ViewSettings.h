#pragma once
// How the message is seen: the web view or the text view, the fixed-pitch font and the
// text view's zoom, with their settings of Zelto_Mail (Account\DisplayHTML, Account\Courier
// and Dysplay\Zoom, the section spelled so).
#include <QString>

namespace ViewSettings {

// "0" the web view by default, "1" allowed on request (also when missing), "2" forbidden.
QString DisplayHtml();

// The stored state of "Fonte Courier" as a whole number ("0" when missing).
int Courier();
void SaveCourier(bool ticked);

// The zoom slider's stored value ("100" when missing) and its save.
int ZoomSlider();
void SaveZoomSlider(int value);

// The text view's zoom in percent for a slider value.
inline int ZoomPercent(int sliderValue) { return sliderValue + 50; }

// The warning before the web view is chosen while it is not the default; true on OK.
bool ConfirmHtmlView();

} // namespace ViewSettings
