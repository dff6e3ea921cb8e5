#pragma once
// Failed comparisons of Qt values print as text, not as the object's bytes. Include it in every
// test file that compares them, so that all of a test binary's files print them alike.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
