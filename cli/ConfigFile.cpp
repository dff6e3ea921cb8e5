/*
 * Turns the outcome of reading a whole file into a ProfileFile or a reason text, so that callers
 * handle one Result instead of the reader's three states.
 */
#include "cli/ConfigFile.h"

std::string MissingFileText(const std::string& path) {
    return path + " does not exist.";
}

Result<ProfileFile> ProfileFileFrom(ReadFileResult read, const std::string& path) {
    switch (read.status) {
    case ReadFileResult::Status::Read:
        return Result<ProfileFile>::Success(ProfileFile::fromBytes(std::move(read.bytes)));
    case ReadFileResult::Status::Missing:
        return Result<ProfileFile>::Failure(MissingFileText(path));
    case ReadFileResult::Status::Failed:
        break;
    }
    // Failed leaves the switch for here, keeping the reader's own reason.
    return Result<ProfileFile>::Failure(std::move(read.reason));
}

Result<ProfileFile> OpenConfigFile(const std::string& path) {
    return ProfileFileFrom(ReadWholeFile(path), path);
}
