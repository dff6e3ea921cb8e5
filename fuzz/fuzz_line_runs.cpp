// INI files made of long runs of a few line shapes (blank lines, bare CRs, headers, keys, one
// long value), which raw bytes under the fuzzer's length limit cannot reach: each input byte
// pair is a shape and how often it repeats. The properties are those of ProfileChecks.h.
#include "ProfileChecks.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const char* const kShapes[] = {
    "\r\n",
    "\r",
    "\n",
    " \t\x1A\r\n",
    "[server config file]\r\n",
    "[Other]\n",
    "[s]\r",
    "GameName=x\r\n",
    "PPS = 7\n",
    "HostPort=\"-5\"\r",
    "k=\r\n",
    "K2=a=b\r\n",
    ";GameName=c\r\n",
    "[broken\r\n",
    "no equals\r\n",
    "=\r\n",
    "[",
    "=",
    "\xEF\xBB\xBF",
    "gamename=Caf\xC3\xA9\r\n",
    // A key's start, then runs of value text without a line end: one long value.
    "GameName=",
    "PPS=",
    "77777777",
    "caf\xC3\xA9 \xE2\x82\xAC ",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzcheck;
    FuzzedDataProvider input(data, size);
    const std::size_t sectionIndex = input.ConsumeIntegralInRange<std::size_t>(0, 2);
    const std::size_t keyIndex = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    const std::size_t key2Index = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    const std::string value = input.ConsumeRandomLengthString(16);
    const std::string value2 = input.ConsumeRandomLengthString(16);
    std::string bytes;
    // Up to about 256 KiB: long enough for runs of thousands of lines, short enough for the
    // line-table editor the answers are checked against.
    while (input.remaining_bytes() >= 2 && bytes.size() < (std::size_t{1} << 18)) {
        const auto shape = input.ConsumeIntegralInRange<std::size_t>(0, std::size(kShapes) - 1);
        const auto runs = input.ConsumeIntegral<std::uint8_t>();
        // Most runs are short; a count above 200 stands for thousands of lines.
        const std::size_t count = runs > 200 ? static_cast<std::size_t>(runs - 200) * 200 : runs;
        for (std::size_t i = 0; i < count; ++i)
            bytes += kShapes[shape];
    }
    checkProfileFile(kSections[sectionIndex], kKeys[keyIndex], value, kKeys[key2Index], value2,
                     bytes, true);
    return 0;
}
