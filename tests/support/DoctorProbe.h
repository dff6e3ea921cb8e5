#pragma once
// One of doctor's probes, to run on its own.

#include "cli/DoctorCommand.h"

#include <string_view>

// The probe of the line with that JSON key, or null.
inline DoctorProbe FindDoctorProbe(std::string_view key) {
    for (const DoctorLine& line : DoctorLines()) {
        if (key == line.key)
            return line.probe;
    }
    return nullptr;
}
