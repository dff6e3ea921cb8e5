// Arbitrary bytes as an INI file, with one section, two keys and two values to edit them with;
// the properties are those of ProfileChecks.h.
#include "ProfileChecks.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzcheck;
    FuzzedDataProvider input(data, size);
    // One more than a plain table pick needs: an index at or beyond kSections.size() asks for a
    // random name instead.
    const std::size_t sectionIndex = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::size_t keyIndex = input.ConsumeIntegralInRange<std::size_t>(0, 5);
    const std::size_t key2Index = input.ConsumeIntegralInRange<std::size_t>(0, 5);
    // Only the section and the first key decide this flag; key2 may be a random name while it is
    // true.
    const bool listedNames = sectionIndex < kSections.size() && keyIndex < kKeys.size();
    const std::string section = sectionIndex < kSections.size()
                                    ? kSections[sectionIndex]
                                    : input.ConsumeRandomLengthString(16);
    const std::string key =
        keyIndex < kKeys.size() ? kKeys[keyIndex] : input.ConsumeRandomLengthString(16);
    const std::string key2 =
        key2Index < kKeys.size() ? kKeys[key2Index] : input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string value2 = input.ConsumeRandomLengthString(16);
    // The other inputs are drawn in statements of their own, because C++ leaves the evaluation
    // order of arguments open. The file's bytes come last, since taking them uses up the input.
    checkProfileFile(section, key, value, key2, value2, input.ConsumeRemainingBytesAsString(),
                     listedNames);
    return 0;
}
