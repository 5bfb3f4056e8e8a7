/*
 * Maps whole files through a section object and a view of it, either read-only or as a new file of
 * fixed size. The file handle, section handle and view are each stored as soon as they exist, so
 * close() can release whatever a failed step leaves behind. Both ways in begin with close(), which
 * lets one object serve several files in turn.
 */
#include "core/mapped_file.h"

#include <windows.h>

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

MappedFile::Failure failureOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return MappedFile::Failure::Missing;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return MappedFile::Failure::DiskFull;
    default: return MappedFile::Failure::Other;
    }
}

}  // namespace

MappedFile::~MappedFile() { close(); }

bool MappedFile::openToRead(const std::filesystem::path& path) {
    close();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure_ = failureOf(GetLastError());
        return false;
    }
    file_ = reinterpret_cast<std::intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !GetFileSizeEx(file, &size)) {
        close();
        failure_ = Failure::Other;
        return false;
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    // Windows cannot make a section over an empty file, so success here leaves data() null and
    // mapping_ at -1.
    if (size_ == 0) return true;
    // A maximum size of 0, 0 means the file's current size.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) {
        close();
        failure_ = Failure::Other;
        return false;
    }
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    data_ = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    if (!data_) {
        close();
        failure_ = Failure::Other;
        return false;
    }
    return true;
}

bool MappedFile::createToWrite(const std::filesystem::path& path, std::uint64_t size) {
    close();
    // GetLastError() is evaluated for the argument before this runs, so the cleanup calls cannot
    // change the code. The view and handles go before DeleteFileW, because a file with a mapped
    // view cannot be deleted, and failure_ is set last because close() resets it.
    const auto fail = [&](DWORD error) {
        close();
        DeleteFileW(path.c_str());
        failure_ = failureOf(error);
        return false;
    };
    // DeleteFileW removes a link itself; CREATE_NEW then fails on any name that still exists.
    DeleteFileW(path.c_str());
    // Write sharing is left out, so nobody else can open the file for writing while this handle is
    // open. Read access is requested too, because a PAGE_READWRITE section needs both.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure_ = failureOf(GetLastError());
        return false;
    }
    file_ = reinterpret_cast<std::intptr_t>(file);
    size_ = size;
    writable_ = true;
    if (size == 0) return true;
    // The end set now takes the clusters of a file that is not sparse, so a
    // full disk fails here rather than at a write through the view.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return fail(GetLastError());
    // The section takes its size from the file, which is why the end had to be set first.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!mapping) return fail(GetLastError());
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    data_ = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!data_) return fail(GetLastError());
    return true;
}

void MappedFile::close() {
    // Released in the reverse order of creation: view, section, file. Each is tested on its own,
    // so a partly opened object and a second call both work.
    if (data_) UnmapViewOfFile(data_);
    if (mapping_ != -1) CloseHandle(handleOf(mapping_));
    if (file_ != -1) CloseHandle(handleOf(file_));
    data_ = nullptr;
    size_ = 0;
    writable_ = false;
    mapping_ = -1;
    file_ = -1;
    failure_ = Failure::None;
}
