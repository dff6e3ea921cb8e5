#include "cli/ConfigFile.h"

Result<ProfileFile> ProfileFileFrom(ReadFileResult read, const std::string& path) {
    switch (read.status) {
    case ReadFileResult::Status::Read:
        return Result<ProfileFile>::Success(ProfileFile::fromBytes(std::move(read.bytes)));
    case ReadFileResult::Status::Missing:
        return Result<ProfileFile>::Failure(path + " does not exist.");
    case ReadFileResult::Status::Failed:
        break;
    }
    return Result<ProfileFile>::Failure(std::move(read.reason));
}

Result<ProfileFile> OpenConfigFile(const std::string& path) {
    return ProfileFileFrom(ReadWholeFile(path), path);
}
