#pragma once
// What the rules window and the rule editor hand each other: whether the editor makes a new
// rule, and the rule itself in elements 1 to 4 (name, rule text, stored statement text,
// exact form).
// An empty name once the editor has closed means that nothing is to change.
#include <QString>

inline bool RuleIsNew = false;
inline QString EditedRule[5];
