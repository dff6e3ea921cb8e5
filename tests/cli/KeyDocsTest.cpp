// The key lists of set's help, the completion and the manual page come from the key table.
#include "cli/KeyDocs.h"

#include "config/ServerConfigFile.h"

#include <gtest/gtest.h>

namespace {

// Reads key.limits without a check, so call it only for a key that has limits.
std::string limitsOf(const ServerConfigKey& key) {
    return std::to_string(key.limits->lower) + " to " + std::to_string(key.limits->upper);
}

TEST(KeyDocs, EveryKeyIsListedWithItsLimitsAndChoices) {
    const std::string help = SetKeysHelp();
    // The smallest text that FillManPageKeys accepts: a heading and the placeholder it replaces.
    std::string man = "[KEYS]\n@KEYS@\n";
    ASSERT_TRUE(FillManPageKeys(man));
    std::string bash = "case $k in\n@VALUE_CASES@\nesac\nfor key in @KEYS@; do";
    ASSERT_TRUE(FillBashCompletion(bash));
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        SCOPED_TRACE(key.name);
        const std::string name = key.name;
        // The line break before the name and the blank after it keep a key from matching inside a
        // longer one or in running text.
        EXPECT_NE(help.find(std::string("\n  ").append(name).append(" ")), std::string::npos)
            << help;
        EXPECT_NE(man.find(std::string(".B ").append(name).append("\n")), std::string::npos) << man;
        // The password is never offered for the command line.
        const bool offered = key.text != &ServerConfig::m_strZNOPassword;
        // Compares in both directions: other keys must be there, and the password must be absent.
        EXPECT_EQ(bash.find(std::string(" ").append(name)) != std::string::npos, offered) << bash;
        if (key.limits) {
            EXPECT_NE(help.find(limitsOf(key)), std::string::npos);
            EXPECT_NE(man.find(limitsOf(key)), std::string::npos);
        }
        if (key.choice) {
            for (const char* name : key.choice->names) {
                EXPECT_NE(help.find(name), std::string::npos);
                EXPECT_NE(bash.find(std::string("'").append(name).append("'")), std::string::npos)
                    << bash;
            }
        }
    }
    // No @ left means that both placeholders of the template were filled.
    EXPECT_EQ(bash.find('@'), std::string::npos) << bash;
}

TEST(KeyDocs, ATemplateWithoutItsPlaceholderIsRefused) {
    std::string man = "[KEYS]\n";
    EXPECT_FALSE(FillManPageKeys(man));
    // Holds @KEYS@ but not @VALUE_CASES@: one missing placeholder is enough for a refusal.
    std::string bash = "for key in @KEYS@; do";
    EXPECT_FALSE(FillBashCompletion(bash));
}

} // namespace
