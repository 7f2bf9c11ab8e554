/*
 * Writes the administration tool's option file: the run's my.ini copied as it is, followed by a
 * [client] section holding the credentials. The file is put in place with SwapInFileContents and
 * removed by the destructor. AdminOptionFilePath is also used by the stop command line, so both
 * name the same file.
 */
#include "servers/admin_option_file.h"

#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "support/file_rewrite.h"
#include "support/trace.h"

namespace {

constexpr char kOptionFileName[] = "admin-client.ini";

// Option files strip one pair of quotes and read \\ and \" (and \n, \t...) as escapes; a "#"
// inside quotes is no comment.
std::string QuotedOptionValue(const std::string& value) {
    // The value a"b\c becomes "a\"b\\c", so the option reader gets back the original characters.
    std::string quoted = "\"";
    for (const char c : value) {
        switch (c) {
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

std::string AdminCredentialSection(const StoredCredentials& credentials) {
    const ClearCredentials clear = AdminCredentials(credentials);
    // The user line is always written. The password line is added only when AdminCredentials gives
    // a password, which it does not for root without a stored user.
    std::string section = "[client]\nuser=" + QuotedOptionValue(clear.user) + "\n";
    if (clear.password) section += "password=" + QuotedOptionValue(*clear.password) + "\n";
    return section;
}

std::string AdminOptionFilePath(const std::string& configFolder) {
    return configFolder + platform::FolderSeparator() + kOptionFileName;
}

AdminOptionFile::AdminOptionFile(const std::string& configFolder, const StoredCredentials& credentials)
    : path_(AdminOptionFilePath(configFolder)) {
    std::string contents;
    // The result of the read is not checked. If contents stays empty, the file holds only the
    // credential section.
    ReadWholeFile(configFolder + platform::FolderSeparator() + "my.ini", contents);
    // Without a trailing newline, the last line of my.ini would run into "[client]".
    if (!contents.empty() && contents.back() != '\n') contents += '\n';
    written_ = platform::SwapInFileContents(path_, contents + AdminCredentialSection(credentials));
    if (!written_) WriteLog(kTraceFile, "the database tool's option file %s could not be written\n", path_.c_str());
}

AdminOptionFile::~AdminOptionFile() {
    // The file is removed whenever an entry exists at the path, whether or not this object managed
    // to write it.
    if (platform::GetEntryKind(path_) != platform::EntryKind::None) platform::RemoveFile(path_);
}
