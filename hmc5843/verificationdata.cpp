// The verification record of Qt's plug-in export, for hosts and tools that
// check a library's build against their own before they load it. Qt 5's own
// loader reads the metadata of Q_PLUGIN_METADATA instead; the record is kept
// for the hosts that still ask for it.

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#  define HMC5843_BUILD_OS "Linux"
#elif defined(Q_OS_WIN)
#  define HMC5843_BUILD_OS "Windows"
#elif defined(Q_OS_MACOS)
#  define HMC5843_BUILD_OS "macOS"
#else
#  define HMC5843_BUILD_OS "Unix"
#endif

#if defined(Q_CC_CLANG)
#  define HMC5843_BUILD_CC "clang"
#elif defined(Q_CC_MINGW)
#  define HMC5843_BUILD_CC "mingw"
#elif defined(Q_CC_GNU)
#  define HMC5843_BUILD_CC "g++"
#elif defined(Q_CC_MSVC)
#  define HMC5843_BUILD_CC "msvc"
#else
#  define HMC5843_BUILD_CC "unknown"
#endif

#if defined(QT_NO_DEBUG)
#  define HMC5843_BUILD_DEBUG "false"
#  define HMC5843_BUILD_MODE "release"
#else
#  define HMC5843_BUILD_DEBUG "true"
#  define HMC5843_BUILD_MODE "debug"
#endif

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data()
{
    static const char record[] =
        "pattern=QT_PLUGIN_VERIFICATION_DATA\n"
        "version=" QT_VERSION_STR "\n"
        "debug=" HMC5843_BUILD_DEBUG "\n"
        "buildkey=" HMC5843_BUILD_OS " " HMC5843_BUILD_CC " " HMC5843_BUILD_MODE " full-config";
    return record;
}
