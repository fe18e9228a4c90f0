// The service's fixed numbers and names: sizes of the shared block, the path-request limits,
// the waits of the repair threads and the watchdog, and the names by which peers address the
// service's window and kernel objects. The names are the controlling application's contract.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kz::host {

// 50 MiB plus 4 KiB: the image buffer size of the repair layer.
inline constexpr std::size_t CHANNEL_BLOCK_SIZE = 52'432'896;
// The mapping is 512 bytes larger than the block; those bytes are never read or written.
inline constexpr std::size_t CHANNEL_MAPPING_SIZE = 52'433'408;
inline constexpr std::uintptr_t PATH_REQUEST_TAG = 9999;
inline constexpr std::size_t MAX_REQUEST_BYTES = 4096;
inline constexpr std::chrono::milliseconds PATH_REPAIR_TIMEOUT_MS{8000};
inline constexpr std::chrono::milliseconds MEMORY_REPAIR_TIMEOUT_MS{12000};
inline constexpr std::chrono::milliseconds CHANNEL_PAUSE_MS{100};
inline constexpr std::chrono::milliseconds WATCHDOG_PERIOD_MS{5000};
// A road idle this long gives its buffers' pages back to the system; the worker looks this often.
inline constexpr std::chrono::milliseconds IDLE_RELEASE_MS{1000};
inline constexpr std::chrono::milliseconds IDLE_CHECK_MS{250};

inline constexpr std::string_view kWindowClassName = "KZImgRepair_Classname";
inline constexpr std::string_view kWindowTitle = "KZImgRepair_Wndname";
inline constexpr std::string_view kPresenceMutexName = "IMGRepair_Mutex";
inline constexpr std::string_view kSharedBlockName = "IMGRepair_ShareMemory_ClickFile";
inline constexpr std::string_view kChannelMutexName = "IMGRepair_Mutex_ClickFile";
inline constexpr std::string_view kWriteOverEventName = "IMGRepair_FNCUIWriteOver_ClickFile";
inline constexpr std::string_view kReadOverEventName = "IMGRepair_FNCReadOver_ClickFile";
inline constexpr std::string_view kRisedEventName = "IMGRepair_Rised_Event";
// The service's own: held by the one instance that serves the shared block. Peers never see it.
inline constexpr std::string_view kChannelServerMutexName = "KZImgRepair_ChannelServer";

// The executable name of the controlling application, compared exactly and case-sensitively.
inline constexpr std::string_view kControllingProcessName = "QXUI.exe";

// Where the results of path requests are published, under the current user's hive.
inline constexpr std::u16string_view kResultKey = u"SOFTWARE\\KAVROZ\\Kavroz Fennicor\\KZImgRepair";
inline constexpr std::u16string_view kFullFileNameValue = u"FullFileName";
inline constexpr std::u16string_view kFullRepairedFileNameValue = u"FullRepairedFileName";

// SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOALIGNMENTFAULTEXCEPT |
// SEM_NOOPENFILEERRORBOX.
inline constexpr std::uint32_t kServiceErrorMode = 0x8007;

}  // namespace kz::host
