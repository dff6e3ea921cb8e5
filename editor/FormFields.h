#pragma once
// Where the form edits each key of the file: the page (its index in the sheet) and the control
// bound to the key's field, and the label that names it there.

#include "config/ServerConfigFile.h"

#include <QString>

struct FormField {
    int page;
    int control;
};

// The form field of `key` (one of ServerConfigKeys()).
FormField FormFieldOf(const ServerConfigKey& key);
// The field's label on its page, as the user reads it: "Max Players".
QString FormFieldLabel(FormField field);
