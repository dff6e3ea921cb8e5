#pragma once
// Folders made for the user's own files.

#include <string>

// Creates every missing folder of `path`, itself included, with mode 0700, so that only this
// account can enter what is made; folders that exist are left as they are. Returns "" on
// success, else why the first folder that could not be made was not ("Could not create the
// folder /srv/x: Permission denied.").
std::string MakeDirectories(const std::string& path);
