#pragma once
// CCommandLineInfo: the command-line record, what the tool's own arguments ask
// for, after Qt has taken its options.

#include <string>
#include <vector>

struct CCommandLineInfo {
    enum class ShellCommand { FileNew, FileOpen, AppUnregister };

    ShellCommand m_nShellCommand = ShellCommand::FileNew;
    std::string m_strFileName; // the first argument that is no switch
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
};

// A switch starts with "-", or with "/" followed by a known switch name ("p", "pt", "dde",
// "Embedding", "Automation", "Unregister", "Unregserver", any letter case); "/" before anything
// else starts an absolute path, i.e. a file name. Unknown switches and further file names are
// ignored. "Unregister" wins over a file name.
CCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments);
