// Arbitrary bytes as an INI file: loading keeps every byte, reading the record never fails,
// and one edit changes only the key it names.
#include "FuzzCheck.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"

#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace {

const std::array<const char*, 3> kSections{"server config file", "Other", "s"};
const std::array<const char*, 5> kKeys{"GameName", "PPS", "HostPort", "k", "K2"};

ServerConfig normalised(ServerConfig c) {
    for (std::int32_t* flag :
         {&c.m_bAccurateCollisions, &c.m_bBrightShips, &c.m_bUseAutolag, &c.m_bUseRotVel,
          &c.m_bTransmitShipLogos, &c.m_bUseSmoothing, &c.m_bPeer2Peer})
        *flag = *flag != 0 ? 1 : 0;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t sectionIndex = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::size_t keyIndex = input.ConsumeIntegralInRange<std::size_t>(0, 5);
    const bool listedNames = sectionIndex < kSections.size() && keyIndex < kKeys.size();
    const std::string section = sectionIndex < kSections.size()
                                    ? kSections[sectionIndex]
                                    : input.ConsumeRandomLengthString(16);
    const std::string key =
        keyIndex < kKeys.size() ? kKeys[keyIndex] : input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    ProfileFile file = ProfileFile::fromBytes(bytes);
    FUZZ_CHECK(file.bytes() == bytes);

    // Reading the record, and saving what was read, settle after one save.
    const ServerConfig read = ReadServerConfig(file);
    FUZZ_CHECK(read.m_nMission == 0 || read.m_nMission == 1);
    ProfileFile saved = ProfileFile::fromBytes(bytes);
    FUZZ_CHECK(StoreServerConfig(read, saved).ok); // nothing read holds CR, LF or NUL
    ProfileFile reread = ProfileFile::fromBytes(saved.bytes());
    FUZZ_CHECK(ReadServerConfig(reread) == normalised(read));
    FUZZ_CHECK(StoreServerConfig(normalised(read), reread).ok && !reread.changed());

    // One edit.
    std::array<std::array<std::string, kKeys.size()>, kSections.size()> before;
    for (std::size_t s = 0; s < kSections.size(); ++s)
        for (std::size_t k = 0; k < kKeys.size(); ++k)
            before[s][k] = file.getString(kSections[s], kKeys[k], "\n");
    const auto result = file.setString(section, key, value);
    if (result == ProfileFile::SetResult::Refused) {
        FUZZ_CHECK(file.bytes() == bytes);
        return 0;
    }
    FUZZ_CHECK((result == ProfileFile::SetResult::Unchanged) == (file.bytes() == bytes));
    ProfileFile edited = ProfileFile::fromBytes(file.bytes());
    FUZZ_CHECK(edited.getString(section, key, "\n") == value);
    FUZZ_CHECK(edited.setString(section, key, value) == ProfileFile::SetResult::Unchanged);
    if (!listedNames)
        return 0;
    for (std::size_t s = 0; s < kSections.size(); ++s) {
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            if (EqualsIgnoringAsciiCase(kSections[s], section) &&
                EqualsIgnoringAsciiCase(kKeys[k], key))
                continue;
            FUZZ_CHECK(edited.getString(kSections[s], kKeys[k], "\n") == before[s][k]);
        }
    }
    return 0;
}
