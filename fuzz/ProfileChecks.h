/*
 * Puts ProfileFile and ReferenceProfileFile through the same calls and aborts at the first
 * difference. checkProfileFile is the entry: it compares the freshly loaded file, then the
 * record's round trip, then batched, single and successive edits, calling checkSameAnswers after
 * the load and after each group of edits. The groups load their own copies from the same bytes, so
 * none sees another's changes. `file` itself stays as loaded until the single edit, and the
 * closing checks work on the result of that edit.
 */
#pragma once
// The properties both INI fuzz targets check on one file and one edit: loading keeps every
// byte, every answer and every edit matches the plain line-table editor's byte for byte,
// reading the record never fails, and one edit changes only the key it names.
#include "FuzzCheck.h"
#include "ReferenceProfileFile.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"

#include <array>
#include <string>
#include <string_view>

namespace fuzzcheck {

inline const std::array<const char*, 3> kSections{"server config file", "Other", "s"};
inline const std::array<const char*, 5> kKeys{"GameName", "PPS", "HostPort", "k", "K2"};

// The record as it is expected back after a save: a flag read as 5 is compared as 1. Works on its
// own copy, so the caller still has the values first read.
inline ServerConfig normalised(ServerConfig c) {
    for (std::int32_t* flag :
         {&c.m_bAccurateCollisions, &c.m_bBrightShips, &c.m_bUseAutolag, &c.m_bUseRotVel,
          &c.m_bTransmitShipLogos, &c.m_bUseSmoothing, &c.m_bPeer2Peer})
        *flag = *flag != 0 ? 1 : 0;
    return c;
}

// The two classes have result types of their own; this lets their outcomes be compared directly.
inline ProfileFile::SetResult asFast(ReferenceProfileFile::SetResult r) {
    switch (r) {
    case ReferenceProfileFile::SetResult::Changed:
        return ProfileFile::SetResult::Changed;
    case ReferenceProfileFile::SetResult::Unchanged:
        return ProfileFile::SetResult::Unchanged;
    case ReferenceProfileFile::SetResult::Refused:
        break;
    }
    return ProfileFile::SetResult::Refused;
}

// Every listed key of every listed section, and `key` of `section`, read the same from both.
inline void checkSameAnswers(const ProfileFile& file, const ReferenceProfileFile& reference,
                             const std::string& section, const std::string& key) {
    FUZZ_CHECK(file.bytes() == reference.bytes());
    FUZZ_CHECK(file.changed() == reference.changed());
    // Lines are cut at CR and LF, so no value can be "\n". As a fallback it tells a missing key
    // from one that is there but empty.
    FUZZ_CHECK(file.getString(section, key, "\n") == reference.getString(section, key, "\n"));
    FUZZ_CHECK(file.getInt(section, key, 77) == reference.getInt(section, key, 77));
    std::array<std::string_view, kKeys.size() + 1> keys;
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        keys[k] = kKeys[k];
    // May repeat a listed key, in the same or another case, so the batch lookups also meet the
    // same name twice in one call.
    keys.back() = key;
    const std::string bytes = file.bytes();
    // Positions count from the start of bytes(), the mark included, so the first line of a marked
    // file starts at 3 and not at 0.
    const std::string_view bom = file.hasUtf8Bom() ? "\xEF\xBB\xBF" : "";
    for (const char* s : kSections) {
        const auto found = file.findStrings(s, keys);
        const auto raw = file.findRawStrings(s, keys);
        const auto positions = file.findStringPositions(s, keys);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            FUZZ_CHECK(StringOrFallback(found[k], "\n") == reference.getString(s, keys[k], "\n"));
            FUZZ_CHECK(positions[k].has_value() == found[k].has_value());
            // The raw value is what findStrings converts.
            FUZZ_CHECK(raw[k].has_value() == found[k].has_value());
            if (raw[k])
                FUZZ_CHECK((file.hasUtf8Bom() ? Windows1252FromUtf8(*raw[k])
                                              : std::string(*raw[k])) == *found[k]);
            if (!positions[k])
                continue;
            // A line starts there, and read on its own it gives the value found.
            const std::size_t at = *positions[k];
            FUZZ_CHECK(at >= bom.size() && at < bytes.size());
            FUZZ_CHECK(at == bom.size() || bytes[at - 1] == '\r' || bytes[at - 1] == '\n');
            // For a last line without a line end the search gives npos; the length is then far too
            // large and substr stops at the end of the bytes.
            const std::string line = bytes.substr(at, bytes.find_first_of("\r\n", at) - at);
            // The mark is put in front again because it decides how the value is decoded; without
            // it a UTF-8 value would be read as Windows-1252 and differ.
            const ProfileFile alone =
                ProfileFile::fromBytes(std::string(bom) + "[" + s + "]\n" + line);
            FUZZ_CHECK(alone.findString(s, keys[k]) == found[k]);
        }
    }
}

