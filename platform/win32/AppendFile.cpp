#include "platform/AppendFile.h"

#include <cstdint>
#include <vector>

#include "platform/SerialServices.h"
#include "platform/WideText.h"
#include "platform/win32/SystemMessage.h"

namespace {

// The security of a new trace file: one entry that gives the user who runs
// the tool full access, and nothing inherited from the folder, so that no
// one else may read it (as the file mode 0600 does on Linux). The trace
// holds the conversation with a customer's device.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const bool known = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        CloseHandle(token);
        if (!known) return;
        const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        ready_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
                 InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        // Not handed to child processes.
        attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // Null when the user's identity could not be read: the file is then
    // not made at all, rather than made readable by others.
    SECURITY_ATTRIBUTES* Attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<BYTE> user_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

}  // namespace

bool AppendFile::Open(const char* path, std::string& error, Readers readers) {
    Close();
    std::wstring widePath;
    if (!ToWidePath(path, widePath)) {
        error = "the file name is not UTF-8 text";
        return false;
    }
    OwnerOnlySecurity security;
    if (security.Attributes() == nullptr) {
        error = "the user's identity cannot be read: " + SystemMessage(GetLastError());
        return false;
    }
    // Appending only. The security applies when the file is made; an
    // existing file keeps its own.
    const bool shared = readers == Readers::Shared;
    HANDLE file = CreateFileW(widePath.c_str(), FILE_APPEND_DATA, shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ,
                              shared ? nullptr : security.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemMessage(GetLastError());
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

bool AppendFile::Append(const char* bytes, size_t count) {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    while (count > 0 && handle_ != -1) {
        const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        count -= written;
    }
    return count == 0;
}

bool AppendFile::Sync(std::string& error) {
    if (handle_ == -1) {
        error = "the file is not open";
        return false;
    }
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return true;
    error = SystemMessage(GetLastError());
    return false;
}

void AppendFile::Close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

// Windows has no file-size limit of a process's own.
size_t AppendFile::RoomBeforeLimit() const { return SIZE_MAX; }

AppendFile::ExclusiveTurn::ExclusiveTurn(const AppendFile&) {}

AppendFile::ExclusiveTurn::~ExclusiveTurn() = default;

// The log is opened without FILE_SHARE_DELETE, so while it is held it can be
// neither renamed nor deleted; the look is kept for what that does not cover.
bool AppendFile::StillAt(const char* path, std::string& error) const {
    BY_HANDLE_FILE_INFORMATION held{};
    if (handle_ == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &held)) {
        error = "the file is not open";
        return false;
    }
    std::wstring widePath;
    if (!ToWidePath(path, widePath)) {
        error = "the file name is not UTF-8 text";
        return false;
    }
    HANDLE named = CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        error = "it was renamed or deleted: " + SystemMessage(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION found{};
    const bool read = GetFileInformationByHandle(named, &found);
    CloseHandle(named);
    if (read && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = "it was replaced by a link";
        return false;
    }
    if (!read || found.dwVolumeSerialNumber != held.dwVolumeSerialNumber ||
        found.nFileIndexHigh != held.nFileIndexHigh || found.nFileIndexLow != held.nFileIndexLow) {
        error = "it was replaced by another file";
        return false;
    }
    return true;
}
