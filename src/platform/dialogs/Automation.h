#pragma once
// The part of the test automation (Automation.cpp) that a program calls: only builds with
// the tests carry it (ZELTO_AUTOMATION_HOOKS), and it does nothing unless a test driving
// the program through its automation socket closed the gate.
#include <QString>

namespace zelto::automation {

// Holds the calling thread while a test keeps gate `gate` closed.
void Pass(const QString &gate);

} // namespace zelto::automation
