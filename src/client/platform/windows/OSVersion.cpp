// Windows: the version query, corrected from the file version of kernel32.dll above
// 6.1 (the query is capped there for programs without a compatibility manifest),
// the product name from the version and product type, and the edition from the
// native processor architecture.
#include "sv.OSVersion.h"

#include <windows.h>
// <lm.h> needs the types of <windows.h> first.
#include <lm.h>

namespace {

// Major, minor and build from kernel32.dll's fixed file version; Valid stays false when it cannot
// be read.
struct FileVersion {
    int Major = 0, Minor = 0, Build = 0;
    bool Valid = false;
};

FileVersion Kernel32Version() {
    FileVersion result;
    const wchar_t *file = L"kernel32.dll";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    // A size of 0 means there is no readable version resource, and the result stays invalid.
    if (size == 0) {
        return result;
    }
    QByteArray data(static_cast<int>(size), '\0');
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoW(file, 0, size, data.data()) &&
        VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed) {
        // The high and low words of dwFileVersionMS hold major and minor, and the high word of
        // dwFileVersionLS holds the build; a file version 10.0.19041.x gives 10, 0, 19041.
        result = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), true};
    }
    return result;
}

void WorkstationVersion(TOSVersionInfo &info) {
    LPBYTE buffer = nullptr;
    // Level 100 gives only major and minor; the build stays as queried, and on failure info is
    // left unchanged.
    if (NetWkstaGetInfo(nullptr, 100, &buffer) == NERR_Success) {
        const auto *wksta = reinterpret_cast<WKSTA_INFO_100 *>(buffer);
        info.Major = static_cast<int>(wksta->wki100_ver_major);
        info.Minor = static_cast<int>(wksta->wki100_ver_minor);
        NetApiBufferFree(buffer);
    }
}

QString ProductName(const TOSVersionInfo &info, bool workstation, bool r2) {
    // Major and minor packed into one number: 6.1 gives 61 and 10.0 gives 100.
    const int v = info.Major * 10 + info.Minor;
    switch (v) {
    case 50:
        return QStringLiteral("Windows 2000");
    case 51:
        return QStringLiteral("Windows XP");
    case 52:
        // Version 5.2 also covers the 64-bit workstation edition of XP; for servers, r2 picks
        // between the two names.
        if (workstation && info.Is64Bit)
            return QStringLiteral("Windows XP");
        return r2 ? QStringLiteral("Windows Server 2003 R2")
                  : QStringLiteral("Windows Server 2003");
    case 60:
        return workstation ? QStringLiteral("Windows Vista")
                           : QStringLiteral("Windows Server 2008");
    case 61:
        return workstation ? QStringLiteral("Windows 7") : QStringLiteral("Windows Server 2008 R2");
    case 62:
        return workstation ? QStringLiteral("Windows 8") : QStringLiteral("Windows Server 2012");
    case 63:
        return workstation ? QStringLiteral("Windows 8.1")
                           : QStringLiteral("Windows Server 2012 R2");
    case 100:
        if (workstation)
            return QStringLiteral("Windows 10");
        // Server releases under version 10.0 are told apart only by build, with 17763 as the first
        // build of the later name.
        return info.Build < 17763 ? QStringLiteral("Windows Server 2016")
                                  : QStringLiteral("Windows Server 2019");
    default:
        // Any other pair, including a version newer than those listed, gives the plain name.
        return QStringLiteral("Windows");
    }
}

} // namespace

TOSVersionInfo QueryOSVersion() {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // The result goes unchecked; if the call fails, the zeroed fields give version 0.0 and the
    // plain name.
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&version));
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);

    TOSVersionInfo info;
    info.Major = static_cast<int>(version.dwMajorVersion);
    info.Minor = static_cast<int>(version.dwMinorVersion);
    info.Build = static_cast<int>(version.dwBuildNumber);
    info.ServicePackMajor = version.wServicePackMajor;
    // The native architecture is used, so a 32-bit process on a 64-bit system still counts as
    // 64-bit; only AMD64 sets it.
    info.Is64Bit = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    // Above 6.1 the queried numbers may be capped at 6.2, so kernel32's file version replaces
    // them: a queried 6.2 can become 10.0.
    if (info.Major * 10 + info.Minor > 61) {
        const FileVersion file = Kernel32Version();
        if (file.Valid) {
            const int queriedBuild = info.Build;
            info.Major = file.Major;
            info.Minor = file.Minor;
            // From major 10 on, the larger of the file build and the queried build is kept; below
            // 10 the file's build is used.
            info.Build = file.Major >= 10 ? qMax(file.Build, queriedBuild) : file.Build;
        } else {
            // Without a file version, only major and minor are replaced, by the workstation
            // service's.
            WorkstationVersion(info);
        }
    }
    // Every product type but workstation, domain controllers included, takes the server names.
    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    info.Name = ProductName(info, workstation, GetSystemMetrics(SM_SERVERR2) != 0);
    return info;
}