inline void checkProfileFile(const std::string& section, const std::string& key,
                             const std::string& value, const std::string& key2,
                             const std::string& value2, const std::string& bytes,
                             bool listedNames) {
    ProfileFile file = ProfileFile::fromBytes(bytes);
    ReferenceProfileFile reference = ReferenceProfileFile::fromBytes(bytes);
    FUZZ_CHECK(file.bytes() == bytes);
    checkSameAnswers(file, reference, section, key);

    // Each key read from the file's raw text as from its Windows-1252 text.
    {
        const auto raw = FindServerConfigRawTexts(file);
        const auto texts = FindServerConfigTexts(file);
        for (std::size_t i = 0; i < ServerConfigKeys().size(); ++i) {
            ServerConfig fromRaw, fromText;
            // Raw text is still in the file's encoding, so the mark is passed along; the other
            // call passes false because its text is already converted.
            ReadServerConfigKey(ServerConfigKeys()[i], raw[i], file.hasUtf8Bom(), fromRaw);
            ReadServerConfigKey(ServerConfigKeys()[i],
                                texts[i] ? std::optional<std::string_view>(*texts[i])
                                         : std::nullopt,
                                false, fromText);
            FUZZ_CHECK(fromRaw == fromText);
        }
    }

    // Reading the record, and saving what was read, settle after one save.
    const ServerConfig read = ReadServerConfig(file);
    // Holds whatever number, or none, the file gives for the mission.
    FUZZ_CHECK(read.m_nMission == 0 || read.m_nMission == 1);
    // Loaded from the input again, so that `file` stays unedited for the checks further down.
    ProfileFile saved = ProfileFile::fromBytes(bytes);
    FUZZ_CHECK(StoreServerConfig(read, saved).ok); // nothing read holds CR, LF or NUL
    ProfileFile reread = ProfileFile::fromBytes(saved.bytes());
    // Read from the saved bytes and not from the object that was edited, so what counts is what
    // reached the file. Only the flags may differ from the first reading.
    FUZZ_CHECK(ReadServerConfig(reread) == normalised(read));
    // A second save of the same record must find nothing to write.
    FUZZ_CHECK(StoreServerConfig(normalised(read), reread).ok && !reread.changed());

    // Several keys at once, one of them perhaps twice, as one key after the other.
    {
        ProfileFile batch = ProfileFile::fromBytes(bytes);
        ReferenceProfileFile oneByOne = ReferenceProfileFile::fromBytes(bytes);
        const std::array<ProfileFile::KeyValue, 4> pairs{
            {{key, value}, {kKeys[1], value2}, {key2, value2}, {kKeys[0], value}}};
        // One result for each pair, in the order given. The reference goes on after a refused
        // pair, so the batch must too, and when a key comes twice the later value has to win.
        const auto results = batch.setStrings(section, pairs);
        for (std::size_t i = 0; i < pairs.size(); ++i)
            FUZZ_CHECK(results[i] ==
                       asFast(oneByOne.setString(section, pairs[i].key, pairs[i].value)));
        checkSameAnswers(batch, oneByOne, section, key2);
    }

    // One edit, then a second on the edited file.
    std::array<std::array<std::string, kKeys.size()>, kSections.size()> before;
    // Taken before the edit below; the loop at the end compares against it.
    for (std::size_t s = 0; s < kSections.size(); ++s)
        for (std::size_t k = 0; k < kKeys.size(); ++k)
            before[s][k] = file.getString(kSections[s], kKeys[k], "\n");
    const auto result = file.setString(section, key, value);
    FUZZ_CHECK(result == asFast(reference.setString(section, key, value)));
    checkSameAnswers(file, reference, section, key);
    {
        // Starts from the input again. The second edit goes to "Other", which may have to be added
        // behind what the first one wrote, and the third returns to the first section, so lines
        // moved by earlier edits must still be found.
        ProfileFile twice = ProfileFile::fromBytes(bytes);
        ReferenceProfileFile referenceTwice = ReferenceProfileFile::fromBytes(bytes);
        twice.setString(section, key, value);
        referenceTwice.setString(section, key, value);
        FUZZ_CHECK(twice.setString(kSections[1], key2, value2) ==
                   asFast(referenceTwice.setString(kSections[1], key2, value2)));
        FUZZ_CHECK(twice.setString(section, key2, value) ==
                   asFast(referenceTwice.setString(section, key2, value)));
        checkSameAnswers(twice, referenceTwice, section, key2);
    }
    if (result == ProfileFile::SetResult::Refused) {
        FUZZ_CHECK(file.bytes() == bytes);
        return;
    }
    // Checked in both directions: Unchanged must not touch a byte, and Changed must not be
    // reported for bytes that stayed the same.
    FUZZ_CHECK((result == ProfileFile::SetResult::Unchanged) == (file.bytes() == bytes));
    // Loaded anew, so the value must survive being written out and parsed, quotes included, and
    // setting it again must do nothing.
    ProfileFile edited = ProfileFile::fromBytes(file.bytes());
    FUZZ_CHECK(edited.getString(section, key, "\n") == value);
    FUZZ_CHECK(edited.setString(section, key, value) == ProfileFile::SetResult::Unchanged);
    // The loop below skips the edited key by comparing names as they stand. The lookup trims
    // blanks, so a name like "PPS " could reach PPS without being equal to it here.
    if (!listedNames)
        return;
    for (std::size_t s = 0; s < kSections.size(); ++s) {
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            if (EqualsIgnoringAsciiCase(kSections[s], section) &&
                EqualsIgnoringAsciiCase(kKeys[k], key))
                continue;
            FUZZ_CHECK(edited.getString(kSections[s], kKeys[k], "\n") == before[s][k]);
        }
    }
}

} // namespace fuzzcheck
