#pragma once
// The part of the test automation (Automation.cpp) that a program calls: only builds with
// the tests carry it (ZELTO_AUTOMATION_HOOKS), and it does nothing unless a test driving
// the program through its automation socket closed the gate.
#include <QString>
#include <QtGlobal>

namespace zelto::automation {

// Holds the calling thread while a test keeps gate `gate` closed.
void Pass(const QString &gate);

// How far a test moved the program's clock forward, in ms (the program adds it to its own).
qint64 ClockAdvanceMs();

} // namespace zelto::automation
